// vxmachine: looks after the machine folder.
//   vxmachine init   creates the machine (folders, machine.ini, registry) or
//                    adds what an existing one lacks, changing nothing there
//   vxmachine info   prints the folder, the drives with their sizes and free
//                    space, the Windows version and the time zone
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "PlatformWin32/Machine.h"
#include "PlatformWin32/MachineSetup.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/TimeZone.h"
#include "PlatformWin32/Unicode.h"

using namespace win32;

namespace {

std::string size(std::uint64_t bytes) {
  const char* units[] = {"B", "KB", "MB", "GB", "TB"};
  double v = static_cast<double>(bytes);
  int unit = 0;
  while (v >= 1024 && unit < 4) {
    v /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", v, units[unit]);
  return text;
}

const char* driveTypeName(DWORD type) {
  switch (type) {
    case DRIVE_REMOVABLE: return "removable";
    case DRIVE_FIXED: return "fixed";
    case DRIVE_REMOTE: return "network";
    case DRIVE_CDROM: return "cd-rom";
    case DRIVE_RAMDISK: return "ram disk";
    default: return "unknown";
  }
}

const char* productTypeName(DWORD type) {
  switch (type) {
    case VER_NT_WORKSTATION: return "workstation";
    case VER_NT_DOMAIN_CONTROLLER: return "domain controller";
    case VER_NT_SERVER: return "server";
    default: return "unknown product type";
  }
}

int info() {
  std::cout << "Machine folder: " << machineFolder() << "\n";
  OsVersionInfoEx v;
  if (getVersionEx(v)) {
    std::cout << "Windows:        " << v.majorVersion << "." << v.minorVersion << "." << v.buildNumber << " ("
              << productTypeName(v.productType) << ")";
    if (v.servicePackMajor > 0) std::cout << ", " << narrow(std::u16string(v.csdVersion.data()));
    std::cout << "\n";
  }
  std::cout << "User:           " << narrow(getUserName()) << "\n";
  TimeZoneInformation tz;
  const DWORD zone = getTimeZoneInformation(tz);
  std::cout << "Time zone:      " << systemSettings().timeZone;
  if (zone != TIME_ZONE_ID_INVALID) {
    std::cout << " (UTC" << (tz.bias <= 0 ? "+" : "-");
    const int minutes = tz.bias < 0 ? -tz.bias : tz.bias;
    char hm[24];
    std::snprintf(hm, sizeof hm, "%02d:%02d", minutes / 60, minutes % 60);
    std::cout << hm << (zone == TIME_ZONE_ID_DAYLIGHT ? ", daylight time now" : "") << ")";
  }
  std::cout << "\nDrives:\n";
  for (char letter : mappedDriveLetters()) {
    const auto drive = driveConfig(static_cast<char16_t>(letter));
    const std::u16string root = {static_cast<char16_t>(letter), u':', u'\\'};
    std::uint64_t available = 0, total = 0, free = 0;
    std::cout << "  " << letter << ":  " << driveTypeName(drive->type) << "  " << drive->folder;
    if (getDiskFreeSpaceEx(root, &available, &total, &free)) {
      std::cout << "  size " << size(total) << ", free " << size(available);
      if (drive->totalBytes) std::cout << " (declared)";
    } else {
      std::cout << "  (not available)";
    }
    std::cout << "\n";
  }
  return 0;
}

int usage() {
  std::cerr << "Usage: vxmachine init | info\n"
               "The machine folder is $ZORLA_MACHINE, else ${XDG_DATA_HOME:-$HOME/.local/share}/zorla/machine.\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return usage();
  if (std::strcmp(argv[1], "init") == 0) {
    if (!initializeMachine()) {
      std::cerr << "vxmachine: the machine in " << machineFolder() << " could not be completely initialised\n";
      return 1;
    }
    std::cout << "Machine ready: " << machineFolder() << "\n";
    return 0;
  }
  if (std::strcmp(argv[1], "info") == 0) return info();
  return usage();
}
