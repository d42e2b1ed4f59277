/*
 * Runs an installation's file work on a worker thread and passes its progress to a listener.
 * installStart goes in a fixed order: path length checks, copying the old Client and Server
 * profile folders, clearing and unpacking each needed package into the package folder, optionally
 * running the old version's uninstaller, then handing over to the package installer, whose
 * after-stop hook converts the old administration configuration. The steps before the package
 * installer send a failure code to the listener and stop. The msi progress and status callbacks go
 * straight to the listener when one is set, and InstallWorkerThread runs installStart on its own
 * thread and keeps its result.
 */
#include "SetupEngine/InstallWorker.h"

#include <algorithm>
#include <filesystem>
#include <string>

#include "ChildRun.h"
#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/PathFunctions.h"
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
using win32::joinPath;

namespace {

namespace fs = std::filesystem;

// Decimal text for the error codes and limits written to the log.
std::u16string number(DWORD value) { return win32::widen(std::to_string(value)); }

}  // namespace

// The bin folder next to the running program.
std::u16string defaultPackageSource() {
  return win32::widen((fs::path(win32::modulePath()).parent_path() / "bin").string());
}

// Equal texts match at once; otherwise both must map to native paths, and then either the file
// system finds the same entry or, when one is missing, the weakly canonical forms must match once
// a trailing separator is dropped.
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
  // An error on either side counts as different folders, so the caller goes on and copies.
  if (ecA || ecB) return false;
  if (!canonicalA.has_filename()) canonicalA = canonicalA.parent_path();
  if (!canonicalB.has_filename()) canonicalB = canonicalB.parent_path();
  return canonicalA == canonicalB;
}

bool preparePackageFolder(std::u16string_view packageDir) {
  // Any existing entry at the path is deleted first so the folder starts empty; a failed delete
  // stops here and logs the system error.
  if (win32::getFileAttributes(packageDir) != win32::INVALID_FILE_ATTRIBUTES && !win32::shellDeleteTree(packageDir)) {
    debugLine(u"[PACKAGE] cannot remove the old package folder " + std::u16string(packageDir) + u" (error " +
              number(win32::getLastError()) + u")");
    return false;
  }
  std::string native;
  std::error_code ec;
  // The comma operator runs the create call and then tests its error code, so a folder that
  // already exists still passes.
  if (!win32::toNativePath(packageDir, native) || (fs::create_directories(native, ec), ec)) {
    debugLine(u"[PACKAGE] cannot make the package folder " + std::u16string(packageDir));
    return false;
  }
  return true;
}

// packageSource_ falls back to the bin folder next to the program when the request names no
// source.
InstallWorker::InstallWorker(const InstallRequest& request, const BrandProfile& profile)
    : request_(request),
      packageInstaller_(profile),
      packageSource_(request.packageSource.empty() ? defaultPackageSource() : request.packageSource) {
  // The package installer runs this hook at its after-stop point; conversion_ keeps the outcome
  // for conversion() to report later.
  packageInstaller_.setAfterStop([this] { convertProfileData(); });
}

bool InstallWorker::installStart() {
  debugLine(u"[BEGIN] InstallWorker::installStart()");
  // Each path is checked against MaxWorkerPathLength before anything on disk is touched.
  for (const std::u16string* path : {&request_.oldInstallPath, &request_.installPath, &request_.packageDir}) {
    if (path->size() > MaxWorkerPathLength) {
      debugLine(u"[WORKER] path longer than " + number(MaxWorkerPathLength) + u" characters: " + *path);
      failed(InstallFailure::PackageFolder);
      return false;
    }
  }

  if (listener_ != nullptr) listener_->onCopyingPreviousData();
  if (!copyPreviousProfiles()) {
    failed(InstallFailure::CopyPreviousData);
    return false;
  }

  if (listener_ != nullptr) listener_->onUnpackingPackages();
  // The package folder must already exist; preflight makes it before the worker starts.
  if (!win32::isFolder(request_.packageDir)) {
    debugLine(u"[WORKER] no package folder " + request_.packageDir);
    failed(InstallFailure::PackageFolder);
    return false;
  }
  if (!unpackPackages()) {
    failed(InstallFailure::UnpackPackage);
    return false;
  }

  if (request_.uninstallPrevious) {
    if (listener_ != nullptr) listener_->onUninstallingPreviousVersion();
    if (!runPreviousUninstaller()) {
      failed(InstallFailure::StartUninstaller);
      return false;
    }
  }

  // No failure code is sent here; the package installer gets this worker as the receiver of its
  // callbacks.
  if (!packageInstaller_.installPackage(request_.packageDir, request_.installPath, request_.programType,
                                        request_.componentFlags, request_.skipWindowService, this))
    return false;

  if (listener_ != nullptr) listener_->onInstallFinished();
  debugLine(u"[END] InstallWorker::installStart()");
  return true;
}

void InstallWorker::failed(InstallFailure code) {
  if (listener_ != nullptr) listener_->onInstallFailed(code);
}

