#include "PlatformWin32/NativeFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace win32 {

void FileDescriptor::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  const int fd = release();
  // Linux releases the descriptor even when close fails with EINTR, so it is
  // never retried.
  return ::close(fd) == 0;
}

bool writeAll(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  std::size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  return true;
}

bool readWholeFile(const std::string& path, std::string& text) {
  text.clear();
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  char buffer[16384];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int err = errno;
      text.clear();
      errno = err;
      return false;
    }
    if (n == 0) return true;
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

namespace {

std::string folderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

bool syncFolder(const std::string& folder) {
  FileDescriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir && ::fsync(dir.get()) == 0;
}

}  // namespace

bool replaceFile(const std::string& path, std::string_view bytes, mode_t mode, Durability durability) {
  if (mode == KeepMode) {
    struct stat st {};
    mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
  }
  std::string temp = path + ".tmpXXXXXX";
  FileDescriptor fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd) return false;
  bool ok = ::fchmod(fd.get(), mode) == 0 && writeAll(fd.get(), bytes);
  if (ok && durability == Durability::Durable) ok = ::fsync(fd.get()) == 0;
  int err = errno;
  if (!fd.close() && ok) {
    ok = false;
    err = errno;
  }
  // rename replaces a link at path itself; it never follows it.
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    errno = err;
    return false;
  }
  // The content is on disk; make the new name point at it there too.
  if (durability == Durability::Durable && !syncFolder(folderOf(path))) return false;
  return true;
}

}  // namespace win32
