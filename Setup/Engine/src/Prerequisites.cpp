#include "SetupEngine/Prerequisites.h"

#include <sys/stat.h>

#include <cerrno>

#include "ChildRun.h"
#include "PlatformWin32/ChangeJournal.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/Services.h"
#include "PlatformWin32/Shell.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"
#include "SetupEngine/Components.h"
#include "SetupEngine/EngineLimits.h"

namespace setup {

using detail::debugLine;
using win32::joinPath;

namespace {

// Deletes whatever is at path, then makes an empty folder there that only
// this account may use. mkdir is exclusive and does not follow a link in the
// last component: a folder or link someone put there after the delete makes
// the step fail instead of being used.
bool makeFreshFolder(const std::u16string& path) {
  // Kept in the run's change journal: an undo removes it, or puts back what
  // was there.
  if (std::string error; !win32::guardFolderForRun(path, error)) {
    debugLine(u"[RUNTIME] cannot keep " + path + u" for an undo: " + win32::widen(error));
    return false;
  }
  if (!win32::shellDeleteTree(path) && win32::getLastError() != win32::ERROR_FILE_NOT_FOUND) {
    debugLine(u"[RUNTIME] cannot delete " + path);
  }
  std::string native;
  if (!win32::toNativePath(path, native)) return false;
  if (::mkdir(native.c_str(), 0700) != 0) {
    debugLine(u"[RUNTIME] cannot create " + path + u" afresh (errno " + win32::widen(std::to_string(errno)) + u")");
    return false;
  }
  return true;
}

}  // namespace

std::u16string_view runtimePackageName(std::uint32_t componentFlags) {
  switch (componentFlags) {
    case component::Zorla:
    case component::Tavro:
    case component::DesktopCamera:
    case component::UpdateService:
      return componentPackageName(componentFlags);
    default:
      return u"CommonPrograms";
  }
}

std::u16string runtimeTempFolder() {
  std::u16string windows = win32::getWindowsDirectory();
  if (windows.size() > 259) windows.resize(259);
  const auto slash = windows.find(u'\\');
  const std::u16string root = slash == std::u16string::npos ? win32::getSystemDrive() : windows.substr(0, slash + 1);
  return root + u"Vorn_temp_xdpr";
}

bool installRuntime(std::u16string_view packageDir, std::uint32_t componentFlags, PackageInstallerListener* listener) {
  if (listener != nullptr) listener->installingPrerequisites();
  const std::u16string folder = joinPath(joinPath(packageDir, runtimePackageName(componentFlags)), u"vcredist_x86");
  const std::u16string temp = runtimeTempFolder();
  if (!makeFreshFolder(temp)) return false;

  const std::u16string arguments = u"/q:a /T:" + temp + u" /c:\"msiexec /i vcredist.msi /qn\"";
  const DWORD result = detail::runBounded(joinPath(folder, u"vcredist_x86.exe"), arguments, folder, win32::SW_HIDE,
                                          engineLimits().installerMs);

  if (!win32::shellDeleteTree(temp) && win32::getLastError() != win32::ERROR_FILE_NOT_FOUND) {
    debugLine(u"[RUNTIME] cannot delete " + temp);
  }
  // The installer's own exit code says nothing reliable; the packages that
  // need the runtime fail later if it is missing.
  return result == 0;
}

bool installDotNet(std::u16string_view folder, std::u16string_view program) {
  win32::RegKey policy;
  if (policy.open(win32::HKEY_LOCAL_MACHINE, DotNetPolicyKey, win32::KEY_QUERY_VALUE) == win32::ERROR_SUCCESS) {
    return true;
  }
  return detail::runBounded(joinPath(folder, program), u"/q:a /c:\"install /l /qn\"", folder, win32::SW_SHOW,
                            engineLimits().installerMs) == 0;
}

bool responderServiceRegistered() {
  const win32::ScHandle manager = win32::openSCManager(u"", u"", win32::SC_MANAGER_CONNECT);
  return manager && win32::openService(manager, ResponderService, win32::SERVICE_QUERY_STATUS);
}

bool installResponder(std::u16string_view installPath) {
  const std::u16string program = joinPath(joinPath(installPath, u"Client"), ResponderProgram);
  if (!win32::isFile(program)) return false;
  if (detail::runBounded(program, u"-install", installPath, win32::SW_HIDE, engineLimits().installerMs) != 0)
    return false;
  const win32::ScHandle manager = win32::openSCManager(u"", u"", win32::SC_MANAGER_CONNECT);
  const win32::ScHandle service =
      manager ? win32::openService(manager, ResponderService, win32::SERVICE_QUERY_STATUS | win32::SERVICE_START)
              : win32::ScHandle();
  win32::ServiceStatus status;
  if (service && win32::queryServiceStatus(service, status) && status.currentState == win32::SERVICE_STOPPED) {
    // Its own installer decides how it runs; that it runs is not left to chance.
    if (!win32::startService(service)) {
      debugLine(u"[RESPONDER] cannot start the service (error " +
                win32::widen(std::to_string(win32::getLastError())) + u")");
    }
  }
  return true;
}

}  // namespace setup
