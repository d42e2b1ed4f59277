// The package folder being unpacked into, and the one file being written in
// it at a time.
//
// Windows paths go through the machine, so names match existing entries
// regardless of case, as on Windows. Below the package folder every step is
// taken relative to an open folder and never through a symbolic link: a link
// found where a folder is expected is replaced by an empty folder, and a file
// is written under a temporary name beside its final one and renamed over it,
// which replaces a link of that name instead of following it. A file is
// therefore either whole or absent; only a crash can leave a temporary
// (".qpk-*.tmp") behind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "PlatformWin32/NativeFile.h"

namespace setup::detail {

class PackageOutput {
 public:
  PackageOutput() = default;
  ~PackageOutput() { discard(); }
  PackageOutput(const PackageOutput&) = delete;
  PackageOutput& operator=(const PackageOutput&) = delete;

  // Opens the package folder, creating it when missing (its parent must
  // exist). False with the reason.
  bool open(std::u16string_view packageFolder, std::string& reason);

  // Starts the file at a checked relative path: its folder is created when
  // missing, one level only; the folders above it must exist.
  bool begin(std::u16string_view relativePath, std::string& reason);
  bool write(const std::uint8_t* data, std::size_t size, std::string& reason);
  // Puts the finished file in place of whatever had its name.
  bool commit(std::string& reason);
  // Removes the file being written, if there is one.
  void discard();

 private:
  bool openParent(std::u16string_view relativePath, std::string& reason);
  void readEntries();

  std::u16string folder_;    // the package folder's Windows path
  std::string nativeFolder_;
  win32::FileDescriptor packageDir_;
  std::string parentKey_;    // native path of the folder parentDir_ holds open
  win32::FileDescriptor parentDir_;
  // The entries of parentDir_'s folder: by folded name, and as they are.
  std::unordered_map<std::u16string, std::string> entries_;
  std::unordered_set<std::string> exactEntries_;
  win32::FileDescriptor file_;
  std::string tempName_;
  std::string finalName_;
};

}  // namespace setup::detail
