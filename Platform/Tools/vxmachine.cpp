// vxmachine: looks after the machine folder.
//   vxmachine init   creates the machine (folders, machine.ini, registry) or
//                    adds what an existing one lacks, changing nothing there
//   vxmachine info   prints the folder, the drives with their sizes and free
//                    space, the Windows version and the time zone
//   vxmachine ps     prints the process table: every process of the host,
//                    under the Windows name it was started by when the
//                    machine started it
//   vxmachine services  prints every service: name, state, start type and
//                    binary path
//   vxmachine window TITLE  holds a top-level window with that title until a
//                    WM_CLOSE reaches it or the process is ended; a script
//                    that execs it keeps its own name in the process table
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "PlatformWin32/Machine.h"
#include "PlatformWin32/MachineSetup.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/ProcessTable.h"
#include "PlatformWin32/Services.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/SystemTools.h"
#include "PlatformWin32/TimeZone.h"
#include "PlatformWin32/ToolOptions.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WindowStation.h"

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

// Says what is wrong with the machine on standard error, one line each;
// false when the machine cannot be used at all.
bool reportProblems() {
  bool usable = true;
  for (const MachineProblem& p : checkMachine()) {
    std::cerr << "vxmachine: " << (p.fatal ? "" : "warning: ") << p.text << "\n";
    usable = usable && !p.fatal;
  }
  return usable;
}

int info() {
  machineFolder();  // the first use creates the machine
  if (!reportProblems()) return 1;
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
      // "free" is the volume's free space, the figure the setup's disk pages
      // show and check; what this user may fill can be less (reserved blocks).
      std::cout << "  size " << size(total) << ", free " << size(free);
      if (available != free) std::cout << " (" << size(available) << " for this user)";
      if (drive->totalBytes) std::cout << " (declared)";
    } else {
      std::cout << "  (not available)";
    }
    std::cout << "\n";
  }
  return 0;
}

// The system tools that can be placed: missing ones are named; none at
// all leaves a machine whose System32 cannot run what the setup runs.
bool checkTools() {
  const std::string folder = systemToolsFolder();
  std::string missing;
  std::size_t found = 0;
  for (const SystemTool& tool : SystemTools) {
    if (::access((folder + "/" + tool.program).c_str(), X_OK) == 0) {
      ++found;
    } else {
      missing += std::string(missing.empty() ? "" : ", ") + tool.program;
    }
  }
  const char* from = std::getenv("ZORLA_TOOLS") ? " ($ZORLA_TOOLS)" : "";
  if (found == 0) {
    std::cerr << "vxmachine: no system tools in " << folder << from << "; C:\\Windows\\System32 has none to run\n";
    return false;
  }
  if (!missing.empty()) std::cerr << "vxmachine: warning: " << folder << from << " lacks " << missing << "\n";
  return true;
}

int init() {
  machineFolder();  // the first use creates the machine
  if (!reportProblems()) return 1;
  if (!initializeMachine()) {
    std::cerr << "vxmachine: the machine in " << machineFolder() << " could not be completely initialised\n";
    return 1;
  }
  if (!checkTools()) return 1;
  std::cout << "Machine ready: " << machineFolder() << "\n";
  return 0;
}

int ps() {
  std::vector<ProcessEntry> processes;
  if (!processSnapshot(processes)) {
    std::cerr << "vxmachine: the process table cannot be read (error " << getLastError() << ")\n";
    return 1;
  }
  std::printf("%7s %7s  %-28s %s\n", "PID", "PPID", "Image name", "Image path");
  for (const auto& p : processes) {
    std::printf("%7u %7u  %-28s %s\n", p.processId, p.parentProcessId, narrow(p.exeFile).c_str(),
                narrow(p.imagePath).c_str());
  }
  return 0;
}

const char* stateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_STOP_PENDING: return "stopping";
    case SERVICE_RUNNING: return "running";
    default: return "pending";
  }
}

const char* startTypeName(DWORD start) {
  switch (start) {
    case SERVICE_AUTO_START: return "auto";
    case SERVICE_DEMAND_START: return "demand";
    case SERVICE_DISABLED: return "disabled";
    default: return "other";
  }
}

int windows() {
  std::printf("%7s  %s\n", "PID", "Title");
  for (const auto& w : enumWindows()) std::printf("%7u  %s\n", w.processId, narrow(w.title).c_str());
  return 0;
}

int services() {
  ScHandle scm = openSCManager(u"", u"", SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
  std::vector<EnumServiceStatus> all;
  if (!scm || !enumServicesStatus(scm, SERVICE_STATE_ALL, all)) {
    std::cerr << "vxmachine: the services cannot be listed (error " << getLastError() << ")\n";
    return 1;
  }
  std::printf("%-24s %-9s %-8s %7s  %s\n", "Name", "State", "Start", "PID", "Binary");
  for (const auto& s : all) {
    ServiceConfig config;
    ScHandle svc = openService(scm, s.serviceName, SERVICE_QUERY_CONFIG);
    if (!svc || !queryServiceConfig(svc, config)) continue;  // removed meanwhile
    const std::string pid = s.status.processId != 0 ? std::to_string(s.status.processId) : "-";
    std::printf("%-24s %-9s %-8s %7s  %s\n", narrow(s.serviceName).c_str(), stateName(s.status.currentState),
                startTypeName(config.startType), pid.c_str(), narrow(config.binaryPathName).c_str());
  }
  return 0;
}

// Messages this window ends on.
constexpr UINT WmClose = 0x0010;
constexpr UINT WmQuit = 0x0012;

int holdWindow(const char* title) {
  if (registerWindow(widen(title)) == 0) {
    std::cerr << "vxmachine: the window cannot be registered (error " << getLastError() << ")\n";
    return 1;
  }
  WindowMessage message;
  for (;;) {
    if (!takeWindowMessage(message, INFINITE)) continue;
    if (message.message == WmClose || message.message == WmQuit) return 0;
  }
}

struct Command {
  const char* name;
  int (*run)();
};

constexpr Command Commands[] = {
    {"init", init}, {"info", info}, {"ps", ps}, {"services", services}, {"windows", windows},
};

constexpr const char* UsageText =
    "Usage: vxmachine init | info | ps | services | windows | window TITLE\n"
    "The machine folder is $ZORLA_MACHINE, else ${XDG_DATA_HOME:-$HOME/.local/share}/zorla/machine.\n";

int usage() {
  std::cerr << UsageText;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = answerStandardOption(argc, argv, "vxmachine", UsageText); answered >= 0) return answered;
  if (argc == 3 && std::strcmp(argv[1], "window") == 0) return holdWindow(argv[2]);
  if (argc != 2) return usage();
  for (const Command& c : Commands) {
    if (std::strcmp(argv[1], c.name) == 0) return c.run();
  }
  return usage();
}
