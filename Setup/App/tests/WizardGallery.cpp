// A program for the layout test: shows every page and alert of the wizard
// in one language (wizard_gallery LANGUAGE), in windows, one after another,
// each taking its default button once it has been drawn. Run with
// ZORLA_ANSWERS (an empty file: every dialog its default) and
// ZORLA_LAYOUT_REPORT, the window backend measures each text against its
// control as it draws it. The pages hold a folder with Korean letters, so
// that the report also tells how its backslashes are drawn. Exit status 0,
// 2 when the windows cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "PlatformDialog/Application.h"
#include "PlatformDialog/DialogBackend.h"
#include "PlatformDialogGui/GuiBackend.h"
#include "PlatformWin32/Unicode.h"
#include "RovaUtil/RwRegistry.h"
#include "SetupCore/BrandProfile.h"
#include "SetupCore/Languages.h"
#include "SetupCore/MessageCatalogue.h"
#include "SetupEngine/Components.h"
#include "SetupEngine/InstallStatus.h"
#include "SetupWizard/AlertDlg.h"
#include "SetupWizard/InstallFolderDlg.h"
#include "SetupWizard/InstallServiceDlg.h"
#include "SetupWizard/LanguageSelectorDlg.h"
#include "SetupWizard/WizardPages.h"
#include "SetupWizard/WizardResources.h"
#include "VxFoundation/VxString.h"

namespace {

using namespace setup;
using Orvo::VxString;

constexpr char16_t Folder[] = u"C:\\카메라\\Tavro";
constexpr std::uint32_t Types = program_type::Tavro;
// A program type whose confirmation page has the WS-Discovery option.
constexpr std::uint32_t ServiceTypes = program_type::Server;

void pages(unsigned language) {
  // The selector preselects the stored language; the pages after it are in
  // the language asked for.
  chooseLanguage(nullptr);
  setLanguage(language);
  win32::setTextLanguage(languageTag(language));
  WelcomeDlg(welcome::Install | welcome::Repair | welcome::Remove, Types).DoModal();
  InstallFolderDlg folder(false, Folder, Types, 0x10000, 0);
  folder.DoModal();
  DiskSpaceDlg(Types, 0x10000, 0).DoModal();
  ConfirmInstallationDlg(ServiceTypes).DoModal();
  InstallationCompleteDlg().DoModal();
}

void alert(const ProgressAlert& a, int icon, const std::u16string& second = u"") {
  showAlert(std::u16string(brandProfile().productDisplayName()), a.headline, a.text, icon, messageText(282), second,
            u"", 0, alertSection(a.headlineNumber));
}

void alert(unsigned headline, const std::u16string& text, int icon, const std::u16string& second = u"") {
  alert({headline, messageText(headline), text}, icon, second);
}

void alerts() {
  const std::u16string cause = u"\r\nC:\\카메라\\Tavro\\Server: Access is denied. (error 5)";
  alert(3940, VxString::formatted(messageText(3941), u"Tavro").str() + cause, AlertError);
  alert(3004, requirementText(512ull << 20, true), AlertError);
  alert(3024, messageText(3025), AlertQuestion, messageText(61));
  alert(3026, messageText(3027), AlertInformation);
  for (unsigned headline : {3020u, 3022u, 3016u, 3018u, 3006u, 3062u}) alert(headline, messageText(headline + 1), AlertError);
  alert(3008, VxString::formatted(messageText(3009), u"2.0").str(), AlertError);
  for (InstallFailure failure : {InstallFailure::PackageFolder, InstallFailure::UnpackPackage,
                                 InstallFailure::StartUninstaller, InstallFailure::StartPrograms}) {
    const ProgressAlert a = installFailedAlert(failure, Folder);
    alert({a.headlineNumber, a.headline, a.text + u"\r\nTavro.qpk, entry Tavro/vcredist_x86/vcredist_x86.exe: damaged data"},
          AlertError);
  }
  for (PackageErrorKind kind : {PackageErrorKind::ServiceManagerVersion, PackageErrorKind::FileAccess,
                                PackageErrorKind::PackageDamaged, PackageErrorKind::StopPrograms,
                                PackageErrorKind::InstallService, PackageErrorKind::MsiPackage,
                                PackageErrorKind::Runtime}) {
    alert(packageErrorAlert(kind, u"C:\\카메라\\Tavro\\Client\\VxClient.exe", 1603), AlertError);
  }
  showAlert(u"Tavro", messageText(3044),
            VxString::formatted(messageText(3045), u"C:\\Old\\Server\\profile", u"C:\\카메라\\Tavro\\Server").str(), AlertError, u"Yes", u"No", u"", 0, AlertDataCopy);
  showAlert(u"Tavro", u"Another program is being installed.",
            u"Please wait until the installation is completed, and then try installing this software again.",
            AlertError, u"OK", u"", u"", 0, AlertAnotherSetup);
}

}  // namespace

int main(int argc, char** argv) {
  const unsigned language = argc > 1 ? static_cast<unsigned>(std::atoi(argv[1])) : EnglishLanguage;
  std::string error;
  std::unique_ptr<win32::GuiBackend> backend = win32::GuiBackend::create(win32::GuiBackend::optionsFromEnvironment(), error);
  if (!backend) {
    std::fprintf(stderr, "wizard_gallery: %s\n", error.c_str());
    return 2;
  }
  win32::setDialogBackend(std::move(backend));
  win32::InitCommonControlsInfo controls;
  controls.classes = win32::ICC_WIN95_CLASSES;
  win32::initCommonControlsEx(controls);
  registerWizardTemplates();
  // As the setup keeps them: a language not stored yet is no misuse.
  rova::registry::setDiagnostics(false);
  brandProfile().setProfile(BrandProfile::SetupOemCode, BrandProfile::SetupEdition);
  win32::loadSkin(win32::narrow(std::u16string(brandProfile().skinDescription())));
  pages(language);
  alerts();
  win32::unloadSkin();
  win32::setDialogBackend(nullptr);
  return 0;
}
