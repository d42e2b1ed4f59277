// Shell execute and the shell's recursive copy and delete.
#include "PlatformWin32/Shell.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "PathInternal.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"

namespace win32 {

namespace fs = std::filesystem;

namespace {

bool failWith(DWORD code) {
  setLastError(code);
  return false;
}

bool failWith(const std::error_code& ec) {
  setLastErrorFromErrno(ec.value());
  return false;
}

bool isOpenVerb(std::u16string_view verb) { return verb.empty() || equalNoCase(verb, u"open"); }

// An existing path: its native form, else false with the last error.
bool existing(std::u16string_view path, detail::NativePath& out) {
  if (!detail::translatePath(path, out)) return false;
  struct stat st {};
  if (::lstat(out.path.c_str(), &st) != 0) return failWith(ERROR_FILE_NOT_FOUND);
  return true;
}

// Whether inner is outer or lies below it (both canonical).
bool within(const fs::path& inner, const fs::path& outer) {
  auto i = inner.begin();
  for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // the empty element of a trailing separator
    if (i == inner.end() || *i != *o) return false;
  }
  return true;
}

}  // namespace

bool shellExecute(std::u16string_view verb, std::u16string_view file, std::u16string_view parameters,
                  std::u16string_view directory, DWORD showMode, ProcessHandle* process) {
  if (!isOpenVerb(verb)) return failWith(ERROR_NO_ASSOCIATION);
  // The file is quoted whole, so it cannot carry arguments of its own; a
  // quote in it would let it do just that.
  if (file.empty() || file.find(u'"') != std::u16string_view::npos) return failWith(ERROR_INVALID_NAME);
  std::u16string commandLine = u"\"";
  commandLine.append(file);
  commandLine.push_back(u'"');
  if (!parameters.empty()) {
    commandLine.push_back(u' ');
    commandLine.append(parameters);
  }
  ProcessInformation info;
  if (!createProcess(commandLine, directory, showMode, 0, info)) return false;
  if (process != nullptr) *process = std::move(info.process);
  return true;
}

bool shellCopyTree(std::u16string_view from, std::u16string_view intoFolder) {
  detail::NativePath source;
  if (!existing(from, source)) return false;
  if (source.root) return failWith(ERROR_INVALID_PARAMETER);
  std::string folder;
  if (!toNativePath(intoFolder, folder)) return false;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return failWith(ec);

  const fs::path sourcePath(source.path);
  const fs::path target = fs::path(folder) / sourcePath.filename();
  // A tree copied into itself would grow while it is copied.
  const fs::path sourceCanonical = fs::weakly_canonical(sourcePath, ec);
  const fs::path targetCanonical = fs::weakly_canonical(target, ec);
  if (!ec && within(targetCanonical, sourceCanonical)) return failWith(ERROR_INVALID_PARAMETER);
  fs::copy(sourcePath, target,
           fs::copy_options::recursive | fs::copy_options::overwrite_existing | fs::copy_options::copy_symlinks, ec);
  if (ec) return failWith(ec);
  return true;
}

bool shellDeleteTree(std::u16string_view path) {
  detail::NativePath target;
  if (!existing(path, target)) return false;
  std::error_code ec;
  const fs::path canonical = fs::weakly_canonical(target.path, ec);
  if (ec || target.root) return failWith(ERROR_ACCESS_DENIED);
  // A slip in a path (an empty install folder, a drive letter alone) must not
  // take the machine with it: no drive folder and nothing holding the machine.
  if (within(fs::weakly_canonical(machineFolder(), ec), canonical)) return failWith(ERROR_ACCESS_DENIED);
  // Nor may a native path reach the host's own files. The folder holding the
  // entry decides: a link in the entry's place is removed itself, never
  // followed, wherever it points.
  if (!isOnMachineDrive(fs::path(target.path).parent_path().string())) return failWith(ERROR_ACCESS_DENIED);
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    if (const auto drive = driveFolder(letter); drive && fs::weakly_canonical(*drive, ec) == canonical) {
      return failWith(ERROR_ACCESS_DENIED);
    }
  }
  ec.clear();
  if (fs::remove_all(target.path, ec) != static_cast<std::uintmax_t>(-1) && !ec) return true;
  // A folder without write permission keeps its entries; Windows deletes
  // read-only entries silently, so take the permission and try once more.
  if (ec.value() == EACCES || ec.value() == EPERM) {
    std::error_code walk;
    if (fs::is_directory(fs::symlink_status(target.path, walk))) {
      fs::permissions(target.path, fs::perms::owner_all, fs::perm_options::add, walk);
      for (auto it = fs::recursive_directory_iterator(target.path, walk);
           !walk && it != fs::recursive_directory_iterator(); it.increment(walk)) {
        if (it->is_directory(walk) && !it->is_symlink(walk)) {
          fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, walk);
        }
      }
    }
    ec.clear();
    fs::remove_all(target.path, ec);
  }
  if (ec) return failWith(ec);
  return true;
}

}  // namespace win32
