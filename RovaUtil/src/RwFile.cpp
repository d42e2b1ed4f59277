// rova::file_basic over host descriptors. Sharing between opens is kept with
// open-file-description locks on bytes far past any real file end: every
// open marks what it does (read, write) and what it refuses others (read,
// write) with a shared lock on one byte each, and an open tests the bytes of
// the others with a probe before it marks its own. The probe and the marking
// run under an exclusive flock of the file, so two opens never both pass a
// check that one of them should fail.
#include "RovaUtil/RwFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>

#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"
#include "RovaGeneric/RovaAssert.h"

namespace rova {

using win32::setLastError;

namespace {

constexpr std::size_t kMaxPath = 259;

// The sharing bytes. Far beyond any file a setup writes, and each a single
// byte so that ranges a caller locks never reach them in practice.
constexpr off_t kMarkBase = LLONG_MAX - 16;
constexpr off_t kHasRead = kMarkBase + 0;
constexpr off_t kHasWrite = kMarkBase + 1;
constexpr off_t kDeniesRead = kMarkBase + 2;
constexpr off_t kDeniesWrite = kMarkBase + 3;

constexpr std::uint64_t kEpochDifference = 11644473600ULL;  // seconds from 1601 to 1970

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool isDrivePath(std::u16string_view p) {
  return p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
}

// Appends the components of rest to parts, resolving "." and ".." (which
// stops at the root).
void addComponents(std::u16string_view rest, std::vector<std::u16string>& parts) {
  std::size_t pos = 0;
  while (pos <= rest.size()) {
    std::size_t end = pos;
    while (end < rest.size() && !isSeparator(rest[end])) ++end;
    const std::u16string_view part = rest.substr(pos, end - pos);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.emplace_back(part);
    }
    pos = end + 1;
  }
}

std::u16string joined(const std::u16string& root, const std::vector<std::u16string>& parts, char16_t separator) {
  std::u16string out = root;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i != 0) out += separator;
    out += parts[i];
  }
  return out;
}

// The full path of a Windows path and the check of its volume. The machine's
// drives are host folders, which keep the case and the Unicode form of names,
// so the volume adds nothing to the path; only an unmapped drive fails.
bool canonicalPath(std::u16string_view path, std::u16string& out) {
  if (path.empty()) {
    setLastError(win32::ERROR_PATH_NOT_FOUND);
    return false;
  }
  std::vector<std::u16string> parts;
  if (isDrivePath(path)) {
    // A drive-relative "C:dir" is taken from the drive's root: the machine
    // keeps no current folder per drive.
    addComponents(path.substr(2), parts);
    out = joined(std::u16string(path.substr(0, 2)) + u"\\", parts, u'\\');
  } else if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    addComponents(path.substr(2), parts);
    out = joined(u"\\\\", parts, u'\\');
  } else {
    std::u16string absolute(path);
    if (!isSeparator(path[0])) {
      char* cwd = ::getcwd(nullptr, 0);
      if (cwd == nullptr) {
        win32::setLastErrorFromErrno(errno);
        return false;
      }
      absolute = win32::widen(cwd) + u"/" + absolute;
      std::free(cwd);  // getcwd's own allocation
    }
    addComponents(absolute, parts);
    out = joined(u"/", parts, u'/');
  }
  if (out.size() > kMaxPath) {
    setLastError(win32::ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  if (isDrivePath(out) && !win32::driveFolder(out[0])) {
    setLastError(win32::ERROR_PATH_NOT_FOUND);
    return false;
  }
  return true;
}

bool othersHold(int fd, off_t byte) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = byte;
  probe.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &probe) != 0) return false;
  return probe.l_type != F_UNLCK;
}

