#include "SetupWizard/InstallDlg.h"

#include <cstdio>
#include <memory>
#include <string>

#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformDialog/DialogBackend.h"
#include "SetupCore/BrandProfile.h"
#include "SetupCore/Languages.h"
#include "SetupCore/MessageCatalogue.h"
#include "SetupWizard/AlertDlg.h"
#include "SetupWizard/InstallFolderDlg.h"
#include "SetupWizard/InstallServiceDlg.h"
#include "SetupWizard/LanguageSelectorDlg.h"
#include "SetupWizard/WizardPages.h"
#include "SetupWizard/WizardResources.h"
#include "CloseOnTermination.h"
#include "VxFoundation/VxString.h"

namespace setup {

using namespace win32;
using Orvo::VxString;

namespace {

// The run's notices before the progress page: the wait box says what it does.
class WaitBoxNotices final : public InstallWorkerListener {
 public:
  explicit WaitBoxNotices(InstallMessageBox& box) : box_(box) {}
  bool shown() const { return shown_; }

  void onCheckingPrerequisites() override { show(3015); }
  void onInstallingDotNet() override { show(3014); }
  void onProgressStep(std::int64_t) override {}
  void onProgressStepIt() override {}
  void onStatusText(std::u16string_view) override {}

 private:
  void show(unsigned message) {
    box_.showText(messageText(message));
    shown_ = true;
  }
  InstallMessageBox& box_;
  bool shown_ = false;
};

}  // namespace

InstallDlg::InstallDlg(Window* parent)
    : Dialog(HostTemplate, parent),
      waitBox_(std::make_unique<InstallMessageBox>()),
      run_(std::make_unique<InstallRun>(brandProfile())) {
  setAnswerName("Setup");
}

InstallDlg::~InstallDlg() {
  if (isWindow()) destroyWindow();
}

BOOL InstallDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  loadSkin(narrow(std::u16string(brandProfile().skinDescription())));
  setWindowText(brandProfile().productDisplayName());
  showWindow(SW_SHOWMINIMIZED);
  waitBox_->create(this);
  run_->readInstalledState(programType_);
  setSetupOperation(programType_ == 0 ? operation::Install : operation::NotChosen);
  run_->raiseInstallerPolicy();
  return true;
}

BOOL InstallDlg::PreTranslateMessage(const Message& message) {
  if (message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE)) return true;
  return Dialog::PreTranslateMessage(message);
}

void InstallDlg::OnDestroy() {
  run_->restoreInstallerPolicy();
  if (waitBox_ && waitBox_->isWindow()) waitBox_->destroyWindow();
  unloadSkin();
  Dialog::OnDestroy();
}

void InstallDlg::alert(unsigned headline, const std::u16string& text, int icon) {
  showAlert(std::u16string(brandProfile().productDisplayName()), messageText(headline), text, icon, messageText(282), u"", u"",
            0, alertSection(headline));
  exitStatus_ = ExitStatus::Alert;
}

void InstallDlg::runWizard() {
  exitStatus_ = ExitStatus::Cancelled;

  chooseLanguage(this);
  if (!checkExistingInstallation()) return;
  request_.installPath.clear();
  if (!runPages()) {
    if (exitStatus_ != ExitStatus::Alert) exitStatus_ = ExitStatus::Cancelled;
    return;
  }
  const int op = setupOperation();
  if (op == operation::Remove) {
    runRemove();
    return;
  }
  if (!preflight(op)) return;

  InstallServiceDlg progress(*run_, this);
  if (progress.DoModal() != IDOK) {
    exitStatus_ = ExitStatus::Alert;
    return;
  }
  run_->afterInstall();
  exitStatus_ = ExitStatus::Completed;
  InstallationCompleteDlg complete(this);
  // A termination request from here on is the page's Close.
  detail::CloseOnTermination closeOnTermination(complete, IDOK);
  if (complete.DoModal() != IDOK) return;
  FinishOptions finish;
  finish.webvaneLaunch = webvaneLaunch_;
  run_->finish(finish);
}

