// A setup killed in the middle of its work, at each stage of an installation,
// with a signal it can catch (SIGTERM) and one it cannot (SIGKILL), and then
// started again: the Windows Installer policy is back at its old value (at
// once after SIGTERM, after the next start for SIGKILL), the single-instance
// guard is free, the second run completes or refuses with an alert, the
// registry store is intact, and a completed run leaves no package folder.
// What the interrupted run left on the machine is printed, not judged: an
// interrupted run is not undone today.
// And two setups started at once.
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "InstallScenario.h"
#include "ZorlaTesting/HeldSetup.h"
#include "ZorlaTesting/MachineSnapshot.h"
#include "ZorlaTesting/StoreIntegrity.h"

namespace {

using namespace setup_scenario;
using win32::testing::HeldSetup;
using win32::testing::integrity;
using win32::testing::Interruption;
using win32::testing::MachineSnapshot;
using win32::testing::Stage;

// Runs of Install that the test holds at a stage and then stops or lets go.
class InstallHeld : public InstallScenario {
 protected:
  HeldSetup held() const { return HeldSetup(root_, program_ + "/Install.exe"); }

  // A payload large enough that unpacking and installing take a while.
  void growPayload() {
    writeFile(root_ + "/src/payload/Server/video.bin", win32::testing::slowPayload());
    packTavro();
  }
};

class InstallInterrupted : public InstallHeld, public ::testing::WithParamInterface<Interruption> {};

TEST_P(InstallInterrupted, ASecondRunCompletesAndNothingStaysRaisedOrHeld) {
  const Interruption& c = GetParam();
  switch (c.stage) {
    case Stage::Unpacking:
    case Stage::InstallerEngine: growPayload(); break;
    case Stage::Prerequisites:
      script(sourceFolder() + "/Tavro/vcredist_x86/vcredist_x86.exe", held().pausing() + "exit 0\n");
      packTavro();
      break;
    case Stage::RegisteringServices:
      script(sourceFolder() + "/payload/Client/mDNSResponder.exe", held().pausing() + "exit 0\n");
      packTavro();
      break;
    case Stage::StoppingPrograms:
      ASSERT_EQ(install("").exitCode, exitCode(ExitStatus::Completed)) << transcript_;
      endClient();
      script(c_ + "/Tavro/Client/VxConfTool.exe", held().pausing() + "exit 0\n");
      break;
  }
  prepareInstall("");
  const MachineSnapshot before = MachineSnapshot::take(machine_);
  ASSERT_NO_FATAL_FAILURE(held().interrupt(c.stage, c.signal));
  win32::testing::printDiff(std::string("left by Install interrupted at ") + c.name, before,
                            MachineSnapshot::take(machine_));
  if (c.signal == SIGTERM) expectPolicyRestored();

  const ToolRun second = install("");
  EXPECT_NE(second.exitCode, exitCode(ExitStatus::AnotherSetup)) << "the single-instance guard stayed held";
  if (second.exitCode == 0) {
    EXPECT_NE(at("== [Complete]"), std::string::npos) << transcript_;
    EXPECT_TRUE(exists(c_ + "/Tavro/Client/VxClient.exe"));
    EXPECT_FALSE(exists(c_ + "/Tavro/Install/3.4.3(TVO34315)"));
  } else {
    // A refusal says why.
    EXPECT_EQ(second.exitCode, exitCode(ExitStatus::Alert)) << second.err << transcript_ << readFile(c_ + "/Tavro/Install/Tavro.log");
    EXPECT_NE(at("== [Alert."), std::string::npos) << transcript_;
  }
  endClient();
  expectPolicyRestored();
  EXPECT_EQ(integrity(machine_ + "/registry.db"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Install, InstallInterrupted, ::testing::ValuesIn(win32::testing::Interruptions),
                         win32::testing::interruptionName);

// Two setups started at once: while the first one works, the second is
// refused with status 3 and touches nothing; the first then completes.
TEST_F(InstallHeld, ASecondSetupStartedWhileOneWorksIsRefused) {
  script(sourceFolder() + "/Tavro/vcredist_x86/vcredist_x86.exe", held().pausing() + "exit 0\n");
  packTavro();
  prepareInstall("");
  ASSERT_NO_FATAL_FAILURE(held().expectSecondRefused(Stage::Prerequisites));
  EXPECT_TRUE(exists(c_ + "/Tavro/Client/VxClient.exe"));
  endClient();
  expectPolicyRestored();
}

}  // namespace
