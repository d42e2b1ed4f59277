// File-system calls on Windows paths with Win32 semantics and error codes.
#include "PlatformWin32/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "PathInternal.h"
#include "PlatformWin32/Unicode.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace win32 {

namespace {

using detail::NativePath;

// ENOENT means "file not found" when the folder that should hold the last
// component exists, and "path not found" when that folder is missing.
DWORD notFoundError(const NativePath& p) {
  if (p.root) return ERROR_PATH_NOT_FOUND;
  struct stat st {};
  const std::string folder = p.parent.empty() ? std::string(".") : p.parent;
  if (::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return ERROR_FILE_NOT_FOUND;
  return ERROR_PATH_NOT_FOUND;
}

bool fail(int err, const NativePath& p) {
  setLastError(err == ENOENT ? notFoundError(p) : errorFromErrno(err));
  return false;
}

bool failWith(DWORD code) {
  setLastError(code);
  return false;
}

DWORD attributesOf(const struct stat& st) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  if ((st.st_mode & 0222) == 0) attributes |= FILE_ATTRIBUTE_READONLY;
  return attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
}

bool sameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

std::string parentOf(const std::string& path) {
  const auto slash = path.find_last_of('/', path.size() > 1 ? path.size() - 2 : 0);
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

void syncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Copies the contents, mode and times of an open file to target. exclusive:
// fail with EEXIST when target exists. Returns 0 or the errno of the failure;
// a target this call created is removed again on failure.
int copyContents(int in, const struct stat& sourceStat, const std::string& target, bool exclusive, bool sync) {
  bool created = true;
  int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0 && errno == EEXIST && !exclusive) {
    created = false;
    out = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  }
  if (out < 0) return errno;

  int err = 0;
  bool useCopyRange = true;
  std::uint64_t copied = 0;
  std::vector<char> buffer;
  for (;;) {
    if (useCopyRange) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
      if (n > 0) {
        copied += static_cast<std::uint64_t>(n);
        continue;
      }
      if (n == 0) break;
      if (errno == EINTR) continue;
      if (copied == 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP ||
                          errno == EBADF || errno == EPERM)) {
        useCopyRange = false;  // not supported here: plain reads and writes
        continue;
      }
      err = errno;
      break;
    }
    if (buffer.empty()) buffer.resize(1 << 16);
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    if (n == 0) break;
    const char* p = buffer.data();
    std::size_t left = static_cast<std::size_t>(n);
    while (left > 0 && err == 0) {
      const ssize_t w = ::write(out, p, left);
      if (w < 0) {
        if (errno != EINTR) err = errno;
        continue;
      }
      p += w;
      left -= static_cast<std::size_t>(w);
    }
    if (err != 0) break;
  }
  if (err == 0) {
    // Windows copies the attributes (read-only among them) and the time of
    // the last write.
    ::fchmod(out, sourceStat.st_mode & 0777);
    const struct timespec times[2] = {sourceStat.st_atim, sourceStat.st_mtim};
    ::futimens(out, times);
    if (sync && ::fsync(out) != 0) err = errno;
  }
  if (::close(out) != 0 && err == 0) err = errno;
  if (err != 0 && created) ::unlink(target.c_str());
  return err;
}

int renameNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
#endif
  // The file system cannot refuse to replace: check, then rename.
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return -1;
  }
  return ::rename(from.c_str(), to.c_str());
}

// Wildcard patterns with the DOS rules FindFirstFile applies: '?' becomes
// DOS_QM, '*' before '.' DOS_STAR, '.' before a wildcard or at the end
// DOS_DOT. So "*.*" matches every name, "*." the names without an extension.
constexpr char32_t Star = 0x110000;
constexpr char32_t DosStar = 0x110001;  // like '*', but never eats the last '.'
constexpr char32_t DosQm = 0x110002;    // one character; nothing at a '.' or the end
constexpr char32_t DosDot = 0x110003;   // a '.' or nothing at the end

std::u32string foldedCodePoints(std::string_view utf8) {
  std::u32string out;
  out.reserve(utf8.size());
  for (std::size_t pos = 0; pos < utf8.size();) out.push_back(foldCase(detail::nextCodePoint(utf8, pos)));
  return out;
}

