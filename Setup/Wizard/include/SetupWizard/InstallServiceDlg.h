// The progress page: starts the run's install worker, listens to it and
// turns each notice into a status line, a bar position, an error alert or
// the end of the page. It has no working buttons and cannot be closed by the
// user while the worker runs: it ends itself with IDOK after a successful
// run and with IDCANCEL after a failure (the alert shown on the worker's
// thread). A warning (a failure after which the engine goes on) shows its
// alert and the page stays. Answer section "Progress" (nothing to answer).
//
// The page's thread never blocks on the worker while the worker may still
// raise an alert: a backend may run the worker's alert on the page's thread.
// The page asks to close (IDOK, IDCANCEL, a new run) from the worker's
// notices, but ends only once the worker's thread has told it that the run
// is over.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "SetupEngine/InstallRun.h"
#include "SetupEngine/InstallWorkerListener.h"
#include "SetupWizard/BaseInstallDlg.h"
#include "SetupWizard/ProgressThrottle.h"
#include "VxFoundation/VxLock.h"

namespace setup {

// The steps the bar is divided into, from the uninstall-previous flag and
// the component set: 6 for Tavro.
int totalSteps(bool uninstallPrevious, std::uint32_t componentFlags);

// What the page's alert says for a failure: the message number of its
// headline (which names its answer section), the headline and the text.
struct ProgressAlert {
  unsigned headlineNumber = 0;
  std::u16string headline;
  std::u16string text;
};
// For onPackageError and onPackageWarning.
ProgressAlert packageErrorAlert(PackageErrorKind kind, std::u16string_view name, int code);
// For onInstallFailed other than the data-copy question; installPath goes
// into the unpacking failure's text.
ProgressAlert installFailedAlert(InstallFailure code, std::u16string_view installPath);

class InstallServiceDlg : public BaseInstallDlg, public InstallWorkerListener {
 public:
  // The run has passed its preflight; its request is what the page installs.
  explicit InstallServiceDlg(InstallRun& run, win32::Window* parent = nullptr);
  ~InstallServiceDlg() override;

  int steps() const { return totalSteps_; }

  // InstallWorkerListener, on the worker's thread.
  void onCopyingPreviousData() override;
  void onUnpackingPackages() override;
  void onUninstallingPreviousVersion() override;
  void onInstallingPrerequisites() override;
  void onInstallFinished() override;
  void onInstallFailed(InstallFailure code) override;
  void onStoppingPreviousPrograms() override;
  void onInstallingPackage(std::u16string_view name) override;
  void onProgressReset(std::int64_t base, std::int64_t position) override;
  void onProgressStep(std::int64_t step) override;
  void onProgressStepIt() override;
  void onProgressDelta(std::int64_t delta) override;
  void onStatusText(std::u16string_view text) override;
  void onInstallingServices() override;
  void onPackageError(PackageErrorKind kind, std::u16string_view name, int code) override;
  void onPackageWarning(PackageErrorKind kind, std::u16string_view name, int code) override;

 protected:
  win32::BOOL OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void onCancelPage() override;
  win32::BOOL PreTranslateMessage(const win32::Message& message) override;
  void onPageDestroy() override;

 private:
  // What the page does once the worker's thread has ended.
  enum class Ending { None, Ok, Cancel, RunWithoutCopy };

  // Starts the run's worker; one that cannot start fails like a missing
  // package folder.
  void startWorker();
  void status(std::u16string_view text);
  void step();
  void alert(const ProgressAlert& alert);
  void closeWith(int command);
  // The page's thread: remembers how to end, and ends once the worker has.
  void endAfterWorker(Ending ending);
  void finishIfWorkerEnded();

  InstallRun& run_;
  std::atomic<int> stepsDone_{0};
  int totalSteps_;
  Orvo::VxRecursiveLock progressLock_;
  std::int64_t msiRange_ = 0;
  std::int64_t msiDone_ = 0;
  ProgressThrottle throttle_;  // under progressLock_
  // The page's thread only.
  Ending ending_ = Ending::None;
  bool workerEnded_ = true;
};

}  // namespace setup
