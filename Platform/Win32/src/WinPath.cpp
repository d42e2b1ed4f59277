// Translation of Windows paths to native paths of the machine.
#include "PlatformWin32/WinPath.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

#include "PathInternal.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/Win32Error.h"

namespace win32 {

namespace detail {

char32_t foldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c < 0x100) {
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    if (c == 0xB5) return 0x3BC;  // micro sign -> small mu
    return c;
  }
  if (c < 0x180) {  // Latin Extended-A
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;  // no simple folding
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    if ((c >= 0x100 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) return (c & 1) ? c : c + 1;
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    return c;
  }
  if (c >= 0x370 && c < 0x400) {  // Greek
    if (c == 0x386) return 0x3AC;
    if (c >= 0x388 && c <= 0x38A) return c + 37;
    if (c == 0x38C) return 0x3CC;
    if (c == 0x38E || c == 0x38F) return c + 63;
    if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;
    if (c == 0x3C2) return 0x3C3;  // final sigma
    if (c >= 0x3D8 && c <= 0x3EF) return (c & 1) ? c : c + 1;
    return c;
  }
  if (c >= 0x400 && c < 0x530) {  // Cyrillic
    if (c <= 0x40F) return c + 80;
    if (c <= 0x42F) return c + 32;
    if ((c >= 0x460 && c <= 0x481) || (c >= 0x48A && c <= 0x4BF) || (c >= 0x4D0 && c <= 0x52F)) {
      return (c & 1) ? c : c + 1;
    }
    if (c == 0x4C0) return 0x4CF;
    if (c >= 0x4C1 && c <= 0x4CE) return (c & 1) ? c + 1 : c;
    return c;
  }
  if (c >= 0x531 && c <= 0x556) return c + 48;       // Armenian
  if (c >= 0x10A0 && c <= 0x10C5) return c + 0x1C60;  // Georgian
  if ((c >= 0x1E00 && c <= 0x1E95) || (c >= 0x1EA0 && c <= 0x1EFF)) return (c & 1) ? c : c + 1;
  if (c == 0x1E9E) return 0xDF;                        // capital sharp s
  if (c >= 0x2160 && c <= 0x216F) return c + 16;       // Roman numerals
  if (c >= 0x24B6 && c <= 0x24CF) return c + 26;       // circled letters
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;       // full-width letters
  return c;
}

char32_t nextCodePoint(std::string_view s, std::size_t& pos) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    cp = b0 & 0x1F;
    min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    cp = b0 & 0x0F;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    cp = b0 & 0x07;
    min = 0x10000;
  }
  bool ok = len != 0 && pos + len <= s.size();
  for (std::size_t i = 1; ok && i < len; ++i) {
    const unsigned char b = byte(pos + i);
    if ((b & 0xC0) != 0x80) {
      ok = false;
    } else {
      cp = (cp << 6) | (b & 0x3F);
    }
  }
  if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
  if (!ok) {
    ++pos;
    return 0xDC00 + b0;
  }
  pos += len;
  return cp;
}

bool equalNoCase(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    const unsigned char x = static_cast<unsigned char>(a[i]);
    const unsigned char y = static_cast<unsigned char>(b[j]);
    if (x < 0x80 && y < 0x80) {  // fast path for ASCII
      if (x != y && foldCase(x) != foldCase(y)) return false;
      ++i;
      ++j;
      continue;
    }
    if (foldCase(nextCodePoint(a, i)) != foldCase(nextCodePoint(b, j))) return false;
  }
  return i == a.size() && j == b.size();
}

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
    if (!equalNoCase(candidate, name)) continue;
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
