#include "SetupWizard/InstallServiceDlg.h"

#include <algorithm>
#include <mutex>

#include "PlatformWin32/DebugOutput.h"
#include "SetupCore/BrandProfile.h"
#include "SetupCore/MessageCatalogue.h"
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

// The install worker's thread, which tells the page when its run is over:
// the last thing it does with the page.
class ProgressWorker final : public InstallWorkerThread {
 public:
  ProgressWorker(InstallServiceDlg& page, std::u16string_view oldInstallPath, std::u16string_view installPath,
                 std::uint32_t programType, std::uint32_t componentFlags, bool optionFlag,
                 std::u16string_view packageDir, bool uninstallPrevious)
      : InstallWorkerThread(oldInstallPath, installPath, programType, componentFlags, optionFlag, packageDir,
                            uninstallPrevious, brandProfile()),
        page_(page) {}

 protected:
  void threadMain() override {
    InstallWorkerThread::threadMain();
    page_.postMessage(WM_WORKER_ENDED);
  }

 private:
  InstallServiceDlg& page_;
};

}  // namespace

int totalSteps(bool uninstallPrevious, std::uint32_t c) {
  int steps = 6;
  if (uninstallPrevious) ++steps;
  if (!(c & 0x10000)) ++steps;
  if (c & (0x1 | 0x10000)) return steps;
  bool serviceCounted = false;
  if (c & 0x8) ++steps;
  if (c & 0x2) {
    steps += 2;
    serviceCounted = true;
  }
  for (std::uint32_t bit : {0x4u, 0x10u, 0x20u, 0x40u, 0x80u, 0x100u, 0x200u, 0x400u, 0x800u, 0x1000u, 0x2000u,
                            0x4000u, 0x8000u}) {
    if (!(c & bit)) continue;
    ++steps;
    if (!serviceCounted) {
      ++steps;
      serviceCounted = true;
    }
  }
  return steps;
}

InstallServiceDlg::InstallServiceDlg(std::u16string_view oldInstallPath, std::u16string_view installPath,
                                     std::uint32_t programType, std::uint32_t componentFlags, bool optionFlag,
                                     std::u16string_view packageDir, bool uninstallPrevious, Window* parent)
    : BaseInstallDlg(ProgressTemplate, parent),
      oldInstallPath_(oldInstallPath),
      installPath_(installPath),
      programType_(programType),
      componentFlags_(componentFlags),
      optionFlag_(optionFlag),
      packageDir_(packageDir),
      uninstallPrevious_(uninstallPrevious),
      totalSteps_(totalSteps(uninstallPrevious, componentFlags)) {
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
  if (worker_) worker_->waitForEnd();
}

void InstallServiceDlg::startWorker(std::u16string_view oldInstallPath) {
  worker_ = std::make_unique<ProgressWorker>(*this, oldInstallPath, installPath_, programType_, componentFlags_,
                                             optionFlag_, packageDir_, uninstallPrevious_);
  worker_->setListener(this);
  workerEnded_ = false;
  if (!worker_->run(false)) {
    workerEnded_ = true;
    onInstallFailed(install_failure::PackageFolder);
  }
}

