// Failure paths of the setup program through Install: a failure after which
// the engine goes on is a warning and the installation completes, the
// progress bar after a second run, answers that name a button by its label
// or a section that names no dialog, and the completion page closed by a
// cancel or a signal. Silent runs are judged by their transcript; terminal
// runs (tmux) by the screen; every run by its exit status and the machine.
#include <dirent.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "ConsoleScenario.h"

namespace {

using namespace setup_scenario;

// A scenario fixture with the checks of these tests.
template <class Base>
class FailurePathsOf : public Base {
 public:
  // What a completed installation leaves: the product registered, the
  // language stored, the client started, the package folder gone, the
  // policy put back.
  void expectCompletedInstallation(const std::string& folder = "/Tavro") {
    const std::string& c = this->c_;
    EXPECT_TRUE(this->exists(c + folder + "/Client/VxClient.exe"));
    EXPECT_FALSE(this->machineString(u"SOFTWARE\\ZORLA", u"Path").empty());
    EXPECT_EQ(this->machineString(u"SOFTWARE\\ZORLA", u"TavroVersion"), u"TVO_3.4.3(34315)");
    win32::DWORD types = 0;
    EXPECT_EQ(setup::readNumber(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"ProgramTypes", types), 0u);
    EXPECT_EQ(types, 4096u);
    win32::DWORD language = 99;
    EXPECT_EQ(setup::readNumber(win32::HKEY_CURRENT_USER, u"Software\\ZORLA\\ZORLA_Launcher\\UI", u"LANGUAGE",
                                language),
              0u);
    EXPECT_FALSE(this->exists(c + folder + "/Install/3.4.3(TVO34315)"));
    EXPECT_TRUE(eventually([&] { return this->exists(c + folder + "/Client/started.txt"); }))
        << "the client was not started";
    EXPECT_TRUE(this->endClient());
    this->expectPolicyRestored();
  }

  // netsh.exe is no program: every firewall rule of Tavro fails with
  // ERROR_BAD_EXE_FORMAT, and none of them is one the installer insists on.
  void breakNetsh() { this->writeFile(this->c_ + "/Windows/System32/netsh.exe", "not a program\n"); }

