#include "SetupEngine/SystemActions.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "ChildRun.h"
#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/Services.h"
#include "PlatformWin32/Shell.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/EngineLimits.h"

namespace setup {

using detail::debugLine;
using win32::joinPath;
using detail::systemToolPath;

namespace {

std::u16string number(DWORD value) { return win32::widen(std::to_string(value)); }

bool holdsQuote(std::u16string_view text) { return text.find(u'"') != std::u16string_view::npos; }

// Opens the manager and the service with all access; the last error when
// either cannot be opened.
DWORD openWithAllAccess(std::u16string_view serviceName, win32::ScHandle& service) {
  const win32::ScHandle manager = win32::openSCManager(u"", u"", win32::SC_MANAGER_ALL_ACCESS);
  if (!manager) return win32::getLastError();
  service = win32::openService(manager, serviceName, win32::SERVICE_ALL_ACCESS);
  return service ? 0 : win32::getLastError();
}

// Creates the folder when it is missing; false when no real folder (a link
// is not one) can be had there.
bool ensureFolder(const std::u16string& path) {
  if (!win32::createDirectory(path) && win32::getLastError() != win32::ERROR_ALREADY_EXISTS) return false;
  const DWORD attributes = win32::getFileAttributes(path);
  return attributes != win32::INVALID_FILE_ATTRIBUTES && (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0 &&
         (attributes & win32::FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace

DWORD registerWindowService(std::u16string_view installPath, PackageInstallerListener* listener) {
  if (listener != nullptr) listener->installingServices();
  const std::u16string program = joinPath(joinPath(installPath, u"Server"), u"VxWindowService.exe");
  if (!win32::isFile(program)) return win32::ERROR_FILE_NOT_FOUND;
  return createService(u"VxService", program);
}

DWORD createService(std::u16string_view serviceName, std::u16string_view programPath) {
  // The binary path is a command line: unquoted, a folder with a blank in its
  // name would start the program named by the part before the blank.
  std::u16string binaryPath;
  if (!detail::commandLineOf(programPath, u"", binaryPath)) return win32::ERROR_INVALID_NAME;
  const win32::ScHandle manager = win32::openSCManager(u"", u"", win32::SC_MANAGER_ALL_ACCESS);
  if (!manager) return win32::getLastError();
  const win32::ScHandle service = win32::createService(
      manager, serviceName, serviceName, win32::SERVICE_ALL_ACCESS,
      win32::SERVICE_WIN32_OWN_PROCESS | win32::SERVICE_INTERACTIVE_PROCESS, win32::SERVICE_AUTO_START,
      win32::SERVICE_ERROR_NORMAL, binaryPath);
  return service ? 0 : win32::getLastError();
}

DWORD stopService(std::u16string_view serviceName) {
  win32::ScHandle service;
  if (const DWORD error = openWithAllAccess(serviceName, service); error != 0) return error;
  win32::ServiceStatus status;
  if (!win32::queryServiceStatus(service, status)) return win32::getLastError();
  if (status.currentState == win32::SERVICE_STOPPED) return 0;
  if (!win32::controlService(service, win32::SERVICE_CONTROL_STOP, status)) return win32::getLastError();

  const EngineLimits& limits = engineLimits();
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(limits.stopServiceMs);
  while (status.currentState != win32::SERVICE_STOPPED) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      debugLine(u"[SERVICE] " + std::u16string(serviceName) + u" did not stop within " +
                number(limits.stopServiceMs) + u" ms");
      return ServiceLeftRunning;
    }
    const DWORD pause = std::clamp<DWORD>(status.waitHint / 10, limits.servicePollMinMs, limits.servicePollMaxMs);
    detail::sleepMs(std::min<DWORD>(pause, static_cast<DWORD>(left)));
    if (!win32::queryServiceStatus(service, status)) return ServiceLeftRunning;
  }
  return 0;
}

DWORD deleteService(std::u16string_view serviceName) {
  win32::ScHandle service;
  if (const DWORD error = openWithAllAccess(serviceName, service); error != 0) return error;
  return win32::deleteService(service) ? 0 : win32::getLastError();
}

DWORD disableService(std::u16string_view serviceName) {
  if (holdsQuote(serviceName)) return win32::ERROR_INVALID_NAME;
  const std::u16string name = u"\"" + std::u16string(serviceName) + u"\"";
  const DWORD limit = engineLimits().stopCommandMs;
  if (const DWORD error = detail::runBounded(systemToolPath(u"net.exe"), u"stop " + name + u" /y", u"", win32::SW_SHOW,
                                             limit);
      error != 0) {
    return error;
  }
  return detail::runBounded(systemToolPath(u"sc.exe"), u"config " + name + u" start= disabled", u"", win32::SW_SHOW,
                            limit);
}

bool addFirewallRule(std::u16string_view programPath, std::u16string_view ruleName,
                     std::u16string_view workingFolder, bool wait) {
  // A quote would end the value early and let the rest pass as further
  // parameters of netsh.
  if (holdsQuote(programPath) || holdsQuote(ruleName)) {
    debugLine(u"[FIREWALL] refused a rule whose name or program holds a quote: " + std::u16string(ruleName));
    win32::setLastError(win32::ERROR_INVALID_NAME);
    return false;
  }
  const std::u16string program(programPath);
  const std::u16string rule(ruleName);
  const std::u16string parameters =
      win32::firewallSystemVersion().isWindows7OrLater()
          ? u"advfirewall firewall add rule name=\"" + rule + u"\" dir=in action=allow program=\"" + program +
                u"\" enable=yes"
          : u"firewall add allowedprogram \"" + program + u"\" \"" + rule + u"\" ENABLE";

  win32::ProcessHandle process;
  if (!win32::shellExecute(u"open", systemToolPath(u"netsh.exe"), parameters, workingFolder, win32::SW_HIDE,
                           &process)) {
    const DWORD error = win32::getLastError();
    debugLine(u"[FIREWALL] cannot start netsh.exe for " + rule + u" (error " + number(error) + u")");
    win32::setLastError(error);
    return false;
  }
  // Only a privileged setup may raise a child's priority on this host; the
  // rule is added either way, so a refusal is of no consequence.
  win32::setPriorityClass(process, win32::HIGH_PRIORITY_CLASS);
  if (wait && win32::waitForSingleObject(process, engineLimits().stopCommandMs) == win32::WAIT_TIMEOUT) {
    win32::terminateProcess(process, 1);
    win32::waitForSingleObject(process, 5000);
    debugLine(u"[FIREWALL] netsh.exe for " + rule + u" ended after its time limit");
    win32::setLastError(win32::WAIT_TIMEOUT);
    return false;
  }
  return true;
}

bool allowProgram(std::u16string_view folder, std::u16string_view programName, PackageInstallerListener* listener) {
  const std::u16string program = joinPath(folder, std::u16string(programName) + u".exe");
  if (addFirewallRule(program, programName, folder, true)) return true;
  if (listener != nullptr) {
    listener->packageError(PackageErrorKind::FileAccess, programName, static_cast<int>(win32::getLastError()));
  }
  return false;
}

void grantEveryoneFullAccess(std::u16string_view folder) {
  for (const char16_t* side : {u"Client", u"Server"}) {
    const std::u16string parent = joinPath(folder, side);
    const std::u16string profile = joinPath(parent, u"profile");
    if (holdsQuote(profile) || !ensureFolder(parent) || !ensureFolder(profile)) {
      debugLine(u"[ACCESS] cannot create " + profile);
      continue;
    }
    DWORD code = 0;
    const DWORD error = detail::runBounded(systemToolPath(u"CACLS.exe"), u"\"" + profile + u"\" /T /E /P Everyone:F",
                                           profile, win32::SW_HIDE, engineLimits().stopCommandMs, &code);
    if (error != 0 || code != 0) {
      debugLine(u"[ACCESS] CACLS.exe failed on " + profile + u" (error " + number(error) + u", exit code " +
                number(code) + u")");
    }
  }
}

}  // namespace setup
