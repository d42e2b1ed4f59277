// A plain program: the time a machine snapshot takes, against hashing every
// file of the same machine folder with sha256sum, in one run.
//   snapshot_bench <machine folder>   (a machine with the product installed)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "ZorlaTesting/MachineSnapshot.h"
#include "ZorlaTesting/ToolFixture.h"

namespace {

using Clock = std::chrono::steady_clock;

// The best of five runs, in milliseconds.
template <typename F>
double best(F&& run) {
  double fastest = 1e300;
  for (int i = 0; i < 5; ++i) {
    const auto start = Clock::now();
    run();
    fastest = std::min(fastest, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return fastest;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: snapshot_bench <machine folder>\n");
    return 2;
  }
  const std::string folder = argv[1];
  std::size_t entries = 0;
  const double snapshot = best([&] {
    const auto s = win32::testing::MachineSnapshot::take(folder);
    entries = s.registry.size() + s.files.size() + s.services.size() + s.rules.size() + s.products.size();
  });
  const std::string command =
      "find " + win32::testing::quoted(folder) + " -type f -print0 | xargs -0 sha256sum >/dev/null 2>&1";
  const double reference = best([&] {
    if (std::system(command.c_str()) != 0) std::fprintf(stderr, "sha256sum failed\n");
  });
  std::printf("snapshot: %.1f ms (%zu entries); sha256sum of every file: %.1f ms; ratio %.2f\n", snapshot, entries,
              reference, snapshot / reference);
  return 0;
}