bool InstallDlg::checkExistingInstallation() {
  const InstalledState& found = run_->installed();
  isUpgrade_ = false;
  request_.oldInstallPath = found.previousFolder;
  // The suite's "Path" is where an installation found goes on.
  auto tracesOnly = [&] {
    if (found.pathRecorded) {
      existingInstallation_ = true;
      return true;
    }
    alert(3020, messageText(3021), AlertError);
    return false;
  };
  switch (found.product) {
    case InstalledProduct::NotInstalled:
      existingInstallation_ = false;
      return true;
    case InstalledProduct::Older: {
      isUpgrade_ = true;
      const std::u16string title(brandProfile().productDisplayName());
      if (showAlert(title, messageText(3024), messageText(3025), AlertQuestion, messageText(282), messageText(61), u"",
                    0, alertSection(3024)) != 0) {
        exitStatus_ = ExitStatus::Cancelled;
        return false;
      }
      showAlert(title, messageText(3026), messageText(3027), AlertInformation, messageText(282), u"", u"", 0,
                alertSection(3026));
      return tracesOnly();
    }
    case InstalledProduct::TracesOnly:
      return tracesOnly();
    case InstalledProduct::Same:
      existingInstallation_ = true;
      return true;
    case InstalledProduct::Newer:
      alert(3022, messageText(3023), AlertError);
      return false;
    case InstalledProduct::OtherProduct:
      alert(3016, messageText(3017), AlertError);
      return false;
    case InstalledProduct::TooOld:
      break;
  }
  alert(3018, messageText(3019), AlertError);
  return false;
}

bool InstallDlg::runPages() {
  int stepNumber = 0;
  bool back = false;
  for (;;) {
    switch (stepNumber) {
      case 0:
        if (showWelcomePage() == page_result::Cancel) return false;
        if (setupOperation() == operation::Remove) {
          request_.installPath = request_.oldInstallPath;
          return true;
        }
        back = false;
        stepNumber = 1;
        break;
      case 1:
        if (back) {
          stepNumber = 0;
        } else if (existingInstallation_ && !recordedFolderUsable()) {
          return false;
        } else if (setupOperation() == operation::Repair) {
          // A repair goes where the product was recorded; a run that was
          // stopped before it recorded its folder leaves nothing to repair
          // into, and the engine must not be given an empty folder.
          if (request_.oldInstallPath.empty()) {
            alert(3020, messageText(3021), AlertError);
            return false;
          }
          request_.installPath = request_.oldInstallPath;
          stepNumber = 3;
        } else if (!prerequisitePackageReadable()) {
          return false;
        } else {
          stepNumber = 2;
        }
        break;
      case 2: {
        const int result = showFolderPage();
        if (result == page_result::Cancel) return false;
        if (result == page_result::Back) {
          back = true;
          stepNumber = 1;
        } else {
          stepNumber = 3;
        }
        break;
      }
      default: {
        const int result = showConfirmPage();
        if (result == page_result::Cancel) return false;
        if (result == page_result::Next) return true;
        back = true;
        stepNumber = setupOperation() == operation::Repair ? 1 : 2;
        break;
      }
    }
  }
}

int InstallDlg::showWelcomePage() {
  WelcomeDlg page(run_->offeredOperations(isUpgrade_), programType_, this);
  page.DoModal();
  return page.result();
}

int InstallDlg::showFolderPage() {
  const std::u16string initial = request_.installPath.empty() ? request_.oldInstallPath : request_.installPath;
  InstallFolderDlg page(existingInstallation_, initial, programType_, request_.componentFlags,
                        run_->installed().installedComponents, this);
  page.DoModal();
  // Back keeps what the page showed, so that the folder a person typed
  // stays for the rest of the run.
  if (page.result() == page_result::Next || page.result() == page_result::Back) request_.installPath = page.chosenFolder();
  return page.result();
}

bool InstallDlg::recordedFolderUsable() {
  // The folder of an installation is fixed; when it cannot be used (never
  // recorded, or recorded in a form the engine cannot work in) the only way
  // forward is removing the product, as the alert says.
  const std::string problem = run_->previousFolderProblem();
  if (problem.empty()) return true;
  outputDebugString(u"[FOLDER] the installation's folder \"" + request_.oldInstallPath + u"\" cannot be used: " +
                    win32::widen(problem));
  alert(3020, messageText(3021), AlertError);
  return false;
}

bool InstallDlg::prerequisitePackageReadable() {
  const std::u16string cause = run_->prerequisitePackageProblem();
  if (cause.empty()) return true;
  alert(3012, std::u16string(messageText(3013)) + u"\r\n" + cause, AlertError);
  return false;
}

int InstallDlg::showConfirmPage() {
  ConfirmInstallationDlg page(programType_, this);
  page.DoModal();
  request_.stopWsDiscovery = page.stopWsDiscovery();
  request_.skipWindowService = page.skipWindowService();
  return page.result();
}

