// The install folder's check, shared by the folder page and the tools that
// install without it.
#include "SetupEngine/InstallFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"
#include "SetupCore/BrandProfile.h"
#include "SetupEngine/PreviousInstallation.h"
#include "VxFoundation/VxString.h"

namespace setup {

namespace {

// The deepest path the setup makes must fit in this many characters; folderProblem subtracts
// derivedPathReserve from it to get the longest folder it accepts.
constexpr std::size_t MaxDerivedPath = 259;

// Upper case of a component as Windows compares device names.
std::u16string upperCopy(std::u16string_view text) {
  Orvo::VxString copy{std::u16string(text)};
  copy.toUpper();
  return copy.str();
}

std::vector<std::u16string> components(std::u16string_view path) {
  std::vector<std::u16string> parts;
  std::u16string part;
  for (char16_t c : path) {
    if (c == u'\\' || c == u'/') {
      parts.push_back(part);
      part.clear();
    } else {
      part += c;
    }
  }
  parts.push_back(part);
  return parts;
}

// Only the part before the first dot is tested, upper-cased and with trailing blanks cut, so "con
// .txt" and "Com3.log" both count; COM and LPT need exactly one digit from 1 to 9, so COM0 and
// COM10 pass.
bool isDeviceName(std::u16string_view component) {
  std::u16string base = upperCopy(component.substr(0, component.find(u'.')));
  while (!base.empty() && base.back() == u' ') base.pop_back();
  static const std::array<std::u16string_view, 6> plain = {u"CON", u"PRN", u"AUX", u"NUL", u"CONIN$", u"CONOUT$"};
  if (std::find(plain.begin(), plain.end(), base) != plain.end()) return true;
  return base.size() == 4 && (base.starts_with(u"COM") || base.starts_with(u"LPT")) && base[3] >= u'1' &&
         base[3] <= u'9';
}

// The components after the drive, empty ones (doubled separators) dropped.
std::vector<std::u16string> folderComponents(std::u16string_view folder) {
  // Skips the first two characters, the drive letter and colon, so the drive must already have
  // been checked; C:\a\\b gives "a" and "b".
  std::vector<std::u16string> parts = components(folder.substr(2));
  std::erase_if(parts, [](const std::u16string& p) { return p.empty(); });
  return parts;
}

}  // namespace

// Measures what packageFolder adds to a short probe folder and adds the deepest file below it, so
// the figure assumes the package folder adds the same length to any folder.
std::size_t derivedPathReserve() {
  // The deepest path the wizard itself makes: the .NET installer inside the
  // package folder.
  const std::u16string_view probe = u"C:\\X";
  return packageFolder(probe, brandProfile().buildRecord()).size() - probe.size() +
         std::u16string_view(u"\\AdditionalPrograms\\dotnetfx\\dotnetfx.exe").size();
}

std::u16string normalizeInstallFolder(std::u16string_view folder) {
  std::u16string out;
  out.reserve(folder.size());
  for (char16_t c : folder) {
    if (c == u'/') c = u'\\';
    // A leading pair stays: \\server\share is no folder of a drive.
    if (c == u'\\' && out.size() > 1 && out.back() == u'\\') continue;
    out += c;
  }
  const bool hasDrive = out.size() >= 2 && out[1] == u':' &&
                        ((out[0] >= u'a' && out[0] <= u'z') || (out[0] >= u'A' && out[0] <= u'Z'));
  if (hasDrive && out[0] >= u'a') out[0] = static_cast<char16_t>(out[0] - u'a' + u'A');
  const std::size_t keep = hasDrive ? 3 : 1;  // "C:\" and "\" keep their separator
  while (out.size() > keep && out.back() == u'\\') out.pop_back();
  return out;
}

namespace {

std::string quotedName(std::u16string_view name) { return "\"" + win32::narrow(name) + "\""; }

// Why text that names no folder of a drive is no such folder.
std::string driveProblem(std::u16string_view folder) {
  // The checks run in order and the first one that fails names the problem: empty text, a leading
  // separator pair, no colon at all, a colon that is not second, a non-letter before it, then no
  // separator after the colon.
  if (folder.empty()) return "no folder was given";
  if (folder.size() >= 2 && (folder[0] == u'\\' || folder[0] == u'/') && (folder[1] == u'\\' || folder[1] == u'/')) {
    return "a network path: the installation needs a folder on a drive of this computer, such as C:\\Tavro";
  }
  if (folder.find(u':') == std::u16string_view::npos) {
    return "a relative path: it names no drive; give the whole folder, such as C:\\Tavro";
  }
  // A colon exists somewhere but not at index 1, as in "ab:c".
  if (folder.size() < 2 || folder[1] != u':') return "a colon after the first character";
  const char16_t letter = folder[0];
  if (!((letter >= u'A' && letter <= u'Z') || (letter >= u'a' && letter <= u'z'))) {
    return quotedName(folder.substr(0, 2)) + " is no drive letter";
  }
  if (folder.size() < 3 || (folder[2] != u'\\' && folder[2] != u'/')) {  // C:Tavro, C:
    return "not an absolute folder: a backslash must follow " + quotedName(folder.substr(0, 2));
  }
  return {};
}

// newFolder adds the check against the Windows folder, which a recorded folder skips; all other
// checks run in both cases.
std::string folderProblem(std::u16string_view folder, bool newFolder) {
  if (std::string problem = driveProblem(folder); !problem.empty()) return problem;
  // Starts at index 2 so the drive's own colon passes; a later colon, as in C:\a:b, is refused,
  // while slashes of either kind are allowed here.
  for (std::size_t k = 2; k < folder.size(); ++k) {
    const char16_t c = folder[k];
    if (c < 0x20) {
      char code[8];
      // Control characters are shown in hex because they cannot be printed, such as 0x09 for a
      // tab.
      std::snprintf(code, sizeof code, "0x%02X", static_cast<unsigned>(c));
      return std::string("the control character ") + code;
    }
    if (c == u'"' || c == u'<' || c == u'>' || c == u'|' || c == u'?' || c == u'*' || c == u':') {
      // Every listed character is ASCII, so the cast to char gives the same character.
      return std::string("the character ") + static_cast<char>(c) + " Windows forbids in paths";
    }
  }
  const std::vector<std::u16string> parts = folderComponents(folder);
  if (parts.empty()) return "the root of drive " + win32::narrow(folder.substr(0, 2));
  for (const std::u16string& part : parts) {
    if (part == u"." || part == u"..") return "the component " + quotedName(part);
    // back() is safe because folderComponents drops every empty part.
    if (part.back() == u'.') return "the name " + quotedName(part) + " ends in a dot";
    if (part.back() == u' ') return "the name " + quotedName(part) + " ends in a blank";
    if (isDeviceName(part)) return "a device name (" + win32::narrow(part) + ")";
  }
  // The Windows folder and everything in it.
  const std::u16string windows = win32::getWindowsDirectory();
  // The drive letters must match first, then the Windows folder's parts must be a case-insensitive
  // prefix of this folder's parts: with C:\Windows, C:\WINDOWS\Temp is refused but C:\WindowsApps
  // passes.
  if (newFolder && windows.size() >= 2 && win32::equalNoCase(std::u16string_view(windows).substr(0, 2), folder.substr(0, 2))) {
    const std::vector<std::u16string> windowsParts = folderComponents(windows);
    if (parts.size() >= windowsParts.size() &&
        std::equal(windowsParts.begin(), windowsParts.end(), parts.begin(),
                   [](const std::u16string& a, const std::u16string& b) { return win32::equalNoCase(a, b); })) {
      return "the Windows folder or a folder inside it";
    }
  }
  // Counts the folder as normalised: two for the drive plus a separator and the name for each
  // part, so C:\\a//b counts as C:\a\b, 6 characters.
  std::size_t length = 2;
  for (const std::u16string& part : parts) length += 1 + part.size();
  // With a reserve of, say, 80 characters, the folder may have at most 179.
  if (length + derivedPathReserve() > MaxDerivedPath) {
    return "too long: the folder has " + std::to_string(length) + " characters, and with the " +
           std::to_string(derivedPathReserve()) + " the setup adds below it the paths would exceed " +
           std::to_string(MaxDerivedPath) + " (at most " + std::to_string(MaxDerivedPath - derivedPathReserve()) +
           " are possible)";
  }
  return {};
}

}  // namespace

// Checks the text as given, including the Windows-folder check; an empty result means the folder
// is acceptable.
std::string installFolderProblem(std::u16string_view folder) { return folderProblem(folder, true); }

// Normalises first, skips the Windows-folder check, and also needs the folder to map to a native
// path on this machine.
std::string recordedFolderProblem(std::u16string_view folder) {
  const std::u16string normal = normalizeInstallFolder(folder);
  if (std::string problem = folderProblem(normal, false); !problem.empty()) return problem;
  std::string native;
  if (!win32::toNativePath(normal, native)) return "not on a drive of this machine";
  return {};
}

bool checkInstallFolder(std::u16string_view folder) { return installFolderProblem(folder).empty(); }

// Takes the first three characters of the normalised text as the drive root, so the folder should
// already have passed installFolderProblem.
std::string folderAccessProblem(std::u16string_view folder) {
  const std::u16string normal = normalizeInstallFolder(folder);
  std::string native;
  if (!win32::toNativePath(normal.substr(0, 3), native)) {
    return "drive " + win32::narrow(normal.substr(0, 2)) + " does not exist on this computer";
  }
  // From the drive down: every part that exists must be a folder, and the
  // deepest one that exists is where the rest is made, so it must take new
  // entries.
  std::u16string path = normal.substr(0, 2);
  // deepest stays empty when no part of the folder exists yet; the drive root is then checked for
  // write access instead.
  std::string deepest;
  std::u16string deepestPath = normal.substr(0, 3);
  for (const std::u16string& part : folderComponents(normal)) {
    path += u"\\" + part;
    // A part with no native path ends the walk, like a part that is missing.
    if (!win32::toNativePath(path, native)) break;
    struct stat st {};
    if (::stat(native.c_str(), &st) != 0) {
      // Only a missing entry ends the walk; any other stat failure, such as denied access, is
      // reported.
      if (errno == ENOENT) break;
      return "\"" + win32::narrow(path) + "\" cannot be looked at (" + std::strerror(errno) + ")";
    }
    if (!S_ISDIR(st.st_mode)) {
      // The length comparison tells whether the file is the target itself or one of the folders
      // above it.
      return path.size() == normal.size() ? "\"" + win32::narrow(path) + "\" is a file, not a folder"
                                          : "\"" + win32::narrow(path) + "\" is a file, so no folder can be made in it";
    }
    deepest = native;
    deepestPath = path;
  }
  // When the root has no native path, nothing more can be checked, so no problem is reported.
  if (deepest.empty() && !win32::toNativePath(normal.substr(0, 3), deepest)) return {};
  // Write and search permission are both needed on the deepest existing folder, because the
  // remaining folders are made inside it.
  if (::access(deepest.c_str(), W_OK | X_OK) != 0) {
    // errno is kept before the string building below, which could change it.
    const int error = errno;
    if (error == EROFS) return "drive " + win32::narrow(normal.substr(0, 2)) + " is read-only";
    return "\"" + win32::narrow(deepestPath) + "\" cannot be written (" + std::strerror(error) + ")";
  }
  return {};
}

// The text checks come first, so the disk is only examined for a well-formed folder.
std::string newFolderProblem(std::u16string_view folder) {
  if (std::string problem = installFolderProblem(folder); !problem.empty()) return problem;
  return folderAccessProblem(folder);
}

}  // namespace setup
