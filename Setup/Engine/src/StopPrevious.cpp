// The stop sequence of a previous installation. Every "stop" command is the
// program's own switch for ending its running instance; its exit code says
// nothing we could act on, and a program that does not go is terminated by
// the waitForExit that follows it.
#include <memory>
#include <optional>
#include <string>

#include "ChildRun.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WindowStation.h"
#include "SetupEngine/Components.h"
#include "SetupEngine/EngineLimits.h"
#include "SetupEngine/Prerequisites.h"
#include "SetupEngine/PreviousInstallation.h"
#include "SetupEngine/SystemActions.h"
#include "SetupUtil/PackageUtil.h"
#include "SetupUtil/RegistryUtil.h"

namespace setup {

using detail::debugLine;
using win32::joinPath;

namespace {

constexpr unsigned ProgramPolls = 360;  // 180 s at the designed pace
constexpr unsigned ServicePolls = 5;    // 2.5 s
constexpr unsigned ResponderPolls = 20;

// One run of the sequence over the previous installation at path.
class StopSequence {
 public:
  StopSequence(std::u16string path, const BuildRecord& build)
      : server_(joinPath(path, u"Server")), client_(joinPath(path, u"Client")), build_(build) {}

  bool run(DWORD programType) {
    switch (programType) {
      case program_type::Zorla:
        return zorla();
      case program_type::UpdateService:
        return updateService();
      case program_type::VideoWallAgent:
        return videoWallAgent();
      case program_type::Tavro:
        return tavro();
      case program_type::DesktopCamera:
        return desktopCamera();
      default:
        return general();
    }
  }

 private:
  // Whether the component is recorded as installed; nothing when this
  // installer's own version cannot be compared or the recorded one cannot be
  // read: an installation whose version is unreadable still has programs
  // that may run, and going on would replace their files under them.
  std::optional<bool> installed(std::u16string_view component) const {
    int code = 0;
    if (!compareWithInstalled(component, build_, code)) return std::nullopt;
    if (code == comparison::NotInstalled && versionRecorded(component)) {
      debugLine(u"[STOP] the recorded version of " + std::u16string(component) + u" cannot be read");
      return std::nullopt;
    }
    return code != comparison::NotInstalled;
  }
  // False when the component's recorded version, if there is one, cannot be
  // read. The single-product types stop their programs whenever a "Path" is
  // recorded, their version read or missing: the folder is about to receive
  // the same programs, and a stop command for a program that is not there
  // does nothing.
  bool versionReadable(std::u16string_view component) const { return installed(component).has_value(); }

  static void run(const std::u16string& folder, std::u16string_view program, std::u16string_view arguments,
                  DWORD showMode) {
    // A program that is not there or does not go within the limit is left to
    // the waitForExit that follows; runBounded has written why.
    detail::runBounded(joinPath(folder, program), arguments, folder, showMode, engineLimits().stopCommandMs);
  }
  static void runShown(const std::u16string& folder, std::u16string_view program, std::u16string_view arguments) {
    run(folder, program, arguments, win32::SW_SHOW);
  }
  static void runHidden(const std::u16string& folder, std::u16string_view program, std::u16string_view arguments) {
    run(folder, program, arguments, win32::SW_HIDE);
  }

  static void waitAll(std::initializer_list<const char16_t*> programs, unsigned polls) {
    for (const char16_t* program : programs) waitForExit(program, polls);
  }

  bool zorla() {
    if (!versionReadable(u"Zorla")) return false;
    runShown(server_, u"ServiceManager.exe", u"stop");
    runShown(client_, u"VxConfTool.exe", u"stop");
    runShown(client_, u"LanguageSelector.exe", u"stop");
    runShown(client_, u"VxClient.exe", u"/stop");
    waitAll({u"VxClient", u"LanguageSelector", u"VxProblemReporter", u"VxSecretKey"}, ProgramPolls);
    stopService(u"VxService");
    waitAll({u"AdministrationService", u"RecordingService", u"MonitoringService"}, ServicePolls);
    deleteService(u"VxService");
    return removeResponder(client_);
  }

  // Every sequence reads the versions it depends on before it stops anything,
  // so that one it cannot read fails it with every program left as it was.

  bool updateService() {
    const auto updateInstalled = installed(u"UpdateService");
    const auto common = installed(u"CommonPrograms");
    if (!updateInstalled || !common) return false;
    if (*updateInstalled) {
      runShown(server_, u"VxUpgradeManager.exe", u"stop");
      runHidden(server_, u"VxUpgradeServerService.exe", u"stop");
      runHidden(server_, u"VxUpgradeServerService.exe", u"uninstall");
      stopService(u"VxUpdateServer");
      waitForExit(u"VxUpgradeServerService", ServicePolls);
      deleteService(u"VxUpdateServer");
    }
    commonTail(*common);
    return true;
  }

  bool videoWallAgent() {
    const auto agentInstalled = installed(u"VideoWallAgent");
    if (!agentInstalled) return general();
    const auto common = installed(u"CommonPrograms");
    if (!common) return false;
    if (*agentInstalled) {
      runHidden(client_, u"VideoWallAgentService.exe", u"stop");
      runShown(client_, u"VxClient.exe", u"/stop");
      runHidden(client_, u"VideoWallAgentService.exe", u"uninstall");
      stopService(u"VideoWallAgentService");
      waitAll({u"VideoWallAgentService", u"VideoWallAgentManager"}, ServicePolls);
      deleteService(u"VideoWallAgentService");
    }
    commonTail(*common);
    return true;
  }

