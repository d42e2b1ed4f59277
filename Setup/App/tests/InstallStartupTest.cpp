// Scenario tests of the setup's start and of what it keeps for the run: the
// build record a distribution gives its Install, the single-instance guard
// (one that cannot be made, one held by another setup), the traces a run
// leaves on the machine, and the install folder as the run takes it (its one
// form, kept over Back, fixed for an existing installation).
#include <gtest/gtest.h>

#include "InstallScenario.h"
#include "SetupEngine/ElevationPolicy.h"
#include "SetupWizard/InstallDlg.h"

namespace {

using namespace setup_scenario;

constexpr char16_t Product[] = u"SOFTWARE\\ZORLA";

bool keyExists(const char16_t* path) {
  win32::RegKey key;
  return key.open(win32::HKEY_LOCAL_MACHINE, path) == 0;
}

std::optional<win32::DWORD> policy(win32::HKEY hive) {
  win32::DWORD value = 0;
  if (setup::readNumber(hive, setup::InstallerPolicyKey, setup::AlwaysInstallElevated, value) != 0) return std::nullopt;
  return value;
}

// ---------------------------------------------------------------------------
// The build record beside Install

struct RecordCase {
  const char* name;
  const char* buildIni;        // the file beside Install; nullptr: none
  const char16_t* installed;   // TavroVersion on the machine; nullptr: nothing installed
  std::string answers;
  int exitCode;
  std::vector<std::string> shown;  // in the transcript, in this order
  const char* error;               // on standard error; nullptr: nothing expected
};

class DistributionRecord : public InstallScenario, public ::testing::WithParamInterface<RecordCase> {};

constexpr char Record342[] = "; 3.4.2\n[build]\nversion = 3.4.2\ntype = TVO\nbuild = 34214\ndate = 20131125\n";

TEST_P(DistributionRecord, InstallIsTheBuildOfItsDistribution) {
  const RecordCase& c = GetParam();
  if (c.buildIni != nullptr) writeFile(programFolder() + "/build.ini", c.buildIni);
  if (c.installed != nullptr) {
    setProduct(u"TavroVersion", c.installed);
    setProduct(u"Path", u"C:\\Tavro");
  }
  const ToolRun r = install(c.answers);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err << transcript_;
  ASSERT_NO_FATAL_FAILURE(expectInOrder(c.shown));
  if (c.error != nullptr) {
    EXPECT_NE(r.err.find(c.error), std::string::npos) << r.err;
    EXPECT_EQ(at("== [Language]"), std::string::npos) << transcript_;
  }
  // Whatever the record says, nothing was replaced.
  if (c.installed != nullptr) {
    EXPECT_EQ(machineString(Product, u"TavroVersion"), c.installed);
  }
  EXPECT_FALSE(exists(c_ + "/Tavro/Client/VxClient.exe"));
  expectPolicyRestored();
}

const RecordCase recordCases[] = {
    // The older distribution over the newer installation: refused, as designed.
    {"OlderDistributionRefusesTheNewerInstallation", Record342, u"TVO_3.4.3(34315)", "", 1,
     {"== [Alert.3022]", "A higher version of the product is already installed."}, nullptr},
    // ... and sees its own build as the same one.
    {"OlderDistributionRepairsItsOwnBuild", Record342, u"TVO_3.4.2(34214)", "[Welcome]\nbutton = cancel\n", 2,
     {"== [Welcome]", "(*) Repair"}, nullptr},
    // Without the file Install is the build it was compiled as.
    {"WithoutTheFileTheCompiledBuild", nullptr, u"TVO_3.4.2(34214)", "[Alert.3024]\nbutton = 2\n", 2,
     {"== [Alert.3024]", "Do you want to upgrade this product?"}, nullptr},
    {"DamagedVersionEndsTheRun", "[build]\nversion = 3.4\ntype = TVO\nbuild = 34214\ndate = 20131125\n", nullptr, "", 1,
     {}, "build.ini: [build] version = 3.4 is not valid"},
    {"MissingKeyEndsTheRun", "[build]\nversion = 3.4.2\ntype = TVO\ndate = 20131125\n", nullptr, "", 1, {},
     "build.ini: [build] build is missing"},
};

INSTANTIATE_TEST_SUITE_P(Install, DistributionRecord, ::testing::ValuesIn(recordCases),
                         [](const ::testing::TestParamInfo<RecordCase>& info) { return std::string(info.param.name); });

// The package folder carries the distribution's build too (a run that ends
// before the worker leaves it in place).
TEST_F(InstallScenario, OlderDistributionPreparesItsOwnPackageFolder) {
  writeFile(programFolder() + "/build.ini", Record342);
  // The run ends at the .NET Framework, after the package folder is made.
  setMachine("6.1.7601", "");
  writeFile(sourceFolder() + "/AdditionalPrograms/dotnetfx/dotnetfx.exe", "dotnetfx\n");
  pack(sourceFolder() + "/AdditionalPrograms", "AdditionalPrograms");
  // A failed run is undone; without its journal the folder it made stays
  // to be looked at.
  ::setenv("ZORLA_JOURNAL", "off", 1);
  const ToolRun r = install("");
  ::unsetenv("ZORLA_JOURNAL");
  ASSERT_EQ(r.exitCode, exitCode(ExitStatus::Alert)) << r.err << transcript_;
  EXPECT_NE(at("== [Alert.3008]"), std::string::npos) << transcript_;
  EXPECT_TRUE(exists(c_ + "/Tavro/Install/3.4.2(TVO34214)"));
  EXPECT_FALSE(exists(c_ + "/Tavro/Install/3.4.3(TVO34315)"));
}

// ---------------------------------------------------------------------------
// The single-instance guard and the traces of a run

// A run that only answers or refuses makes no machine; the first run that
// goes on makes it, and claims its guard there.
TEST_F(InstallScenario, ARunThatEndsBeforeItsFirstChangeCreatesNoMachine) {
  const std::string fresh = root_ + "/fresh/machine";
  const struct {
    const char* how;
    std::vector<std::string> args;
    std::vector<std::pair<const char*, std::string>> environment;
    int exitCode;
    const char* says;  // on standard output or standard error
  } cases[] = {
      {"help", {"--help"}, {}, 0, "Usage: Install"},
      {"version", {"--version"}, {}, 0, "Install "},
      {"no interface", {}, {{"ZORLA_UI", ""}}, exitCode(ExitStatus::NoInterface), "Set ZORLA_UI=silent"},
      {"answer file missing", {}, {{"ZORLA_ANSWERS", root_ + "/none.ini"}}, 1, "the answer file cannot be read"},
      {"recording into a missing folder", {}, {{"ZORLA_RECORD", root_ + "/none/rec.ini"}}, 1, "ZORLA_RECORD"},
  };
  for (const auto& c : cases) {
    prepareInstall("");
    ::setenv("ZORLA_MACHINE", fresh.c_str(), 1);
    ::unsetenv("DISPLAY");
    for (const auto& [name, value] : c.environment) {
      if (value.empty()) ::unsetenv(name);
      else ::setenv(name, value.c_str(), 1);
    }
    const ToolRun r = run((program_ + "/Install.exe").c_str(), c.args);
    ::unsetenv("ZORLA_RECORD");
    EXPECT_EQ(r.exitCode, c.exitCode) << c.how << "\n" << r.err;
    EXPECT_NE((r.out + r.err).find(c.says), std::string::npos) << c.how << "\n" << r.out << r.err;
    EXPECT_FALSE(exists(root_ + "/fresh")) << c.how;
  }
  // A run that goes on makes the machine and holds the guard in it.
  const ToolRun r = install("[Welcome]\nbutton = cancel\n");
  ::setenv("ZORLA_MACHINE", machine_.c_str(), 1);
  EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Cancelled)) << r.err << transcript_;
  EXPECT_TRUE(exists(fresh + "/machine.ini"));
  EXPECT_TRUE(exists(fresh + "/mutex")) << "the guard was claimed in the new machine";
}

