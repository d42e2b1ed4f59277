#include "SetupApp.h"

#include <sys/stat.h>

#include <cstdio>
#include <locale>

#include "PlatformDialog/DialogBackend.h"
#include "PlatformDialog/WindowDefs.h"
#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/MachineSetup.h"
#include "PlatformWin32/NamedMutex.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WindowStation.h"
#include "RovaUtil/RwRegistry.h"
#include "SetupCore/BrandProfile.h"
#include "SetupEngine/ElevationPolicy.h"
#include "SetupEngine/RunJournal.h"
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
  problem_.clear();
  if (!isCreated_ && !alreadyRunning_) {
    problem_ = mutexProblem();
    if (problem_.empty()) problem_ = "error " + std::to_string(error);
  }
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

CSetupApp::CSetupApp() : guard_(std::make_unique<SetupInstanceMutex>(u"Global\\ZorlaSetup")) {
  // The guard lives in the machine folder; claiming it would create a
  // machine that a refused run (a missing display, --help) never uses.
  struct stat st {};
  if (::stat(machineFolderChoice().c_str(), &st) == 0) guard_->claim();
}

void CSetupApp::claimGuard() {
  if (!guard_->isCreated() && !guard_->alreadyRunning()) guard_->claim();
}

CSetupApp::~CSetupApp() {
  if (guard_) guard_->release();
}

bool CSetupApp::anotherSetupRunning() const { return guard_ && guard_->alreadyRunning(); }

bool CSetupApp::holdsGuard() const { return guard_ && guard_->isCreated() && !guard_->alreadyRunning(); }

namespace {

// The refusals before the wizard are drawn with the wizard's skin, as every
// other alert of the setup is; the host loads its own.
struct RefusalSkin {
  RefusalSkin() { loadSkin(narrow(std::u16string(brandProfile().skinDescription()))); }
  ~RefusalSkin() { unloadSkin(); }
  RefusalSkin(const RefusalSkin&) = delete;
  RefusalSkin& operator=(const RefusalSkin&) = delete;
};

// A guard that could not be made (the machine's mutex folder unusable) is
// no sign of another setup, and a setup never runs unguarded: the run ends
// naming the guard, the reason and the machine folder.
void refuseWithoutGuard(const std::u16string& windowName, const SetupInstanceMutex& guard) {
  const std::string what = "The single-instance guard \"" + narrow(guard.name()) +
                           "\" cannot be made: " + guard.problem() + " (machine folder " + machineFolder() + ")";
  std::fprintf(stderr, "Install: %s\n", what.c_str());
  std::fflush(stderr);
  outputDebugString(u"[GUARD] " + widen(what));
  const RefusalSkin skin;
  showAlert(windowName, u"The setup cannot make sure that it runs alone.", widen(what), AlertError, u"OK", u"", u"", 0,
            AlertNoGuard);
}

// A run that was killed (or lost its power) left its change journal: the
// machine is put back before this run reads what is installed, and the
// person is told what was undone. False when something could not be put
// back: nothing may be installed over it.
bool undoEarlierRuns(const std::u16string& windowName) {
  const PendingUndo pending = RunJournal::undoPending();
  if (!pending.found()) return true;
  std::string runs;
  for (const auto& run : pending.runs) runs += (runs.empty() ? "" : "; ") + run;
  const bool complete = pending.left.empty();
  const std::u16string headline = u"The last setup did not finish.";
  const std::u16string text = widen(runs) + u"\r\n" +
                              (complete ? u"Its changes were undone:\r\n" : u"Not all of its changes could be undone:\r\n") +
                              undoReportText(pending.undone, pending.left);
  std::fprintf(stderr, "Install: %s\n%s\n", narrow(headline).c_str(), narrow(text).c_str());
  std::fflush(stderr);
  showAlert(windowName, headline, text, complete ? AlertInformation : AlertError, u"OK", u"", u"", 0, AlertUndone);
  return complete;
}

}  // namespace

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
  registerWizardTemplates();

  brandProfile().setProfile(BrandProfile::SetupOemCode, BrandProfile::SetupEdition);
  const std::u16string windowName(brandProfile().productDisplayName());
  if (const HWND running = findWindow(windowName); running != 0) setForegroundWindow(running);

  if (anotherSetupRunning()) {
    const RefusalSkin skin;
    showAlert(windowName, u"Another program is being installed.",
              u"Please wait until the installation is completed, and then try installing this software again.",
              AlertError, u"OK", u"", u"", 0, AlertAnotherSetup);
    exitStatus_ = exitCode(ExitStatus::AnotherSetup);
    return false;
  }
  if (!holdsGuard()) {
    refuseWithoutGuard(windowName, *guard_);
    exitStatus_ = exitCode(ExitStatus::Alert);
    return false;
  }
  // Only the setup that holds the guard may put back what an earlier run
  // left: the policy a refused second setup finds raised is the running
  // setup's.
  recoverElevatedInstall();
  if (!undoEarlierRuns(windowName)) {
    exitStatus_ = exitCode(ExitStatus::Alert);
    return false;
  }

  const bool webvane = hasWebvaneSwitch(arguments());
  raiseProcessPriority();

  InstallDlg host;
  host.setWebvaneLaunch(webvane);
  setMainWindow(&host);
  if (host.create(HostTemplate, nullptr)) {
    host.runWizard();
    exitStatus_ = exitCode(host.exitStatus());
    host.destroyWindow();
  } else {
    exitStatus_ = exitCode(ExitStatus::NoInterface);
  }
  return false;
}

}  // namespace setup
