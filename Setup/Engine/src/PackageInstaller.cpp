#include "SetupEngine/PackageInstaller.h"

#include <string>

#include "ChildRun.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/EngineLimits.h"
#include "SetupEngine/PackageInstallerMsi.h"
#include "SetupEngine/PackageLists.h"
#include "SetupEngine/Prerequisites.h"
#include "SetupEngine/PreviousInstallation.h"
#include "SetupEngine/SystemActions.h"
#include "SetupUtil/RegistryUtil.h"

namespace setup {

using detail::debugLine;
using win32::joinPath;

namespace {

constexpr char16_t Responder[] = u"mDNSResponder.exe";

// One installPackage run: the paths, the listener and the installer of the
// Windows Installer packages, with each step that can fail reporting its
// own error.
class Run {
 public:
  Run(std::u16string_view packageDir, std::u16string_view installPath, PackageInstallerListener* listener)
      : packageDir_(packageDir),
        installPath_(installPath),
        server_(joinPath(installPath, u"Server")),
        client_(joinPath(installPath, u"Client")),
        listener_(listener),
        msi_(listener) {}

  const std::u16string& server() const { return server_; }
  const std::u16string& client() const { return client_; }

  void error(PackageErrorKind kind, std::u16string_view name, int code) {
    if (listener_ != nullptr) listener_->packageError(kind, name, code);
  }

  bool install(std::u16string_view name) {
    if (listener_ != nullptr) listener_->installingPackage(name);
    const DWORD result = msi_.installMsi(packageDir_, installPath_, name);
    if (result == 0) return true;
    error(PackageErrorKind::MsiPackage, name, static_cast<int>(result));
    return false;
  }

  // A firewall rule for "<folder>\<program>.exe"; allowProgram reports its
  // failure.
  bool rule(const std::u16string& folder, std::u16string_view program) {
    return allowProgram(folder, program, listener_);
  }
  // A rule the installer does not insist on: its failure is a warning (the
  // same kind and code) and the installation goes on.
  void optionalRule(const std::u16string& folder, std::u16string_view program) {
    if (allowProgram(folder, program)) return;
    const int code = static_cast<int>(win32::getLastError());
    debugLine(u"[WARNING] no firewall rule for " + joinPath(folder, std::u16string(program) + u".exe") +
              u" (error " + win32::widen(std::to_string(code)) + u"); the installation goes on");
    if (listener_ != nullptr) listener_->packageWarning(PackageErrorKind::FileAccess, program, code);
  }

  bool responder() {
    if (installResponder(installPath_)) return true;
    error(PackageErrorKind::FileAccess, Responder, 1);
    return false;
  }

  bool windowService() {
    const DWORD code = registerWindowService(installPath_, listener_);
    if (code == 0) return true;
    error(PackageErrorKind::InstallService, u"", static_cast<int>(code));
    return false;
  }

  // Writes the install path as "Path" of the key; the tag names it in the error.
  bool writePath(std::u16string_view key, std::u16string_view tag) {
    if (writeString(win32::HKEY_LOCAL_MACHINE, key, u"Path", installPath_) == 0) return true;
    error(PackageErrorKind::FileAccess, tag, 1);
    return false;
  }

  // Runs "<folder>\<program>.exe <arguments>" hidden in folder; the result
  // is not examined.
  void runProgram(const std::u16string& folder, std::u16string_view program, std::u16string_view arguments) {
    detail::runBounded(joinPath(folder, std::u16string(program) + u".exe"), arguments, folder, win32::SW_HIDE,
                       engineLimits().installerMs);
  }

  const std::u16string& installPath() const { return installPath_; }

