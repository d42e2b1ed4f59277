// Failure paths of the graphical dialogs on a virtual display: the worker's
// alerts come up while the progress page waits for the worker, and must
// neither hang the setup nor end an installation that went on; a key press
// acts on the one dialog that had it. Skipped, with the reason, without Xvfb
// or xdotool.
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "InstallScenario.h"
#include "PlatformDialogGui/XvfbSession.h"

namespace setup_scenario {
namespace {

using namespace std::chrono_literals;

class GuiFailurePaths : public InstallScenario {
 public:
  void SetUp() override {
    InstallScenario::SetUp();
    if (!x_.missing().empty()) GTEST_SKIP() << "no virtual display: " << x_.missing();
  }

  std::string transcriptFile() const { return root_ + "/transcript.txt"; }

  // Waits for the page to come up in a window of its own (every page is
  // one); that window's id, or empty.
  std::string page(const std::string& section) {
    const bool shown = win32::testing::eventually(
        [&] { return readFile(transcriptFile()).find("== [" + section + "]") != std::string::npos; }, 30s);
    if (!shown) return {};
    std::string id;
    win32::testing::eventually(
        [&] {
          const std::string ids = x_.xdotool("search --onlyvisible --name .");
          const std::string last = ids.substr(ids.rfind('\n') == std::string::npos ? 0 : ids.rfind('\n') + 1);
          if (last.empty() || last == window_) return false;
          id = window_ = last;
          return true;
        },
        10s, win32::testing::XdotoolPoll);
    std::this_thread::sleep_for(300ms);
    return id;
  }

  // Install in windows, answered from answers.ini on its own, with a
  // picture of each dialog in pictures; its output in install.out.
  std::unique_ptr<win32::testing::BackgroundProgram> answeredSetup(const std::string& pictures) {
    return std::make_unique<win32::testing::BackgroundProgram>(
        std::vector<std::string>{program_ + "/Install.exe"},
        std::vector<std::string>{x_.environment(), "ZORLA_UI=gui", "ZORLA_ANSWERS=" + root_ + "/answers.ini",
                                 "ZORLA_AUTOPLAY_MS=100", "ZORLA_TRANSCRIPT=" + transcriptFile(),
                                 "ZORLA_SCREENSHOTS=" + pictures},
        root_ + "/install.out");
  }

  win32::testing::XvfbSession x_;
  std::string window_;
};

// netsh.exe is no program: the five firewall rules fail one after another,
// each with its alert raised by the worker while the page waits. Answered
// from a file (each alert with its OK), the run completes within its time
// limit, with a picture of each dialog.
TEST_F(GuiFailurePaths, FailedFirewallRulesCompleteWithoutHanging) {
  writeFile(c_ + "/Windows/System32/netsh.exe", "not a program\n");
  writeFile(root_ + "/answers.ini", "[Language]\nlanguage = 0\n");
  const std::string pictures = root_ + "/pictures";
  makeDirs(pictures);
  const auto setup = answeredSetup(pictures);
  ASSERT_TRUE(setup->started());
  const int status = setup->wait(90s);
  transcript_ = readFile(transcriptFile());
  ASSERT_EQ(status, exitCode(ExitStatus::Completed)) << "hung or failed\n" << readFile(root_ + "/install.out") << transcript_;

  std::size_t last = at("== [Progress]");
  for (const char* program : {"VxClient", "VxConfTool", "VxWebDialog", "AdministrationService", "MonitoringService"}) {
    last = transcript_.find(std::string("text: File(") + program + ") access error(193).", last);
    ASSERT_NE(last, std::string::npos) << program << "\n" << transcript_;
  }
  EXPECT_LT(last, at("== [Complete]")) << transcript_;
  EXPECT_TRUE(exists(pictures + "/01-Language.png"));
  bool alertPicture = false;
  for (const auto& entry : fs::directory_iterator(pictures)) {
    if (entry.path().filename().string().find("Alert.3050") != std::string::npos) alertPicture = true;
  }
  EXPECT_TRUE(alertPicture);
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"Path"), u"C:\\Tavro");
  EXPECT_FALSE(exists(c_ + "/Tavro/Install/3.4.3(TVO34315)"));
  EXPECT_TRUE(eventually([&] { return exists(c_ + "/Tavro/Client/started.txt"); }));
  EXPECT_TRUE(endClient());
  expectPolicyRestored();
}

