#include "SetupWizard/InstallServiceDlg.h"

#include <algorithm>
#include <mutex>

#include "PlatformWin32/DebugOutput.h"
#include "SetupCore/BrandProfile.h"
#include "SetupCore/MessageCatalogue.h"
#include "SetupEngine/Components.h"
#include "SetupWizard/AlertDlg.h"
#include "SetupWizard/WizardResources.h"
#include "VxFoundation/VxString.h"

namespace setup {

using namespace win32;
using Orvo::VxString;

namespace {
// Posted to the page when the user chose to go on after a failed data copy.
constexpr UINT WM_CONTINUE_WITHOUT_COPY = WM_APP + 19;
// Posted by the worker's thread once its run is over.
constexpr UINT WM_WORKER_ENDED = WM_APP + 20;

}  // namespace

int totalSteps(bool uninstallPrevious, std::uint32_t c) {
  int steps = 6;
  if (uninstallPrevious) ++steps;
  if (!(c & component::Tavro)) ++steps;
  if (c & (component::Zorla | component::Tavro)) return steps;
  // One step for each component the status knows; the first besides the
  // client brings one more, the service manager's.
  bool serviceCounted = false;
  for (const Component& k : Components) {
    if (!(c & k.bit) || !k.status || k.folder == ComponentFolder::None) continue;
    ++steps;
    if (k.bit != component::ZorlaClient && !serviceCounted) {
      ++steps;
      serviceCounted = true;
    }
  }
  return steps;
}

InstallServiceDlg::InstallServiceDlg(InstallRun& run, Window* parent)
    : BaseInstallDlg(ProgressTemplate, parent),
      run_(run),
      totalSteps_(totalSteps(run.request().uninstallPrevious, run.request().componentFlags)) {
  setAnswerName("Progress");
  messageMap().onMessage(WM_CONTINUE_WITHOUT_COPY, [this](WPARAM, LPARAM) {
    endAfterWorker(Ending::RunWithoutCopy);
    return LRESULT(0);
  });
  messageMap().onMessage(WM_WORKER_ENDED, [this](WPARAM, LPARAM) {
    workerEnded_ = true;
    finishIfWorkerEnded();
    return LRESULT(0);
  });
}

InstallServiceDlg::~InstallServiceDlg() {
  // The page is gone by now; the thread must not outlive the listener.
  run_.waitForWorker();
}

void InstallServiceDlg::startWorker() {
  workerEnded_ = false;
  // The last thing the worker's thread does with the page.
  if (!run_.startWorker(this, [this] { postMessage(WM_WORKER_ENDED); })) {
    workerEnded_ = true;
    onInstallFailed(InstallFailure::PackageFolder);
  }
}

BOOL InstallServiceDlg::OnInitDialog() {
  BaseInstallDlg::OnInitDialog();
  item(IdcTitle).setWindowText(VxString::formatted(messageText(3071), caption_).str());
  item(IdcMessage).setWindowText(VxString::formatted(messageText(3068), caption_).str());
  ProgressControl(this, IdcProgress).setRange(0, 100);
  startWorker();
  return true;
}

void InstallServiceDlg::OnOK() { endAfterWorker(Ending::Ok); }

void InstallServiceDlg::OnCancel() { endAfterWorker(Ending::Cancel); }

void InstallServiceDlg::endAfterWorker(Ending ending) {
  // A run asks once; should a second request come, the first stands.
  if (ending_ == Ending::None) ending_ = ending;
  finishIfWorkerEnded();
}

void InstallServiceDlg::finishIfWorkerEnded() {
  if (ending_ == Ending::None || !workerEnded_) return;
  // The run is over: what is left of the thread ends at once.
  run_.waitForWorker();
  const Ending ending = ending_;
  ending_ = Ending::None;
  switch (ending) {
    case Ending::Ok: endDialog(IDOK); break;
    case Ending::Cancel: endDialog(IDCANCEL); break;
    case Ending::RunWithoutCopy: {
      // The new run counts its own steps from the start and leaves the
      // previous data where it is.
      stepsDone_ = 0;
      {
        std::lock_guard<Orvo::VxRecursiveLock> lock(progressLock_);
        msiRange_ = 0;
        msiDone_ = 0;
      }
      run_.skipProfileCopy();
      startWorker();
      break;
    }
    case Ending::None: break;
  }
}

void InstallServiceDlg::onCancelPage() {
  // Only the page itself closes the page: the close box (and anything else
  // the user sends as IDCANCEL) would leave the worker's run half done.
  if (handlingUserInput()) return;
  BaseInstallDlg::onCancelPage();
}

BOOL InstallServiceDlg::PreTranslateMessage(const Message& message) {
  if (message.message == WM_KEYDOWN) return true;
  return BaseInstallDlg::PreTranslateMessage(message);
}

void InstallServiceDlg::onPageDestroy() {
  outputDebugString(u"InstallServiceDlg::onDestroy()");
  destroyControl(IdcStatus);
}

void InstallServiceDlg::status(std::u16string_view text) { item(IdcStatus).setWindowText(text); }

void InstallServiceDlg::step() {
  const int done = ++stepsDone_;
  const int position = std::clamp(done * 100 / totalSteps_, 0, 100);
  {
    std::lock_guard<Orvo::VxRecursiveLock> lock(progressLock_);
    throttle_.sent(position);
  }
  ProgressControl(this, IdcProgress).setPos(position);
}

void InstallServiceDlg::closeWith(int command) { postMessage(WM_COMMAND, makeCommand(command)); }

void InstallServiceDlg::alert(const ProgressAlert& a) {
  showAlert(caption_, a.headline, a.text, AlertError, messageText(282), u"", u"", 0, alertSection(a.headlineNumber));
}

void InstallServiceDlg::onCopyingPreviousData() {
  status(messageText(3069));
  step();
}

void InstallServiceDlg::onUnpackingPackages() {
  status(messageText(3076));
  step();
}

void InstallServiceDlg::onUninstallingPreviousVersion() {
  status(messageText(3075));
  step();
}

void InstallServiceDlg::onInstallingPrerequisites() {
  status(messageText(3072));
  step();
}

void InstallServiceDlg::onInstallFinished() {
  status(messageText(3070));
  step();
  closeWith(IDOK);
}

void InstallServiceDlg::onInstallFailed(InstallFailure code) {
  const InstallRequest& request = run_.request();
  if (code == InstallFailure::CopyPreviousData) {
    const std::u16string text =
        VxString::formatted(messageText(3045), request.previousFolder(), request.installPath).str();
    const int answer = showAlert(caption_, messageText(3044), text, AlertError, u"Yes", u"No", u"", 0, AlertDataCopy);
    if (answer == 0) {
      // The worker ends its run after this notice; a new run, without the
      // copy, starts on the page's thread once this one is over.
      postMessage(WM_CONTINUE_WITHOUT_COPY);
      return;
    }
    alert({3061, messageText(3061), u""});
    closeWith(IDCANCEL);
    return;
  }
  // The alert's text is general ("Package file may damaged."); the worker's
  // cause, a line below it, names the package, the entry and what is wrong.
  ProgressAlert a = installFailedAlert(code, request.installPath);
  if (const std::u16string cause = run_.workerFailureCause(); !cause.empty()) a.text += u"\r\n" + cause;
  alert(a);
  closeWith(IDCANCEL);
}

void InstallServiceDlg::onStoppingPreviousPrograms() {
  status(messageText(3074));
  step();
}

void InstallServiceDlg::onInstallingPackage(std::u16string_view name) {
  // The package by its file's name ("Tavro" for Tavro.qpk), which a brand's
  // display name need not be.
  status(VxString::formatted(messageText(3077), name.empty() ? brandProfile().productDisplayName() : name).str());
  step();
}

void InstallServiceDlg::onProgressReset(std::int64_t, std::int64_t position) {
  std::lock_guard<Orvo::VxRecursiveLock> lock(progressLock_);
  msiRange_ = position;
  msiDone_ = 0;
}

void InstallServiceDlg::onProgressStep(std::int64_t) {}

void InstallServiceDlg::onProgressStepIt() {}

void InstallServiceDlg::onProgressDelta(std::int64_t delta) {
  // A report per chunk and per file: only the positions the throttle lets
  // through reach the window.
  const double share = 100.0 / totalSteps_;
  int position = 0;
  {
    std::lock_guard<Orvo::VxRecursiveLock> lock(progressLock_);
    msiDone_ += delta;
    if (msiRange_ <= 0) return;
    position = static_cast<int>(share * (static_cast<double>(msiDone_) / static_cast<double>(msiRange_))) +
               stepsDone_.load() * 100 / totalSteps_;
    position = std::clamp(position, 0, 100);
    if (!throttle_.pass(position)) return;
  }
  ProgressControl(this, IdcProgress).setPos(position);
}

void InstallServiceDlg::onStatusText(std::u16string_view text) { status(text); }

void InstallServiceDlg::onInstallingServices() {
  status(messageText(3073));
  step();
}

void InstallServiceDlg::onPackageError(PackageErrorKind kind, std::u16string_view name, int code) {
  alert(packageErrorAlert(kind, name, code));
  closeWith(IDCANCEL);
}

void InstallServiceDlg::onPackageWarning(PackageErrorKind kind, std::u16string_view name, int code) {
  const ProgressAlert a = packageErrorAlert(kind, name, code);
  outputDebugString(u"[WARNING] " + a.headline + u" " + a.text);
  alert(a);
}

ProgressAlert packageErrorAlert(PackageErrorKind kind, std::u16string_view name, int code) {
  const std::u16string nameText(name);
  switch (kind) {
    case PackageErrorKind::FileAccess:
      if (code != 0) return {3050, VxString::formatted(messageText(3050), nameText, code).str(), messageText(3049)};
      return {3048, messageText(3048), messageText(3049)};
    case PackageErrorKind::PackageDamaged:
      return {3066, messageText(3066), VxString::formatted(messageText(3067), nameText).str()};
    case PackageErrorKind::StopPrograms: return {3059, messageText(3059), messageText(3060)};
    case PackageErrorKind::InstallService:
      return {3057, VxString::formatted(messageText(3057), code).str(), messageText(3058)};
    case PackageErrorKind::MsiPackage:
      return {3054, VxString::formatted(messageText(3054), nameText, code).str(), messageText(3729)};
    default: return {3046, messageText(3046), messageText(3047)};
  }
}

ProgressAlert installFailedAlert(InstallFailure code, std::u16string_view installPath) {
  switch (code) {
    case InstallFailure::UnpackPackage:
      return {3064, messageText(3064), VxString::formatted(messageText(3065), std::u16string(installPath)).str()};
    case InstallFailure::StartUninstaller: return {3062, messageText(3062), messageText(3063)};
    case InstallFailure::StartPrograms: return {3942, messageText(3942), messageText(3943)};
    default: return {3046, messageText(3046), messageText(3047)};
  }
}

}  // namespace setup
