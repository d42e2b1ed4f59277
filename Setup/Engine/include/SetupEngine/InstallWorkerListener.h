// The notices of one installation run, as the wizard receives them: the
// run's checks before the worker (InstallRun::preflight, on the thread that
// calls it), every stage of the install worker, and the package installer's
// stages, errors and Windows Installer progress passed on by the worker. The
// worker's notices are called on the worker's thread, never on the wizard's;
// an implementation must be safe to call from there.
#pragma once

#include <cstdint>
#include <string_view>

#include "SetupEngine/PackageInstallerListener.h"

namespace setup {

// Codes of onInstallFailed.
enum class InstallFailure : int {
  // The package folder does not exist; also a path too long for the system,
  // and a worker thread that could not be started.
  PackageFolder = 1,
  CopyPreviousData = 6,
  UnpackPackage = 7,
  StartUninstaller = 9,
  // The installed programs could not be started; not sent by the worker, the
  // progress page knows it.
  StartPrograms = 10,
};

class InstallWorkerListener {
 public:
  virtual ~InstallWorkerListener() = default;

  // Preflight: the prerequisites that come with the setup are unpacked, and
  // the .NET Framework is installed (older systems only).
  virtual void onCheckingPrerequisites() {}
  virtual void onInstallingDotNet() {}

  // First thing of the worker's run: the previous installation's profile
  // data is copied.
  virtual void onCopyingPreviousData() {}
  virtual void onUnpackingPackages() {}
  // The previous version's own uninstaller is about to run.
  virtual void onUninstallingPreviousVersion() {}
  virtual void onInstallingPrerequisites() {}
  // Last notice of a successful run.
  virtual void onInstallFinished() {}
  // A stage of the worker failed; nothing follows.
  virtual void onInstallFailed(InstallFailure /*code*/) {}
  virtual void onStoppingPreviousPrograms() {}
  virtual void onInstallingPackage(std::u16string_view /*name*/) {}
  // The Windows Installer progress of the package being installed: a reset
  // gives the range of what follows in position (base is always 0); the
  // deltas then add up to it. step and delta are negative when the progress
  // runs backwards.
  virtual void onProgressReset(std::int64_t /*base*/, std::int64_t /*position*/) {}
  virtual void onProgressStep(std::int64_t step) = 0;
  virtual void onProgressStepIt() = 0;
  virtual void onProgressDelta(std::int64_t /*delta*/) {}
  virtual void onStatusText(std::u16string_view text) = 0;
  virtual void onInstallingServices() {}
  // A failure of the package installer (its kind, the name concerned, a
  // code). It ends the run: nothing follows.
  virtual void onPackageError(PackageErrorKind /*kind*/, std::u16string_view /*name*/, int /*code*/) {}
  // A failure of the package installer after which the run goes on (a
  // firewall rule the installer does not insist on): same arguments as
  // onPackageError, and further notices follow. A listener that knows no
  // warnings hears it as onPackageError.
  virtual void onPackageWarning(PackageErrorKind kind, std::u16string_view name, int code) {
    onPackageError(kind, name, code);
  }
};

}  // namespace setup
