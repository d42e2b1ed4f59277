// The sample distribution's Install killed in the middle of its work and
// started again. A copy of the distribution is held at one stage: its own
// package repacked with its own qpk (a large file to unpack, a runtime
// installer that waits), or the machine's sc waiting before it acts; the
// installer engine, which runs inside the setup, is caught by freezing the
// setup (SIGSTOP) as soon as its progress page announces the package. The
// setup is then stopped with SIGTERM or SIGKILL, and the next run
// must complete (the product whole, as every tool shows it) or refuse with an
// alert; the Windows Installer policy is never left raised, the
// single-instance guard is free and the registry store is intact. What the
// interrupted run left on the machine is printed, not judged: an interrupted
// run is not undone today.
#include <signal.h>
#include <sys/stat.h>

#include <functional>

#include "SampleDistribution.h"
#include "ZorlaTesting/HeldSetup.h"
#include "ZorlaTesting/MachineSnapshot.h"
#include "ZorlaTesting/StoreIntegrity.h"

namespace {

using namespace sample_dist;
using win32::testing::HeldSetup;
using win32::testing::Interruption;
using win32::testing::MachineSnapshot;
using win32::testing::Stage;

// Runs of a copy of the distribution that the test holds at a stage.
class SampleHeld : public SampleDistribution {
 protected:
  void SetUp() override {
    SampleDistribution::SetUp();
    dist_ = root_ + "/dist";
    fs::copy(ZORLA_DIST_DIR, dist_, fs::copy_options::recursive);
  }

  // The installer engine runs inside the setup, so no stand-in can hold it:
  // the setup is frozen where its progress page announces the package.
  HeldSetup held() const { return HeldSetup(root_, dist_ + "/Install", /*freeze=*/true); }

  // The machine's tool, as the setup and the product's programs call it,
  // waits first. Initialising the machine keeps a file that is not its own
  // launcher; the exec line has the launcher's form, which the product's
  // programs read to find the tools.
  void holdTool(const std::string& windowsName, const std::string& program, const std::string& condition) {
    const std::string system32 = c_ + "/Windows/System32";
    makeDirs(system32);
    const std::string path = system32 + "/" + windowsName;
    writeFile(path, "#!/bin/sh\n" + held().pausing(condition) + "exec " + quoted(dist_ + "/" + program) + " \"$@\"\n");
    ::chmod(path.c_str(), 0755);
  }

  // Unpacks the copy's Tavro.qpk with the distribution's qpk, lets the test
  // change it and packs it again.
  void repack(const std::function<void(const std::string&)>& change) {
    const std::string qpk = dist_ + "/qpk";
    const std::string work = root_ + "/repack";
    makeDirs(work);
    const ToolRun unpacked = run(qpk, {"unpack", dist_ + "/bin/Tavro.qpk", work});
    ASSERT_EQ(unpacked.exitCode, 0) << unpacked.err;
    change(work + "/Tavro");
    const ToolRun packed = run(qpk, {"pack", "--level", "1", work + "/Tavro", dist_ + "/bin/Tavro.qpk"});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
  }

  // The Windows Installer policy, read with reg: absent or back at 0.
  void expectPolicyRestored() {
    for (const char* hive : {"HKLM", "HKCU"}) {
      const ToolRun policy = tool("reg.exe", {"query", std::string(hive) + "\\Software\\Policies\\Microsoft\\Windows\\Installer",
                                              "/v", "AlwaysInstallElevated"});
      if (policy.exitCode == 0) {
        EXPECT_NE(policy.out.find("REG_DWORD    0x0\n"), std::string::npos) << hive << policy.out;
      }
    }
  }

  std::string dist_;
};

class SampleInterrupted : public SampleHeld, public ::testing::WithParamInterface<Interruption> {};

TEST_P(SampleInterrupted, TheNextRunCompletesOrRefusesAndNothingStaysRaised) {
  const Interruption& c = GetParam();
  std::string answers;
  switch (c.stage) {
    case Stage::Unpacking:
      repack([&](const std::string& folder) { writeFile(folder + "/video.bin", win32::testing::slowPayload()); });
      break;
    case Stage::Prerequisites:
      repack([&](const std::string& folder) {
        const std::string runtime = folder + "/vcredist_x86/vcredist_x86.exe";
        const std::string text = readFile(runtime);
        const std::size_t body = text.find('\n') + 1;
        writeFile(runtime, text.substr(0, body) + held().pausing("true") + text.substr(body));
      });
      break;
    case Stage::InstallerEngine: break;
    case Stage::StoppingPrograms:
      // A repair of the installed product stops the running client, which
      // stops its window service.
      install(dist_, "");
      holdTool("sc.exe", "sc", "[ \"$1\" = stop ]");
      answers = "[Welcome]\noperation = repair\n";
      break;
    case Stage::RegisteringServices:
      holdTool("sc.exe", "sc", "[ \"$1\" = create ] && [ \"$2\" = 'Bonjour Service' ]");
      break;
  }
  if (HasFatalFailure()) return;

  prepareSilent(answers);
  const MachineSnapshot before = MachineSnapshot::take(machine_);
  ASSERT_NO_FATAL_FAILURE(held().interrupt(c.stage, c.signal));
  win32::testing::printDiff(std::string("left by the sample's Install interrupted at ") + c.name, before,
                            MachineSnapshot::take(machine_));
  if (c.signal == SIGTERM) expectPolicyRestored();

  writeFile(root_ + "/answers.ini", "");
  const ToolRun second = run(dist_ + "/Install", {});
  const std::string transcript = readFile(root_ + "/transcript.txt");
  EXPECT_NE(second.exitCode, 3) << "the single-instance guard stayed held";
  if (second.exitCode == 0) {
    EXPECT_NE(transcript.find("== [Complete]"), std::string::npos) << transcript;
    expectInstalled("TVO_3.4.3(34315)", CurrentCode);
  } else {
    EXPECT_EQ(second.exitCode, 1) << second.err << transcript;
    EXPECT_NE(transcript.find("== [Alert."), std::string::npos) << transcript;
    // The way out the alert names: remove, then install again.
    install(dist_, "[Welcome]\noperation = remove\n");
    install(dist_, "");
    expectInstalled("TVO_3.4.3(34315)", CurrentCode);
  }
  expectPolicyRestored();
  EXPECT_EQ(win32::testing::integrity(machine_ + "/registry.db"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Install, SampleInterrupted, ::testing::ValuesIn(win32::testing::Interruptions),
                         win32::testing::interruptionName);

// Two setups at once: while the first registers its services, a second is
// refused with status 3 and touches nothing; the first then completes.
TEST_F(SampleHeld, ASecondSetupStartedWhileOneWorksIsRefused) {
  holdTool("sc.exe", "sc", "[ \"$1\" = create ] && [ \"$2\" = 'Bonjour Service' ]");
  prepareSilent("");
  ASSERT_NO_FATAL_FAILURE(held().expectSecondRefused(Stage::RegisteringServices));
  expectInstalled("TVO_3.4.3(34315)", CurrentCode);
  expectPolicyRestored();
}

}  // namespace
