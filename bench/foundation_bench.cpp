// Speed of the foundation's hot paths against a plain reference in the same
// run: formatting a typical log line against snprintf into a buffer, and
// conversion of 1 MiB between UTF-8 and UTF-16, both ways, against copying
// the UTF-8 bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "VxFoundation/VxString.h"

using Orvo::VxString;

namespace {

const char* const Component = "PackageInstaller";
const char16_t* const Package = u"Tavro";

void BM_SnprintfLogLine(benchmark::State& state) {
  char buffer[256];
  int i = 0;
  for (auto _ : state) {
    std::snprintf(buffer, sizeof buffer, "[%s] %ls: step %d of %d, %u bytes (0x%08X) in %.3f s", Component,
                  L"Tavro", i & 7, 12, 1048576u + i, 0xBEEF0000u + i, 1.25);
    benchmark::DoNotOptimize(buffer);
    ++i;
  }
}
BENCHMARK(BM_SnprintfLogLine);

void BM_VxStringFormatLogLine(benchmark::State& state) {
  VxString s;
  int i = 0;
  for (auto _ : state) {
    s.format(u"[%s] %S: step %d of %d, %u bytes (0x%08X) in %.3f s", Component, Package, i & 7, 12,
             1048576u + i, 0xBEEF0000u + i, 1.25);
    benchmark::DoNotOptimize(s.c_str());
    ++i;
  }
}
BENCHMARK(BM_VxStringFormatLogLine);

// Text as this system converts it: paths, log lines and configuration
// documents, mostly ASCII with an occasional accented name (Arg 0), and a
// dense mix with accented, Cyrillic and CJK characters in every line (Arg 1).
std::string sampleText(std::size_t size, bool dense) {
  const std::string plain =
      "<Item key=\"12\" type=\"string\">C:\\Tavro\\Server\\profile\\recording.db</Item>\n"
      "<Item key=\"13\" type=\"uint32\">8080</Item>\n<Item key=\"14\" type=\"string\">Admin</Item>\n";
  const std::string accented = "<Item key=\"15\" type=\"string\">Caf\xc3\xa9 M\xc3\xbcller</Item>\n";
  const std::string mixed =
      "C:\\Tavro\\Server\\profile\\recording.db: caf\xc3\xa9 "
      "\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82 \xe6\x97\xa5\xe6\x9c\xac ok\n";
  std::string text;
  for (int n = 0; text.size() < size; ++n) {
    if (dense) text += mixed;
    else text += (n % 3 == 2) ? accented : plain;
  }
  // Cut at a character boundary.
  std::size_t cut = size;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

void BM_CopyBytes1MiB(benchmark::State& state) {
  std::string in = sampleText(1 << 20, false);
  std::string out(in.size(), '\0');
  for (auto _ : state) {
    std::memcpy(out.data(), in.data(), in.size());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_CopyBytes1MiB);

// The processor time of this thread: a conversion interrupted by other work
// on a shared machine is not charged for the wait.
double threadSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A conversion and a copy of the same UTF-8 bytes take turns in every
// iteration; "ratio" is the conversion's median processor time over the
// copy's, which holds up on a loaded machine better than totals of elapsed
// time. The time shown is the conversion's.
template <class Convert>
void timeAgainstCopy(benchmark::State& state, const std::string& utf8, Convert convert) {
  std::string copy(utf8.size(), '\0');
  std::vector<double> converting, copying;
  for (auto _ : state) {
    const double t0 = threadSeconds();
    std::memcpy(copy.data(), utf8.data(), utf8.size());
    benchmark::DoNotOptimize(copy.data());
    benchmark::ClobberMemory();
    const double t1 = threadSeconds();
    convert();
    benchmark::ClobberMemory();
    const double t2 = threadSeconds();
    copying.push_back(t1 - t0);
    converting.push_back(t2 - t1);
    state.SetIterationTime(t2 - t1);
  }
  const auto median = [](std::vector<double>& v) {
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
    return v[v.size() / 2];
  };
  if (!converting.empty()) {
    const double copyMedian = median(copying);
    state.counters["ratio"] = median(converting) / copyMedian;
    state.counters["copy_us"] = copyMedian * 1e6;
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(utf8.size()));
}

// Like the copy, the conversion writes into storage that already exists:
// assigning to a string reuses its buffer.
void BM_Utf8ToUtf16_1MiB(benchmark::State& state) {
  const std::string in = sampleText(1 << 20, state.range(0) != 0);
  VxString s;
  timeAgainstCopy(state, in, [&] {
    s = in;  // through the conversion locale, under the conversion lock
    benchmark::DoNotOptimize(s.c_str());
  });
}
BENCHMARK(BM_Utf8ToUtf16_1MiB)->Arg(0)->Arg(1)->UseManualTime();

// The other way, as the archives and streams store strings: a new UTF-8
// string from each call.
void BM_Utf16ToUtf8_1MiB(benchmark::State& state) {
  const std::string in = sampleText(1 << 20, state.range(0) != 0);
  const VxString s = VxString::fromUtf8(in);
  timeAgainstCopy(state, in, [&] {
    std::string out = s.toUtf8();
    benchmark::DoNotOptimize(out.data());
  });
}
BENCHMARK(BM_Utf16ToUtf8_1MiB)->Arg(0)->Arg(1)->UseManualTime();

}  // namespace

// Freed memory stays with the C library between iterations, so that each
// new string of a conversion finds its pages already mapped, as a program
// converting strings all day would.
int main(int argc, char** argv) {
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
