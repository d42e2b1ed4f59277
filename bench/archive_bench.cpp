// Archive speed. Keys are 8-bit, so "N int32 items in one object" are N
// single-int32 objects in one object array (groups of 255 below the array
// object), each read back by its key: reading 20 000 should cost about
// twice reading 10 000 (a walk of the sibling chain per lookup would make
// it grow with the square). The XML benchmarks parse a 10 MB archive
// document against RapidXML parsing the same buffer alone; the last one
// takes turns between the two in every iteration and reports their ratio
// ("ratio"), which holds up on a machine whose speed varies over a run.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <boost/property_tree/detail/rapidxml.hpp>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"

using namespace Orvo;

namespace {

struct Value : VxObject {
  std::int32_t v = 0;
  void saveToArchive(VxArchive& a) const override { a.writeInt32(1, v); }
  void loadFromArchive(VxArchive& a) override { a.readInt32(1, v); }
};

void writeItems(VxMemoryStream& s, std::size_t n) {
  std::vector<Value> values(n);
  for (std::size_t i = 0; i < n; ++i) values[i].v = static_cast<std::int32_t>(i);
  VxArchive a;
  s.init(1 << 16);
  a.open(&s, true);
  a.writeObjects(1, values);
}

void BM_WriteInt32Items(benchmark::State& state) {
  for (auto _ : state) {
    VxMemoryStream s;
    writeItems(s, static_cast<std::size_t>(state.range(0)));
    benchmark::DoNotOptimize(s.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_WriteInt32Items)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_ReadInt32ItemsByKey(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  VxMemoryStream s;
  writeItems(s, n);
  std::vector<Value> back(n);
  for (auto _ : state) {
    s.seek(0);
    VxArchive a;
    a.open(&s, false);
    a.readObjects(1, back.data(), 0, 0);
    benchmark::DoNotOptimize(back.data());
  }
  if (back[n - 1].v != static_cast<std::int32_t>(n - 1)) state.SkipWithError("wrong value read");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ReadInt32ItemsByKey)->Arg(10000)->Arg(20000)->Unit(benchmark::kMillisecond);

// About 10 MB of a typical configuration document: objects of integers,
// strings and a binary item.
const std::string& document() {
  static const std::string doc = [] {
    VxXmlArchiveParser parser;
    VxXmlArchive x(&parser);
    x.open(nullptr, true);
    std::string text;
    for (int o = 1; o <= 250; ++o) {
      x.pathTo({static_cast<std::uint8_t>(o)});
      for (int g = 1; g <= 60; ++g) {
        x.pathTo({static_cast<std::uint8_t>(o), static_cast<std::uint8_t>(g)});
        for (int k = 1; k <= 12; ++k) x.writeInt32(static_cast<std::uint8_t>(k), o * 100000 + g * 100 + k);
        x.writeUint16(13, static_cast<std::uint16_t>(g));
        x.writeObject(14, VxString::formatted(u"Camera %d/%d <main>", o, g));
        x.writeBinary(15, "0123456789abcdef", 16);
      }
    }
    return x.toString().toUtf8();
  }();
  return doc;
}

// RapidXML alone on a copy of the document, as the XML archive reader
// would be given it.
void parseWithRapidXml(const std::string& doc, std::vector<char>& buffer) {
  namespace rx = boost::property_tree::detail::rapidxml;
  std::memcpy(buffer.data(), doc.data(), doc.size() + 1);
  rx::xml_document<char> d;
  d.parse<rx::parse_no_data_nodes | rx::parse_validate_closing_tags>(buffer.data());
  benchmark::DoNotOptimize(d.first_node());
}

// The XML archive opening the document from a memory stream, and closing.
void parseWithArchive(VxMemoryStream& s) {
  s.seek(0);
  VxXmlArchiveParser parser;
  VxXmlArchive x(&parser);
  x.open(&s, false);
  benchmark::DoNotOptimize(x.root().children().size());
}

VxMemoryStream& documentStream() {
  static VxMemoryStream s = [] {
    const std::string& doc = document();
    VxMemoryStream stream;
    stream.init(static_cast<std::uint32_t>(doc.size()) + 1);
    stream.write(doc.data(), static_cast<std::uint32_t>(doc.size()));
    return stream;
  }();
  return s;
}

void BM_RapidXmlAlone(benchmark::State& state) {
  const std::string& doc = document();
  std::vector<char> buffer(doc.size() + 1);
  for (auto _ : state) parseWithRapidXml(doc, buffer);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
}
BENCHMARK(BM_RapidXmlAlone)->Unit(benchmark::kMillisecond);

void BM_XmlArchiveParse(benchmark::State& state) {
  const std::string& doc = document();
  VxMemoryStream& s = documentStream();
  for (auto _ : state) parseWithArchive(s);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(doc.size()));
  state.counters["MB"] = static_cast<double>(doc.size()) / 1e6;
}
BENCHMARK(BM_XmlArchiveParse)->Unit(benchmark::kMillisecond);

// Both in turn; the time shown is the archive's, "ratio" is its total over
// RapidXML's.
void BM_XmlArchiveParseVsRapidXml(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const std::string& doc = document();
  VxMemoryStream& s = documentStream();
  std::vector<char> buffer(doc.size() + 1);
  Clock::duration archive{}, alone{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    parseWithRapidXml(doc, buffer);
    const auto t1 = Clock::now();
    parseWithArchive(s);
    const auto t2 = Clock::now();
    alone += t1 - t0;
    archive += t2 - t1;
    state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
  }
  state.counters["ratio"] = std::chrono::duration<double>(archive) / std::chrono::duration<double>(alone);
  state.counters["rapidxml_ms"] =
      std::chrono::duration<double, std::milli>(alone).count() / static_cast<double>(state.iterations());
}
BENCHMARK(BM_XmlArchiveParseVsRapidXml)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

// Freed memory stays with the C library between iterations: otherwise,
// when the two parsers take turns, each would find the pages of the other's
// last tree handed back to the system and fault them all in again, which
// costs far more than either parse.
int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
