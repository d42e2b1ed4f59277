// Install: the setup program. The application object claims the
// single-instance guard during static initialisation; main picks the dialog
// backend (ZORLA_UI) and hands over to the framework, which runs the wizard.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "PlatformDialog/DialogBackend.h"
#include "PlatformDialogSilent/SilentBackend.h"
#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/MachineSetup.h"
#include "SetupApp.h"
#include "SetupEngine/ElevationPolicy.h"
#include "SetupWizard/InstallDlg.h"
#ifdef ZORLA_HAVE_GUI
#include "PlatformDialogGui/GuiBackend.h"
#endif

namespace {
setup::CSetupApp theApp;

#ifdef ZORLA_HAVE_GUI
constexpr bool GuiBuilt = true;
#else
constexpr bool GuiBuilt = false;
#endif

// An answer file the dialogs cannot take ends the run at once; the Windows
// Installer policy raised for the run goes back first.
void refuseAnswer(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  setup::recoverElevatedInstall();
  std::_Exit(win32::ExitAnswerRefused);
}

std::unique_ptr<win32::DialogBackend> makeBackend(const std::string& name, std::string& error) {
#ifdef ZORLA_HAVE_GUI
  if (name == "gui") {
    win32::GuiBackend::Options options = win32::GuiBackend::optionsFromEnvironment();
    options.refuse = refuseAnswer;
    return win32::GuiBackend::create(std::move(options), error);
  }
#endif
  if (name == "silent") {
    win32::SilentBackend::Options options = win32::SilentBackend::optionsFromEnvironment();
    options.refuse = refuseAnswer;
    return win32::SilentBackend::create(std::move(options), error);
  }
  error = "no dialog backend available; set ZORLA_UI=silent";
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  // A machine that only this program has used lacks the system tools the
  // engine runs (sc, netsh, cacls, msiexec): they come from the tools folder,
  // by default the one Install lies in. Initialising changes nothing present.
  if (!win32::initializeMachine()) win32::outputDebugString(u"[MACHINE] the machine could not be initialised fully");
  const win32::BackendChoice choice = win32::chooseDialogBackendFromEnvironment(GuiBuilt);
  if (choice.name.empty()) {
    std::fprintf(stderr, "Install: %s\n", choice.refusal.c_str());
    return setup::exit_status::NoInterface;
  }
  std::string error;
  std::unique_ptr<win32::DialogBackend> backend = makeBackend(choice.name, error);
  if (!backend) {
    std::fprintf(stderr, "Install: %s\n", error.c_str());
    return choice.name == "silent" ? setup::exit_status::Alert : setup::exit_status::NoInterface;
  }
  win32::setDialogBackend(std::move(backend));
  const int status = win32::runApplication(argc, argv);
  win32::setDialogBackend(nullptr);
  return status;
}