// A guard that cannot be made is no other setup: the run says what is wrong
// and ends as an alert, before the first page and without touching the policy.
TEST_F(InstallScenario, AGuardThatCannotBeMadeIsNamedWithItsReason) {
  fs::remove_all(machine_ + "/mutex");
  writeFile(machine_ + "/mutex", "not a folder\n");
  const ToolRun r = install("");
  EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Alert)) << r.err << transcript_;
  for (const std::string& part : {std::string("\"Global\\ZorlaSetup\""), std::string("Not a directory"), machine_}) {
    EXPECT_NE(r.err.find(part), std::string::npos) << part << "\n" << r.err;
    EXPECT_NE(at(part), std::string::npos) << part << "\n" << transcript_;
  }
  EXPECT_NE(at("== [Alert.NoGuard]"), std::string::npos) << transcript_;
  EXPECT_EQ(at("Another program is being installed."), std::string::npos) << transcript_;
  EXPECT_EQ(at("== [Language]"), std::string::npos);
  EXPECT_FALSE(policy(win32::HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(keyExists(Product));
}

// A second setup refused while the first runs leaves the first one's raised
// policy and its record alone: putting them back is the first one's business.
TEST_F(InstallScenario, ARefusedSecondSetupLeavesTheRunningOnesPolicy) {
  const win32::HANDLE guard = win32::createMutex(false, u"Global\\ZorlaSetup");
  ASSERT_NE(guard, win32::HANDLE(0));
  setup::ElevatedInstallRecord running;
  ASSERT_EQ(setup::enableElevatedInstall(running), 0u);  // as the first setup raised it

  const ToolRun r = install("");
  EXPECT_EQ(r.exitCode, exitCode(ExitStatus::AnotherSetup)) << r.err << transcript_;
  EXPECT_NE(at("== [Alert.AnotherSetup]"), std::string::npos) << transcript_;
  EXPECT_EQ(policy(win32::HKEY_LOCAL_MACHINE), 1u);
  EXPECT_EQ(policy(win32::HKEY_CURRENT_USER), 1u);
  EXPECT_TRUE(keyExists(setup::SetupStateKey));
  EXPECT_EQ(readFile(machine_ + "/debug.log").find("an earlier run left the installer policy raised"),
            std::string::npos);

  setup::restoreElevatedInstall(running);
  win32::closeHandle(guard);
  expectPolicyRestored();
}

// A run that installs nothing leaves nothing of the setup on the machine.
TEST_F(InstallScenario, ACancelledRunLeavesNoTrace) {
  const struct {
    const char* how;
    const char* answers;
    int exitCode;
  } cases[] = {
      {"cancel on the welcome page", "[Welcome]\nbutton = cancel\n", 2},
      {"cancel on the folder page", "[Folder]\nbutton = cancel\n", 2},
      {"cancel on the confirmation page", "[Confirm]\nbutton = cancel\n", 2},
      {"an answer the folder page refuses", "[Folder]\npath = C:\\Windows\\Tavro\n", 1},
  };
  for (const auto& c : cases) {
    const ToolRun r = install(c.answers);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.how << "\n" << r.err << transcript_;
    EXPECT_FALSE(keyExists(Product)) << c.how;
    EXPECT_FALSE(exists(c_ + "/Tavro")) << c.how;
    expectPolicyRestored();
  }
}

// ---------------------------------------------------------------------------
// The install folder

// Every spelling of a folder is installed into and recorded in one form.
class TypedFolder : public InstallScenario, public ::testing::WithParamInterface<const char*> {};

TEST_P(TypedFolder, IsUsedAndRecordedInOneForm) {
  const ToolRun r = install(std::string("[Folder]\npath = ") + GetParam() + "\n");
  ASSERT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;
  EXPECT_EQ(machineString(Product, u"Path"), u"C:\\Apps\\Tavro");
  EXPECT_EQ(machineString(u"SOFTWARE\\Tavro", u"Path"), u"C:\\Apps\\Tavro");
  EXPECT_TRUE(exists(c_ + "/Apps/Tavro/Client/VxClient.exe"));
  // The firewall rules name the programs in that form too.
  const ToolRun rules = run((c_ + "/Windows/System32/netsh.exe").c_str(),
                            {"advfirewall", "firewall", "show", "rule", "name=VxClient"});
  EXPECT_NE(rules.out.find("C:\\Apps\\Tavro\\Client\\VxClient.exe\n"), std::string::npos) << rules.out;
  EXPECT_TRUE(endClient());
}

INSTANTIATE_TEST_SUITE_P(Install, TypedFolder,
                         ::testing::Values("c:/Apps/Tavro", "C:\\Apps\\Tavro\\", "C:\\\\Apps\\\\\\Tavro//"));

// Back from the folder page and Next again: the folder typed stays, and the
// installation goes there.
TEST_F(InstallScenario, ATypedFolderIsKeptOverBack) {
  const ToolRun r = install("[Folder]\npath = C:\\Typed\nbutton = back\n");
  ASSERT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;
  const std::size_t second = transcript_.find("== [Folder]", at("== [Folder]") + 1);
  ASSERT_NE(second, std::string::npos) << transcript_;
  EXPECT_NE(transcript_.find("C:\\Typed", second), std::string::npos) << transcript_;
  EXPECT_EQ(machineString(Product, u"Path"), u"C:\\Typed");
  EXPECT_TRUE(exists(c_ + "/Typed/Client/VxClient.exe"));
  EXPECT_FALSE(exists(c_ + "/Tavro"));
  EXPECT_TRUE(endClient());
}

// With an installation the folder is fixed to the recorded one: never refused
// by the rules for a new folder; one the engine cannot work in ends the run
// with the alert that leads to removal, which still works.
struct RecordedFolder {
  const char* name;
  const char16_t* path;
  const char* answers;
  int exitCode;
  std::vector<std::string> shown;
  std::vector<std::string> notShown;
};

class RecordedFolderTest : public InstallScenario, public ::testing::WithParamInterface<RecordedFolder> {};

TEST_P(RecordedFolderTest, IsTakenOrLeadsToRemoval) {
  const RecordedFolder& c = GetParam();
  setProduct(u"TavroVersion", u"TVO_3.4.0(34000)");
  setProduct(u"Path", c.path);
  ASSERT_EQ(setup::writeNumber(win32::HKEY_LOCAL_MACHINE, Product, u"ProgramTypes", 4096), 0u);
  script(programFolder() + "/bin/Uninstall.exe", "echo ran > \"$(dirname \"$0\")/ran.txt\"\nexit 0\n");
  const ToolRun r = install(c.answers);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err << transcript_;
  ASSERT_NO_FATAL_FAILURE(expectInOrder(c.shown));
  for (const std::string& text : c.notShown) EXPECT_EQ(at(text), std::string::npos) << text << "\n" << transcript_;
  endClient();
  expectPolicyRestored();
}

const RecordedFolder recordedFolders[] = {
    // A folder a new installation may not choose, where the product already is.
    {"InTheWindowsFolderIsUpgraded", u"C:\\Windows\\Tavro", "", 0, {"== [Folder]", "== [Confirm]", "== [Complete]"},
     {"== [Alert.3940]"}},
    // Recorded by an older run as typed: taken in its one form.
    {"WithATrailingSeparatorIsUpgraded", u"c:/Tavro/", "", 0, {"== [Folder]", "C:\\Tavro", "== [Complete]"},
     {"== [Alert.3940]", "== [Alert.3004]"}},
    {"OnAnUnmappedDriveLeadsToRemoval", u"Q:\\Tavro", "", 1, {"== [Welcome]", "== [Alert.3020]", "Remove the existing"},
     {"== [Folder]", "== [Alert.3004]", "== [Progress]"}},
    {"WithAForbiddenCharacterLeadsToRemoval", u"C:\\Ta*vro", "", 1, {"== [Welcome]", "== [Alert.3020]"},
     {"== [Folder]", "== [Progress]"}},
};

INSTANTIATE_TEST_SUITE_P(Install, RecordedFolderTest, ::testing::ValuesIn(recordedFolders),
                         [](const ::testing::TestParamInfo<RecordedFolder>& info) {
                           return std::string(info.param.name);
                         });

// The way forward the alert names: Remove runs the uninstaller.
TEST_F(InstallScenario, AnUnusableRecordedFolderCanStillBeRemoved) {
  setProduct(u"TavroVersion", u"TVO_3.4.3(34315)");
  setProduct(u"Path", u"Q:\\Tavro");
  ASSERT_EQ(setup::writeNumber(win32::HKEY_LOCAL_MACHINE, Product, u"ProgramTypes", 4096), 0u);
  script(programFolder() + "/bin/Uninstall.exe", "echo ran > \"$(dirname \"$0\")/ran.txt\"\nexit 0\n");
  const ToolRun repair = install("");
  EXPECT_EQ(repair.exitCode, exitCode(ExitStatus::Alert)) << repair.err << transcript_;
  EXPECT_NE(at("== [Alert.3020]"), std::string::npos) << transcript_;
  EXPECT_FALSE(exists(programFolder() + "/bin/ran.txt"));
  const ToolRun remove = install("[Welcome]\noperation = remove\n");
  EXPECT_EQ(remove.exitCode, exitCode(ExitStatus::Completed)) << remove.err << transcript_;
  EXPECT_TRUE(exists(programFolder() + "/bin/ran.txt"));
}

}  // namespace
