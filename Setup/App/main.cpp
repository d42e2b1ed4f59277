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

namespace {
setup::CSetupApp theApp;
}  // namespace

int main(int argc, char** argv) {
  // A machine that only this program has used lacks the system tools the
  // engine runs (sc, netsh, cacls, msiexec): they come from the tools folder,
  // by default the one Install lies in. Initialising changes nothing present.
  if (!win32::initializeMachine()) win32::outputDebugString(u"[MACHINE] the machine could not be initialised fully");
  const win32::BackendChoice choice = win32::chooseDialogBackendFromEnvironment(false);
  if (choice.name != "silent") {
    // Only the silent backend is built into this program so far.
    std::fprintf(stderr, "Install: %s\n",
                 choice.refusal.empty() ? "no dialog backend available; set ZORLA_UI=silent"
                                        : choice.refusal.c_str());
    return setup::exit_status::NoInterface;
  }
  std::string error;
  win32::SilentBackend::Options options = win32::SilentBackend::optionsFromEnvironment();
  // An answer file the dialogs cannot take ends the run at once; the
  // Windows Installer policy raised for the run goes back first.
  options.refuse = [](const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(nullptr);
    setup::recoverElevatedInstall();
    std::_Exit(win32::ExitAnswerRefused);
  };
  std::unique_ptr<win32::SilentBackend> backend = win32::SilentBackend::create(std::move(options), error);
  if (!backend) {
    std::fprintf(stderr, "Install: %s\n", error.c_str());
    return setup::exit_status::Alert;
  }
  win32::setDialogBackend(std::move(backend));
  const int status = win32::runApplication(argc, argv);
  win32::setDialogBackend(nullptr);
  return status;
}