bool InstallWorker::copyPreviousProfiles() {
  // Nothing to copy without a previous installation, or when the user chose
  // to go on without its data. The folders are compared as the machine
  // resolves them: a copy of a folder onto itself would only fail.
  const std::u16string& from = request_.oldInstallPath;
  const std::u16string& to = request_.installPath;
  if (request_.skipProfileCopy || from.empty() || sameFolder(from, to)) return true;
  for (const char16_t* side : {u"Client", u"Server"}) {
    const std::u16string profile = joinPath(joinPath(from, side), u"profile");
    // A side with no profile folder is skipped, so an old installation with only a client copies
    // just that.
    if (!win32::isFolder(profile)) continue;
    const std::u16string into = joinPath(to, side);
    if (!win32::shellCopyTree(profile, into)) {
      debugLine(u"[WORKER] cannot copy " + profile + u" into " + into + u" (error " + number(win32::getLastError()) +
                u")");
      return false;
    }
  }
  return true;
}

void InstallWorker::convertProfileData() {
  conversion_ = convertAdministrationConfiguration(request_.installPath);
  if (conversion_ == Orvo::AdminConversion::DamagedKeptAside) {
    debugLine(u"[WORKER] the old administration configuration was damaged: kept aside, defaults written");
  } else if (conversion_ == Orvo::AdminConversion::Failed) {
    // The service starts from its defaults; the old file stays for a later run.
    debugLine(u"[WORKER] the old administration configuration could not be converted; it is kept");
  }
}

bool InstallWorker::unpackPackages() {
  // Each package named for the program type and components is cleared and unpacked in turn; the
  // first failure stops the loop and leaves its cause in failureCause_.
  for (std::u16string_view name : packagesToUnpack(request_.programType, request_.componentFlags)) {
    // Whatever lies in the package's folder from before goes first, so that
    // only the package's own files are there to be installed or run.
    const std::u16string folder = joinPath(request_.packageDir, name);
    if (win32::getFileAttributes(folder) != win32::INVALID_FILE_ATTRIBUTES && !win32::shellDeleteTree(folder)) {
      failureCause_ = u"cannot clear " + folder + u" (error " + number(win32::getLastError()) + u")";
      debugLine(u"[WORKER] " + failureCause_);
      return false;
    }
    PackageError error;
    // Each package gets a new progress callback, whose own range and sent counters start at zero.
    if (!unpackPackage(packageSource_, request_.packageDir, name, &error, unpackProgress())) {
      failureCause_ = win32::widen(unpackFailure(packageSource_, name, error, request_.packageDir));
      debugLine(u"[WORKER] unpacking failed: " + failureCause_);
      return false;
    }
  }
  return true;
}

// The bar moves through a package's bytes while it is unpacked, as it does
// while the package is installed: a reset to the total, then reports of a
// hundredth of it or more (the page lets a few a second reach the window).
UnpackProgress InstallWorker::unpackProgress() {
  // Without a listener an empty UnpackProgress is passed on, and nothing is reported.
  if (listener_ == nullptr) return {};
  return [this, range = std::uint64_t{0}, sent = std::uint64_t{0}](std::uint64_t done, std::uint64_t total) mutable {
    if (total == 0) return;
    // A new total means a new package: the bar is reset to that total and counting starts over.
    if (total != range) {
      range = total;
      sent = 0;
      listener_->onProgressReset(0, static_cast<std::int64_t>(total));
    }
    // With a total of 5000, a report goes out once at least 50 new bytes have arrived, plus one at
    // the end; below 100 bytes the step is 1.
    if (done - sent < std::max<std::uint64_t>(total / 100, 1) && done != total) return;
    listener_->onProgressDelta(static_cast<std::int64_t>(done - sent));
    sent = done;
  };
}

// Runs Install\Uninstall.exe from the previous folder with UPDATE, with that folder as the working
// folder, bounded by engineLimits().installerMs.
bool InstallWorker::runPreviousUninstaller() {
  const std::u16string& old = request_.previousFolder();
  const std::u16string program = joinPath(joinPath(old, u"Install"), u"Uninstall.exe");
  // Its exit code tells nothing the installation could act on; that it ran
  // to its end within the limit is what counts.
  return detail::runBounded(program, u"UPDATE", old, win32::SW_SHOWNORMAL, engineLimits().installerMs) ==
         0;
}

// These msi callbacks forward their values unchanged when a listener is set and are dropped
// otherwise.
void InstallWorker::msiProgressReset(std::int64_t base, std::int64_t position) {
  if (listener_ != nullptr) listener_->onProgressReset(base, position);
}
void InstallWorker::msiProgressStep(std::int64_t step) {
  if (listener_ != nullptr) listener_->onProgressStep(step);
}
void InstallWorker::msiProgressStepIt() {
  if (listener_ != nullptr) listener_->onProgressStepIt();
}
void InstallWorker::msiProgressDelta(std::int64_t delta) {
  if (listener_ != nullptr) listener_->onProgressDelta(delta);
}
// Takes the notice and does nothing with it.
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
void InstallWorker::packageError(PackageErrorKind kind, std::u16string_view name, int code) {
  if (listener_ != nullptr) listener_->onPackageError(kind, name, code);
}
void InstallWorker::packageWarning(PackageErrorKind kind, std::u16string_view name, int code) {
  if (listener_ != nullptr) listener_->onPackageWarning(kind, name, code);
}

InstallWorkerThread::InstallWorkerThread(const InstallRequest& request, const BrandProfile& profile)
    : VxThread(u"InstallWorkerThread"), InstallWorker(request, profile) {}

// succeeded_ holds installStart's result once the thread ends.
void InstallWorkerThread::threadMain() { succeeded_ = installStart(); }

}  // namespace setup
