// Feeds arbitrary bytes to the package reader as a package file and unpacks
// it into a temporary folder, then checks what an unpack must never do:
// leave anything beside the package folder, leave a temporary or a link in
// it, or succeed where checking the package alone fails. Checking by the
// reader's two passes and by inflating every chunk must agree. The input is
// also inflated as one zlib chunk by libdeflate and by zlib, which must agree
// on whether it inflates and to what.
#include <libdeflate.h>
#include <stdlib.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "PlatformWin32/Unicode.h"
#include "SetupEngine/PackageReader.h"

namespace fs = std::filesystem;

namespace {

const fs::path& workFolder() {
  static const fs::path root = [] {
    std::string tmpl = (fs::temp_directory_path() / "package-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    ::setenv("ZORLA_MACHINE", (fs::path(tmpl) / "machine").c_str(), 1);
    fs::create_directories(fs::path(tmpl) / "dest");
    std::atexit([] { fs::remove_all(workFolder()); });
    return fs::path(tmpl);
  }();
  return root;
}

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "package_fuzz: %s\n", what);
    std::abort();
  }
}

void compareInflaters(const std::uint8_t* data, std::size_t size) {
  static libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  static std::vector<std::uint8_t> ours(262144);
  static std::vector<Bytef> theirs(262144);
  std::size_t produced = 0;
  const libdeflate_result r = libdeflate_zlib_decompress(d, data, size, ours.data(), ours.size(), &produced);
  uLongf theirSize = theirs.size();
  const int z = uncompress(theirs.data(), &theirSize, data, static_cast<uLong>(size));
  check((r == LIBDEFLATE_SUCCESS) == (z == Z_OK), "libdeflate and zlib disagree on a chunk");
  if (r == LIBDEFLATE_SUCCESS) {
    check(produced == theirSize && std::memcmp(ours.data(), theirs.data(), produced) == 0,
          "libdeflate and zlib inflate a chunk differently");
  }
}

void checkUnpacked(const fs::path& dest) {
  for (const auto& e : fs::directory_iterator(dest)) check(e.path().filename() == "P", "something beside the package folder");
  if (!fs::exists(dest / "P")) return;
  check(!fs::is_symlink(dest / "P"), "the package folder is a link");
  for (auto it = fs::recursive_directory_iterator(dest / "P"); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().filename().string();
    check(!it->is_symlink(), "a link in the package folder");
    check(!(name.starts_with(".qpk-") && name.ends_with(".tmp")), "a temporary left in the package folder");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  compareInflaters(data, size);

  const fs::path& root = workFolder();
  const std::string package = (root / "P.qpk").string();
  std::ofstream(package, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const fs::path dest = root / "dest";
  fs::remove_all(dest / "P");
  const std::u16string packagePath = win32::widen(package);

  bool unpacked = false;
  {
    // The reader shares the package with no one: it is done before the check.
    setup::PackageReader reader;
    // Worker threads for some inputs; the calling thread alone for the rest.
    reader.setThreads(size % 7 == 0 ? 2 : 0);
    if (reader.open(packagePath)) unpacked = reader.unpack(win32::widen((dest / "P").string()));
  }
  checkUnpacked(dest);

  setup::PackageReader checker;
  checker.setThreads(0);
  if (checker.open(packagePath)) {
    const bool verified = checker.verify();
    std::vector<setup::PackageEntry> entries;
    const bool listed = checker.list(entries);
    check(verified == listed, "checking in two passes and by inflating everything disagree");
    check(!unpacked || verified, "an unpack succeeded where checking fails");
  } else {
    check(!unpacked, "an unpack succeeded where the package does not open");
  }
  return 0;
}