std::u32string compilePattern(std::string_view utf8) {
  std::u32string raw;
  for (std::size_t pos = 0; pos < utf8.size();) raw.push_back(detail::nextCodePoint(utf8, pos));
  std::u32string out;
  out.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char32_t c = raw[i];
    const char32_t next = i + 1 < raw.size() ? raw[i + 1] : 0;
    if (c == U'?') {
      out.push_back(DosQm);
    } else if (c == U'*') {
      out.push_back(next == U'.' ? DosStar : Star);
    } else if (c == U'.' && (i + 1 == raw.size() || next == U'?' || next == U'*')) {
      out.push_back(DosDot);
    } else {
      out.push_back(foldCase(c));
    }
  }
  return out;
}

bool matchPattern(const std::u32string& pattern, const std::u32string& name) {
  const std::size_t k = name.size();
  const std::size_t lastDot = name.rfind(U'.');
  std::vector<char> next(k + 1, 0);
  std::vector<char> cur(k + 1, 0);
  next[k] = 1;  // the empty pattern matches the empty rest of a name
  for (std::size_t i = pattern.size(); i-- > 0;) {
    const char32_t p = pattern[i];
    for (std::size_t j = k + 1; j-- > 0;) {
      bool m = false;
      switch (p) {
        case Star:
          m = next[j] || (j < k && cur[j + 1]);
          break;
        case DosStar:
          m = next[j] || (j < k && j != lastDot && cur[j + 1]);
          break;
        case DosQm:
          m = (j == k || name[j] == U'.') ? next[j] : next[j + 1];
          break;
        case DosDot:
          m = j == k ? next[j] : (name[j] == U'.' && next[j + 1]);
          break;
        default:
          m = j < k && name[j] == p && next[j + 1];
          break;
      }
      cur[j] = m ? 1 : 0;
    }
    std::swap(cur, next);
  }
  return next[0] != 0;
}

bool isDotEntry(const std::string& name) { return name == "." || name == ".."; }

}  // namespace

DWORD getFileAttributes(std::u16string_view path) {
  NativePath p;
  if (!detail::translatePath(path, p)) return INVALID_FILE_ATTRIBUTES;
  struct stat st {};
  if (::stat(p.path.c_str(), &st) != 0) {
    const int err = errno;
    if (err == ENOENT && ::lstat(p.path.c_str(), &st) == 0) return FILE_ATTRIBUTE_NORMAL;  // dangling link
    fail(err, p);
    return INVALID_FILE_ATTRIBUTES;
  }
  return attributesOf(st);
}

bool createDirectory(std::u16string_view path) {
  NativePath p;
  if (!detail::translatePath(path, p)) return false;
  if (::mkdir(p.path.c_str(), 0777) == 0) return true;
  const int err = errno;
  if (err == ENOENT || err == ENOTDIR) return failWith(ERROR_PATH_NOT_FOUND);
  return failWith(errorFromErrno(err));
}

bool removeDirectory(std::u16string_view path) {
  NativePath p;
  if (!detail::translatePath(path, p)) return false;
  if (p.driveRoot) return failWith(ERROR_ACCESS_DENIED);
  struct stat st {};
  if (::lstat(p.path.c_str(), &st) != 0) return fail(errno, p);
  if (S_ISLNK(st.st_mode)) {
    // A link to a folder is removed as Windows removes a directory link.
    struct stat target {};
    if (::stat(p.path.c_str(), &target) != 0 || !S_ISDIR(target.st_mode)) return failWith(ERROR_DIRECTORY);
    if (::unlink(p.path.c_str()) != 0) return fail(errno, p);
    return true;
  }
  if (!S_ISDIR(st.st_mode)) return failWith(ERROR_DIRECTORY);
  if (::rmdir(p.path.c_str()) == 0) return true;
  const int err = errno;
  if (err == ENOTEMPTY || err == EEXIST) return failWith(ERROR_DIR_NOT_EMPTY);
  return fail(err, p);
}

bool deleteFile(std::u16string_view path) {
  NativePath p;
  if (!detail::translatePath(path, p)) return false;
  struct stat st {};
  if (::lstat(p.path.c_str(), &st) != 0) return fail(errno, p);
  if (S_ISDIR(st.st_mode)) return failWith(ERROR_ACCESS_DENIED);
  if (::unlink(p.path.c_str()) == 0) return true;
  return fail(errno, p);
}

