// Feeds arbitrary bytes to the installer engine's package reader as a
// package file: opens it, and for a package it accepts, checks what opening
// promises (every file path safe below TARGETDIR, every text within bounds)
// and streams every file's data, which must come to the size the File table
// declares or fail as an invalid package.
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Package.h"
#include "PlatformInstaller/MsiErrors.h"

namespace fs = std::filesystem;

namespace {

const std::string& packagePath() {
  static const std::string path = [] {
    std::string tmpl = (fs::temp_directory_path() / "msi-package-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    static const std::string folder = tmpl;
    std::atexit([] { fs::remove_all(folder); });
    return tmpl + "/package.msi";
  }();
  return path;
}

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "msi_package_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string& path = packagePath();
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

  win32::msi::Package package;
  const win32::DWORD opened = package.open(path);
  if (opened != win32::ERROR_SUCCESS) {
    check(opened == win32::ERROR_INSTALL_PACKAGE_OPEN_FAILED || opened == win32::ERROR_INSTALL_PACKAGE_INVALID,
          "open failed with an unexpected error");
    check(!package.error().empty(), "a failed open gives no reason");
    return 0;
  }
  for (const auto& [name, value] : package.properties()) {
    check(!name.empty() && name.size() <= 255, "a property name out of bounds");
    check(value.size() <= 64 * 1024, "a property value out of bounds");
  }
  for (const win32::msi::PackageFileEntry& file : package.files()) {
    check(win32::msi::isSafeRelativePath(file.path), "an unsafe file path was accepted");
    check(file.size >= 0, "a negative file size was accepted");
    std::int64_t streamed = 0;
    const win32::DWORD read = package.readFile(file, [&](const char*, std::size_t n) {
      streamed += static_cast<std::int64_t>(n);
      return true;
    });
    check(read == win32::ERROR_SUCCESS || read == win32::ERROR_INSTALL_PACKAGE_INVALID,
          "reading a file failed with an unexpected error");
    check(read != win32::ERROR_SUCCESS || streamed == file.size, "a file streamed to another size than declared");
  }
  // A sink that stops at once.
  if (!package.files().empty()) {
    const win32::DWORD stopped = package.readFile(package.files().front(), [](const char*, std::size_t) { return false; });
    check(stopped == win32::msi::SinkStopped || stopped == win32::ERROR_SUCCESS ||
              stopped == win32::ERROR_INSTALL_PACKAGE_INVALID,
          "a stopped read gave an unexpected result");
  }
  return 0;
}
