#include "SetupEngine/InstallWorker.h"

#include <filesystem>
#include <string>

#include "ChildRun.h"
#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/Shell.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"
#include "SetupEngine/EngineLimits.h"
#include "SetupEngine/PackageFile.h"
#include "SetupEngine/PackageLists.h"
#include "SetupEngine/ProfileUpgrade.h"

namespace setup {

using detail::debugLine;
using detail::joinPath;

namespace {

namespace fs = std::filesystem;

bool isFolder(std::u16string_view path) {
  const DWORD attributes = win32::getFileAttributes(path);
  return attributes != win32::INVALID_FILE_ATTRIBUTES && (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::u16string number(DWORD value) { return win32::widen(std::to_string(value)); }

// "bin" beside the running program (a native path, which the machine takes as it is).
std::u16string defaultPackageSource() {
  return win32::widen((fs::path(win32::modulePath()).parent_path() / "bin").string());
}

}  // namespace

bool sameFolder(std::u16string_view a, std::u16string_view b) {
  if (a == b) return true;
  std::string nativeA, nativeB;
  if (!win32::toNativePath(a, nativeA) || !win32::toNativePath(b, nativeB)) return false;
  std::error_code ec;
  if (fs::equivalent(nativeA, nativeB, ec)) return true;
  // Not both there: the same folder when the paths name the same place.
  std::error_code ecA, ecB;
  fs::path canonicalA = fs::weakly_canonical(nativeA, ecA);
  fs::path canonicalB = fs::weakly_canonical(nativeB, ecB);
  if (ecA || ecB) return false;
  if (!canonicalA.has_filename()) canonicalA = canonicalA.parent_path();
  if (!canonicalB.has_filename()) canonicalB = canonicalB.parent_path();
  return canonicalA == canonicalB;
}

bool preparePackageFolder(std::u16string_view packageDir) {
  if (win32::getFileAttributes(packageDir) != win32::INVALID_FILE_ATTRIBUTES && !win32::shellDeleteTree(packageDir)) {
    debugLine(u"[PACKAGE] cannot remove the old package folder " + std::u16string(packageDir) + u" (error " +
              number(win32::getLastError()) + u")");
    return false;
  }
  std::string native;
  std::error_code ec;
  if (!win32::toNativePath(packageDir, native) || (fs::create_directories(native, ec), ec)) {
    debugLine(u"[PACKAGE] cannot make the package folder " + std::u16string(packageDir));
    return false;
  }
  return true;
}

InstallWorker::InstallWorker(std::u16string_view oldInstallPath, std::u16string_view installPath,
                             std::uint32_t programType, std::uint32_t componentFlags, bool skipWindowService,
                             std::u16string_view packageDir, bool uninstallPrevious, const BrandProfile& profile)
    : oldInstallPath_(oldInstallPath),
      installPath_(installPath),
      packageDir_(packageDir),
      programType_(programType),
      componentFlags_(componentFlags),
      skipWindowService_(skipWindowService),
      uninstallPrevious_(uninstallPrevious),
      packageInstaller_(profile),
      packageSource_(defaultPackageSource()) {
  packageInstaller_.setAfterStop([this] { convertProfileData(); });
}

bool InstallWorker::installStart() {
  debugLine(u"[BEGIN] InstallWorker::installStart()");
  for (const std::u16string* path : {&oldInstallPath_, &installPath_, &packageDir_}) {
    if (path->size() > MaxWorkerPathLength) {
      debugLine(u"[WORKER] path longer than " + number(MaxWorkerPathLength) + u" characters: " + *path);
      failed(install_failure::PackageFolder);
      return false;
    }
  }

  if (listener_ != nullptr) listener_->onCopyingPreviousData();
  if (!copyPreviousProfiles()) {
    failed(install_failure::CopyPreviousData);
    return false;
  }

  if (listener_ != nullptr) listener_->onUnpackingPackages();
  if (!isFolder(packageDir_)) {
    debugLine(u"[WORKER] no package folder " + packageDir_);
    failed(install_failure::PackageFolder);
    return false;
  }
  if (!unpackPackages()) {
    failed(install_failure::UnpackPackage);
    return false;
  }

  if (uninstallPrevious_) {
    if (listener_ != nullptr) listener_->onUninstallingPreviousVersion();
    if (!runPreviousUninstaller()) {
      failed(install_failure::StartUninstaller);
      return false;
    }
  }

  if (!packageInstaller_.installPackage(packageDir_, installPath_, programType_, componentFlags_,
                                        skipWindowService_, this))
    return false;

  if (listener_ != nullptr) listener_->onInstallFinished();
  debugLine(u"[END] InstallWorker::installStart()");
  return true;
}

void InstallWorker::failed(int code) {
  if (listener_ != nullptr) listener_->onInstallFailed(code);
}

bool InstallWorker::copyPreviousProfiles() {
  // Compared as the machine resolves them: a copy of a folder onto itself
  // would only fail.
  if (sameFolder(oldInstallPath_, installPath_)) return true;
  for (const char16_t* side : {u"Client", u"Server"}) {
    const std::u16string from = joinPath(joinPath(oldInstallPath_, side), u"profile");
    if (!isFolder(from)) continue;
    const std::u16string into = joinPath(installPath_, side);
    if (!win32::shellCopyTree(from, into)) {
      debugLine(u"[WORKER] cannot copy " + from + u" into " + into + u" (error " + number(win32::getLastError()) +
                u")");
      return false;
    }
  }
  return true;
}

void InstallWorker::convertProfileData() {
  conversion_ = convertAdministrationConfiguration(installPath_);
  if (conversion_ == Orvo::AdminConversion::DamagedKeptAside) {
    debugLine(u"[WORKER] the old administration configuration was damaged: kept aside, defaults written");
  } else if (conversion_ == Orvo::AdminConversion::Failed) {
    // The service starts from its defaults; the old file stays for a later run.
    debugLine(u"[WORKER] the old administration configuration could not be converted; it is kept");
  }
}

bool InstallWorker::unpackPackages() {
  for (std::u16string_view name : packagesToUnpack(programType_, componentFlags_)) {
    // Whatever lies in the package's folder from before goes first, so that
    // only the package's own files are there to be installed or run.
    const std::u16string folder = joinPath(packageDir_, name);
    if (win32::getFileAttributes(folder) != win32::INVALID_FILE_ATTRIBUTES && !win32::shellDeleteTree(folder)) {
      failureCause_ = u"cannot clear " + folder + u" (error " + number(win32::getLastError()) + u")";
      debugLine(u"[WORKER] " + failureCause_);
      return false;
    }
    PackageError error;
    if (!unpackPackage(packageSource_, packageDir_, name, &error)) {
      failureCause_ = win32::widen(unpackFailure(packageSource_, name, error, packageDir_));
      debugLine(u"[WORKER] unpacking failed: " + failureCause_);
      return false;
    }
  }
  return true;
}

bool InstallWorker::runPreviousUninstaller() {
  const std::u16string program = joinPath(joinPath(oldInstallPath_, u"Install"), u"Uninstall.exe");
  // Its exit code tells nothing the installation could act on; that it ran
  // to its end within the limit is what counts.
  return detail::runBounded(program, u"UPDATE", oldInstallPath_, win32::SW_SHOWNORMAL, engineLimits().installerMs) ==
         0;
}

void InstallWorker::msiProgressReset(int base, int position) {
  if (listener_ != nullptr) listener_->onProgressReset(base, position);
}
void InstallWorker::msiProgressStep(int step) {
  if (listener_ != nullptr) listener_->onProgressStep(step);
}
void InstallWorker::msiProgressStepIt() {
  if (listener_ != nullptr) listener_->onProgressStepIt();
}
void InstallWorker::msiProgressDelta(int delta) {
  if (listener_ != nullptr) listener_->onProgressDelta(delta);
}
void InstallWorker::reservedNotice(int) {}
void InstallWorker::statusText(std::u16string_view text) {
  if (listener_ != nullptr) listener_->onStatusText(text);
}
void InstallWorker::installingPrerequisites() {
  if (listener_ != nullptr) listener_->onInstallingPrerequisites();
}
void InstallWorker::stoppingPreviousPrograms() {
  if (listener_ != nullptr) listener_->onStoppingPreviousPrograms();
}
void InstallWorker::installingPackage(std::u16string_view name) {
  if (listener_ != nullptr) listener_->onInstallingPackage(name);
}
void InstallWorker::installingServices() {
  if (listener_ != nullptr) listener_->onInstallingServices();
}
void InstallWorker::packageError(int kind, std::u16string_view name, int code) {
  if (listener_ != nullptr) listener_->onPackageError(kind, name, code);
}
void InstallWorker::packageWarning(int kind, std::u16string_view name, int code) {
  if (listener_ != nullptr) listener_->onPackageWarning(kind, name, code);
}

InstallWorkerThread::InstallWorkerThread(std::u16string_view oldInstallPath, std::u16string_view installPath,
                                         std::uint32_t programType, std::uint32_t componentFlags,
                                         bool skipWindowService, std::u16string_view packageDir,
                                         bool uninstallPrevious, const BrandProfile& profile)
    : VxThread(u"InstallWorkerThread"),
      InstallWorker(oldInstallPath, installPath, programType, componentFlags, skipWindowService, packageDir,
                    uninstallPrevious, profile) {}

void InstallWorkerThread::threadMain() { succeeded_ = installStart(); }

}  // namespace setup