bool moveFileEx(std::u16string_view source, std::u16string_view destination, DWORD flags) {
  NativePath s;
  NativePath d;
  if (!detail::translatePath(source, s) || !detail::translatePath(destination, d)) return false;
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  const bool copyAllowed = (flags & MOVEFILE_COPY_ALLOWED) != 0;
  const bool writeThrough = (flags & MOVEFILE_WRITE_THROUGH) != 0;

  struct stat sourceStat {};
  if (::lstat(s.path.c_str(), &sourceStat) != 0) return fail(errno, s);
  if (s.root || d.root) return failWith(ERROR_ACCESS_DENIED);
  const bool sourceIsFolder = S_ISDIR(sourceStat.st_mode);

  std::string target = d.path;
  struct stat targetStat {};
  bool targetExists = ::lstat(target.c_str(), &targetStat) == 0;
  if (targetExists && d.path == s.path) {
    // The same entry, named in another case: a rename to the name as written.
    target = detail::joinPath(d.parent, d.lastWritten);
    if (target == s.path) return true;
    targetExists = ::lstat(target.c_str(), &targetStat) == 0;
  }

  // Drive letters are volumes: a move between two of them is a copy.
  const bool otherVolume = s.drive != 0 && d.drive != 0 && s.drive != d.drive;
  if (otherVolume && (!copyAllowed || sourceIsFolder)) return failWith(ERROR_NOT_SAME_DEVICE);

  if (targetExists) {
    if (!replace) return failWith(ERROR_ALREADY_EXISTS);
    // Windows replaces files only: never a folder, nor a file by a folder.
    if (S_ISDIR(targetStat.st_mode) || sourceIsFolder) return failWith(ERROR_ACCESS_DENIED);
  }

  const int rc = replace ? ::rename(s.path.c_str(), target.c_str()) : renameNoReplace(s.path, target);
  if (rc != 0) {
    const int err = errno;
    if (err != EXDEV) {
      if (err == ENOENT) {
        struct stat again {};
        if (::lstat(s.path.c_str(), &again) != 0) return fail(errno, s);
        return fail(ENOENT, d);
      }
      return fail(err, d);
    }
    if (!copyAllowed || sourceIsFolder) return failWith(ERROR_NOT_SAME_DEVICE);
    const int in = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return fail(errno, s);
    struct stat openStat {};
    ::fstat(in, &openStat);
    const int copyErr = copyContents(in, openStat, target, !replace, writeThrough);
    ::close(in);
    if (copyErr != 0) {
      if (copyErr == ENOENT) return fail(ENOENT, d);
      return failWith(errorFromErrno(copyErr));
    }
    // As on Windows, a source that cannot be deleted stays, and the move
    // still succeeds.
    ::unlink(s.path.c_str());
  } else if (targetExists && sameEntry(sourceStat, targetStat)) {
    // rename() between two hard links of one file does nothing; Windows
    // would have replaced the destination and removed the source.
    struct stat after {};
    if (::lstat(s.path.c_str(), &after) == 0 && sameEntry(after, sourceStat)) ::unlink(s.path.c_str());
  }

  if (writeThrough) {
    const std::string targetFolder = parentOf(target);
    const std::string sourceFolder = parentOf(s.path);
    syncFolder(targetFolder);
    if (sourceFolder != targetFolder) syncFolder(sourceFolder);
  }
  return true;
}