  // The process id of this test's Install (the one started from its own
  // program folder), 0 when none runs.
  pid_t installProcess() {
    const std::string program = this->program_ + "/Install.exe";
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) return 0;
    pid_t found = 0;
    while (const dirent* entry = ::readdir(proc)) {
      const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
      if (pid <= 0) continue;
      const std::string cmdline = this->readFile("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmdline.compare(0, program.size() + 1, program + '\0') == 0) found = pid;
    }
    ::closedir(proc);
    return found;
  }
};

using FailurePaths = FailurePathsOf<InstallScenario>;

constexpr const char* RulePrograms[] = {"VxClient", "VxConfTool", "VxWebDialog", "AdministrationService",
                                        "MonitoringService"};

TEST_F(FailurePaths, FailedFirewallRulesAreWarningsAndTheInstallationCompletes) {
  breakNetsh();
  const ToolRun r = install("");
  EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;

  // One alert per rule, each answered with its OK while the page stays;
  // the page closes only after the last, and the completion page follows.
  std::size_t last = at("== [Progress]");
  ASSERT_NE(last, std::string::npos) << transcript_;
  for (const char* program : RulePrograms) {
    const std::size_t alert = transcript_.find("== [Alert.3050]", last);
    ASSERT_NE(alert, std::string::npos) << program << "\n" << transcript_;
    const std::size_t headline =
        transcript_.find(std::string("text: File(") + program + ") access error(193).", alert);
    ASSERT_NE(headline, std::string::npos) << program << "\n" << transcript_;
    EXPECT_NE(transcript_.find("text: Retry installation with administration account.", headline),
              std::string::npos);
    last = transcript_.find("== closed [Alert.3050]", headline);
    ASSERT_NE(last, std::string::npos) << transcript_;
  }
  EXPECT_LT(last, at("== closed [Progress]")) << transcript_;
  EXPECT_LT(at("== closed [Progress]"), at("== [Complete]")) << transcript_;
  EXPECT_NE(transcript_.find("progress: 100%"), std::string::npos);
  EXPECT_EQ(at("Installation failed."), std::string::npos) << transcript_;

  // The debug output lists each warning.
  const std::string debug = readFile(machine_ + "/debug.log");
  for (const char* program : RulePrograms) {
    EXPECT_NE(debug.find(std::string("[WARNING] no firewall rule for C:\\Tavro\\") +
                         (std::string(program).find("Service") != std::string::npos ? "Server\\" : "Client\\") +
                         program + ".exe (error 193)"),
              std::string::npos)
        << program << "\n" << debug;
    EXPECT_NE(debug.find(std::string("[WARNING] File(") + program + ") access error(193)."), std::string::npos)
        << program;
  }
  expectCompletedInstallation();
}

// "Yes" to the data-copy question starts the run again without the copy: the
// bar counts that run's steps once, so the product's package starts at five
// sixths and its own progress fills the last.
TEST_F(FailurePaths, AfterYesToTheDataCopyQuestionTheBarShowsThePackagesProgress) {
  ASSERT_EQ(setup::writeString(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Path", u"C:\\Old"), 0u);
  makeDirs(c_ + "/Old/Server/profile");
  writeFile(c_ + "/Old/Server/profile/settings.txt", "old data");
  makeDirs(c_ + "/Tavro/Server");
  writeFile(c_ + "/Tavro/Server/profile", "in the way");
  const ToolRun r = install("[Folder]\npath = C:\\Tavro\n[Alert.DataCopy]\nbutton = 1\n");
  ASSERT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;
  const std::size_t package = at("text: Installing \"Tavro.qpk\"...\n");
  ASSERT_NE(package, std::string::npos) << transcript_;
  EXPECT_NE(transcript_.substr(package, 60).find("progress: 83%"), std::string::npos) << transcript_.substr(package, 200);
  EXPECT_EQ(transcript_.rfind("progress: 100%", package), std::string::npos) << transcript_;
  EXPECT_NE(transcript_.find("progress: 100%", package), std::string::npos) << transcript_;
  expectCompletedInstallation();
}

// An alert's button named by its label, in any letter case, is that button;
// a name no button has is refused, naming the key, before anything happens.
TEST_F(FailurePaths, AButtonAnswerMeansTheButtonItNamesOrIsRefused) {
  buildTavro("TVO_3.4.2(34214)");
  ASSERT_EQ(install("").exitCode, exitCode(ExitStatus::Completed)) << transcript_;
  endClient();
  buildTavro(CurrentVersion);
  struct Case {
    const char* button;
    int exitCode;
    const char* error;  // on standard error
    const char* version;
  };
  const Case cases[] = {
      {"yes", 1, "answer file: [Alert.3024] button = yes: no such button (buttons: 1, 2, OK, Cancel)",
       "TVO_3.4.2(34214)"},
      {"CANCEL", 2, "", "TVO_3.4.2(34214)"},
      {"2", 2, "", "TVO_3.4.2(34214)"},
      // The first button's label: the upgrade goes ahead.
      {"oK", 0, "", "TVO_3.4.3(34315)"},
  };
  for (const Case& c : cases) {
    const ToolRun r = install(std::string("[Alert.3024]\nbutton = ") + c.button + "\n");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.button << "\n" << r.err << transcript_;
    if (*c.error != '\0') {
      EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    }
    EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"TavroVersion"), win32::widen(c.version)) << c.button;
  }
  EXPECT_NE(at("answer: button = 1"), std::string::npos) << transcript_;
  EXPECT_NE(at("== [Complete]"), std::string::npos) << transcript_;
  endClient();
}

// A section that names no dialog of the setup is refused before the first
// dialog, with the file, the line and the section; the machine is untouched.
TEST_F(FailurePaths, AMisspeltSectionIsRefusedBeforeTheFirstDialog) {
  struct Case {
    std::string answers;
    int line;
    const char* section;
  };
  const Case cases[] = {
      {"[Fodler]\npath = C:\\Elsewhere\n", 1, "Fodler"},
      {"[Language]\nlanguage = 0\n\n[Welcom]\noperation = remove\n", 4, "Welcom"},
      {"[Alert.30241]\nbutton = 1\n", 1, "Alert.30241"},
      {"[Alert.]\nbutton = 1\n", 1, "Alert."},
  };
  for (const Case& c : cases) {
    const ToolRun r = install(c.answers);
    EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Alert)) << c.section << "\n" << r.err;
    EXPECT_NE(r.err.find("ZORLA_ANSWERS=" + root_ + "/answers.ini:" + std::to_string(c.line) + ": [" + c.section +
                         "]: this program has no dialog of that name"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(at("== ["), std::string::npos) << transcript_;
    EXPECT_FALSE(exists(c_ + "/Tavro"));
    EXPECT_FALSE(exists(c_ + "/Elsewhere"));
  }
  // The names of the dialogs are taken in any letter case.
  const ToolRun r = install("[folder]\npath = C:\\Elsewhere\n[ALERT.3024]\nbutton = 1\n[alert.noguard]\nbutton = ok\n[complete]\nbutton = close\n");
  EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;
  expectCompletedInstallation("/Elsewhere");
}

// On the completion page the installation is done: a cancel there is its
// Close, and the final actions run.
TEST_F(FailurePaths, CancelOnTheCompletionPageClosesItWithTheFinalActions) {
  const ToolRun r = install("[Complete]\nbutton = cancel\n");
  EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;
  EXPECT_NE(at("answer: button = close"), std::string::npos) << transcript_;
  expectCompletedInstallation();
}

// ---- in a terminal ----

class ConsoleFailurePaths : public FailurePathsOf<ConsoleInstall> {
 public:
  void toCompletionPage() {
    for (const char* page : {"Language Selector", "Welcome to the Tavro Setup Wizard", "Select Installation Folder",
                             "Confirm Installation"}) {
      waitFor(page);
      keys({"Enter"});
    }
  }
};

// Whatever ends the completion page (Ctrl-C, the terminal closing, a
// termination request) runs the final actions and ends with 0.
struct CompletionEnd {
  const char* name;
  const char* key;  // pressed on the page, or
  int signal;       // sent to Install
};

class CompletionPageEnd : public ConsoleFailurePaths, public ::testing::WithParamInterface<CompletionEnd> {};

TEST_P(CompletionPageEnd, IsCloseWithTheFinalActions) {
  const CompletionEnd& c = GetParam();
  start();
  toCompletionPage();
  waitFor("Installation Complete");
  if (c.key != nullptr) {
    keys({c.key});
  } else {
    const pid_t pid = installProcess();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, c.signal), 0);
  }
  EXPECT_EQ(exitStatus(), 0) << screen();
  EXPECT_EQ(screen().find("The setup was stopped."), std::string::npos) << screen();
  expectCompletedInstallation();
}

