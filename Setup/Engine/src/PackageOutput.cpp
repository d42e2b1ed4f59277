/*
 * Writes unpacked files below a package folder on a POSIX host, reaching it from a Windows path
 * through win32::toNativePath. open must succeed first; it keeps a descriptor to the package
 * folder. Each file then goes through begin, write and commit, or discard. begin uses openParent
 * to resolve the file's folder and its entry listing and creates a temporary there. commit renames
 * the temporary onto the final name. The parent descriptor, its key and the listing are kept
 * across files and reused while consecutive files share a folder.
 */
#include "PackageOutput.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

#include "PackageNames.h"
#include "PlatformWin32/ChangeJournal.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"

namespace setup::detail {

namespace {

std::string systemReason(const char* what, int err) { return std::string(what) + " (" + std::strerror(err) + ")"; }

// Opens the folder name in dir without following a link. A link is replaced
// by an empty folder; a missing folder is created when create is set.
// Returns the descriptor, or -1 with the reason; shown is the folder's name
// for messages.
int openFolder(int dir, const std::string& name, bool create, const std::string& shown, std::string& reason) {
  // Each pass either opens the folder, fails, or clears the way and creates it, then tries again.
  // A folder that keeps vanishing or changing between passes ends the loop after three tries.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const int fd = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    // Saved because fstatat overwrites errno. It is used when the entry is a real folder that
    // openat still refused.
    const int err = errno;
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        reason = systemReason(("cannot open the folder \"" + shown + "\"").c_str(), errno);
        return -1;
      }
      if (!create) {
        reason = "the folder \"" + shown +
                 "\" does not exist (a package creates only the folder that holds a file, one level)";
        return -1;
      }
    } else if (S_ISLNK(st.st_mode)) {
      // A link where the package puts a folder: the folder replaces it.
      if (::unlinkat(dir, name.c_str(), 0) != 0 && errno != ENOENT) {
        reason = systemReason(("cannot replace the link \"" + shown + "\"").c_str(), errno);
        return -1;
      }
    } else if (!S_ISDIR(st.st_mode)) {
      reason = "\"" + shown + "\" is a file where the package needs a folder";
      return -1;
    } else {
      reason = systemReason(("cannot open the folder \"" + shown + "\"").c_str(), err);
      return -1;
    }
    // EEXIST means something appeared in between; the next pass opens or inspects it.
    if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) {
      reason = systemReason(("cannot create the folder \"" + shown + "\"").c_str(), errno);
      return -1;
    }
  }
  reason = "the folder \"" + shown + "\" keeps changing while it is unpacked into";
  return -1;
}

std::vector<std::string> splitNative(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t cut = path.find('/', start);
    const std::size_t end = cut == std::string_view::npos ? path.size() : cut;
    // Empty segments are dropped, so "a//b/" gives "a" and "b", and "" gives no parts.
    if (end > start) parts.emplace_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::string temporaryName() {
  static std::atomic<unsigned> counter{0};
  // The process id plus a process-wide counter keeps names apart within a run and between
  // processes; begin still retries on EEXIST.
  return ".qpk-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".tmp";
}

}  // namespace

bool PackageOutput::open(std::u16string_view packageFolder, std::string& reason) {
  folder_.assign(packageFolder);
  if (!win32::toNativePath(packageFolder, nativeFolder_)) {
    reason = "the package folder has no place on this machine";
    return false;
  }
  while (nativeFolder_.size() > 1 && nativeFolder_.back() == '/') nativeFolder_.pop_back();
  const std::size_t slash = nativeFolder_.rfind('/');
  // For example, "/opt/pkg" gives parent "/opt" and name "pkg", "/pkg" gives "/" and "pkg", and
  // "pkg" gives "." and "pkg".
  const std::string parent = slash == std::string::npos ? "." : (slash == 0 ? "/" : nativeFolder_.substr(0, slash));
  const std::string name = slash == std::string::npos ? nativeFolder_ : nativeFolder_.substr(slash + 1);
  // Only the parent is opened by path. The package folder itself goes through openFolder, which
  // refuses to follow a link and may create the folder.
  const win32::FileDescriptor destination(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!destination) {
    reason = errno == ENOENT ? std::string("the destination folder does not exist")
                             : systemReason("cannot open the destination folder", errno);
    return false;
  }
  packageDir_.reset(openFolder(destination.get(), name, true, displayName(packageFolder), reason));
  return static_cast<bool>(packageDir_);
}