// One key press acts on the page that had the focus, once, even when it is
// held long enough for the server to repeat it (as automation tools and
// remote-control links deliver keys): the next page comes up and waits for
// a key of its own.
TEST_F(GuiFailurePaths, AHeldKeyActsOnThePageThatHadItOnce) {
  ::unsetenv("ZORLA_ANSWERS");
  win32::testing::BackgroundProgram setup({program_ + "/Install.exe"},
                                          {x_.environment(), "ZORLA_UI=gui", "ZORLA_TRANSCRIPT=" + transcriptFile()},
                                          root_ + "/install.out");
  ASSERT_TRUE(setup.started());
  // Pressed, held past the server's repeat delay, released.
  const auto hold = [&](const std::string& key) {
    x_.xdotool("keydown " + key);
    std::this_thread::sleep_for(1200ms);
    x_.xdotool("keyup " + key);
  };
  const auto stays = [&](const std::string& notYet) {
    std::this_thread::sleep_for(1000ms);
    return readFile(transcriptFile()).find(notYet) == std::string::npos;
  };
  ASSERT_FALSE(page("Language").empty()) << readFile(transcriptFile());
  hold("Return");
  ASSERT_FALSE(page("Welcome").empty()) << readFile(transcriptFile());
  ASSERT_TRUE(stays("== [Folder]")) << "the language page's key reached the next pages\n" << readFile(transcriptFile());
  hold("Return");
  ASSERT_FALSE(page("Folder").empty()) << readFile(transcriptFile());
  ASSERT_TRUE(stays("== [Confirm]")) << readFile(transcriptFile());
  hold("alt+n");
  ASSERT_FALSE(page("Confirm").empty()) << readFile(transcriptFile());
  ASSERT_TRUE(stays("== [Progress]")) << "alt+n on the folder page skipped Confirm\n" << readFile(transcriptFile());
  // As automation sends it to a window: xdotool presses the key and sends
  // its release to the window, which is gone by then, so the server holds
  // the key down and repeats it.
  x_.xdotool("key --window " + x_.xdotool("getwindowfocus") + " Return");
  ASSERT_FALSE(page("Complete").empty()) << readFile(transcriptFile());
  ASSERT_TRUE(stays("== closed [Complete]")) << "Confirm's key closed the completion page\n"
                                             << readFile(transcriptFile());
  x_.xdotool("keyup Return");
  x_.keys("Return");
  EXPECT_EQ(setup.wait(30s), exitCode(ExitStatus::Completed)) << readFile(root_ + "/install.out");
  EXPECT_TRUE(eventually([&] { return exists(c_ + "/Tavro/Client/started.txt"); }));
  EXPECT_TRUE(endClient());
}

// The refusals in windows: the alert's own text, and below it what is wrong
// with this folder or package. Answered from a file, each run ends with the
// alert (the answer file's refusal, status 1); the pictures show the alerts.
TEST_F(GuiFailurePaths, RefusalsNameTheirCauseInTheAlert) {
  const struct {
    const char* name;
    std::function<void(GuiFailurePaths&)> prepare;
    std::string answers;
    const char* section;
    std::string cause;
  } cases[] = {
      {"missing-drive", nullptr, "[Folder]\npath = Q:\\Tavro\n", "Alert.3940",
       "\"Q:\\Tavro\": drive Q: does not exist on this computer"},
      {"network-path", nullptr, "[Folder]\npath = \\\\server\\share\n", "Alert.3940", "a network path"},
      {"folder-is-a-file", [](GuiFailurePaths& t) { writeFile(t.c_ + "/Tavro", "x"); }, "", "Alert.3940",
       "\"C:\\Tavro\" is a file, not a folder"},
      {"damaged-package",
       [](GuiFailurePaths& t) { writeFile(t.programFolder() + "/bin/Tavro.qpk", "not a package"); }, "",
       "Alert.3064", "/bin/Tavro.qpk: not a package file"},
      {"missing-prerequisites",
       [](GuiFailurePaths& t) { fs::remove(t.programFolder() + "/bin/AdditionalPrograms.qpk"); }, "", "Alert.3012",
       "AdditionalPrograms.qpk: cannot open the package file: it does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.prepare) c.prepare(*this);
    writeFile(root_ + "/answers.ini", "[Language]\nlanguage = 0\n" + c.answers);
    const std::string pictures = root_ + "/pictures-" + c.name;
    makeDirs(pictures);
    fs::remove(transcriptFile());
    const auto setup = answeredSetup(pictures);
    ASSERT_TRUE(setup->started());
    const int status = setup->wait(60s);
    transcript_ = readFile(transcriptFile());
    EXPECT_EQ(status, exitCode(ExitStatus::Alert)) << readFile(root_ + "/install.out") << transcript_;
    const std::size_t alert = at("== [" + std::string(c.section) + "]");
    ASSERT_NE(alert, std::string::npos) << transcript_;
    EXPECT_NE(transcript_.find(c.cause, alert), std::string::npos) << transcript_;
    EXPECT_FALSE(exists(c_ + "/Tavro/Client/VxClient.exe"));
    // Put back what the case broke.
    fs::remove_all(c_ + "/Tavro");
    buildAdditionalPrograms();
    packTavro();
  }
}

}  // namespace
}  // namespace setup_scenario