bool mark(int fd, off_t byte) {
  struct flock lock {};
  lock.l_type = F_RDLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = byte;
  lock.l_len = 1;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Checks the wanted access and sharing against the other opens of the file
// and marks ours; false with ERROR_SHARING_VIOLATION on a conflict.
bool claimSharing(int markFd, bool reads, bool writes, bool sharesRead, bool sharesWrite) {
  while (::flock(markFd, LOCK_EX) != 0) {
    if (errno != EINTR) return true;  // no flock here: sharing cannot be kept, the open stands
  }
  const bool conflict = (reads && othersHold(markFd, kDeniesRead)) ||
                        (writes && othersHold(markFd, kDeniesWrite)) ||
                        (!sharesRead && othersHold(markFd, kHasRead)) ||
                        (!sharesWrite && othersHold(markFd, kHasWrite));
  if (!conflict) {
    if (reads) mark(markFd, kHasRead);
    if (writes) mark(markFd, kHasWrite);
    if (!sharesRead) mark(markFd, kDeniesRead);
    if (!sharesWrite) mark(markFd, kDeniesWrite);
  }
  ::flock(markFd, LOCK_UN);
  if (conflict) setLastError(win32::ERROR_SHARING_VIOLATION);
  return !conflict;
}

file_time toFileTime(const struct timespec& ts) {
  return (static_cast<std::uint64_t>(ts.tv_sec) + kEpochDifference) * 10000000ULL +
         static_cast<std::uint64_t>(ts.tv_nsec) / 100;
}

}  // namespace

file_basic::file_basic(int descriptor, std::u16string_view path)
    : handle_(descriptor), ownsHandle_(false), path_(path), access_(openReadWrite) {}

file_basic::~file_basic() { closeHandles(); }

bool file_basic::checkValid(const char* function) const {
  if (handle_ >= 0) return true;
  detail::reportMisuse("is_valid()", function, __FILE__, __LINE__);
  return false;
}

void file_basic::closeHandles() {
  if (handle_ >= 0 && ownsHandle_) ::close(handle_);
  if (markHandle_ >= 0) ::close(markHandle_);
  handle_ = -1;
  markHandle_ = -1;
  ownsHandle_ = false;
  locked_.clear();
}

bool file_basic::open(std::u16string_view path, DWORD flags) {
  closeHandles();
  std::u16string canonical;
  if (!canonicalPath(path, canonical)) return false;

  const DWORD access = flags & 0x3;
  const DWORD sharing = flags & 0x70;
  const bool reads = access == openRead || access == openReadWrite;
  const bool writes = access == openWrite || access == openReadWrite;
  const bool sharesRead = sharing == shareRead || sharing == shareReadWrite;
  const bool sharesWrite = sharing == shareWrite || sharing == shareReadWrite;
  const bool create = (flags & openCreate) != 0;
  const bool truncate = create && (flags & openKeepExisting) == 0;

  int oflags = O_CLOEXEC | (writes ? (reads ? O_RDWR : O_WRONLY) : O_RDONLY);
  if (create) oflags |= O_CREAT;
  // Direct I/O would put alignment demands on every caller's buffer; writing
  // through gives the part of "no buffering" that matters, data on disk.
  if (flags & (openNoBuffering | openWriteThrough)) oflags |= O_DSYNC;

  const int fd = win32::openFile(canonical, oflags);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    setLastError(win32::ERROR_ACCESS_DENIED);
    return false;
  }

  // The same open file reopened read-write (else read-only) carries the marks:
  // the locks need read access, and range locks write access.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  int markFd = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
  if (markFd < 0) markFd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC);
  // An open without data access neither conflicts nor denies.
  if (markFd >= 0 && (reads || writes) && !claimSharing(markFd, reads, writes, sharesRead, sharesWrite)) {
    ::close(markFd);
    ::close(fd);
    return false;
  }
  if (truncate && ::ftruncate(fd, 0) != 0) {
    const int err = errno;
    if (markFd >= 0) ::close(markFd);
    ::close(fd);
    win32::setLastErrorFromErrno(err);
    return false;
  }
  if (flags & openRandomAccess) ::posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
  if (flags & openSequentialScan) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  handle_ = fd;
  markHandle_ = markFd;
  ownsHandle_ = true;
  access_ = access;
  path_ = std::move(canonical);
  return true;
}

