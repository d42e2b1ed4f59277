/*
 * Reports the emulated system's version, user, folders, drives and disk space in the shapes the
 * Win32 calls use, all drawn from systemSettings() and the per-letter drive configuration. Both
 * getVersionEx overloads share fillBasic. Disk space is measured with statvfs on the translated
 * native path, and a drive's configured sizes can then override it. SystemVersion caches one
 * getVersionEx result per instance behind call_once, and two function-local static instances give
 * separate callers their own cache.
 */
#include "PlatformWin32/SystemInfo.h"

#include <sys/statvfs.h>

#include <cerrno>

#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"

namespace win32 {

namespace {

// Serves both info types through their shared fields. The service-pack text is built only for a
// nonzero major, e.g. major 3 and minor 0 give "Service Pack 3", while major 3 and minor 2 give
// "Service Pack 3.2".
template <typename Info>
void fillBasic(Info& info, const SystemSettings& s) {
  info.majorVersion = s.majorVersion;
  info.minorVersion = s.minorVersion;
  info.buildNumber = s.buildNumber;
  info.platformId = VER_PLATFORM_WIN32_NT;
  info.csdVersion.fill(u'\0');
  if (s.servicePackMajor > 0) {
    std::u16string csd = u"Service Pack " + widen(std::to_string(s.servicePackMajor));
    if (s.servicePackMinor > 0) csd += u"." + widen(std::to_string(s.servicePackMinor));
    std::copy(csd.begin(), csd.end(), info.csdVersion.begin());
  }
}

// The drive letter of a path such as "C:\dir" ("C:" or "C" alone for a root).
char16_t driveLetterOf(std::u16string_view path, bool& isRoot) {
  // Traces: "c:/" gives 'C' with isRoot true, "C:\dir" gives 'C' with isRoot false, and "1:" or
  // "C-" give 0.
  isRoot = false;
  if (path.empty()) return 0;
  char16_t c = path[0];
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  if (c < u'A' || c > u'Z') return 0;
  if (path.size() == 1) {
    isRoot = true;
    return c;
  }
  if (path[1] != u':') return 0;
  isRoot = path.size() == 2 || (path.size() == 3 && (path[2] == u'\\' || path[2] == u'/'));
  return c;
}

}  // namespace

bool getVersionEx(OsVersionInfo& info) {
  // The caller must set the size field to this exact type's size first, or the call fails and
  // leaves info untouched.
  if (info.osVersionInfoSize != sizeof(OsVersionInfo)) {
    setLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  fillBasic(info, systemSettings());
  return true;
}

bool getVersionEx(OsVersionInfoEx& info) {
  if (info.osVersionInfoSize != sizeof(OsVersionInfoEx)) {
    setLastError(ERROR_INSUFFICIENT_BUFFER);
    return false;
  }
  const SystemSettings& s = systemSettings();
  fillBasic(info, s);
  info.servicePackMajor = static_cast<std::uint16_t>(s.servicePackMajor);
  info.servicePackMinor = static_cast<std::uint16_t>(s.servicePackMinor);
  info.suiteMask = 0x100;  // VER_SUITE_SINGLEUSERTS, as a desktop reports
  info.productType = static_cast<std::uint8_t>(s.productType);
  info.reserved = 0;
  return true;
}

DWORD getVersion() {
  const SystemSettings& s = systemSettings();
  // Packs major into bits 0–7, minor into 8–15 and build into 16–31, e.g. 6.1 build 7601 gives
  // 0x1DB10106.
  return (s.majorVersion & 0xFF) | ((s.minorVersion & 0xFF) << 8) | ((s.buildNumber & 0xFFFF) << 16);
}

std::u16string getUserName() { return widen(systemSettings().userName); }

std::u16string getWindowsDirectory() { return widen(systemSettings().windowsFolder); }

std::u16string getSystemDirectory() { return getWindowsDirectory() + u"\\System32"; }

// Keeps the first three characters, e.g. "C:\" from "C:\Windows".
std::u16string getSystemDrive() { return getWindowsDirectory().substr(0, 3); }

DWORD getLogicalDrives() {
  DWORD mask = 0;
  // Letter A maps to bit 0, so drives C and D give 0xC.
  for (char letter : mappedDriveLetters()) mask |= 1u << (letter - 'A');
  return mask;
}

DWORD getDriveType(std::u16string_view rootPath) {
  bool isRoot = false;
  const char16_t letter = driveLetterOf(rootPath, isRoot);
  // Only a bare root is accepted; "C:\dir" or an unconfigured letter both give DRIVE_NO_ROOT_DIR.
  if (letter == 0 || !isRoot) return DRIVE_NO_ROOT_DIR;
  auto drive = driveConfig(letter);
  return drive ? drive->type : DRIVE_NO_ROOT_DIR;
}

bool getDiskFreeSpaceEx(std::u16string_view path, std::uint64_t* freeBytesAvailable, std::uint64_t* totalBytes,
                        std::uint64_t* totalFreeBytes) {
  bool isRoot = false;
  const char16_t letter = driveLetterOf(path, isRoot);
  std::optional<DriveConfig> drive;
  // A path without a drive letter skips the configuration check and reports only the statvfs
  // figures.
  if (letter != 0) {
    drive = driveConfig(letter);
    if (!drive) {
      setLastError(ERROR_PATH_NOT_FOUND);
      return false;
    }
  }
  std::string native;
  if (!toNativePath(path, native)) return false;
  std::uint64_t total = 0, free = 0, available = 0;
  struct statvfs st {};
  const bool real = ::statvfs(native.c_str(), &st) == 0;
  if (!real) {
    setLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno));
    return false;
  }
  {
    total = static_cast<std::uint64_t>(st.f_blocks) * st.f_frsize;
    free = static_cast<std::uint64_t>(st.f_bfree) * st.f_frsize;
    available = static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
  }
  // A configured total replaces the measured one, and free is then the configured free or the
  // measured free, capped at total. For example, 10 GB configured with 50 GB measured free reports
  // 10 GB free and available.
  if (drive && drive->totalBytes) {
    total = *drive->totalBytes;
    free = available = std::min(drive->freeBytes.value_or(std::min(free, total)), total);
  } else if (drive && drive->freeBytes) {
    free = available = std::min(*drive->freeBytes, total);
  }
  if (freeBytesAvailable) *freeBytesAvailable = available;
  if (totalBytes) *totalBytes = total;
  if (totalFreeBytes) *totalFreeBytes = free;
  return true;
}