bool PackageOutput::openParent(std::u16string_view relativePath, std::string& reason) {
  // The machine finds each existing folder regardless of case; the walk
  // below then opens exactly those names, refusing links on the way. The
  // file's own name is matched against the folder's entries, read once per
  // folder: looking it up through the machine would read the whole folder
  // again for every new file.
  const std::vector<std::u16string_view> shownParts = splitEntryPath(relativePath);
  if (shownParts.empty()) {
    reason = "the path has no place in the package folder";
    return false;
  }
  // The parent is rebuilt as a Windows path so the machine resolves existing folders regardless of
  // case; the native result carries the names as they are on disk.
  std::u16string parent = folder_;
  for (std::size_t i = 0; i + 1 < shownParts.size(); ++i) {
    parent += u'\\';
    parent += shownParts[i];
  }
  std::string native;
  if (!win32::toNativePath(parent, native)) {
    reason = "the path has no place in the package folder";
    return false;
  }
  while (native.size() > 1 && native.back() == '/') native.pop_back();
  std::string key;
  if (native != nativeFolder_) {
    // The native path must be the package folder plus "/" and more. For example, "/opt/pkg" with
    // "/opt/pkg/Data/Sub" gives the key "Data/Sub/", and a file directly in the package folder
    // gives an empty key.
    if (native.size() <= nativeFolder_.size() + 1 || native.compare(0, nativeFolder_.size(), nativeFolder_) != 0 ||
        native[nativeFolder_.size()] != '/') {
      reason = "the path has no place in the package folder";
      return false;
    }
    key = native.substr(nativeFolder_.size() + 1) + "/";
  }
  const std::vector<std::string> parts = splitNative(key);
  // The component counts must agree, so a conversion that merges or adds components is refused.
  if (parts.size() + 1 != shownParts.size()) {
    reason = "the path has no place in the package folder";
    return false;
  }
  if (!parentDir_ || key != parentKey_) {
    parentDir_.reset();
    parentKey_.clear();
    entries_.clear();
    exactEntries_.clear();
    // The package folder's descriptor is duplicated so that resetting current during the walk
    // never closes packageDir_.
    win32::FileDescriptor current(::fcntl(packageDir_.get(), F_DUPFD_CLOEXEC, 0));
    if (!current) {
      reason = systemReason("cannot open the package folder", errno);
      return false;
    }
    std::u16string shown;
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) shown += u'\\';
      shown += shownParts[i];
      // Only the last folder may be created, which keeps creation to one level.
      const bool immediate = i + 1 == parts.size();
      current.reset(openFolder(current.get(), parts[i], immediate, displayName(shown), reason));
      if (!current) return false;
    }
    parentDir_ = std::move(current);
    parentKey_ = key;
    // If the listing cannot be read, the maps stay empty and the file's name is used as given.
    readEntries();
  }
  // An entry of the same name in another case is the file's place, as the
  // machine's paths have it; an exact one comes first.
  std::string name = win32::narrow(shownParts.back());
  // For example, with "Readme.TXT" on disk, "README.txt" is not an exact entry, so its folded key
  // finds "Readme.TXT" and that name is used. A new name is recorded so later files differing only
  // in case reach it too.
  if (exactEntries_.count(name) == 0) {
    const auto [entry, added] = entries_.try_emplace(win32::foldCase(shownParts.back()), name);
    if (!added) name = entry->second;
  }
  exactEntries_.insert(name);
  finalName_ = std::move(name);
  return true;
}

void PackageOutput::readEntries() {
  // A separate descriptor is opened because closedir closes the one given to fdopendir, and
  // parentDir_ must stay open.
  const int fd = ::openat(parentDir_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    exactEntries_.insert(name);
    // try_emplace keeps the first entry for each folded name, so among entries that differ only in
    // case, the one readdir returns first wins.
    entries_.try_emplace(win32::foldCase(win32::widen(name)), name);
  }
  ::closedir(dir);
}

bool PackageOutput::begin(std::u16string_view relativePath, std::string& reason) {
  // Drops any unfinished file left from an earlier begin.
  discard();
  if (!win32::mayChange()) {
    reason = "the run was stopped";
    return false;
  }
  if (!openParent(relativePath, reason)) return false;
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName_ = temporaryName();
    // O_EXCL and O_NOFOLLOW ensure an existing entry or link with the temporary name is never
    // opened; only EEXIST leads to another name.
    file_.reset(::openat(parentDir_.get(), tempName_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file_) return true;
    if (errno != EEXIST) break;
  }
  // errno still holds the last openat failure.
  reason = systemReason("cannot create the file", errno);
  tempName_.clear();
  return false;
}

bool PackageOutput::write(const std::uint8_t* data, std::size_t size, std::string& reason) {
  if (win32::writeAll(file_.get(), std::string_view(reinterpret_cast<const char*>(data), size))) return true;
  reason = systemReason("cannot write the file", errno);
  return false;
}

bool PackageOutput::commit(std::string& reason) {
  // A failing close counts as a write failure, and the temporary is removed.
  if (!file_.close()) {
    reason = systemReason("cannot write the file", errno);
    ::unlinkat(parentDir_.get(), tempName_.c_str(), 0);
    tempName_.clear();
    return false;
  }
  // The rename replaces an existing file or link named finalName_ in place. A folder with that
  // name makes it fail with one of the codes below.
  if (::renameat(parentDir_.get(), tempName_.c_str(), parentDir_.get(), finalName_.c_str()) != 0) {
    const int err = errno;
    reason = err == EISDIR || err == ENOTEMPTY || err == EEXIST ? std::string("a folder of that name exists")
                                                                : systemReason("cannot put the file in place", err);
    ::unlinkat(parentDir_.get(), tempName_.c_str(), 0);
    tempName_.clear();
    return false;
  }
  // Once renamed, there is nothing left for discard to remove.
  tempName_.clear();
  return true;
}

void PackageOutput::discard() {
  file_.reset();
  // The temporary lives in parentDir_'s folder, so it can be removed only while that descriptor is
  // open. A second call finds tempName_ empty and does nothing.
  if (!tempName_.empty() && parentDir_) ::unlinkat(parentDir_.get(), tempName_.c_str(), 0);
  tempName_.clear();
}

}  // namespace setup::detail
