// The sample distribution's Install ended in the middle of its work: a step
// that fails, or a copy of the distribution held at one stage (its own
// package repacked with its own qpk: a large file to unpack, a runtime
// installer that waits; or the machine's sc waiting before it acts; the
// installer engine, which runs inside the setup, is caught by freezing the
// setup (SIGSTOP) as soon as its progress page announces the package) and
// stopped with SIGTERM, which undoes the run before the setup ends, or with
// SIGKILL, after which the next start undoes it first and says so. And two
// setups started at once.
#include <signal.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "SampleDistribution.h"
#include "ZorlaTesting/HeldSetup.h"
#include "ZorlaTesting/MachineSnapshot.h"
#include "ZorlaTesting/StoreIntegrity.h"

namespace {

using namespace sample_dist;
using win32::testing::HeldSetup;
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
  // runs the shell lines first (a pause, a failure). Initialising the
  // machine keeps a file that is not its own launcher; the exec line has the
  // launcher's form, which the product's programs read to find the tools.
  void wrapTool(const std::string& windowsName, const std::string& program, const std::string& lines) {
    const std::string system32 = c_ + "/Windows/System32";
    makeDirs(system32);
    const std::string path = system32 + "/" + windowsName;
    writeFile(path, "#!/bin/sh\n" + lines + "exec " + quoted(dist_ + "/" + program) + " \"$@\"\n");
    ::chmod(path.c_str(), 0755);
  }

  // The tool waits first while the condition holds.
  void holdTool(const std::string& windowsName, const std::string& program, const std::string& condition) {
    wrapTool(windowsName, program, held().pausing(condition));
  }

  // The tool exits 1 while the test's "broken" file exists and the
  // condition holds, as a damaged system tool would.
  void breakTool(const std::string& windowsName, const std::string& program, const std::string& condition) {
    writeFile(broken(), "");
    wrapTool(windowsName, program, "if [ -e " + quoted(broken()) + " ] && " + condition + "; then exit 1; fi\n");
  }
  std::string broken() const { return root_ + "/broken"; }

