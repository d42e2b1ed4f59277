// Translation of Windows paths to native paths of the machine.
#include "PlatformWin32/WinPath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <vector>

#include "PathInternal.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/Win32Error.h"

namespace win32 {

namespace detail {

std::string joinPath(const std::string& folder, std::string_view name) {
  std::string out;
  if (folder.empty()) {
    out.assign(name);
  } else if (folder.back() == '/') {
    out.reserve(folder.size() + name.size());
    out = folder;
    out.append(name);
  } else {
    out.reserve(folder.size() + 1 + name.size());
    out = folder;
    out += '/';
    out.append(name);
  }
  return out;
}

namespace {

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

bool hasDrive(std::u16string_view p) { return p.size() >= 2 && isAsciiLetter(p[0]) && p[1] == u':'; }

std::vector<std::u16string_view> splitComponents(std::u16string_view p) {
  std::vector<std::u16string_view> out;
  std::size_t i = 0;
  while (i < p.size()) {
    while (i < p.size() && isSeparator(p[i])) ++i;
    const std::size_t start = i;
    while (i < p.size() && !isSeparator(p[i])) ++i;
    if (i > start) out.push_back(p.substr(start, i - start));
  }
  return out;
}

// The entry of folder whose name equals name ignoring case; the smallest such
// name (byte order) when there are several, so that the choice is stable.
std::optional<std::string> findNoCase(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return std::nullopt;
  std::optional<std::string> best;
  while (const dirent* entry = ::readdir(dir)) {
    const char* n = entry->d_name;
    if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
    const std::string_view candidate(n);
    if (!win32::equalNoCase(candidate, name)) continue;
    if (!best || candidate < std::string_view(*best)) best = std::string(candidate);
  }
  ::closedir(dir);
  return best;
}

// Resolves the components against the existing entries below base: the exact
// path when it exists, else component by component with a case-insensitive
// match; once a component matches nothing the rest is taken as written.
void resolve(const std::string& base, const std::vector<std::string>& components, detail::NativePath& out) {
  std::string exact = base;
  for (const std::string& c : components) exact = joinPath(exact, c);
  struct stat st {};
  if (::lstat(exact.c_str(), &st) == 0) {
    out.path = std::move(exact);
    std::string parent = base;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) parent = joinPath(parent, components[i]);
    out.parent = std::move(parent);
    return;
  }
  const bool walk = errno == ENOENT;  // ENOTDIR, EACCES, ...: nothing to match
  std::string current = base;
  bool matching = walk;
  std::size_t first = 0;
  if (walk && components.size() > 1 && components.back() != "..") {
    // The common case of a new name in an existing folder: when the folder
    // exists as written, only the last component needs a look.
    std::string parent = base;
    for (std::size_t i = 0; i + 1 < components.size(); ++i) parent = joinPath(parent, components[i]);
    if (::lstat(parent.c_str(), &st) == 0) {
      current = std::move(parent);
      first = components.size() - 1;
    }
  }
  for (std::size_t i = first; i < components.size(); ++i) {
    const std::string& c = components[i];
    if (i + 1 == components.size()) out.parent = current;
    if (matching && c != "..") {
      // In the fast case above, the exact check already found the name missing.
      bool missing = first != 0;
      if (!missing) {
        std::string candidate = joinPath(current, c);
        if (::lstat(candidate.c_str(), &st) == 0) {
          current = std::move(candidate);
          continue;
        }
        missing = errno == ENOENT;
      }
      if (missing) {
        if (auto match = findNoCase(current, c)) {
          current = joinPath(current, *match);
          continue;
        }
      }
      matching = false;
    }
    current = joinPath(current, c);
  }
  out.path = std::move(current);
}

// Windows drops a single trailing period of a component and all trailing
// periods and spaces of the last component (unless the path ends with a
// separator); "\\?\" paths skip this.
std::u16string_view trimComponent(std::u16string_view c, bool last) {
  if (last) {
    while (!c.empty() && (c.back() == u'.' || c.back() == u' ')) c.remove_suffix(1);
  } else if (c.size() >= 2 && c.back() == u'.' && c[c.size() - 2] != u'.') {
    c.remove_suffix(1);
  }
  return c;
}

}  // namespace

bool translatePath(std::u16string_view in, NativePath& out) {
  out = NativePath{};
  if (in.find(u'\0') != std::u16string_view::npos) {
    setLastError(ERROR_INVALID_NAME);
    return false;
  }
  if (in.empty()) {
    setLastError(ERROR_PATH_NOT_FOUND);
    return false;
  }
  bool verbatim = false;
  if (in.size() >= 4 && isSeparator(in[0]) && isSeparator(in[1]) && (in[2] == u'?' || in[2] == u'.') &&
      isSeparator(in[3])) {
    // "\\?\C:\..." (and the device form "\\.\C:\..."): only drive paths have
    // a native form; "\\?\UNC\...", volume names and devices do not.
    const std::u16string_view rest = in.substr(4);
    if (!hasDrive(rest) || (rest.size() > 2 && !isSeparator(rest[2]))) {
      setLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    verbatim = in[2] == u'?';
    in = rest;
  } else if (in.size() >= 2 && isSeparator(in[0]) && isSeparator(in[1])) {
    setLastError(ERROR_PATH_NOT_FOUND);  // UNC path
    return false;
  }

  if (hasDrive(in)) {
    const char16_t letter = static_cast<char16_t>(in[0] >= u'a' ? in[0] - u'a' + u'A' : in[0]);
    const std::optional<std::string> folder = driveFolder(letter);
    if (!folder) {
      setLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
    const std::u16string_view rest = in.substr(2);
    const bool trailingSeparator = !rest.empty() && isSeparator(rest.back());
    const auto parts = splitComponents(rest);
    std::vector<std::string> components;
    components.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
      std::u16string_view part = parts[i];
      if (part == u".") continue;
      if (part == u"..") {
        if (!components.empty()) components.pop_back();  // clamped at the drive root
        continue;
      }
      if (!verbatim) part = trimComponent(part, i + 1 == parts.size() && !trailingSeparator);
      if (part.empty()) continue;
      components.push_back(narrow(part));
    }
    out.drive = letter;
    if (components.empty()) {
      out.path = *folder == "/" ? std::string("/") : *folder + "/";
      out.driveRoot = true;
      out.root = true;
      return true;
    }
    out.lastWritten = components.back();
    resolve(*folder, components, out);
    return true;
  }

  // A native path: backslashes become slashes; ".." is left to the OS.
  const bool absolute = isSeparator(in[0]);
  const auto parts = splitComponents(in);
  std::vector<std::string> components;
  components.reserve(parts.size());
  for (const std::u16string_view part : parts) {
    if (part == u".") continue;
    components.push_back(narrow(part));
  }
  const std::string base = absolute ? "/" : "";
  if (components.empty()) {
    out.path = absolute ? "/" : ".";
    out.root = true;
    return true;
  }
  out.lastWritten = components.back();
  resolve(base, components, out);
  return true;
}

}  // namespace detail

bool toNativePath(std::u16string_view windowsPath, std::string& nativePath) {
  detail::NativePath translated;
  if (!detail::translatePath(windowsPath, translated)) return false;
  nativePath = std::move(translated.path);
  return true;
}

bool isOnMachineDrive(const std::string& nativePath) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path path = fs::weakly_canonical(fs::absolute(nativePath, ec), ec);
  if (ec) return false;
  for (const char letter : mappedDriveLetters()) {
    const auto folder = driveFolder(static_cast<char16_t>(letter));
    if (!folder) continue;
    fs::path drive = fs::weakly_canonical(*folder, ec);
    if (ec) continue;
    if (!drive.has_filename()) drive = drive.parent_path();
    auto d = drive.begin();
    auto p = path.begin();
    for (; d != drive.end() && p != path.end() && *d == *p; ++d, ++p) {
    }
    if (d == drive.end() || (std::next(d) == drive.end() && d->empty())) return true;
  }
  return false;
}

std::string modulePath() {
  std::vector<char> buffer(1024);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buffer.size()) {
      std::string path(buffer.data(), static_cast<std::size_t>(n));
      // A program file replaced while running reads as "<path> (deleted)".
      constexpr std::string_view Deleted = " (deleted)";
      struct stat st {};
      if (path.size() > Deleted.size() && path.compare(path.size() - Deleted.size(), Deleted.size(), Deleted) == 0 &&
          ::lstat(path.c_str(), &st) != 0) {
        path.resize(path.size() - Deleted.size());
      }
      return path;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace win32