BOOL InstallServiceDlg::OnInitDialog() {
  BaseInstallDlg::OnInitDialog();
  item(IdcTitle).setWindowText(VxString::formatted(messageText(3071), caption_).str());
  item(IdcMessage).setWindowText(VxString::formatted(messageText(3068), caption_).str());
  ProgressControl(this, IdcProgress).setRange(0, 100);
  startWorker(oldInstallPath_);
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
  if (worker_) worker_->waitForEnd();
  const Ending ending = ending_;
  ending_ = Ending::None;
  switch (ending) {
    case Ending::Ok: endDialog(IDOK); break;
    case Ending::Cancel: endDialog(IDCANCEL); break;
    case Ending::RunWithoutCopy: {
      // The new run counts its own steps from the start; the install folder
      // as the previous one: the worker copies nothing.
      stepsDone_ = 0;
      {
        std::lock_guard<Orvo::VxRecursiveLock> lock(progressLock_);
        msiRange_ = 0;
        msiDone_ = 0;
      }
      startWorker(installPath_);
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

void InstallServiceDlg::onInstallFailed(int code) {
  if (code == install_failure::CopyPreviousData) {
    const std::u16string text = VxString::formatted(messageText(3045), oldInstallPath_, installPath_).str();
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
  ProgressAlert a = installFailedAlert(code, installPath_);
  if (worker_ && !worker_->failureCause().empty()) a.text += u"\r\n" + worker_->failureCause();
  alert(a);
  closeWith(IDCANCEL);
}

void InstallServiceDlg::onStoppingPreviousPrograms() {
  status(messageText(3074));
  step();
}

void InstallServiceDlg::onInstallingPackage(std::u16string_view) {
  status(VxString::formatted(messageText(3077), brandProfile().productDisplayName()).str());
  step();
}

void InstallServiceDlg::onProgressReset(int, int position) {
  std::lock_guard<Orvo::VxRecursiveLock> lock(progressLock_);
  msiRange_ = static_cast<std::uint32_t>(position);
  msiDone_ = 0;
}

void InstallServiceDlg::onProgressStep(int) {}

void InstallServiceDlg::onProgressStepIt() {}

void InstallServiceDlg::onProgressDelta(int delta) {
  const double share = 100.0 / totalSteps_;
  std::uint32_t done = 0;
  std::uint32_t range = 0;
  {
    std::lock_guard<Orvo::VxRecursiveLock> lock(progressLock_);
    msiDone_ += static_cast<std::uint32_t>(delta);
    done = msiDone_;
    range = msiRange_;
  }
  if (range == 0) return;
  const int position = static_cast<int>(share * (static_cast<double>(done) / static_cast<double>(range))) +
                       stepsDone_.load() * 100 / totalSteps_;
  ProgressControl(this, IdcProgress).setPos(std::clamp(position, 0, 100));
}

void InstallServiceDlg::onStatusText(std::u16string_view text) { status(text); }

void InstallServiceDlg::onInstallingServices() {
  status(messageText(3073));
  step();
}

void InstallServiceDlg::onPackageError(int kind, std::u16string_view name, int code) {
  alert(packageErrorAlert(kind, name, code));
  closeWith(IDCANCEL);
}

void InstallServiceDlg::onPackageWarning(int kind, std::u16string_view name, int code) {
  const ProgressAlert a = packageErrorAlert(kind, name, code);
  outputDebugString(u"[WARNING] " + a.headline + u" " + a.text);
  alert(a);
}

ProgressAlert packageErrorAlert(int kind, std::u16string_view name, int code) {
  const std::u16string nameText(name);
  switch (kind) {
    case 1:
      if (code != 0) return {3050, VxString::formatted(messageText(3050), nameText, code).str(), messageText(3049)};
      return {3048, messageText(3048), messageText(3049)};
    case 2: return {3066, messageText(3066), VxString::formatted(messageText(3067), nameText).str()};
    case 3: return {3059, messageText(3059), messageText(3060)};
    case 4: return {3057, VxString::formatted(messageText(3057), code).str(), messageText(3058)};
    case 5: return {3054, VxString::formatted(messageText(3054), nameText, code).str(), messageText(3729)};
    default: return {3046, messageText(3046), messageText(3047)};
  }
}

ProgressAlert installFailedAlert(int code, std::u16string_view installPath) {
  switch (code) {
    case install_failure::UnpackPackage:
      return {3064, messageText(3064), VxString::formatted(messageText(3065), std::u16string(installPath)).str()};
    case install_failure::StartUninstaller: return {3062, messageText(3062), messageText(3063)};
    case install_failure::StartPrograms: return {3942, messageText(3942), messageText(3943)};
    default: return {3046, messageText(3046), messageText(3047)};
  }
}

}  // namespace setup
