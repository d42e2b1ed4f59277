// Finding the program file of a command line and telling how it runs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/Win32Error.h"
#include "PlatformWin32/WinPath.h"
#include "ProcessInternal.h"

namespace win32 {

namespace {

// Reads up to size bytes from the start of a native file; false when it
// cannot be opened.
bool readHead(const std::string& nativePath, std::string& head, std::size_t size) {
  const FileDescriptor fd(::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd) return false;
  head.assign(size, '\0');
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = ::read(fd.get(), head.data() + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  head.resize(got);
  return true;
}

}  // namespace

ProgramFormat programFormat(std::string_view firstBytes) {
  if (firstBytes.substr(0, 4) == std::string_view("\x7f" "ELF", 4)) return ProgramFormat::Elf;
  if (firstBytes.substr(0, 2) == "#!") return ProgramFormat::Script;
  return ProgramFormat::None;
}

bool isProgramFile(const std::string& nativePath) {
  std::string head;
  return readHead(nativePath, head, 4) && programFormat(head) != ProgramFormat::None;
}

}  // namespace win32

namespace win32::detail {

namespace {

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool hasDrive(std::u16string_view p) {
  return p.size() >= 2 && p[1] == u':' && ((p[0] >= u'A' && p[0] <= u'Z') || (p[0] >= u'a' && p[0] <= u'z'));
}

bool hasExtension(std::u16string_view p) {
  const auto slash = p.find_last_of(u"\\/");
  const std::u16string_view name = slash == std::u16string_view::npos ? p : p.substr(slash + 1);
  return name.find(u'.') != std::u16string_view::npos;
}

std::string absoluteNative(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  std::vector<char> cwd(4096);
  while (::getcwd(cwd.data(), cwd.size()) == nullptr) {
    if (errno != ERANGE) return path;
    cwd.resize(cwd.size() * 2);
  }
  std::string base(cwd.data());
  if (path.empty() || path == ".") return base;
  return base == "/" ? "/" + path : base + "/" + path;
}

// A regular file at the Windows or native path: its absolute native path.
// A folder of that name does not count, as a search on Windows skips it.
bool regularFile(std::u16string_view path, std::string& native) {
  if (!toNativePath(path, native)) return false;
  struct stat st {};
  if (::stat(native.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    setLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  native = absoluteNative(native);
  return true;
}

}  // namespace

bool locateProgram(std::u16string_view program, std::u16string_view workingFolder,
                   const std::string& workingNative, ProgramImage& out) {
  out = ProgramImage{};
  if (program.empty()) {
    setLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // A native absolute path (a host tool such as /bin/sh) is taken as it is.
  if (program[0] == u'/') {
    if (!regularFile(program, out.nativePath)) return false;
    out.imagePath = std::u16string(program);
    return true;
  }
  std::u16string name(program);
  if (!hasExtension(name)) name += u".exe";
  // "\Dir\prog.exe" is rooted on the current drive; the machine's programs
  // have no current drive of their own, so it is the system drive.
  if (name.size() >= 2 && isSeparator(name[0]) && !isSeparator(name[1])) name.insert(0, u"C:");

  if (hasDrive(name) || name.find_first_of(u"\\/") != std::u16string::npos) {
    // An explicit path; a relative one is relative to our own current folder,
    // as Windows resolves it against the caller's current directory.
    if (!regularFile(name, out.nativePath)) return false;
    out.imagePath = std::move(name);
    return true;
  }

  // A bare name: only the folders Windows would look in. The host's PATH is
  // deliberately not searched, so a host program can never stand in for a
  // missing Windows one.
  const std::string module = modulePath();
  const auto slash = module.rfind('/');
  if (slash != std::string::npos) {
    const std::u16string candidate = widen(module.substr(0, slash + 1)) + name;
    if (regularFile(candidate, out.nativePath)) {
      out.imagePath = candidate;
      return true;
    }
  }
  if (!workingNative.empty()) {
    if (regularFile(widen(workingNative + "/") + name, out.nativePath)) {
      out.imagePath = win32::joinPath(workingFolder, name);
      return true;
    }
  }
  const std::u16string system32 = win32::joinPath(getSystemDirectory(), name);
  if (regularFile(system32, out.nativePath)) {
    out.imagePath = system32;
    return true;
  }
  setLastError(ERROR_FILE_NOT_FOUND);
  return false;
}

bool classifyProgram(ProgramImage& image) {
  // The kernel reads at most a page for the "#!" line; so do we.
  constexpr std::size_t Page = 4096;
  std::string head;
  if (!readHead(image.nativePath, head, Page)) {
    setLastErrorFromErrno(errno);
    return false;
  }
  const ProgramFormat format = programFormat(head);
  if (format == ProgramFormat::Elf) return true;
  if (format == ProgramFormat::Script) {
    auto end = head.find('\n');
    if (end == std::string::npos) {
      if (head.size() == Page) {  // the line does not end within a page
        setLastError(ERROR_BAD_EXE_FORMAT);
        return false;
      }
      end = head.size();
    }
    std::string line = head.substr(2, end - 2);
    // A script saved with Windows line ends still names its interpreter.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t i = 0;
    while (i < line.size() && isBlank(line[i])) ++i;
    std::size_t j = i;
    while (j < line.size() && !isBlank(line[j])) ++j;
    image.interpreter = line.substr(i, j - i);
    while (j < line.size() && isBlank(line[j])) ++j;
    std::size_t k = line.size();
    while (k > j && isBlank(line[k - 1])) --k;
    image.interpreterArgument = line.substr(j, k - j);
    // A relative interpreter would depend on the child's working folder.
    if (image.interpreter.empty() || image.interpreter[0] != '/') {
      setLastError(ERROR_BAD_EXE_FORMAT);
      return false;
    }
    return true;
  }
  setLastError(ERROR_BAD_EXE_FORMAT);
  return false;
}

}  // namespace win32::detail
