// The please-wait box: its dots, before it starts, while it animates and
// after it was stopped.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <sstream>
#include <thread>

#include "PlatformDialogSilent/SilentSession.h"
#include "SetupWizard/InstallMessageBox.h"
#include "ZorlaTesting/MachineFixture.h"
#include "ZorlaTesting/Wait.h"

namespace setup {
namespace {

using namespace win32;

class InstallMessageBoxTest : public win32::testing::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    session_ = std::make_unique<win32::testing::SilentSession>(root_);
  }
  void TearDown() override {
    InstallMessageBox::setTickMilliseconds(1500);
    session_.reset();
    MachineFixture::TearDown();
  }
  // Waits (without asserting any time) until the transcript holds what.
  bool waitFor(const std::string& what) {
    return win32::testing::eventually([&] { return session_->transcript().find(what) != std::string::npos; },
                                      std::chrono::seconds(10), std::chrono::milliseconds(5));
  }
  std::unique_ptr<win32::testing::SilentSession> session_;
};

TEST_F(InstallMessageBoxTest, TheDotCountGoesUpToFourAndStartsAgain) {
  InstallMessageBox box;
  std::vector<int> counts;
  for (int i = 0; i < 6; ++i) {
    box.tick();
    counts.push_back(box.dotCount());
  }
  EXPECT_EQ(counts, (std::vector<int>{1, 2, 3, 4, 0, 1}));
}

TEST_F(InstallMessageBoxTest, DotsOnlyWhileShownAtMostFourOnEachSideNothingAfterStop) {
  InstallMessageBox::setTickMilliseconds(2);
  InstallMessageBox box;
  ASSERT_TRUE(box.create(nullptr));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // Created hidden: nothing shown, nothing animated before it starts.
  EXPECT_EQ(session_->transcript(), "");
  EXPECT_EQ(box.dotCount(), 0);

  box.showText(u"Checking Prerequisites");
  ASSERT_TRUE(waitFor("   paint: ....Checking Prerequisites....\n")) << session_->transcript();
  ASSERT_TRUE(waitFor("   paint: Checking Prerequisites\n   paint: .Checking"));  // a second round
  box.stop();
  const std::string atStop = session_->transcript();
  box.showText(u"Installing .NET Framework");  // a stopped box stays hidden
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const std::string t = session_->transcript();
  EXPECT_EQ(t, atStop);

  const std::regex line("   paint: (\\.*)Checking Prerequisites(\\.*)");
  std::size_t lines = 0;
  std::istringstream in(t);
  std::string first;
  std::getline(in, first);
  EXPECT_EQ(first, "== window \"install\"");
  for (std::string l; std::getline(in, l);) {
    if (l.rfind("   paint: ", 0) != 0) {
      EXPECT_EQ(l, "== hidden \"install\"");  // the last line
      continue;
    }
    std::smatch m;
    ASSERT_TRUE(std::regex_match(l, m, line)) << l;
    EXPECT_EQ(m[1].length(), m[2].length()) << l;
    EXPECT_LE(m[1].length(), 4) << l;
    if (lines++ == 0) {
      EXPECT_EQ(m[1].length(), 0) << "the first view has no dots";
    }
  }
  EXPECT_GE(lines, 6u);
  EXPECT_EQ(t.substr(t.size() - std::string("== hidden \"install\"\n").size()), "== hidden \"install\"\n");
}

TEST_F(InstallMessageBoxTest, DestroyingTheWindowEndsTheThread) {
  InstallMessageBox box;
  ASSERT_TRUE(box.create(nullptr));
  EXPECT_TRUE(box.isRunning());
  box.destroyWindow();
  EXPECT_FALSE(box.isRunning());
  // A second create makes a new window and thread.
  ASSERT_TRUE(box.create(nullptr));
  EXPECT_TRUE(box.isRunning());
}

}  // namespace
}  // namespace setup
