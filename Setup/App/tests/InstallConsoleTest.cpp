// Install in a terminal: the console backend driven through tmux with real
// key presses (send-keys) and judged by what the screen shows
// (capture-pane), the exit status, and what the machine holds afterwards.
// Each test has a tmux server of its own (its own socket, in the test's
// folder) and ends it.
#include <chrono>
#include <thread>

#include "ConsoleScenario.h"

namespace {

using namespace setup_scenario;

TEST_F(ConsoleInstall, FirstInstallationByKeyPresses) {
  slowRuntime();
  start();
  std::string s = waitFor("Language Selector");
  EXPECT_NE(s.find("* English"), std::string::npos) << s;
  EXPECT_NE(s.find("[o] OK (Enter)"), std::string::npos) << s;
  keys({"Enter"});

  s = waitFor("Welcome to the Tavro Setup Wizard");
  EXPECT_NE(s.find("This program is protected by copyright law"), std::string::npos) << s;
  EXPECT_NE(s.find("[ ] < Back"), std::string::npos) << "Back is shown but cannot be pressed\n" << s;
  EXPECT_EQ(s.find("( ) Install"), std::string::npos) << "the lone operation is hidden\n" << s;
  keys({"b", "Enter"});  // Back is disabled: refused, the page stays
  waitFor("No button answers to \"b\" here.");
  keys({"n", "Enter"});  // the mnemonic of Next

  s = waitFor("Select Installation Folder");
  EXPECT_NE(s.find("1) [C:\\Tavro]"), std::string::npos) << s;
  keys({"1", "Enter"});
  waitFor("Folder: C:\\Tavro");
  keys({"C-u"});
  type("C:\\Apps\\Tavro");
  keys({"Enter"});
  waitFor("1) [C:\\Apps\\Tavro]");
  keys({"Enter"});

  waitFor("Confirm Installation");
  keys({"Enter"});

  s = waitFor("Installing Tavro");
  EXPECT_NE(s.find("%"), std::string::npos) << s;
  EXPECT_NE(s.find("[ ] Cancel"), std::string::npos) << s;
  waitFor("Installing prerequisite files...");

  s = waitFor("Installation Complete");
  EXPECT_NE(s.find("Tavro has been successfully installed."), std::string::npos) << s;
  EXPECT_NE(s.find("Close (Enter)"), std::string::npos) << s;
  EXPECT_EQ(s.find("Installing Tavro"), std::string::npos) << "the page before is gone\n" << s;
  keys({"Enter"});

  EXPECT_EQ(exitStatus(), exitCode(ExitStatus::Completed));
  EXPECT_TRUE(exists(c_ + "/Apps/Tavro/Client/VxClient.exe"));
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"Path"), u"C:\\Apps\\Tavro");
  // The client the wizard starts at its end.
  ASSERT_TRUE(eventually([&] { return exists(c_ + "/Apps/Tavro/Client/started.txt"); }));
  EXPECT_TRUE(endClient());
  expectPolicyRestored();
}

TEST_F(ConsoleInstall, CtrlCOnTheConfirmationCancelsAndPutsThePolicyBack) {
  start();
  waitFor("Language Selector");
  keys({"Enter"});
  waitFor("Welcome to the Tavro Setup Wizard");
  keys({"Enter"});
  waitFor("Select Installation Folder");
  keys({"Enter"});
  waitFor("Confirm Installation");
  // Raised for the run while the wizard is up.
  EXPECT_EQ(policy(win32::HKEY_LOCAL_MACHINE), 1u);
  keys({"C-c"});
  EXPECT_EQ(exitStatus(), exitCode(ExitStatus::Cancelled));
  EXPECT_FALSE(exists(c_ + "/Tavro"));
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"Path"), u"");
  expectPolicyRestored();
}