bool SystemVersion::record(OsVersionInfoEx& out) {
  // The first call fills the record, and every later call on the same instance copies the stored
  // result, even a failed one.
  std::call_once(once_, [this] {
    info_ = OsVersionInfoEx{};
    valid_ = getVersionEx(info_);
  });
  out = info_;
  return valid_;
}

bool SystemVersion::isWindows7OrLater() {
  OsVersionInfoEx v;
  // A zero productType counts as not qualifying. Version 6.1 passes here but fails
  // isLaterThanWindows7, which needs 6.2 or higher.
  if (!record(v) || v.productType == 0) return false;
  return v.majorVersion > 6 || (v.majorVersion == 6 && v.minorVersion >= 1);
}

bool SystemVersion::isLaterThanWindows7() {
  OsVersionInfoEx v;
  if (!record(v) || v.productType == 0) return false;
  return v.majorVersion > 6 || (v.majorVersion == 6 && v.minorVersion > 1);
}

// Reads the major version from the low byte of getVersion, without the cache or the productType
// check.
bool SystemVersion::isNt6OrLater() { return (getVersion() & 0xFF) >= 6; }

bool SystemVersion::isLaterThanNt5() { return (getVersion() & 0xFF) > 5; }

SystemVersion& firewallSystemVersion() {
  static SystemVersion record;
  return record;
}

SystemVersion& wizardSystemVersion() {
  static SystemVersion record;
  return record;
}

}  // namespace win32