DWORD file_basic::read(void* buffer, DWORD count, DWORD* error) {
  if (!checkValid(__PRETTY_FUNCTION__)) return 0;
  if (count == 0) return 0;
  DWORD code = 0;
  if (access_ != openRead && access_ != openReadWrite) {
    code = win32::ERROR_ACCESS_DENIED;
  } else {
    const ssize_t n = ::read(handle_, buffer, count);
    if (n >= 0) return static_cast<DWORD>(n);
    code = win32::errorFromErrno(errno);
  }
  setLastError(code);
  if (error != nullptr) *error = code;
  return 0;
}

DWORD file_basic::write(const void* buffer, DWORD count, DWORD* error) {
  if (!checkValid(__PRETTY_FUNCTION__)) return 0;
  if (count == 0) return 0;
  DWORD code = 0;
  if (access_ != openWrite && access_ != openReadWrite) {
    code = win32::ERROR_ACCESS_DENIED;
  } else {
    const ssize_t n = ::write(handle_, buffer, count);
    if (n >= 0) return static_cast<DWORD>(n);
    code = win32::errorFromErrno(errno);
  }
  setLastError(code);
  if (error != nullptr) *error = code;
  return 0;
}

std::int64_t file_basic::seek(std::int32_t distanceLow, std::int32_t distanceHigh, DWORD origin) {
  if (!checkValid(__PRETTY_FUNCTION__)) return 0;
  const auto distance = static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(distanceHigh)) << 32) |
                                                  static_cast<std::uint32_t>(distanceLow));
  int whence = SEEK_SET;
  if (origin == seekCurrent) {
    whence = SEEK_CUR;
  } else if (origin == seekEnd) {
    whence = SEEK_END;
  } else if (origin != seekBegin) {
    setLastError(win32::ERROR_INVALID_PARAMETER);
    return -1;
  }
  const off_t at = ::lseek(handle_, distance, whence);
  if (at >= 0) return at;
  setLastError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : win32::errorFromErrno(errno));
  return -1;
}

bool file_basic::setLength(std::uint64_t length) {
  if (!checkValid(__PRETTY_FUNCTION__)) return false;
  if (::ftruncate(handle_, static_cast<off_t>(length)) == 0) return true;
  setLastError(errno == EBADF || errno == EINVAL ? win32::ERROR_ACCESS_DENIED : win32::errorFromErrno(errno));
  return false;
}

void file_basic::setPath(std::u16string_view path) { path_ = path; }

std::u16string file_basic::fileName() const {
  const auto slash = path_.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path_ : path_.substr(slash + 1);
}

std::u16string file_basic::filePath() const { return path_; }

std::u16string file_basic::fileTitle() const {
  std::u16string name = fileName();
  const auto dot = name.rfind(u'.');
  if (dot != std::u16string::npos && dot != 0) name.resize(dot);
  return name;
}

std::uint64_t file_basic::position() {
  if (!checkValid(__PRETTY_FUNCTION__)) return 0;
  const off_t at = ::lseek(handle_, 0, SEEK_CUR);
  if (at >= 0) return static_cast<std::uint64_t>(at);
  win32::setLastErrorFromErrno(errno);
  return 0;
}

std::uint64_t file_basic::size() {
  if (!checkValid(__PRETTY_FUNCTION__)) return 0;
  struct stat st {};
  if (::fstat(handle_, &st) == 0) return static_cast<std::uint64_t>(st.st_size);
  win32::setLastErrorFromErrno(errno);
  return 0;
}

bool file_basic::isValid() const { return handle_ >= 0; }

std::unique_ptr<file_basic> file_basic::duplicate() {
  if (!checkValid(__PRETTY_FUNCTION__)) return nullptr;
  auto copy = std::make_unique<file_basic>();
  copy->handle_ = ::fcntl(handle_, F_DUPFD_CLOEXEC, 0);
  if (copy->handle_ < 0) {
    win32::setLastErrorFromErrno(errno);
    return nullptr;
  }
  copy->ownsHandle_ = true;
  if (markHandle_ >= 0) copy->markHandle_ = ::fcntl(markHandle_, F_DUPFD_CLOEXEC, 0);
  copy->access_ = access_;
  copy->path_ = path_;
  return copy;
}

int file_basic::reserved() { return 0; }

