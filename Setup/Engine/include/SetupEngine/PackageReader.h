// PackageReader: reads one package file for unpacking, listing or checking.
// unpackPackage is the installer's way in; the tool qpk uses the reader
// directly for its progress display and listing.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "SetupEngine/PackageFile.h"

namespace setup {

class PackageReader {
 public:
  // Bytes written so far and the total of the package's entry sizes.
  using Progress = std::function<void(std::uint64_t done, std::uint64_t total)>;

  PackageReader();
  ~PackageReader();
  PackageReader(const PackageReader&) = delete;
  PackageReader& operator=(const PackageReader&) = delete;

  // Opens a package file (a Windows path of the machine, or a native one)
  // for reading, shared with no one, and reads its magic and header.
  bool open(std::u16string_view packagePath);
  const PackageHeader& header() const;

  // Worker threads that inflate chunks while others are written (0: none, all
  // work on the calling thread). The default is one per processor.
  void setThreads(unsigned threads);
  void setProgress(Progress progress);

  // Walks every entry and inflates every chunk, writing nothing. list() also
  // returns the entries, kind -1 among them.
  bool verify();
  bool list(std::vector<PackageEntry>& entries);

  // Unpacks into packageFolder, which is created when missing (its parent
  // must exist). See unpackPackage for what is checked and when.
  bool unpack(std::u16string_view packageFolder);

  // Why the last operation failed.
  const PackageError& error() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace setup
