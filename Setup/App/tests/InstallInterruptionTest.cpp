// A setup killed in the middle of its work, at each stage of an installation,
// with a signal it can catch (SIGTERM) and one it cannot (SIGKILL), and then
// started again. SIGTERM undoes the run before the setup ends; after SIGKILL
// the next start undoes it first and says so ([Alert.Undone]), even when it
// is then cancelled on its welcome page. Either way the machine is then as
// it was before the interrupted run, the registry store is intact, the
// Windows Installer policy is back at its old value, the single-instance
// guard is free, and a further run completes, leaving no package folder.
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

TEST_P(InstallInterrupted, TheMachineIsAsBeforeAndASecondRunCompletes) {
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
  if (c.signal == SIGKILL) {
    // The killed run left its journal: the next start undoes it before its
    // first page and says what it did, on standard error too.
    const ToolRun next = install("[Welcome]\nbutton = cancel\n");
    EXPECT_EQ(next.exitCode, exitCode(ExitStatus::Cancelled)) << next.err << transcript_;
    EXPECT_NE(at("== [Alert.Undone]"), std::string::npos) << transcript_;
    EXPECT_LT(at("== [Alert.Undone]"), at("== [Welcome]")) << transcript_;
    EXPECT_NE(next.err.find("The last setup did not finish.\nsetup of Tavro"), std::string::npos) << next.err;
  }
  const MachineSnapshot after = MachineSnapshot::take(machine_);
  EXPECT_SAME_MACHINE(before, after);
  EXPECT_TRUE(after.integrityOk()) << after.integrity;
  expectPolicyRestored();

  // Nothing is left for the next run to trip over: it completes.
  const ToolRun second = install("");
  EXPECT_EQ(second.exitCode, exitCode(ExitStatus::Completed)) << second.err << transcript_;
  EXPECT_NE(at("== [Complete]"), std::string::npos) << transcript_;
  EXPECT_TRUE(exists(c_ + "/Tavro/Client/VxClient.exe"));
  EXPECT_FALSE(exists(c_ + "/Tavro/Install/3.4.3(TVO34315)"));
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