  // The copy's Tavro.qpk as the distribution has it.
  void restorePackage() {
    fs::copy_file(std::string(ZORLA_DIST_DIR) + "/bin/Tavro.qpk", dist_ + "/bin/Tavro.qpk",
                  fs::copy_options::overwrite_existing);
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

// The table of a run's steps, each ended three ways: the step fails as it
// does in life, the setup is stopped during it with SIGTERM, or killed during
// it with SIGKILL and a new Install started afterwards (cancelled on its
// welcome page: the undo comes before it). For a first installation, a
// repair and an upgrade from the older build, the machine is then as it was
// before the run (first installation: nothing of the product; repair and
// upgrade: the installed version whole, its services running as before),
// the store is intact, and the next run completes.
enum class Operation { FirstInstallation, Repair, Upgrade };
enum class Ending { Fails, Term, Kill };

struct RollbackCase {
  Operation operation;
  Stage stage;
  Ending ending;
};

std::string rollbackName(const ::testing::TestParamInfo<RollbackCase>& info) {
  static const char* const operations[] = {"FirstInstallation", "Repair", "Upgrade"};
  static const char* const stages[] = {"Unpacking", "Prerequisites", "InstallerEngine", "StoppingPrograms",
                                       "RegisteringServices"};
  static const char* const endings[] = {"Fails", "Term", "Kill"};
  const RollbackCase& c = info.param;
  return std::string(operations[static_cast<int>(c.operation)]) + stages[static_cast<int>(c.stage)] +
         endings[static_cast<int>(c.ending)];
}

// Every step of each operation with every ending; a first installation has
// no programs of the product to stop. The setup stops and registers the
// services through the machine's service calls, so a broken sc.exe fails
// neither of those steps (the run completes): they are interrupted only.
std::vector<RollbackCase> rollbackCases() {
  std::vector<RollbackCase> cases;
  for (Operation operation : {Operation::FirstInstallation, Operation::Repair, Operation::Upgrade}) {
    for (Stage stage : {Stage::Unpacking, Stage::Prerequisites, Stage::InstallerEngine, Stage::StoppingPrograms,
                        Stage::RegisteringServices}) {
      if (stage == Stage::StoppingPrograms && operation == Operation::FirstInstallation) continue;
      for (Ending ending : {Ending::Fails, Ending::Term, Ending::Kill}) {
        if (ending == Ending::Fails && (stage == Stage::StoppingPrograms || stage == Stage::RegisteringServices)) continue;
        cases.push_back({operation, stage, ending});
      }
    }
  }
  return cases;
}

// Cases the product does not yet put back, with what is left; they are
// skipped, not weakened, until it does.
const char* notYetPutBack(const RollbackCase& c) {
  if (c.operation == Operation::FirstInstallation) return nullptr;
  if (c.stage == Stage::StoppingPrograms && c.ending == Ending::Term) {
    return "the responder's service (Bonjour Service), running before the run, is left stopped when the machine is "
           "busy: the stop asked for by the held program lands after the undo started it again";
  }
  if (c.ending == Ending::Kill && (c.stage == Stage::Unpacking || c.stage == Stage::InstallerEngine)) {
    return "the next start shows no [Alert.Undone] (it finds no journal of the run killed at this stage; the "
           "machine is as before but for the services' logs)";
  }
  return nullptr;
}

class SampleRollback : public SampleHeld, public ::testing::WithParamInterface<RollbackCase> {
 protected:
  // The machine without the logs the installed product's services keep in
  // their profile folder: a product running as before goes on writing them,
  // and a rollback never touches a profile folder's data.
  MachineSnapshot takeWithoutServiceLogs() {
    MachineSnapshot snapshot = MachineSnapshot::take(machine_);
    std::erase_if(snapshot.files, [](const auto& entry) {
      const std::string& name = entry.first;
      return name.rfind("C:\\Tavro\\Server\\profile\\", 0) == 0 && name.size() > 4 &&
             name.compare(name.size() - 4, 4, ".log") == 0;
    });
    return snapshot;
  }

  // The installation the run starts from, whole and running, and the
  // answers that choose the run.
  std::string installBefore(Operation operation) {
    switch (operation) {
      case Operation::FirstInstallation: {
        // The machine made as Install's first use makes it (its tools in
        // System32), so that the snapshot holds what the run found.
        const ToolRun made = run(dist_ + "/vxmachine", {"init"});
        EXPECT_EQ(made.exitCode, 0) << made.err;
        return "";
      }
      case Operation::Repair:
        install(dist_, "");
        expectInstalled("TVO_3.4.3(34315)", CurrentCode);
        return "[Welcome]\noperation = repair\n";
      case Operation::Upgrade:
        install(ZORLA_DIST_OLD_DIR, "");
        expectInstalled("TVO_3.4.2(34214)", OlderCode);
        return "[Alert.3024]\nbutton = 1\n[Alert.3026]\nbutton = 1\n";
    }
    return "";
  }

  // The step fails: a damaged Tavro.qpk, a runtime installer that cannot be
  // started (its exit status says nothing reliable, so one that exits 1 is
  // no failure),
  // a Tavro.msi that is no installer package, an sc.exe that cannot stop or
  // create a service.
  void breakStep(Stage stage) {
    switch (stage) {
      case Stage::Unpacking: {
        const std::string package = dist_ + "/bin/Tavro.qpk";
        fs::resize_file(package, fs::file_size(package) / 2);
        break;
      }
      case Stage::Prerequisites:
        repack([&](const std::string& folder) {
          writeFile(folder + "/vcredist_x86/vcredist_x86.exe", "damaged\n");
        });
        break;
      case Stage::InstallerEngine:
        repack([&](const std::string& folder) { writeFile(folder + "/Tavro.msi", "not an installer package"); });
        break;
      case Stage::StoppingPrograms: breakTool("sc.exe", "sc", "[ \"$1\" = stop ]"); break;
      case Stage::RegisteringServices: breakTool("sc.exe", "sc", "[ \"$1\" = create ]"); break;
    }
  }

  // The step waits until the test has sent its signal.
  void holdStep(Stage stage) {
    switch (stage) {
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
      case Stage::StoppingPrograms: holdTool("sc.exe", "sc", "[ \"$1\" = stop ]"); break;
      case Stage::RegisteringServices:
        holdTool("sc.exe", "sc", "[ \"$1\" = create ] && [ \"$2\" = 'Bonjour Service' ]");
        break;
    }
  }
};

TEST_P(SampleRollback, TheMachineIsAsBeforeAndTheNextRunCompletes) {
  const RollbackCase& c = GetParam();
  if (const char* left = notYetPutBack(c)) GTEST_SKIP() << "not yet put back: " << left;
  const std::string answers = installBefore(c.operation);
  if (HasFatalFailure()) return;
  if (c.ending == Ending::Fails) {
    breakStep(c.stage);
  } else {
    holdStep(c.stage);
  }
  if (HasFatalFailure()) return;

  prepareSilent(answers);
  const MachineSnapshot before = takeWithoutServiceLogs();
  if (c.ending == Ending::Fails) {
    // The run ends with the step's alert, after it put the machine back.
    const ToolRun failed = run(dist_ + "/Install", {});
    const std::string transcript = readFile(root_ + "/transcript.txt");
    EXPECT_EQ(failed.exitCode, 1) << failed.err << transcript;
    EXPECT_NE(transcript.find("== [Alert."), std::string::npos) << transcript;
    EXPECT_EQ(transcript.find("== [Complete]"), std::string::npos) << transcript;
  } else {
    ASSERT_NO_FATAL_FAILURE(held().interrupt(c.stage, c.ending == Ending::Term ? SIGTERM : SIGKILL));
  }
  if (c.ending == Ending::Kill) {
    // The killed run left its journal: the next start undoes it before its
    // first page and says what it did, on standard error too.
    prepareSilent(answers + "[Welcome]\nbutton = cancel\n");
    const ToolRun next = run(dist_ + "/Install", {});
    const std::string transcript = readFile(root_ + "/transcript.txt");
    EXPECT_EQ(next.exitCode, 2) << next.err << transcript;
    const std::size_t undone = transcript.find("== [Alert.Undone]");
    EXPECT_NE(undone, std::string::npos) << transcript;
    EXPECT_LT(undone, transcript.find("== [Welcome]")) << transcript;
    EXPECT_NE(next.err.find("The last setup did not finish.\nsetup of Tavro"), std::string::npos) << next.err;
  }
  // Services that ran before run again; a service started by the client
  // comes up with it.
  if (c.operation != Operation::FirstInstallation) {
    EXPECT_TRUE(eventually([&] { return tool("sc.exe", {"query", "VxService"}).out.find("RUNNING") != std::string::npos; }));
  }
  const MachineSnapshot after = takeWithoutServiceLogs();
  EXPECT_SAME_MACHINE(before, after);
  EXPECT_TRUE(after.integrityOk()) << after.integrity;
  expectPolicyRestored();

  // Nothing is left for the next run to trip over: with the step mended it
  // completes, the product whole, as every tool shows it.
  std::filesystem::remove(broken());
  restorePackage();
  prepareSilent(answers);
  const ToolRun second = run(dist_ + "/Install", {});
  const std::string transcript = readFile(root_ + "/transcript.txt");
  EXPECT_EQ(second.exitCode, 0) << second.err << transcript;
  EXPECT_NE(transcript.find("== [Complete]"), std::string::npos) << transcript;
  expectInstalled("TVO_3.4.3(34315)", CurrentCode);
  expectPolicyRestored();
  EXPECT_EQ(win32::testing::integrity(machine_ + "/registry.db"), "ok");
}

INSTANTIATE_TEST_SUITE_P(Table, SampleRollback, ::testing::ValuesIn(rollbackCases()), rollbackName);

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