 private:
  std::u16string packageDir_;
  std::u16string installPath_;
  std::u16string server_;
  std::u16string client_;
  PackageInstallerListener* listener_;
  PackageInstallerMsi msi_;
};

bool installZorla(Run& run) {
  if (!run.install(u"Zorla") || !run.responder()) return false;
  for (const char16_t* program : {u"VxConfTool", u"VxClient", u"VxWebDialog"}) run.optionalRule(run.client(), program);
  for (const char16_t* program : {u"AdministrationService", u"RecordingService", u"MonitoringService"})
    run.optionalRule(run.server(), program);
  return run.windowService();
}

bool installUpdateService(Run& run, std::uint32_t componentFlags) {
  if ((componentFlags & component::UpdateService) == 0) return true;
  return run.install(u"UpdateService") && run.rule(run.server(), u"VxUpgradeServerService");
}

bool installVideoWallAgent(Run& run, std::uint32_t componentFlags) {
  if (!run.install(u"CommonPrograms") || !run.rule(run.client(), u"VxConfTool") ||
      !run.rule(run.client(), u"VxWebDialog") || !run.responder() || !run.rule(run.client(), u"VxUpgradeClient"))
    return false;
  if ((componentFlags & component::VideoWallAgent) != 0 &&
      (!run.install(u"VideoWallAgent") || !run.rule(run.client(), u"VideoWallAgentService")))
    return false;
  return run.rule(run.client(), u"VxClient") && run.rule(run.client(), u"VideoWallAgentManager");
}

bool installTavro(Run& run) {
  if (!run.install(u"Tavro") || !run.responder()) return false;
  for (const char16_t* program : {u"VxClient", u"VxConfTool", u"VxWebDialog"}) run.optionalRule(run.client(), program);
  for (const char16_t* program : {u"AdministrationService", u"MonitoringService"})
    run.optionalRule(run.server(), program);
  return run.writePath(u"SOFTWARE\\Tavro", u"Registry:Tavro:Path");
}

bool installDesktopCamera(Run& run) {
  if (!run.install(u"DesktopCamera")) return false;
  run.optionalRule(run.server(), u"VxDesktopCamera");
  return true;
}

// Whether a service manager version is recorded: false in present when none
// is; false as the result when the recorded text does not parse.
bool serviceManagerVersion(bool& present) {
  std::u16string text;
  present = false;
  VersionRecord record;
  if (readMachineString(ProductKey, u"ServiceManagerVersion", text)) {
    present = true;
    return parseVersionValue(text, record);
  }
  if (readMachineString(ProductKey, u"VERSION", text)) {
    present = true;
    return parseVersionNumbers(text, record);
  }
  return true;
}

bool installComponents(Run& run, std::uint32_t componentFlags, bool skipWindowService) {
  if (!run.install(u"CommonPrograms") || !run.rule(run.client(), u"VxConfTool") ||
      !run.rule(run.client(), u"VxWebDialog") || !run.responder() || !run.rule(run.client(), u"VxUpgradeClient"))
    return false;
  if ((componentFlags & ServiceComponentBits) != 0 && !run.install(u"ServiceManager")) return false;
  for (const Component* component : generalInstallOrder()) {
    if ((componentFlags & component->bit) == 0) continue;
    const std::u16string& folder = component->folder == ComponentFolder::Client ? run.client() : run.server();
    if (!run.install(component->package) || !run.rule(folder, component->program)) return false;
  }
  bool present = false;
  if (!serviceManagerVersion(present)) {
    run.error(PackageErrorKind::ServiceManagerVersion, u"", 0);
    return false;
  }
  if (present && !skipWindowService && !run.windowService()) return false;
  return run.writePath(u"SOFTWARE\\Vorn", u"Registry:Vorn:Path");
}

// What every program type ends with: the suite's own registry values, the
// services that register themselves, and access to the data folders.
bool commonTail(Run& run, std::uint32_t programType) {
  if (!run.writePath(ProductKey, u"Registry:ZORLA:Path")) return false;
  if (programType != 0) {
    DWORD types = programType == program_type::Streaming ? program_type::Server : programType;
    DWORD recorded = 0;
    if (readNumber(win32::HKEY_LOCAL_MACHINE, ProductKey, u"ProgramTypes", recorded) == 0) types |= recorded;
    if (writeNumber(win32::HKEY_LOCAL_MACHINE, ProductKey, u"ProgramTypes", types) != 0) {
      run.error(PackageErrorKind::FileAccess, u"Registry:ZORLA:ProgramTypes", 1);
      return false;
    }
  }
  if (programType == program_type::UpdateService) {
    run.runProgram(run.server(), u"VxUpgradeServerService", u"install");
    run.runProgram(run.server(), u"VxUpgradeServerService", u"start");
  } else if (programType == program_type::VideoWallAgent) {
    run.runProgram(run.client(), u"VideoWallAgentService", u"install");
  }
  grantEveryoneFullAccess(run.installPath());
  return true;
}

}  // namespace

PackageInstaller::PackageInstaller(const BrandProfile& profile) : build_(profile.buildRecord()) {}

bool PackageInstaller::installPackage(std::u16string_view packageDir, std::u16string_view installPath,
                                      std::uint32_t programType, std::uint32_t componentFlags, bool skipWindowService,
                                      PackageInstallerListener* listener) {
  debugLine(u"[BEGIN] PackageInstaller::installPackage");
  Run run(packageDir, installPath, listener);

  if (!stopPreviousPrograms(programType, build_, listener)) {
    run.error(PackageErrorKind::StopPrograms, u"", 0);
    return false;
  }
  if (afterStop_) afterStop_();
  if (!installRuntime(packageDir, componentFlags, listener)) {
    run.error(PackageErrorKind::Runtime, u"", 0);
    return false;
  }

  bool installed = false;
  switch (programType) {
    case program_type::Zorla:
      installed = installZorla(run);
      break;
    case program_type::UpdateService:
      installed = installUpdateService(run, componentFlags);
      break;
    case program_type::VideoWallAgent:
      installed = installVideoWallAgent(run, componentFlags);
      break;
    case program_type::Tavro:
      installed = installTavro(run);
      break;
    case program_type::DesktopCamera:
      installed = installDesktopCamera(run);
      break;
    default:
      installed = installComponents(run, componentFlags, skipWindowService);
      break;
  }
  if (!installed || !commonTail(run, programType)) return false;
  debugLine(u"[END] PackageInstaller::installPackage");
  return true;
}

}  // namespace setup