  bool tavro() {
    if (!versionReadable(u"Tavro")) return false;
    runShown(client_, u"VxConfTool.exe", u"stop");
    runShown(client_, u"LanguageSelector.exe", u"stop");
    runShown(client_, u"VxClient.exe", u"/stop");
    waitAll({u"VxProblemReporter", u"VxClient"}, ProgramPolls);
    return removeResponder(client_);
  }

  bool desktopCamera() {
    if (!versionReadable(u"DesktopCamera")) return false;
    runShown(client_, u"LanguageSelector.exe", u"stop");
    runShown(client_, u"VxDesktopCamera.exe", u"/stop");
    waitForExit(u"VxDesktopCamera", ProgramPolls);
    return true;
  }

  bool general() {
    const auto common = installed(u"CommonPrograms");
    const auto update = installed(u"UpdateService");
    const auto client = installed(u"ZorlaClient");
    const auto serviceManager = installed(u"ServiceManager");
    if (!common || !update || !client || !serviceManager) return false;
    if (*common) {
      runShown(client_, u"VxConfTool.exe", u"stop");
      if (!removeResponder(client_)) return false;
      runShown(client_, u"LanguageSelector.exe", u"stop");
    }
    if (*update) runShown(client_, u"LanguageSelector.exe", u"stop");
    if (*client) {
      forgetClientCompatibilityMode();
      runShown(client_, u"VxClient.exe", u"/stop");
      waitAll({u"VxClient", u"LanguageSelector", u"VxProblemReporter", u"VxSecretKey"}, ProgramPolls);
    }
    if (*serviceManager) {
      runShown(server_, u"ServiceManager.exe", u"stop");
      stopService(u"VxService");
      for (const Component& c : Components)
        if (c.service) waitForExit(c.program, ServicePolls);
      deleteService(u"VxService");
    }
    tellClientChecker();
    return true;
  }

  void commonTail(bool commonInstalled) {
    if (commonInstalled) runShown(client_, u"LanguageSelector.exe", u"stop");
  }

  // The client's compatibility-mode setting is kept under its full path.
  void forgetClientCompatibilityMode() const {
    win32::RegKey layers;
    if (layers.open(win32::HKEY_LOCAL_MACHINE, AppCompatLayersKey, win32::KEY_SET_VALUE) == 0) {
      layers.deleteValue(joinPath(client_, u"VxClient.exe"));
    }
  }

  static void tellClientChecker() {
    const win32::HWND window = win32::findWindow(ClientCheckerWindow);
    if (window == 0) return;
    win32::LRESULT result = 0;
    if (!win32::sendMessageTimeout(window, ClientCheckerMessage, 0, 0, engineLimits().windowMessageMs, result)) {
      debugLine(u"[STOP] the client checker did not take its message (error " +
                win32::widen(std::to_string(win32::getLastError())) + u")");
    }
  }

  std::u16string server_;
  std::u16string client_;
  BuildRecord build_;
};

}  // namespace

bool waitForExit(std::u16string_view program, unsigned polls) {
  const std::u16string name = std::u16string(program) + u".exe";
  const EngineLimits& limits = engineLimits();
  for (unsigned made = 0; made < polls && isProcessRunning(name); ++made) detail::sleepMs(limits.exitPollMs);
  if (!isProcessRunning(name)) return true;
  debugLine(u"[STOP] terminating " + name);
  terminateProcess(name, limits.terminateWaitMs);
  return !isProcessRunning(name);
}

bool removeResponder(std::u16string_view clientFolder) {
  const bool running = isProcessRunning(ResponderProgram);
  // A registered service that does not run is removed as well: left in
  // place, its stopped state and whatever was changed in its configuration
  // would outlive the installation, whose "-install" leaves a service that
  // exists alone.
  if (!running && !responderServiceRegistered()) return true;
  const std::u16string program = joinPath(clientFolder, ResponderProgram);
  const EngineLimits& limits = engineLimits();
  if (win32::isFile(program)) {
    if (detail::runBounded(program, u"-remove", clientFolder, win32::SW_HIDE, limits.stopCommandMs) != 0)
      return false;
    for (unsigned polls = 0; polls < ResponderPolls && isProcessRunning(ResponderProgram); ++polls) {
      detail::sleepMs(limits.responderPollMs);
    }
  } else if (running) {
    return false;
  }
  if (isProcessRunning(ResponderProgram) || responderServiceRegistered()) {
    // Both are waited for, so that the service is gone before the new
    // responder registers it again.
    const std::u16string sc = detail::systemToolPath(u"sc.exe");
    const std::u16string root = win32::getSystemDrive();
    const std::u16string service = u"\"" + std::u16string(ResponderService) + u"\"";
    detail::runBounded(sc, u"stop " + service, root, win32::SW_HIDE, limits.stopCommandMs);
    detail::runBounded(sc, u"delete " + service, root, win32::SW_HIDE, limits.stopCommandMs);
  }
  return true;
}

bool stopPreviousPrograms(DWORD programType, const BuildRecord& build, PackageInstallerListener* listener) {
  if (listener != nullptr) listener->stoppingPreviousPrograms();
  std::u16string path;
  if (!readMachineString(ProductKey, u"Path", path)) return true;
  // An empty folder would make every program path relative to ours.
  if (path.empty()) return true;
  return StopSequence(path, build).run(programType);
}

}  // namespace setup
