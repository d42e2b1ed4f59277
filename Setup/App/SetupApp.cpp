#include "SetupApp.h"

#include <locale>

#include "PlatformDialog/WindowDefs.h"
#include "PlatformWin32/NamedMutex.h"
#include "PlatformWin32/WindowStation.h"
#include "RovaUtil/RwRegistry.h"
#include "SetupCore/BrandProfile.h"
#include "SetupEngine/ElevationPolicy.h"
#include "SetupWizard/AlertDlg.h"
#include "SetupWizard/InstallDlg.h"
#include "SetupWizard/WizardResources.h"
#include "VxFoundation/VxString.h"

namespace setup {

using namespace win32;

void SetupInstanceMutex::claim() {
  if (isCreated_) return;
  handle_ = createMutex(false, name_);
  const DWORD error = getLastError();
  alreadyRunning_ = error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED;
  isCreated_ = handle_ != 0;
}

void SetupInstanceMutex::release() {
  if (handle_ != 0) closeHandle(handle_);
  handle_ = 0;
  alreadyRunning_ = false;
  isCreated_ = false;
}

bool hasWebvaneSwitch(const std::vector<std::u16string>& arguments) {
  for (std::size_t k = 1; k < arguments.size(); ++k) {
    Orvo::VxString argument(arguments[k]);
    argument.toUpper();
    if (argument.str().find(u"/ONWEBVANE") != std::u16string::npos) return true;
  }
  return false;
}

CSetupApp::CSetupApp() : guard_(std::make_unique<SetupInstanceMutex>(u"Global\\ZorlaSetup")) { guard_->claim(); }

CSetupApp::~CSetupApp() {
  if (guard_) guard_->release();
}

bool CSetupApp::anotherSetupRunning() const {
  // A guard that could not be made is treated like another setup: a setup
  // never runs unguarded.
  return !guard_ || guard_->alreadyRunning() || !guard_->isCreated();
}

BOOL CSetupApp::InitInstance() {
  // The user's locale for everything locale-aware, except the conversion of
  // 8-bit text, which stays UTF-8: under LANG=C (sudo, SSH) a plain user
  // locale would garble every non-ASCII path and caption.
  try {
    std::locale::global(std::locale(""));
  } catch (const std::runtime_error&) {
    // An unknown LANG: the classic locale stays.
  }
  Orvo::VxString::setConversionLocale(Orvo::VxString::utf8Locale());

  InitCommonControlsInfo controls;
  controls.classes = ICC_WIN95_CLASSES;
  initCommonControlsEx(controls);
  Application::InitInstance();
  enableControlContainer();
  rova::registry::setDiagnostics(false);
  recoverElevatedInstall();
  registerWizardTemplates();

  brandProfile().setProfile(BrandProfile::SetupOemCode, BrandProfile::SetupEdition);
  const std::u16string windowName(brandProfile().productDisplayName());
  if (const HWND running = findWindow(windowName); running != 0) setForegroundWindow(running);

  if (anotherSetupRunning()) {
    showAlert(windowName, u"Another program is being installed.",
              u"Please wait until the installation is completed, and then try installing this software again.",
              AlertError, u"OK", u"", u"", 0, AlertAnotherSetup);
    exitStatus_ = exit_status::AnotherSetup;
    return false;
  }

  const bool webvane = hasWebvaneSwitch(arguments());
  raiseProcessPriority();

  InstallDlg host;
  host.setWebvaneLaunch(webvane);
  setMainWindow(&host);
  if (host.create(HostTemplate, nullptr)) {
    host.runWizard();
    exitStatus_ = host.exitStatus();
    host.destroyWindow();
  } else {
    exitStatus_ = exit_status::NoInterface;
  }
  return false;
}

}  // namespace setup