bool InstallDlg::preflight(int op) {
  request_.repair = op == operation::Repair;
  WaitBoxNotices notices(*waitBox_);
  const PreflightResult result = run_->preflight(request_, &notices);
  switch (result) {
    case PreflightResult::Ready:
      break;
    case PreflightResult::ProfileDataRefused:
      alert(3010, VxString::formatted(messageText(3011), request_.oldInstallPath).str(), AlertError);
      return false;
    case PreflightResult::PackageFolderTooLong:
      // The progress page says so: the worker refuses the folder.
      return true;
    case PreflightResult::PackageFolderNotMade:
      // A repair hears it from the worker, which needs the folder; an
      // installation from the prerequisites that go there first.
      if (request_.repair) return true;
      alert(3012, std::u16string(messageText(3013)) + u"\r\n" + run_->preflightFailureCause(), AlertError);
      return false;
    case PreflightResult::PrerequisitesUnpackFailed:
      waitBox_->stop();
      alert(3012, std::u16string(messageText(3013)) + u"\r\n" + run_->preflightFailureCause(), AlertError);
      return false;
    case PreflightResult::DotNetFailed:
      alert(3008, VxString::formatted(messageText(3009), u"2.0").str(), AlertError);
      waitBox_->stop();
      return false;
  }
  if (notices.shown()) waitBox_->stop();
  return true;
}

namespace {

// The uninstaller's report without its trailing line ends, in the dialogs'
// line ending.
std::u16string reportText(std::u16string report) {
  while (!report.empty() && (report.back() == u'\n' || report.back() == u'\r' || report.back() == u' ')) {
    report.pop_back();
  }
  std::u16string out;
  for (std::size_t i = 0; i < report.size(); ++i) {
    if (report[i] == u'\r') continue;
    if (report[i] == u'\n') out += u"\r\n";
    else out += report[i];
  }
  return out;
}

bool silentRun() {
  const DialogBackend* backend = dialogBackend();
  return backend != nullptr && backend->name() == "silent";
}

// A failed Remove says why on standard error, whatever the dialogs: a
// silent run's alert does it already, with the same cause.
void removeFailed(const std::u16string& cause) {
  if (silentRun()) return;
  std::string line = narrow(cause);
  std::erase(line, '\r');
  std::fprintf(stderr, "Install: Remove failed: %s\n", line.c_str());
  std::fflush(stderr);
}

}  // namespace

// Remove ends with the uninstaller's verdict, and the person sees its
// report: the design's alert when it failed (its report as the cause beside
// the design's text), otherwise the report itself, in an alert of its own
// (headed by its last line, its summary), when it said anything.
void InstallDlg::runRemove() {
  const RemoveOutcome outcome = run_->remove();
  const std::u16string report = reportText(outcome.report);
  // No one looks at a silent run's dialogs: the report goes to standard
  // output as well, as the uninstaller wrote it.
  if (silentRun() && !outcome.report.empty()) {
    std::fputs(narrow(outcome.report).c_str(), stdout);
    std::fflush(stdout);
  }
  switch (outcome.result) {
    case RemoveResult::Removed: {
      exitStatus_ = ExitStatus::Completed;
      if (report.empty()) break;
      const std::size_t last = report.rfind(u"\r\n");
      const std::u16string summary = last == std::u16string::npos ? report : report.substr(last + 2);
      const std::u16string details = last == std::u16string::npos ? u"" : report.substr(0, last);
      showAlert(std::u16string(brandProfile().productDisplayName()), summary, details, AlertInformation,
                messageText(282), u"", u"", 0, AlertRemoveReport);
      break;
    }
    case RemoveResult::NothingRemoved:
      // Nothing to tell the user here, but the run did not remove anything.
      exitStatus_ = ExitStatus::Alert;
      break;
    case RemoveResult::UninstallerNotStarted: {
      const std::u16string cause = u"cannot start " + outcome.program + u" (error " +
                                   widen(std::to_string(outcome.startError)) + u")";
      removeFailed(cause);
      alert(3006, std::u16string(messageText(3007)) + u"\r\n" + cause, AlertError);
      break;
    }
    case RemoveResult::UninstallerFailed: {
      std::u16string cause = u"Uninstall.exe ended with status " + widen(std::to_string(outcome.exitCode));
      cause += report.empty() ? u"." : u":\r\n" + report;
      removeFailed(cause);
      alert(3062, std::u16string(messageText(3063)) + u"\r\n" + cause, AlertError);
      break;
    }
  }
}

}  // namespace setup
