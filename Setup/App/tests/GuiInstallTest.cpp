// The graphical dialogs on a virtual display, driven by key presses as a
// user gives them: Enter on the language and welcome pages, Tab into the
// folder field and typing the folder, Space on the focused Next button,
// Enter to close. The transcript shows what came up; the machine holds the
// product in the folder typed. Skipped, with the reason, without Xvfb or
// xdotool.
#include <chrono>
#include <thread>

#include "InstallScenario.h"
#include "PlatformDialogGui/XvfbSession.h"

namespace setup_scenario {
namespace {

using namespace std::chrono_literals;

TEST_F(InstallScenario, GraphicalFirstInstallationDrivenByTheKeyboard) {
  win32::testing::XvfbSession x;
  if (!x.missing().empty()) GTEST_SKIP() << "no virtual display: " << x.missing();
  const std::string transcript = root_ + "/transcript.txt";
  ::unsetenv("ZORLA_ANSWERS");
  win32::testing::BackgroundProgram setup({program_ + "/Install.exe"},
                                          {x.environment(), "ZORLA_UI=gui", "ZORLA_TRANSCRIPT=" + transcript},
                                          root_ + "/install.out");
  ASSERT_TRUE(setup.started());
  std::string focus;
  // Waits for the page and for the window it came up in to take the
  // keyboard focus (every page is a window of its own).
  const auto page = [&](const std::string& section) {
    const bool shown = win32::testing::eventually(
        [&] { return readFile(transcript).find("== [" + section + "]") != std::string::npos; }, 30s);
    if (!shown) return false;
    const bool focused = win32::testing::eventually(
        [&] {
          const std::string now = x.xdotool("getwindowfocus");
          if (now.empty() || now == focus || now == "1") return false;
          focus = now;
          return true;
        },
        10s, win32::testing::XdotoolPoll);
    std::this_thread::sleep_for(200ms);
    return focused;
  };
  ASSERT_TRUE(page("Language")) << readFile(transcript);
  x.keys("Return");
  ASSERT_TRUE(page("Welcome")) << readFile(transcript);
  x.keys("Return");
  ASSERT_TRUE(page("Folder")) << readFile(transcript);
  x.keys("Tab");
  x.type("C:\\Apps\\Tavro");
  x.keys("Return");
  ASSERT_TRUE(page("Confirm")) << readFile(transcript);
  x.keys("space");
  ASSERT_TRUE(page("Complete")) << readFile(transcript);
  x.keys("Return");
  const int status = setup.wait(30s);
  transcript_ = readFile(transcript);
  ASSERT_EQ(status, exitCode(ExitStatus::Completed)) << readFile(root_ + "/install.out") << transcript_;

  std::size_t last = 0;
  for (const char* shown : {"== [Language]", "== [Welcome]", "== [Folder]", "   edit: C:\\Tavro", "== [Confirm]",
                            "== [Progress]", "progress: 100%", "== [Complete]", "== closed [Complete]"}) {
    const std::size_t found = transcript_.find(shown, last);
    ASSERT_NE(found, std::string::npos) << shown << "\n" << transcript_;
    last = found;
  }
  EXPECT_TRUE(exists(c_ + "/Apps/Tavro/Client/VxClient.exe"));
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"Path"), u"C:\\Apps\\Tavro");
  expectPolicyRestored();
}

// An answer file the window cannot take is the run's fault, as in a silent
// run (status 1, the section named), not a missing interface (4); a missing
// display still is.
TEST_F(InstallScenario, GraphicalRunRefusesAMisspeltAnswerSectionWithStatusOne) {
  win32::testing::XvfbSession x;
  if (!x.missing().empty()) GTEST_SKIP() << "no virtual display: " << x.missing();
  writeFile(root_ + "/answers.ini", "[Fodler]\npath = C:\\Elsewhere\n");
  win32::testing::BackgroundProgram setup(
      {program_ + "/Install.exe"},
      {x.environment(), "ZORLA_UI=gui", "ZORLA_ANSWERS=" + root_ + "/answers.ini", "ZORLA_TRANSCRIPT=" + root_ + "/t.txt"},
      root_ + "/install.out");
  ASSERT_TRUE(setup.started());
  EXPECT_EQ(setup.wait(30s), exitCode(ExitStatus::Alert)) << readFile(root_ + "/install.out");
  EXPECT_NE(readFile(root_ + "/install.out").find("[Fodler]: this program has no dialog of that name"),
            std::string::npos)
      << readFile(root_ + "/install.out");
  EXPECT_FALSE(exists(c_ + "/Tavro"));

  win32::testing::BackgroundProgram blind({program_ + "/Install.exe"}, {"DISPLAY=:9999", "ZORLA_UI=gui"},
                                          root_ + "/blind.out");
  ASSERT_TRUE(blind.started());
  EXPECT_EQ(blind.wait(30s), exitCode(ExitStatus::NoInterface)) << readFile(root_ + "/blind.out");
}

}  // namespace
}  // namespace setup_scenario