INSTANTIATE_TEST_SUITE_P(Table, CompletionPageEnd,
                         ::testing::Values(CompletionEnd{"CtrlC", "C-c", 0}, CompletionEnd{"Sighup", nullptr, SIGHUP},
                                           CompletionEnd{"Sigterm", nullptr, SIGTERM},
                                           CompletionEnd{"Sigint", nullptr, SIGINT}),
                         [](const ::testing::TestParamInfo<CompletionEnd>& info) { return std::string(info.param.name); });

// A Ctrl-C during the progress page is answered there and is spent: the
// completion page that follows waits for its own answer.
TEST_F(ConsoleFailurePaths, CtrlCDuringTheProgressPageIsNotCarriedIntoTheCompletionPage) {
  slowRuntime();
  start();
  toCompletionPage();
  waitFor("Installing prerequisite files...");
  keys({"C-c"});
  waitFor("This step cannot be cancelled. Press Ctrl-C again to stop the setup at once.");
  waitFor("Installation Complete");
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(exists(root_ + "/status.txt")) << "the page closed by itself\n" << screen();
  keys({"C-c"});
  EXPECT_EQ(exitStatus(), 0) << screen();
  expectCompletedInstallation();
}

// The failed firewall rules in a terminal: each alert is answered with
// Enter, the installation completes.
TEST_F(ConsoleFailurePaths, FailedFirewallRulesAreWarningsInATerminalToo) {
  breakNetsh();
  start();
  toCompletionPage();
  for (const char* program : RulePrograms) {
    waitFor(std::string("File(") + program + ") access error(193).");
    keys({"Enter"});
  }
  waitFor("Installation Complete");
  keys({"Enter"});
  EXPECT_EQ(exitStatus(), 0) << screen();
  expectCompletedInstallation();
}

}  // namespace