bool copyFile(std::u16string_view source, std::u16string_view destination, bool failIfExists) {
  NativePath s;
  NativePath d;
  if (!detail::translatePath(source, s) || !detail::translatePath(destination, d)) return false;
  const int in = ::open(s.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return fail(errno, s);
  struct stat sourceStat {};
  if (::fstat(in, &sourceStat) != 0) {
    const int err = errno;
    ::close(in);
    return fail(err, s);
  }
  if (S_ISDIR(sourceStat.st_mode)) {
    ::close(in);
    return failWith(ERROR_ACCESS_DENIED);
  }
  struct stat targetStat {};
  if (::stat(d.path.c_str(), &targetStat) == 0) {
    DWORD code = ERROR_SUCCESS;
    if (failIfExists) {
      code = ERROR_FILE_EXISTS;
    } else if (sameEntry(sourceStat, targetStat)) {
      code = ERROR_SHARING_VIOLATION;  // a copy onto itself would truncate the file
    } else if (S_ISDIR(targetStat.st_mode)) {
      code = ERROR_ACCESS_DENIED;
    }
    if (code != ERROR_SUCCESS) {
      ::close(in);
      return failWith(code);
    }
  }
  const int err = copyContents(in, sourceStat, d.path, failIfExists, false);
  ::close(in);
  if (err == 0) return true;
  if (err == EEXIST) return failWith(ERROR_FILE_EXISTS);
  if (err == ENOENT || err == ENOTDIR) return fail(err, d);
  return failWith(errorFromErrno(err));
}

bool findFiles(std::u16string_view pattern, std::vector<FindData>& entries) {
  entries.clear();
  if (pattern.find(u'\0') != std::u16string_view::npos) return failWith(ERROR_INVALID_NAME);
  // Split into the folder and the name pattern.
  std::size_t cut = 0;
  const auto lastSeparator = pattern.find_last_of(u"\\/");
  if (lastSeparator != std::u16string_view::npos) {
    cut = lastSeparator + 1;
  } else if (pattern.size() >= 2 && pattern[1] == u':') {
    cut = 2;  // "C:*.txt"
  }
  const std::u16string_view folderPart = pattern.substr(0, cut);
  const std::u16string_view namePart = pattern.substr(cut);

  NativePath folder;
  if (folderPart.empty()) {
    folder.path = ".";
    folder.root = true;
  } else if (!detail::translatePath(folderPart, folder)) {
    return failWith(ERROR_PATH_NOT_FOUND);
  }
  DIR* dir = ::opendir(folder.path.c_str());
  if (dir == nullptr) {
    const int err = errno;
    return failWith(err == ENOENT || err == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFromErrno(err));
  }
  if (namePart.empty()) {  // "C:\dir\": FindFirstFile finds nothing
    ::closedir(dir);
    return failWith(ERROR_FILE_NOT_FOUND);
  }

  const std::u32string compiled = compilePattern(narrow(namePart));
  struct Found {
    FindData data;
    std::u32string folded;
    std::string name;
  };
  std::vector<Found> found;
  const int dirFd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    // Like Windows, the root folder of a drive has no "." and "..".
    if (folder.driveRoot && isDotEntry(name)) continue;
    std::u32string folded = foldedCodePoints(name);
    if (!matchPattern(compiled, folded)) continue;
    struct stat st {};
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // removed meanwhile
    Found f;
    f.data.name = widen(name);
    if (S_ISLNK(st.st_mode)) {
      // A link shows as a reparse point, a folder one when it leads to a
      // folder, so that tree walkers can tell it from a real subfolder.
      struct stat target {};
      bool toFolder = ::fstatat(dirFd, entry->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
      f.data.attributes = FILE_ATTRIBUTE_REPARSE_POINT | (toFolder ? FILE_ATTRIBUTE_DIRECTORY : 0);
    } else {
      f.data.attributes = attributesOf(st);
    }
    f.data.size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    f.folded = std::move(folded);
    f.name = std::move(name);
    found.push_back(std::move(f));
  }
  ::closedir(dir);
  if (found.empty()) return failWith(ERROR_FILE_NOT_FOUND);

  // A stable order, as NTFS lists: "." and ".." first, then by name ignoring case.
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    const int rankA = a.name == "." ? 0 : (a.name == ".." ? 1 : 2);
    const int rankB = b.name == "." ? 0 : (b.name == ".." ? 1 : 2);
    if (rankA != rankB) return rankA < rankB;
    if (a.folded != b.folded) return a.folded < b.folded;
    return a.name < b.name;
  });
  entries.reserve(found.size());
  for (Found& f : found) entries.push_back(std::move(f.data));
  return true;
}

int openFile(std::u16string_view path, int flags, int mode) {
  NativePath p;
  if (!detail::translatePath(path, p)) {
    errno = getLastError() == ERROR_INVALID_NAME ? EINVAL : ENOENT;
    return -1;
  }
  const int fd = ::open(p.path.c_str(), flags, static_cast<mode_t>(mode));
  if (fd >= 0) return fd;
  const int err = errno;
  if (err == ENOENT) {
    setLastError(notFoundError(p));
  } else if (err == EEXIST) {
    setLastError(ERROR_FILE_EXISTS);  // CreateFile with CREATE_NEW says so
  } else {
    setLastError(errorFromErrno(err));
  }
  errno = err;
  return -1;
}

}  // namespace win32
