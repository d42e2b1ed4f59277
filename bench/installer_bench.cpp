// Installation of a package of FILES files totalling MIB MiB by the machine's
// installer, against `cp -r` of the same payload folder in the same run (the
// payload and the package are in the page cache for both). Each side runs
// ROUNDS times into a fresh folder; the best times and their ratio
// (installer / cp) are printed.
//
//   installer_bench [FILES] [MIB] [ROUNDS]     (1000 files, 200 MiB, 3 rounds)
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "PlatformInstaller/Msi.h"
#include "PlatformInstaller/PackageWriter.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"

namespace fs = std::filesystem;

namespace {

double seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  const int files = argc > 1 ? std::atoi(argv[1]) : 1000;
  const long long mib = argc > 2 ? std::atoll(argv[2]) : 200;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
  std::string tmpl = (fs::temp_directory_path() / "installer-bench-XXXXXX").string();
  if (::mkdtemp(tmpl.data()) == nullptr) return 1;
  const fs::path root = tmpl;
  ::setenv("ZORLA_MACHINE", (root / "machine").c_str(), 1);
  win32::resetMachine();

  // Payload: FILES files in 20 folders, incompressible bytes.
  const std::size_t perFile = static_cast<std::size_t>(mib * 1024 * 1024 / files);
  std::mt19937_64 random(42);
  std::vector<char> data(perFile);
  for (int i = 0; i < files; ++i) {
    for (std::size_t j = 0; j + 8 <= data.size(); j += 8) {
      const std::uint64_t r = random();
      std::memcpy(&data[j], &r, 8);
    }
    const fs::path folder = root / "payload" / ("dir" + std::to_string(i % 20));
    fs::create_directories(folder);
    std::ofstream(folder / ("file" + std::to_string(i) + ".bin"), std::ios::binary).write(data.data(), data.size());
  }
  win32::PackageManifest manifest;
  manifest.properties = {{"ProductCode", "{11111111-2222-3333-4444-555555555555}"},
                         {"ProductName", "Bench"},
                         {"ProductVersion", "1.0"},
                         {"Manufacturer", "Zorla"}};
  manifest.payloadFolder = (root / "payload").string();
  std::string error;
  auto start = std::chrono::steady_clock::now();
  if (!win32::buildPackage(manifest, (root / "bench.msi").string(), error)) {
    std::fprintf(stderr, "msibuild: %s\n", error.c_str());
    return 1;
  }
  std::printf("package: %d files, %lld MiB, built in %.2f s\n", files, mib, seconds(start));

  double bestInstall = 1e9, bestCopy = 1e9;
  const std::string copyTarget = (root / "copy").string();
  for (int round = 0; round < rounds; ++round) {
    fs::remove_all(root / "machine" / "drive_c" / "Product");
    win32::msiConfigureProduct(u"{11111111-2222-3333-4444-555555555555}", 0, win32::INSTALLSTATE_ABSENT);
    start = std::chrono::steady_clock::now();
    const auto result = win32::msiInstallProduct(win32::widen((root / "bench.msi").string()), u"TARGETDIR=C:\\Product");
    const double install = seconds(start);
    if (result != 0) {
      std::fprintf(stderr, "install failed: %u\n", static_cast<unsigned>(result));
      return 1;
    }
    fs::remove_all(copyTarget);
    const std::string command = "cp -r '" + (root / "payload").string() + "' '" + copyTarget + "'";
    start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return 1;
    const double copy = seconds(start);
    std::printf("round %d: install %.3f s, cp -r %.3f s\n", round + 1, install, copy);
    bestInstall = std::min(bestInstall, install);
    bestCopy = std::min(bestCopy, copy);
  }
  std::printf("best: install %.3f s, cp -r %.3f s, ratio %.2f\n", bestInstall, bestCopy, bestInstall / bestCopy);
  fs::remove_all(root);
  return 0;
}