// The progress page cannot be cancelled: Ctrl-C says so, a second one
// stops the setup there and then, with the policy put back all the same.
TEST_F(ConsoleInstall, CtrlCTwiceStopsAnInstallationThatCannotBeCancelled) {
  slowRuntime();
  start();
  for (const char* page : {"Language Selector", "Welcome to the Tavro Setup Wizard", "Select Installation Folder",
                           "Confirm Installation"}) {
    waitFor(page);
    keys({"Enter"});
  }
  waitFor("Installing prerequisite files...");
  keys({"C-c"});
  waitFor("This step cannot be cancelled. Press Ctrl-C again to stop the setup at once.");
  keys({"C-c"});
  EXPECT_EQ(exitStatus(), exitCode(ExitStatus::Cancelled));
  EXPECT_FALSE(exists(c_ + "/Tavro/Client/VxClient.exe"));
  expectPolicyRestored();
}

// Korean chosen by its number and a folder typed in: the answers recorded by the
// console run install the same way in a fresh machine, silently.
TEST_F(ConsoleInstall, ARecordedConsoleRunReplaysSilently) {
  const std::string recorded = root_ + "/recorded.ini";
  start({"ZORLA_RECORD=" + recorded});
  // The languages carry the answer file's numbers: Korean is 5 in both.
  const std::string languages = waitFor("Language Selector");
  EXPECT_NE(languages.find("  5)   \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 (Korean)"), std::string::npos) << languages;
  EXPECT_NE(languages.find("  0) * English"), std::string::npos) << languages;
  keys({"5", "Enter"});
  waitFor("* \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 (Korean)");
  keys({"Enter"});
  std::string s = waitFor("Tavro \xEC\x84\xA4\xEC\xB9\x98");  // the Korean welcome
  keys({"Enter"});
  waitFor("1) [C:\\Tavro]");
  keys({"1", "Enter"});
  waitFor(": C:\\Tavro");
  keys({"C-w"});
  type("C:\\Zorla\\Tavro");
  keys({"Enter"});
  waitFor("1) [C:\\Zorla\\Tavro]");
  keys({"Enter"});
  s = waitFor("(Enter)");  // the confirmation
  keys({"Enter"});
  // The completion page: its Close is the default.
  eventually([&] { return screen().find("Tavro") != std::string::npos && exists(c_ + "/Zorla/Tavro/Client"); });
  s = waitFor("(Enter)");
  keys({"Enter"});
  ASSERT_EQ(exitStatus(), exitCode(ExitStatus::Completed)) << screen();
  ASSERT_TRUE(exists(c_ + "/Zorla/Tavro/Client/VxClient.exe"));
  const std::string answers = readFile(recorded);
  EXPECT_NE(answers.find("language = 5"), std::string::npos) << answers;
  EXPECT_NE(answers.find("path = C:\\Zorla\\Tavro"), std::string::npos) << answers;
  ASSERT_TRUE(eventually([&] { return exists(c_ + "/Zorla/Tavro/Client/started.txt"); }));
  EXPECT_TRUE(endClient());

  // A second machine, answered from the recording.
  const std::string second = root_ + "/machine2";
  ::setenv("ZORLA_MACHINE", second.c_str(), 1);
  win32::resetMachine();
  makeDirs(second + "/drive_c/Windows/System32");
  ASSERT_TRUE(win32::installSystemTools());
  const ToolRun r = install(answers);
  ASSERT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;
  EXPECT_TRUE(exists(second + "/drive_c/Zorla/Tavro/Client/VxClient.exe"));
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"Path"), u"C:\\Zorla\\Tavro");
  win32::DWORD language = 99;
  EXPECT_EQ(setup::readNumber(win32::HKEY_CURRENT_USER, u"Software\\ZORLA\\ZORLA_Launcher\\UI", u"LANGUAGE", language),
            0u);
  EXPECT_EQ(language, 5u);
  ASSERT_TRUE(eventually([&] { return exists(second + "/drive_c/Zorla/Tavro/Client/started.txt"); }));
  EXPECT_TRUE(endClient());
  expectPolicyRestored();
}

}  // namespace
