// rova::file_basic: the raw file object of the utility library, opened by a
// Windows path on the machine, read and written with one system call per
// request. The package reader reads package files and writes unpacked files
// through it.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformWin32/Win32Error.h"

namespace rova {

using win32::DWORD;

// 100-nanosecond intervals since 1 January 1601 (UTC), as Windows file times
// count them.
using file_time = std::uint64_t;

// Open flags. Bits 0-1 give the access, bits 4-6 the sharing (a value, not
// single bits: anything other than the three listed shares nothing).
inline constexpr DWORD openRead = 0x0;
inline constexpr DWORD openWrite = 0x1;
inline constexpr DWORD openReadWrite = 0x2;
inline constexpr DWORD openNoAccess = 0x3;  // neither reads nor writes; size and times only
inline constexpr DWORD shareRead = 0x20;       // others may open for reading
inline constexpr DWORD shareWrite = 0x30;      // others may open for writing
inline constexpr DWORD shareReadWrite = 0x40;  // others may open for either
inline constexpr DWORD openNoInherit = 0x80;
inline constexpr DWORD openCreate = 0x1000;         // create, replacing an existing file's contents
inline constexpr DWORD openKeepExisting = 0x2000;   // with openCreate: open an existing file as it is
inline constexpr DWORD openNoBuffering = 0x10000;
inline constexpr DWORD openWriteThrough = 0x20000;
inline constexpr DWORD openRandomAccess = 0x40000;
inline constexpr DWORD openSequentialScan = 0x80000;

// Origins of seek.
inline constexpr DWORD seekBegin = 0;
inline constexpr DWORD seekCurrent = 1;
inline constexpr DWORD seekEnd = 2;

inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_NOT_LOCKED = 158;

// Every operation reports failure through its result and the thread's last
// error. An operation that needs an open file, called on a closed one, is a
// misuse: it is reported as the assertion "is_valid()" (source RwFile.cpp)
// and the operation then returns 0 (or false, or nothing).
class file_basic {
 public:
  file_basic() = default;
  // Wraps a descriptor the caller keeps: close() and the destructor leave it
  // open. path is only recorded.
  file_basic(int descriptor, std::u16string_view path);
  file_basic(const file_basic&) = delete;
  file_basic& operator=(const file_basic&) = delete;

  // Closes a handle this object opened, quietly.
  virtual ~file_basic();

  // Opens a file; an open object closes its old file first. The path becomes
  // canonical: full (relative to the current folder, "." and ".." resolved,
  // separators made '\' on a drive), at most 259 characters
  // (ERROR_FILENAME_EXCED_RANGE), on a mapped drive (ERROR_PATH_NOT_FOUND);
  // a path without a drive letter is a native path of the host. Sharing is
  // enforced among the machine's file_basic objects of every process: an open
  // that conflicts with the sharing or access of an open file fails with
  // ERROR_SHARING_VIOLATION before anything is truncated. A folder cannot be
  // opened (ERROR_ACCESS_DENIED). Handles are never inherited by children,
  // with or without openNoInherit: the machine passes no handle to a child.
  virtual bool open(std::u16string_view path, DWORD flags);

  // One system call for the whole count; returns the count moved (a short
  // read is not retried). On failure 0, with the error stored through error
  // when it is given. A count of 0 does nothing.
  virtual DWORD read(void* buffer, DWORD count, DWORD* error = nullptr);
  virtual DWORD write(const void* buffer, DWORD count, DWORD* error = nullptr);

  // Moves by the signed 64-bit distance whose halves are distanceHigh and
  // distanceLow (so a backward move within 4 GB passes distanceHigh -1) and
  // returns the new position, or -1 with the last error
  // (ERROR_NEGATIVE_SEEK for a position before the start).
  virtual std::int64_t seek(std::int32_t distanceLow, std::int32_t distanceHigh, DWORD origin);
  // Cuts or extends the file to length bytes; the position stays.
  virtual bool setLength(std::uint64_t length);
  // Records a path without opening anything.
  virtual void setPath(std::u16string_view path);
  // The last component of the path, the whole path, and the last component
  // without its extension.
  virtual std::u16string fileName() const;
  virtual std::u16string filePath() const;
  virtual std::u16string fileTitle() const;
  virtual std::uint64_t position();
  virtual std::uint64_t size();
  virtual bool isValid() const;
  // A second object on a duplicate of the handle: same file, same position
  // (they share it), same sharing; it closes its own handle. Null on failure.
  virtual std::unique_ptr<file_basic> duplicate();
  // Kept for slot compatibility; does nothing.
  virtual int reserved();
  // Locks a byte range against lock() of every other open of the file, in
  // any process; fails at once with ERROR_LOCK_VIOLATION when another holds
  // part of it. Reads and writes are not blocked by locks: the host's locks
  // are advisory. unlock() takes exactly a range that lock() took
  // (ERROR_NOT_LOCKED otherwise).
  virtual bool lock(std::uint64_t offset, std::uint64_t length);
  virtual bool unlock(std::uint64_t offset, std::uint64_t length);
  // Closes without reporting anything, also when nothing is open.
  virtual void abort();
  // Writes the file's data and metadata through to the disk.
  virtual bool flush();
  virtual bool close();
  // Seconds since 1970 of the file's instant, and the file time.
  // The creation time is the file system's birth time; where the file system
  // keeps none, the earlier of the last change and last write.
  virtual std::time_t lastWriteTime();
  virtual file_time lastWriteFileTime();
  virtual std::time_t lastAccessTime();
  virtual file_time lastAccessFileTime();
  virtual std::time_t creationTime();
  virtual file_time creationFileTime();

 private:
  enum class Stamp { Write, Access, Creation };
  bool checkValid(const char* function) const;
  file_time fileTimeOf(Stamp stamp, const char* function);
  void closeHandles();

  struct Range {
    std::uint64_t offset;
    std::uint64_t length;
  };

  int handle_ = -1;
  bool ownsHandle_ = false;
  std::u16string path_;
  // A second descriptor of the same open file that carries this object's
  // sharing marks and range locks; -1 when the file could not be reopened
  // for it (then sharing is not enforced for this object).
  int markHandle_ = -1;
  DWORD access_ = openRead;
  std::vector<Range> locked_;
};

}  // namespace rova