bool file_basic::lock(std::uint64_t offset, std::uint64_t length) {
  if (!checkValid(__PRETTY_FUNCTION__)) return false;
  const int fd = markHandle_ >= 0 ? markHandle_ : handle_;
  const int mode = ::fcntl(fd, F_GETFL) & O_ACCMODE;
  struct flock range {};
  // A read-only descriptor can only take a shared lock; it still keeps out
  // every exclusive lock, which is what another lock() takes when it can.
  range.l_type = mode == O_RDONLY ? F_RDLCK : F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = static_cast<off_t>(length);
  if (length == 0 || ::fcntl(fd, F_OFD_SETLK, &range) != 0) {
    setLastError(ERROR_LOCK_VIOLATION);
    return false;
  }
  locked_.push_back({offset, length});
  return true;
}

bool file_basic::unlock(std::uint64_t offset, std::uint64_t length) {
  if (!checkValid(__PRETTY_FUNCTION__)) return false;
  for (auto it = locked_.begin(); it != locked_.end(); ++it) {
    if (it->offset != offset || it->length != length) continue;
    struct flock range {};
    range.l_type = F_UNLCK;
    range.l_whence = SEEK_SET;
    range.l_start = static_cast<off_t>(offset);
    range.l_len = static_cast<off_t>(length);
    ::fcntl(markHandle_ >= 0 ? markHandle_ : handle_, F_OFD_SETLK, &range);
    locked_.erase(it);
    return true;
  }
  setLastError(ERROR_NOT_LOCKED);
  return false;
}

void file_basic::abort() { closeHandles(); }

bool file_basic::flush() {
  if (!checkValid(__PRETTY_FUNCTION__)) return false;
  if (::fsync(handle_) == 0) return true;
  win32::setLastErrorFromErrno(errno);
  return false;
}

bool file_basic::close() {
  if (!checkValid(__PRETTY_FUNCTION__)) return false;
  const bool owned = ownsHandle_;
  const int fd = handle_;
  ownsHandle_ = false;  // closed here, so that closeHandles does not close it twice
  closeHandles();
  if (!owned || ::close(fd) == 0) return true;
  win32::setLastErrorFromErrno(errno);
  return false;
}

file_time file_basic::fileTimeOf(Stamp stamp, const char* function) {
  if (!checkValid(function)) return 0;
  struct statx sx {};
  if (::statx(handle_, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) {
    win32::setLastErrorFromErrno(errno);
    return 0;
  }
  auto asTimespec = [](const struct statx_timestamp& t) { return timespec{t.tv_sec, static_cast<long>(t.tv_nsec)}; };
  switch (stamp) {
    case Stamp::Write:
      return toFileTime(asTimespec(sx.stx_mtime));
    case Stamp::Access:
      return toFileTime(asTimespec(sx.stx_atime));
    case Stamp::Creation:
      break;
  }
  if (sx.stx_mask & STATX_BTIME) return toFileTime(asTimespec(sx.stx_btime));
  return std::min(toFileTime(asTimespec(sx.stx_ctime)), toFileTime(asTimespec(sx.stx_mtime)));
}

// The file time taken through local time and back gives the instant itself;
// computed directly, the repeated hour at the end of daylight-saving time
// cannot shift it by an hour as a round trip through mktime would.
namespace {
std::time_t secondsOf(file_time t) {
  return t == 0 ? 0 : static_cast<std::time_t>(t / 10000000ULL - kEpochDifference);
}
}  // namespace

std::time_t file_basic::lastWriteTime() { return secondsOf(fileTimeOf(Stamp::Write, __PRETTY_FUNCTION__)); }
file_time file_basic::lastWriteFileTime() { return fileTimeOf(Stamp::Write, __PRETTY_FUNCTION__); }
std::time_t file_basic::lastAccessTime() { return secondsOf(fileTimeOf(Stamp::Access, __PRETTY_FUNCTION__)); }
file_time file_basic::lastAccessFileTime() { return fileTimeOf(Stamp::Access, __PRETTY_FUNCTION__); }
std::time_t file_basic::creationTime() { return secondsOf(fileTimeOf(Stamp::Creation, __PRETTY_FUNCTION__)); }
file_time file_basic::creationFileTime() { return fileTimeOf(Stamp::Creation, __PRETTY_FUNCTION__); }

}  // namespace rova
