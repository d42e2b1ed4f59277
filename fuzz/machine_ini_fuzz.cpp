// Feeds arbitrary bytes to the machine as its machine.ini and reads it
// through the public calls that use it: the version records, the user, the
// Windows folders, the drive table with its types and sizes, and the time
// zone. Then completes the file with the missing [system] keys and checks
// that the settings read again are the same: completing never changes a
// value that is there.
//
// Every drive folder machine.ini names is created, so inputs that could name
// a folder outside the machine folder (an absolute path or a "..") are
// skipped: the harness must not scatter folders over the host.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "PlatformWin32/Machine.h"
#include "PlatformWin32/MachineSetup.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/TimeZone.h"

namespace fs = std::filesystem;

namespace {

const std::string& machinePath() {
  static const std::string path = [] {
    std::string tmpl = (fs::temp_directory_path() / "machine-ini-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    static const std::string folder = tmpl;
    std::atexit([] { fs::remove_all(folder); });
    ::setenv("ZORLA_MACHINE", (tmpl + "/machine").c_str(), 1);
    // The registry with its time zones, made once from the default machine.ini.
    win32::resetMachine();
    win32::initializeMachine();
    return tmpl + "/machine";
  }();
  return path;
}

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "machine_ini_fuzz: %s\n", what);
    std::abort();
  }
}

struct Seen {
  win32::SystemSettings system;
  std::u16string user, windows, systemFolder, systemDrive;
  win32::DWORD drives = 0;
  win32::DWORD types[26] = {};
};

Seen readAll() {
  Seen seen;
  seen.system = win32::systemSettings();
  win32::OsVersionInfoEx ex;
  ex.osVersionInfoSize = sizeof ex;
  if (win32::getVersionEx(ex)) {
    check(ex.majorVersion == seen.system.majorVersion && ex.buildNumber == seen.system.buildNumber,
          "the version record differs from machine.ini");
  }
  (void)win32::getVersion();
  seen.user = win32::getUserName();
  check(!seen.user.empty(), "an empty user name");
  seen.windows = win32::getWindowsDirectory();
  seen.systemFolder = win32::getSystemDirectory();
  seen.systemDrive = win32::getSystemDrive();
  check(seen.windows.size() > 3 && seen.windows[1] == u':' && seen.windows[2] == u'\\', "a Windows folder off a drive root");
  seen.drives = win32::getLogicalDrives();
  for (int i = 0; i < 26; ++i) {
    const char16_t root[] = {static_cast<char16_t>(u'A' + i), u':', u'\\', 0};
    seen.types[i] = win32::getDriveType(root);
    const bool mapped = (seen.drives >> i) & 1u;
    check(mapped == win32::driveConfig(root[0]).has_value(), "the drive mask and the drive table disagree");
    if (!mapped) continue;
    std::uint64_t available = 0, total = 0, free = 0;
    if (win32::getDiskFreeSpaceEx(root, &available, &total, &free)) {
      (void)available;
    }
  }
  win32::TimeZoneInformation zone;
  (void)win32::getTimeZoneInformation(zone);
  return seen;
}

bool hostSafe(std::string_view text) {
  return text.find('/') == std::string_view::npos && text.find("..") == std::string_view::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!hostSafe(text)) return 0;
  const std::string& machine = machinePath();
  std::ofstream(machine + "/machine.ini", std::ios::binary | std::ios::trunc)
      .write(text.data(), static_cast<std::streamsize>(text.size()));
  win32::resetMachine();
  const Seen first = readAll();

  if (win32::completeMachineIni()) {
    win32::resetMachine();
    const Seen again = readAll();
    const win32::SystemSettings& a = first.system;
    const win32::SystemSettings& b = again.system;
    check(a.majorVersion == b.majorVersion && a.minorVersion == b.minorVersion && a.buildNumber == b.buildNumber &&
              a.productType == b.productType && a.servicePackMajor == b.servicePackMajor &&
              a.servicePackMinor == b.servicePackMinor && a.userName == b.userName && a.timeZone == b.timeZone &&
              a.windowsFolder == b.windowsFolder,
          "completing machine.ini changed a [system] setting");
    check(first.drives == again.drives, "completing machine.ini changed the drive table");
    for (int i = 0; i < 26; ++i) check(first.types[i] == again.types[i], "completing machine.ini changed a drive type");
  }
  return 0;
}
