#include "SetupWizard/InstallDlg.h"

#include <memory>

#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformDialog/DialogBackend.h"
#include "SetupCore/BrandProfile.h"
#include "SetupCore/Languages.h"
#include "SetupCore/MessageCatalogue.h"
#include "SetupEngine/InstallStatus.h"
#include "SetupEngine/InstallWorker.h"
#include "SetupEngine/PackageFile.h"
#include "SetupEngine/PackageReader.h"
#include "SetupEngine/Prerequisites.h"
#include "SetupEngine/PreviousInstallation.h"
#include "SetupEngine/ProfileUpgrade.h"
#include "SetupEngine/SystemActions.h"
#include "SetupUtil/PackageUtil.h"
#include "SetupUtil/RegistryUtil.h"
#include "SetupWizard/AlertDlg.h"
#include "SetupWizard/InstallFolderDlg.h"
#include "SetupWizard/InstallServiceDlg.h"
#include "SetupWizard/LanguageSelectorDlg.h"
#include "SetupWizard/WizardPages.h"
#include "SetupWizard/WizardResources.h"
#include "CloseOnTermination.h"
#include "MachineActions.h"
#include "VornService/DBInfoManager.h"
#include "VxFoundation/VxString.h"

namespace setup {

using namespace win32;
using Orvo::VxString;

namespace {

// Installed states: the comparison codes, and the host's own 5.
constexpr int RegistryTracesOnly = 5;
constexpr DWORD NoTimeLimit = 0xFFFFFFFFu;

// A REG_SZ value of HKEY_LOCAL_MACHINE; empty when it cannot be read.
bool readMachineString(std::u16string_view key, std::u16string_view name, std::u16string& out) {
  std::unique_ptr<char16_t[]> text;
  if (readString(HKEY_LOCAL_MACHINE, key, name, KEY_READ, text) != 0 || !text) return false;
  out = text.get();
  return true;
}

std::u16string ownFolder() {
  char16_t buffer[4096];
  if (moduleFolder(buffer, 4096) != 0) return {};
  return buffer;
}

std::u16string quoted(std::u16string_view path) { return u"\"" + std::u16string(path) + u"\""; }

}  // namespace

InstallDlg::InstallDlg(Window* parent)
    : Dialog(HostTemplate, parent),
      catalogue_(std::make_unique<Orvo::DBInfoManager>()),
      waitBox_(std::make_unique<InstallMessageBox>()) {
  setAnswerName("Setup");
}

InstallDlg::~InstallDlg() {
  if (isWindow()) destroyWindow();
}

BOOL InstallDlg::OnInitDialog() {
  Dialog::OnInitDialog();
  loadSkin(narrow(std::u16string(brandProfile().skinDescription())));
  catalogue_->buildDescriptions();
  setWindowText(brandProfile().productDisplayName());
  showWindow(SW_SHOWMINIMIZED);
  waitBox_->create(this);
  InstallStatus& status = installStatus();
  status.programType = programType_;
  status.buildTypeTable();
  status.readComponentStates();
  status.computeStatus();
  setSetupOperation(programType_ == 0 ? operation::Install : operation::NotChosen);
  enableElevatedInstall(elevation_);
  elevationRaised_ = true;
  return true;
}

BOOL InstallDlg::PreTranslateMessage(const Message& message) {
  if (message.message == WM_KEYDOWN && (message.wParam == VK_RETURN || message.wParam == VK_ESCAPE)) return true;
  return Dialog::PreTranslateMessage(message);
}

void InstallDlg::OnDestroy() {
  if (elevationRaised_) {
    restoreElevatedInstall(elevation_);
    elevationRaised_ = false;
  }
  if (waitBox_ && waitBox_->isWindow()) waitBox_->destroyWindow();
  unloadSkin();
  Dialog::OnDestroy();
}

void InstallDlg::alert(unsigned headline, const std::u16string& text, int icon) {
  showAlert(std::u16string(brandProfile().productDisplayName()), messageText(headline), text, icon, messageText(282), u"", u"",
            0, alertSection(headline));
  exitStatus_ = exit_status::Alert;
}

void InstallDlg::runWizard() {
  if (programFolder_.empty()) programFolder_ = ownFolder();
  exitStatus_ = exit_status::Cancelled;

  chooseLanguage(this);
  if (!checkExistingInstallation()) return;
  // Older runs recorded the folder as it was typed; the run goes on with its
  // one form, so that the same folder always compares equal.
  oldInstallPath_ = normalizeInstallFolder(oldInstallPath_);
  installPath_.clear();
  if (!runPages()) {
    if (exitStatus_ != exit_status::Alert) exitStatus_ = exit_status::Cancelled;
    return;
  }
  const int op = setupOperation();

  if (op == operation::Install) {
    if (!oldInstallPath_.empty() && !profileDataGatePasses(oldInstallPath_, *catalogue_)) {
      alert(3010, VxString::formatted(messageText(3011), oldInstallPath_).str(), AlertError);
      return;
    }
  }
  if (op == operation::Install || op == operation::Repair) {
    packageDir_ = packageFolder(installPath_, brandProfile().buildRecord());
    // A failure here reaches the user through the worker, which needs the folder.
    preparePackageFolder(packageDir_);
  }
  if (op == operation::Install && !installPrerequisites()) return;
  if (op == operation::Remove) {
    runRemove();
    return;
  }

  InstallServiceDlg progress(oldInstallPath_.empty() ? installPath_ : oldInstallPath_, installPath_, programType_,
                             componentFlags_, secondOption_, packageDir_, false, this);
  if (progress.DoModal() != IDOK) {
    exitStatus_ = exit_status::Alert;
    return;
  }
  if (stopWsDiscovery_) {
    disableService(u"fdphost");
    disableService(u"fdrespub");
  }
  exitStatus_ = exit_status::Completed;
  InstallationCompleteDlg complete(this);
  // A termination request from here on is the page's Close.
  detail::CloseOnTermination closeOnTermination(complete, IDOK);
  if (complete.DoModal() != IDOK) return;
  finalActions();
}

int InstallDlg::detectInstalledState() {
  const BuildRecord build = brandProfile().buildRecord();
  for (std::u16string_view other : {u"CommonPrograms", u"UpdateService", u"LanguageSelector", u"Zorla"}) {
    int code = 0;
    if (compareWithInstalled(other, build, code) && code != comparison::NotInstalled) return comparison::OtherType;
  }
  int code = 0;
  if (compareWithInstalled(u"Tavro", build, code) && code != comparison::NotInstalled) return code;
  std::u16string path;
  if (readMachineString(ProductKey, u"Path", path)) return RegistryTracesOnly;
  return comparison::NotInstalled;
}

bool InstallDlg::checkExistingInstallation() {
  const int state = detectInstalledState();
  isUpgrade_ = false;
  auto tracesOnly = [this] {
    if (readMachineString(ProductKey, u"Path", oldInstallPath_)) {
      existingInstallation_ = true;
      return true;
    }
    alert(3020, messageText(3021), AlertError);
    return false;
  };
  switch (state) {
    case comparison::NotInstalled:
      existingInstallation_ = false;
      oldInstallPath_.clear();
      readMachineString(u"SOFTWARE\\Tavro", u"Path", oldInstallPath_);
      return true;
    case comparison::Older: {
      isUpgrade_ = true;
      const std::u16string title(brandProfile().productDisplayName());
      if (showAlert(title, messageText(3024), messageText(3025), AlertQuestion, messageText(282), messageText(61), u"",
                    0, alertSection(3024)) != 0) {
        exitStatus_ = exit_status::Cancelled;
        return false;
      }
      showAlert(title, messageText(3026), messageText(3027), AlertInformation, messageText(282), u"", u"", 0,
                alertSection(3026));
      return tracesOnly();
    }
    case RegistryTracesOnly:
      return tracesOnly();
    case comparison::Same:
      existingInstallation_ = true;
      readMachineString(ProductKey, u"Path", oldInstallPath_);
      return true;
    case comparison::Newer:
      alert(3022, messageText(3023), AlertError);
      return false;
    case comparison::OtherType:
      alert(3016, messageText(3017), AlertError);
      return false;
    default:
      alert(3018, messageText(3019), AlertError);
      return false;
  }
}

bool InstallDlg::runPages() {
  int stepNumber = 0;
  bool back = false;
  for (;;) {
    switch (stepNumber) {
      case 0:
        if (showWelcomePage() == page_result::Cancel) return false;
        if (setupOperation() == operation::Remove) {
          installPath_ = oldInstallPath_;
          return true;
        }
        back = false;
        stepNumber = 1;
        break;
      case 1:
        componentFlags_ = 0x10000;
        if (back) {
          stepNumber = 0;
        } else if (existingInstallation_ && !recordedFolderUsable()) {
          return false;
        } else if (setupOperation() == operation::Repair) {
          // A repair goes where the product was recorded; a run that was
          // stopped before it recorded its folder leaves nothing to repair
          // into, and the engine must not be given an empty folder.
          if (oldInstallPath_.empty()) {
            alert(3020, messageText(3021), AlertError);
            return false;
          }
          installPath_ = oldInstallPath_;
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
  WelcomeDlg page(welcomeOperations(isUpgrade_), programType_, this);
  page.DoModal();
  return page.result();
}

int InstallDlg::showFolderPage() {
  const std::u16string initial = installPath_.empty() ? oldInstallPath_ : installPath_;
  InstallFolderDlg page(existingInstallation_, initial, programType_, componentFlags_, installedComponents(), this);
  page.DoModal();
  // Back keeps what the page showed, so that the folder a person typed
  // stays for the rest of the run.
  if (page.result() == page_result::Next || page.result() == page_result::Back) installPath_ = page.chosenFolder();
  return page.result();
}

bool InstallDlg::recordedFolderUsable() {
  // The folder of an installation is fixed; when it cannot be used (never
  // recorded, or recorded in a form the engine cannot work in) the only way
  // forward is removing the product, as the alert says.
  const std::string problem =
      oldInstallPath_.empty() ? std::string("no folder recorded") : recordedFolderProblem(oldInstallPath_);
  if (problem.empty()) return true;
  outputDebugString(u"[FOLDER] the installation's folder \"" + oldInstallPath_ + u"\" cannot be used: " +
                    win32::widen(problem));
  alert(3020, messageText(3021), AlertError);
  return false;
}

bool InstallDlg::prerequisitePackageReadable() {
  // The package is unpacked only after the confirmation page; one that is
  // missing or damaged is found before the user answers the pages for
  // nothing. Read through, nothing written.
  const std::u16string source = programFolder_ + u"\\bin";
  PackageReader reader;
  if (reader.open(source + u"\\AdditionalPrograms.qpk") && reader.verify()) return true;
  const std::u16string cause = widen(unpackFailure(source, u"AdditionalPrograms", reader.error(), u""));
  outputDebugString(u"[PACKAGE] " + cause);
  alert(3012, std::u16string(messageText(3013)) + u"\r\n" + cause, AlertError);
  return false;
}

int InstallDlg::showConfirmPage() {
  ConfirmInstallationDlg page(programType_, this);
  page.DoModal();
  stopWsDiscovery_ = page.stopWsDiscovery();
  secondOption_ = page.secondOption();
  return page.result();
}

bool InstallDlg::installPrerequisites() {
  waitBox_->showText(messageText(3015));
  PackageError error;
  if (!unpackPackage(programFolder_ + u"\\bin", packageDir_, u"AdditionalPrograms", &error)) {
    waitBox_->stop();
    // The package was read before the pages; what failed now is most likely
    // the package folder, which the run made just before.
    const DWORD attributes = getFileAttributes(packageDir_);
    const std::u16string cause =
        attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
            ? u"cannot make the package folder " + packageDir_
            : widen(unpackFailure(programFolder_ + u"\\bin", u"AdditionalPrograms", error, packageDir_));
    alert(3012, std::u16string(messageText(3013)) + u"\r\n" + cause, AlertError);
    return false;
  }
  if (!wizardSystemVersion().isLaterThanWindows7()) {
    waitBox_->showText(messageText(3014));
    if (!installDotNet(packageDir_ + u"\\AdditionalPrograms\\dotnetfx", u"dotnetfx.exe")) {
      alert(3008, VxString::formatted(messageText(3009), u"2.0").str(), AlertError);
      waitBox_->stop();
      return false;
    }
  }
  waitBox_->stop();
  return true;
}

void InstallDlg::runRemove() {
  DWORD types = 0;
  std::u16string recordedPath;
  if (readNumber(HKEY_LOCAL_MACHINE, ProductKey, u"ProgramTypes", types) == 0) {
    programType_ = types;
  } else if (!readMachineString(ProductKey, u"Path", recordedPath)) {
    // Neither the folder nor the types are recorded: a run stopped after the
    // product's installer package but before its last step, which writes
    // both. Repair has nowhere to go and says to remove, so the removal must
    // work: it removes this edition's product.
    outputDebugString(u"[REMOVE] the product's folder and types were never recorded; removing this edition");
  } else {
    // Nothing to tell the user here, but the run did not remove anything.
    outputDebugString(u"[REMOVE] \"ProgramTypes\" cannot be read; nothing removed");
    exitStatus_ = exit_status::Alert;
    return;
  }
  const std::uint32_t mask = installedComponents();
  outputDebugString(VxString::formatted(u"[UPGRADE] %x", mask).str());

  DWORD exitCode = 0;
  const std::u16string command = quoted(programFolder_ + u"\\bin\\Uninstall.exe");
  if (runProcess(command, programFolder_, SW_SHOW, WaitMode::Exit, NoTimeLimit, &exitCode) != 0) {
    alert(3006, messageText(3007), AlertError);
    return;
  }
  if (exitCode != 0) {
    // The uninstaller's own verdict: a failed removal is not reported as done.
    alert(3062, messageText(3063), AlertError);
    return;
  }
  exitStatus_ = exit_status::Completed;
}

void InstallDlg::finalActions() {
  storeLanguage(currentLanguage());
  InstallStatus after;
  after.programType = programType_;
  after.buildTypeTable();
  after.readComponentStates();
  after.computeStatus();
  if (componentFlags_ == 0x10000 && after.packageState(u"Tavro") != comparison::NotInstalled) startClient();
  detail::deleteFolderTree(packageDir_);
}

void InstallDlg::startClient() {
  const std::u16string clientFolder = installPath_ + u"\\Client";
  std::u16string command = quoted(clientFolder + u"\\VxClient.exe");
  if (webvaneLaunch_) command += u" --run-from-webvane-package";
  DWORD major = 0;
  osVersion(&major, nullptr);
  if (major < 6) {
    runProcess(command, clientFolder, SW_SHOW, WaitMode::InputIdle, NoTimeLimit);
  } else {
    runProcessMediumIntegrity(command, clientFolder, SW_SHOW, WaitMode::InputIdle);
  }
}

}  // namespace setup
