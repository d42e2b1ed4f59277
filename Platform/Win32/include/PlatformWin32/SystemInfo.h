// What the machine tells about itself: the Windows version it presents (from
// machine.ini), the user name, its drives with their types and sizes, and the
// version tests the install steps apply.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "PlatformWin32/Win32Error.h"

namespace win32 {

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
inline constexpr DWORD VER_NT_WORKSTATION = 1;
inline constexpr DWORD VER_NT_DOMAIN_CONTROLLER = 2;
inline constexpr DWORD VER_NT_SERVER = 3;

// The basic version record. The caller sets osVersionInfoSize to the size of
// the record it passes (this one or the extended one below).
struct OsVersionInfo {
  DWORD osVersionInfoSize = sizeof(OsVersionInfo);
  DWORD majorVersion = 0;
  DWORD minorVersion = 0;
  DWORD buildNumber = 0;
  DWORD platformId = 0;
  std::array<char16_t, 128> csdVersion{};  // "Service Pack 1", or empty
};

// The extended version record.
struct OsVersionInfoEx {
  DWORD osVersionInfoSize = sizeof(OsVersionInfoEx);
  DWORD majorVersion = 0;
  DWORD minorVersion = 0;
  DWORD buildNumber = 0;
  DWORD platformId = 0;
  std::array<char16_t, 128> csdVersion{};
  std::uint16_t servicePackMajor = 0;
  std::uint16_t servicePackMinor = 0;
  std::uint16_t suiteMask = 0;
  std::uint8_t productType = 0;
  std::uint8_t reserved = 0;
};

// Fills a version record from machine.ini. Fails with
// ERROR_INSUFFICIENT_BUFFER when osVersionInfoSize names neither record.
bool getVersionEx(OsVersionInfo& info);
bool getVersionEx(OsVersionInfoEx& info);

// The basic version query: major version in the low byte, minor in the next,
// the build number in the high word.
DWORD getVersion();

// The user name of the machine (machine.ini, else the host user).
std::u16string getUserName();

// The Windows folder of the machine, "C:\Windows" unless machine.ini's
// [system] "windows" names another; no trailing backslash.
std::u16string getWindowsDirectory();
// Its System32 folder, where the system tools live.
std::u16string getSystemDirectory();
// The root of the drive that holds the Windows folder ("C:\").
std::u16string getSystemDrive();

// Drive types as the drive-type query returns them.
inline constexpr DWORD DRIVE_UNKNOWN = 0;
inline constexpr DWORD DRIVE_NO_ROOT_DIR = 1;
inline constexpr DWORD DRIVE_REMOVABLE = 2;
inline constexpr DWORD DRIVE_FIXED = 3;
inline constexpr DWORD DRIVE_REMOTE = 4;
inline constexpr DWORD DRIVE_CDROM = 5;
inline constexpr DWORD DRIVE_RAMDISK = 6;

// Bit n set when drive letter 'A' + n is mapped.
DWORD getLogicalDrives();

// The type of the drive of a root path ("C:\", "C:" or "C"); DRIVE_NO_ROOT_DIR
// for an unmapped letter or a path that is not a drive root.
DWORD getDriveType(std::u16string_view rootPath);

// Space of the volume holding a Windows path: the sizes machine.ini declares
// for its drive, else the real figures of the file system under the drive's
// folder. Any pointer may be null.
bool getDiskFreeSpaceEx(std::u16string_view path, std::uint64_t* freeBytesAvailable, std::uint64_t* totalBytes,
                        std::uint64_t* totalFreeBytes);

// One version record built on first use and kept for the life of the
// process, with the version tests of the install steps. The setup keeps two
// (one for its firewall step, one for its wizard).
class SystemVersion {
 public:
  // The extended record, read on the first call; false when it could not be read.
  bool record(OsVersionInfoEx& out);

  // Product type non-zero and version 6.1 or later.
  bool isWindows7OrLater();
  // Product type non-zero and a version after 6.1.
  bool isLaterThanWindows7();

  // Major version 6 or more, by the basic (uncached) query.
  static bool isNt6OrLater();
  // Major version above 5, by the basic (uncached) query.
  static bool isLaterThanNt5();

 private:
  std::once_flag once_;
  bool valid_ = false;
  OsVersionInfoEx info_;
};

// The two process-wide records.
SystemVersion& firewallSystemVersion();
SystemVersion& wizardSystemVersion();

}  // namespace win32
