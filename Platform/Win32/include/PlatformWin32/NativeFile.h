// Whole-file reads and writes on native paths, for the machine's own records
// (service run records, the process table, the window station, the system
// tools' launchers, product records, machine.ini). Not a Windows interface:
// the machine's parts and its tools share it so that every record is written
// with the same care.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace win32 {

// Owns a file descriptor and closes it when it goes.
class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (if any) and takes fd. The close result is
  // lost; callers that must know it (a write being made durable) use close().
  void reset(int fd = -1);
  // Closes now; false (errno set) when close reports an error.
  bool close();

 private:
  int fd_ = -1;
};

// Writes all of bytes, going on after short writes and EINTR. False with
// errno set on the first real failure.
bool writeAll(int fd, std::string_view bytes);

// The whole content of a file into text. False with errno set when it cannot
// be opened or read; text is then empty. A missing file is ENOENT.
bool readWholeFile(const std::string& path, std::string& text);

// How far replaceFile goes to keep the new content.
enum class Durability {
  // The file is replaced whole or not at all, but a power cut may lose the
  // change: for records that are rebuilt when missing.
  Atomic,
  // As Atomic, and the content and the rename are on disk before the call
  // returns: for records that must survive a power cut.
  Durable,
};

// Mode argument of replaceFile: keep the mode of the file being replaced
// (0644 when there is none).
inline constexpr mode_t KeepMode = static_cast<mode_t>(-1);

// Replaces the file at path with bytes: a temporary file in the same folder
// (named "<path>.tmp" and six random characters, so that record readers can
// tell it from a record) is written whole, given mode, and renamed over path.
// Readers in other processes see the old file or the new one, never a part.
// A symbolic link at path is replaced, not written through. False with errno
// set on failure; the temporary file is then removed and path is unchanged.
bool replaceFile(const std::string& path, std::string_view bytes, mode_t mode, Durability durability);

}  // namespace win32
