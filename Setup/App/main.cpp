// Install: the setup program. The application object claims the
// single-instance guard during static initialisation; main picks the dialog
// backend (ZORLA_UI) and hands over to the framework, which runs the wizard.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformDialog/Answers.h"
#include "PlatformDialog/DialogBackend.h"
#include "PlatformDialogConsole/ConsoleBackend.h"
#include "PlatformDialogSilent/SilentBackend.h"
#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/MachineSetup.h"
#include "PlatformWin32/ToolOptions.h"
#include "PlatformWin32/WinPath.h"
#include "SetupApp.h"
#include "SetupCore/BrandProfile.h"
#include "SetupEngine/ElevationPolicy.h"
#include "SetupEngine/MachineCheck.h"
#include "SetupEngine/RunJournal.h"
#include "SetupWizard/InstallDlg.h"
#include "SetupWizard/WizardResources.h"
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

// Puts back the Windows Installer policy before an abrupt end, and then
// the rest of the run: std::_Exit runs no destructor, so the run's journal
// would otherwise wait for the next start. Only the setup holding the guard
// raised the policy and has a run; a refused second setup finds the running
// one's record and must leave it alone.
void putPolicyBack(const char* cause) {
  if (!theApp.holdsGuard()) return;
  setup::recoverElevatedInstall();
  setup::RunJournal::undoBeforeAbruptEnd(cause);
}

// An answer file the dialogs cannot take ends the run at once; the Windows
// Installer policy raised for the run goes back first.
void refuseAnswer(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(nullptr);
  putPolicyBack("The answer file was refused");
  std::_Exit(win32::ExitAnswerRefused);
}

// A misspelt section would leave its dialog to its defaults: refused.
bool isSetupSection(const std::string& section) { return setup::isAnswerSection(section); }

// The backend named by choice; nothing, with the reason in error, when it
// cannot be made. noInterface is set when the backend has nothing to show
// its dialogs on.
std::unique_ptr<win32::DialogBackend> makeBackend(const std::string& name, std::string& error, bool& noInterface) {
  noInterface = false;
#ifdef ZORLA_HAVE_GUI
  if (name == "gui") {
    win32::GuiBackend::Options options = win32::GuiBackend::optionsFromEnvironment();
    options.refuse = refuseAnswer;
    options.knownSection = isSetupSection;
    return win32::GuiBackend::create(std::move(options), error, &noInterface);
  }
#endif
  if (name == "silent") {
    win32::SilentBackend::Options options = win32::SilentBackend::optionsFromEnvironment();
    options.refuse = refuseAnswer;
    options.knownSection = isSetupSection;
    return win32::SilentBackend::create(std::move(options), error);
  }
  if (name == "console") {
    win32::ConsoleBackend::Options options;
    // A run the user can no longer answer (input gone, or stopped with a
    // second Ctrl-C) ends as a cancelled one, with the policy put back.
    options.abandon = [] {
      putPolicyBack("The setup can no longer be answered");
      std::_Exit(setup::exitCode(setup::ExitStatus::Cancelled));
    };
    return win32::ConsoleBackend::create(std::move(options), error);
  }
  error = "no dialog backend available; set ZORLA_UI=silent";
  return nullptr;
}

constexpr char Usage[] =
    "Usage: Install [/ONWEBVANE]\n"
    "       Install --help | --version\n"
    "Installs, repairs or removes the product on the machine ($ZORLA_MACHINE).\n"
    "The dialogs are shown in windows, on the terminal or answered from a file:\n"
    "ZORLA_UI=gui|console|silent, ZORLA_ANSWERS, ZORLA_TRANSCRIPT, ZORLA_RECORD.\n";

// Makes the machine ready and claims the single-instance guard; false, with
// the reasons on standard error, when the machine cannot be used.
bool prepareMachine() {
  // A machine that only this program has used lacks the system tools the
  // engine runs (sc, netsh, cacls, msiexec): they come from the tools folder,
  // by default the one Install lies in. Initialising changes nothing present.
  if (!win32::initializeMachine()) win32::outputDebugString(u"[MACHINE] the machine could not be initialised fully");
  // A machine that cannot be used (its folder, a damaged machine.ini or
  // registry store) ends the run before the first dialog, naming what is
  // wrong: an installation there could be neither made nor recorded.
  const std::vector<std::string> unusable = setup::machineUnusable();
  for (const std::string& reason : unusable) std::fprintf(stderr, "Install: %s\n", reason.c_str());
  if (!unusable.empty()) return false;
  theApp.claimGuard();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = win32::answerStandardOption(argc, argv, "Install", Usage); answered >= 0) return answered;
  // The build this Install carries is its distribution's (build.ini beside
  // it); a damaged record could let an older build replace a newer one.
  const std::string program = win32::modulePath();
  const std::string record = setup::loadDistributionBuildRecord(program.substr(0, program.find_last_of('/')));
  if (!record.empty()) {
    std::fprintf(stderr, "Install: %s\n", record.c_str());
    return setup::exitCode(setup::ExitStatus::Alert);
  }
  const win32::BackendChoice choice = win32::chooseDialogBackendFromEnvironment(GuiBuilt);
  if (choice.name.empty()) {
    std::fprintf(stderr, "Install: %s\n", choice.refusal.c_str());
    return setup::exitCode(setup::ExitStatus::NoInterface);
  }
  // A recording that cannot be written is refused before the first dialog:
  // the user would otherwise answer every page for a file that never comes.
  const std::string recordRefusal = win32::AnswerRecorder::environmentRefusal();
  if (!recordRefusal.empty()) {
    std::fprintf(stderr, "Install: %s\n", recordRefusal.c_str());
    return win32::ExitAnswerRefused;
  }
  std::string error;
  bool noInterface = false;
  std::unique_ptr<win32::DialogBackend> backend = makeBackend(choice.name, error, noInterface);
  if (!backend && noInterface) {
    // A display named but gone: the terminal the user typed the command on
    // still shows the dialogs.
    const char* ui = std::getenv("ZORLA_UI");
    const win32::BackendChoice fallback = win32::chooseAfterDisplayFailure(
        ui != nullptr ? std::optional<std::string_view>(ui) : std::nullopt, ::isatty(STDIN_FILENO) == 1, error);
    if (fallback.name.empty()) {
      std::fprintf(stderr, "Install: %s\n", fallback.refusal.c_str());
      return setup::exitCode(setup::ExitStatus::NoInterface);
    }
    std::fprintf(stderr, "Install: %s; the dialogs are shown on this terminal.\n", error.c_str());
    backend = makeBackend(fallback.name, error, noInterface);
  }
  if (!backend) {
    std::fprintf(stderr, "Install: %s\n", error.c_str());
    // Without its display the graphical backend leaves no interface at all;
    // an answer file or transcript it cannot use is the run's own fault.
    return noInterface ? setup::exitCode(setup::ExitStatus::NoInterface) : setup::exitCode(setup::ExitStatus::Alert);
  }
  // Only now is the machine used: a run refused above leaves no machine
  // folder behind it.
  if (!prepareMachine()) {
    backend->close();
    return setup::exitCode(setup::ExitStatus::Alert);
  }
  // Every backend alike: made above, installed for the dialogs, closed after.
  win32::DialogBackend& dialogs = *backend;
  win32::setDialogBackend(std::move(backend));
  const int status = win32::runApplication(argc, argv);
  win32::setDialogBackend(nullptr);
  dialogs.close();
  return status;
}
