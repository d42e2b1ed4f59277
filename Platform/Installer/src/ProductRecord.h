// What an installed product put on the machine, so that removal knows what
// to take away: a text file per product, <machine>/installer/<ProductCode>.txt,
// kept where packages cannot write (see docs/msi-package.md).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace win32::msi {

// What the installer left in a file it wrote: its modification time (ns),
// its size, its status-change time (ns) and a digest of its content, taken
// when the file was put in place. A file whose time or size differs later
// was changed by someone else after it was installed, the rule Windows
// Installer applies with the file's creation time to files without a
// version. The modification time alone would not do on this system: file
// times advance in clock ticks of several milliseconds, so an edit right
// after the installation can leave it as it was, and a copy can set any
// time it likes. The status-change time cannot be set by anyone and moves
// with every write, rename, link or mode change of the file; once the record
// was saved a tick or more after it (the stamp is settled), an equal
// status-change time answers that nothing touched the file, and the content
// is read only when it differs. A file moved into place from beside its
// package was never read, so its stamp has no digest: when its status-change
// time has moved it counts as changed.
struct FileStamp {
  bool known = false;  // records of older installers carry none
  std::int64_t modifiedNs = 0;
  std::uint64_t size = 0;
  std::int64_t changedNs = 0;  // 0: not known or not settled
  bool hasDigest = false;
  std::uint64_t digest = 0;  // 64-bit FNV-1a of the content
};

// How long after a file's status-change time its record must have been saved
// for the stamp to count as settled: more than a tick of the file clock.
inline constexpr std::int64_t StampSettleNs = 20'000'000;

// Adds bytes to a digest of FileStamp; start from DigestSeed.
inline constexpr std::uint64_t DigestSeed = 0xCBF29CE484222325ull;
std::uint64_t digestBytes(std::uint64_t digest, const char* data, std::size_t size);

// The stamp of a file as it is now; false when it cannot be read.
bool stampOf(const std::string& nativePath, FileStamp& stamp);

// Whether the file at nativePath was changed after the installer wrote it:
// false when it is gone, when the stamp is not known, and when it is still
// what was recorded.
bool changedSinceInstalled(const std::string& nativePath, const FileStamp& recorded);

// Moves a changed file out of the way beside itself, as "<name>.user" or,
// when that is taken, "<name>.user2", "<name>.user3" and so on. The new
// Windows path on success, empty on failure (last error set).
std::u16string keepBeside(const std::u16string& windowsPath);

struct ProductRecord {
  struct File {
    std::u16string path;  // Windows path
    FileStamp stamp;
  };
  struct Value {
    std::u16string root;  // "HKLM" or "HKCU"
    std::u16string key;
    std::u16string name;
  };
  std::vector<File> files;
  // The recorded file of a Windows path (compared without case); null when none.
  const File* file(const std::u16string& path) const;
  std::vector<std::u16string> folders;  // Windows paths of folders the installations created
  std::vector<Value> values;

  // Adds what older holds and this record lacks (paths and names compare
  // case-insensitively, as Windows compares them).
  void merge(const ProductRecord& older);
};

// The record file of a product code (already checked and upper-cased).
std::string productRecordPath(const std::u16string& productCode);

// False when the file does not exist or is not a record. Status-change times
// that are not settled against the record's own time are dropped.
bool loadProductRecord(const std::string& nativePath, ProductRecord& record);

// Writes the record atomically (temporary file, then rename).
bool saveProductRecord(const std::string& nativePath, const ProductRecord& record);

}  // namespace win32::msi
