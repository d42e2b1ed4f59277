// Speed of the foundation's hot paths against a plain reference in the same
// run: formatting a typical log line against snprintf into a buffer, and
// UTF-8 -> UTF-16 conversion of 1 MiB against copying the bytes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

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
// dense mix with accented and CJK characters in every line (Arg 1).
std::string sampleText(std::size_t size, bool dense) {
  const std::string plain =
      "<Item key=\"12\" type=\"string\">C:\\Tavro\\Server\\profile\\recording.db</Item>\n"
      "<Item key=\"13\" type=\"uint32\">8080</Item>\n<Item key=\"14\" type=\"string\">Admin</Item>\n";
  const std::string accented = "<Item key=\"15\" type=\"string\">Caf\xc3\xa9 M\xc3\xbcller</Item>\n";
  const std::string mixed = "C:\\Tavro\\Server\\profile\\recording.db: caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac ok\n";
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

// Like the copy, the conversion writes into storage that already exists:
// assigning to a string reuses its buffer.
void BM_Utf8ToUtf16_1MiB(benchmark::State& state) {
  std::string in = sampleText(1 << 20, state.range(0) != 0);
  VxString s;
  for (auto _ : state) {
    s = in;  // through the conversion locale, under the conversion lock
    benchmark::DoNotOptimize(s.c_str());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_Utf8ToUtf16_1MiB)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
