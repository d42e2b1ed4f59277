// Scenario tests of the setup program: first installation, repair, upgrade,
// the existing installations the wizard refuses or asks about, the folder and
// space checks, the failures of each stage, and Remove.
#include <gtest/gtest.h>

#include "InstallScenario.h"
#include "ZorlaTesting/MachineSnapshot.h"

namespace {

using namespace setup_scenario;

TEST_F(InstallScenario, FirstInstallationRunsEveryPageInstallsAndStartsTheClient) {
  const ToolRun r = install("", {"/onWebVane"});
  ASSERT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;

  // The pages in order; the welcome page offers Install alone (hidden).
  const std::size_t language = at("== [Language]");
  const std::size_t welcome = at("== [Welcome]");
  const std::size_t folder = at("== [Folder]");
  const std::size_t confirm = at("== [Confirm]");
  const std::size_t progress = at("== [Progress]");
  const std::size_t complete = at("== [Complete]");
  ASSERT_NE(complete, std::string::npos) << transcript_;
  EXPECT_LT(language, welcome);
  EXPECT_LT(welcome, folder);
  EXPECT_LT(folder, confirm);
  EXPECT_LT(confirm, progress);
  EXPECT_LT(progress, complete);
  EXPECT_NE(transcript_.find("C:\\Tavro", folder), std::string::npos);
  // Statuses in order, the bar at 100.
  std::size_t last = progress;
  for (const char* status : {"Copying previous data...", "Unpacking packages...", "Initializing program..."}) {
    const std::size_t found = transcript_.find(status, last);
    ASSERT_NE(found, std::string::npos) << status << "\n" << transcript_;
    last = found;
  }
  EXPECT_NE(transcript_.find("progress: 100%", progress), std::string::npos);

  // The product is there, the language stored, the package folder gone.
  EXPECT_TRUE(exists(c_ + "/Tavro/Client/VxClient.exe"));
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"Path"), u"C:\\Tavro");
  win32::DWORD language_ = 99;
  EXPECT_EQ(setup::readNumber(win32::HKEY_CURRENT_USER, u"Software\\ZORLA\\ZORLA_Launcher\\UI", u"LANGUAGE",
                              language_),
            0u);
  EXPECT_EQ(language_, 0u);
  EXPECT_FALSE(exists(c_ + "/Tavro/Install/3.4.3(TVO34315)"));
  // The client ran with the switch's argument.
  ASSERT_TRUE(eventually([&] { return exists(c_ + "/Tavro/Client/started.txt"); }));
  EXPECT_EQ(readFile(c_ + "/Tavro/Client/started.txt"), "started --run-from-webvane-package\n");
  EXPECT_TRUE(endClient());
  expectPolicyRestored();
}

// The same version again: Repair is preselected and runs to its end over the
// installed product; the switch counts inside a longer argument too.
TEST_F(InstallScenario, RepairRunsToCompletionOverTheInstalledProduct) {
  ASSERT_EQ(install("").exitCode, exitCode(ExitStatus::Completed)) << transcript_;
  ASSERT_TRUE(eventually([&] { return exists(c_ + "/Tavro/Client/started.txt"); }));
  const pid_t running = std::stoi(readFile(c_ + "/Tavro/Client/client.pid"));
  fs::remove(c_ + "/Tavro/Client/VxConfTool.exe");
  fs::remove(c_ + "/Tavro/Client/started.txt");

  const ToolRun r = install("", {"--from=/OnWebVane;x"});
  ASSERT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;
  // The running client was stopped before its files were replaced.
  EXPECT_FALSE(alive(running));
  EXPECT_NE(at("choice: (*) Repair"), std::string::npos) << transcript_;
  EXPECT_LT(at("== [Welcome]"), at("== [Progress]"));
  EXPECT_NE(at("== [Complete]"), std::string::npos);
  EXPECT_TRUE(exists(c_ + "/Tavro/Client/VxConfTool.exe"));
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"TavroVersion"), u"TVO_3.4.3(34315)");
  ASSERT_TRUE(eventually([&] { return exists(c_ + "/Tavro/Client/started.txt"); }));
  EXPECT_EQ(readFile(c_ + "/Tavro/Client/started.txt"), "started --run-from-webvane-package\n");
  EXPECT_TRUE(endClient());
  expectPolicyRestored();
}

// An older version installed: after the question the welcome page holds the
// one hidden Upgrade choice, and the upgrade runs to its end.
TEST_F(InstallScenario, UpgradeFromAnOlderVersionRunsToCompletion) {
  buildTavro("TVO_3.4.2(34214)");
  ASSERT_EQ(install("").exitCode, exitCode(ExitStatus::Completed)) << transcript_;
  endClient();
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"TavroVersion"), u"TVO_3.4.2(34214)");
  makeDirs(c_ + "/Tavro/Server/profile");
  writeFile(c_ + "/Tavro/Server/profile/settings.txt", "kept");

  buildTavro(CurrentVersion);
  const ToolRun r = install("");
  ASSERT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;
  const std::size_t question = at("== [Alert.3024]");
  const std::size_t welcome = at("== [Welcome]");
  ASSERT_NE(question, std::string::npos) << transcript_;
  ASSERT_LT(question, welcome);
  EXPECT_NE(transcript_.find("choice: (*) Upgrade (hidden)", welcome), std::string::npos) << transcript_;
  EXPECT_EQ(at("Repair"), std::string::npos);
  EXPECT_NE(at("== [Complete]"), std::string::npos);
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"TavroVersion"), u"TVO_3.4.3(34315)");
  EXPECT_EQ(readFile(c_ + "/Tavro/Server/profile/settings.txt"), "kept");
  endClient();
  expectPolicyRestored();
}

// Runs that end before anything is installed: what the machine holds
// decides what the wizard says, the exit status tells how it ended, and the
// machine is left as the run found it (a damaged package or a failing
// installer package included: what the run did before is undone).
struct EarlyEnd {
  const char* name;
  std::function<void(InstallScenario&)> prepare;
  std::string answers;
  int exitCode;
  std::vector<std::string> shown;     // in this order
  std::vector<std::string> notShown;
  std::string error = {};  // a piece of standard error
};

class InstallEarlyEnd : public InstallScenario, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(InstallEarlyEnd, SaysWhatTheMachineCallsForAndEndsWithItsStatus) {
  const EarlyEnd& e = GetParam();
  if (e.prepare) e.prepare(*this);
  const win32::testing::MachineSnapshot before = win32::testing::MachineSnapshot::take(machine_);
  const ToolRun r = install(e.answers);
  EXPECT_EQ(r.exitCode, e.exitCode) << r.err << transcript_;
  std::size_t last = 0;
  for (const std::string& text : e.shown) {
    const std::size_t found = transcript_.find(text, last);
    ASSERT_NE(found, std::string::npos) << text << "\n" << transcript_;
    last = found;
  }
  for (const std::string& text : e.notShown) EXPECT_EQ(at(text), std::string::npos) << text << "\n" << transcript_;
  EXPECT_NE(r.err.find(e.error), std::string::npos) << r.err;
  EXPECT_FALSE(exists(c_ + "/Tavro/Client/VxClient.exe"));
  const win32::testing::MachineSnapshot after = win32::testing::MachineSnapshot::take(machine_);
  EXPECT_TRUE(win32::testing::sameMachine(before, after)) << r.err;
  EXPECT_TRUE(after.integrityOk()) << after.integrity;
  expectPolicyRestored();
}

void sameVersion(InstallScenario&) {
  InstallScenario::setProduct(u"TavroVersion", u"TVO_3.4.3(34315)");
  InstallScenario::setProduct(u"Path", u"C:\\Tavro");
}

const EarlyEnd earlyEnds[] = {
    {"EscapeOnWelcome", nullptr, "[Welcome]\nbutton = cancel\n", 2, {"== [Language]", "== [Welcome]"}, {"== [Folder]"}},
    {"SameVersionOffersRepairPreselectedAndRemove", sameVersion, "[Welcome]\nbutton = cancel\n", 2,
     {"== [Welcome]", "(*) Repair", "( ) Remove"}, {"(*) Install", "( ) Install"}},
    {"OlderVersionCancelledAtTheQuestion",
     [](InstallScenario&) {
       InstallScenario::setProduct(u"TavroVersion", u"TVO_3.4.0(34000)");
       InstallScenario::setProduct(u"Path", u"C:\\Tavro");
     },
     "[Alert.3024]\nbutton = 2\n", 2, {"== [Alert.3024]", "Do you want to upgrade this product?"},
     {"== [Welcome]", "== [Alert.3026]"}},
    {"OlderVersionAcceptedShowsUpgradeAlone",
     [](InstallScenario&) {
       InstallScenario::setProduct(u"TavroVersion", u"TVO_3.4.0(34000)");
       InstallScenario::setProduct(u"Path", u"C:\\Tavro");
     },
     "[Welcome]\nbutton = cancel\n", 2,
     {"== [Alert.3024]", "== [Alert.3026]", "Upgrade Product", "== [Welcome]", "operation = install"},
     {"Repair", "Remove"}},
    // A run stopped before it recorded its folder: Repair has nowhere to go.
    {"SameVersionWithoutFolderRefusesRepair",
     [](InstallScenario&) { InstallScenario::setProduct(u"TavroVersion", u"TVO_3.4.3(34315)"); }, "", 1,
     {"== [Welcome]", "(*) Repair", "== [Alert.3020]", "Program dagmaged!"}, {"== [Confirm]", "== [Progress]"}},
    {"NewerVersionRefused", [](InstallScenario&) { InstallScenario::setProduct(u"TavroVersion", u"TVO_3.5.0(35000)"); },
     "", 1, {"== [Alert.3022]", "A higher version of the product is already installed."}, {"== [Welcome]"}},
    {"AnotherProductRefused", [](InstallScenario&) { InstallScenario::setProduct(u"ZorlaVersion", u"TVO_3.4.3(34315)"); },
     "", 1, {"== [Alert.3016]", "Another product is already installed."}, {"== [Welcome]"}},
    {"RegistryTracesOnly", [](InstallScenario&) { InstallScenario::setProduct(u"TavroVersion", u"TVO_3.4.0(34000)"); }, "",
     1, {"== [Alert.3024]", "== [Alert.3026]", "== [Alert.3020]", "Program dagmaged!"}, {"== [Welcome]"}},
    {"KoreanChosen", nullptr, "[Language]\nlanguage = 5\n[Welcome]\nbutton = cancel\n", 2,
     {"== [Language]", "== [Welcome]", "\xEC\xB7\xA8\xEC\x86\x8C"}, {"Cancel"}},
    {"StoredFinnishFallsBackToEnglish",
     [](InstallScenario&) {
       setup::writeNumber(win32::HKEY_CURRENT_USER, u"Software\\ZORLA\\ZORLA_Launcher\\UI", u"LANGUAGE", 18);
     },
     "[Welcome]\nbutton = cancel\n", 2, {"* English\n"}, {"suomalainen"}},
    // Found before the folder page, not after the pages are answered.
    {"MissingAdditionalPrograms",
     [](InstallScenario& s) { fs::remove(s.programFolder() + "/bin/AdditionalPrograms.qpk"); }, "", 1,
     {"== [Welcome]", "== [Alert.3012]", "Unable to unpack AdditionalPrograms.qpk",
      "AdditionalPrograms.qpk: cannot open the package file: it does not exist"},
     {"== [Folder]", "== [Confirm]", "== [Progress]"}},
    {"DamagedAdditionalPrograms",
     [](InstallScenario& s) {
       InstallScenario::writeFile(s.programFolder() + "/bin/AdditionalPrograms.qpk", "Vorn Package");
     },
     "", 1, {"== [Welcome]", "== [Alert.3012]", "AdditionalPrograms.qpk: ", "(truncated)"}, {"== [Folder]"}},
    {"DotNetFailsOnWindows7",
     [](InstallScenario& s) {
       s.setMachine("6.1.7601", "");
       const std::string folder = s.sourceFolder() + "/AdditionalPrograms";
       // Not a program: the installer cannot be started.
       InstallScenario::writeFile(folder + "/dotnetfx/dotnetfx.exe", "dotnetfx\n");
       s.pack(folder, "AdditionalPrograms");
     },
     "", 1, {"== [Confirm]", "== [Alert.3008]", "Install \".NET Framework 2.0\" manually."}, {"== [Progress]"}},
    {"ExactlyTheRequiredSpaceRefused",
     [](InstallScenario& s) { s.setMachine("10.0.19045", "D = drive_d\nD.total = 4G\nD.free = 536870912\n"); },
     "[Folder]\npath = D:\\Tavro\n", 1, {"== [Folder]", "== [Alert.3004]", "512MB of disk space is required."},
     {"== [Confirm]"}},
    {"OneByteMoreAccepted",
     [](InstallScenario& s) { s.setMachine("10.0.19045", "D = drive_d\nD.total = 4G\nD.free = 536870913\n"); },
     "[Folder]\npath = D:\\Tavro\n[Confirm]\nbutton = cancel\n", 2, {"== [Folder]", "== [Confirm]"},
     {"== [Alert.3004]"}},
    {"BackFromFolderAndConfirmation", nullptr,
     "[Folder]\nbutton = back\nbutton.2 = next\n[Confirm]\nbutton = back\nbutton.2 = cancel\n",
     2, {"== [Welcome]", "== [Folder]", "== [Welcome]", "== [Folder]", "== [Confirm]", "== [Folder]", "== [Confirm]"},
     {}},
    // Remove without "ProgramTypes" removes nothing and says so by its status.
    {"RemoveWithoutProgramTypes", sameVersion, "[Welcome]\noperation = remove\n", 1, {"== [Welcome]"},
     {"== [Folder]", "== [Alert."}},
    // The worker starts as the progress page initialises, before the page is
    // first shown: a quick failure's alert may precede the page's block.
    {"DamagedProductPackage",
     [](InstallScenario& s) { InstallScenario::writeFile(s.programFolder() + "/bin/Tavro.qpk", "not a package"); }, "",
     1, {"== [Confirm]", "== [Alert.3064]", "Package file may damaged.", "/bin/Tavro.qpk: not a package file"},
     {"== [Complete]"},
     "Install: Data unpack failed. Unable to unpack data to \"C:\\Tavro\". Package file may damaged. "},
    {"TruncatedProductPackage",
     [](InstallScenario& s) {
       const std::string path = s.programFolder() + "/bin/Tavro.qpk";
       fs::resize_file(path, fs::file_size(path) / 2);
     },
     "", 1, {"== [Confirm]", "== [Alert.3064]", "Package file may damaged.", "/bin/Tavro.qpk: ", "(truncated)"},
     {"== [Complete]"}, "/bin/Tavro.qpk: "},
    {"FailingInstallerPackage",
     [](InstallScenario& s) {
       InstallScenario::writeFile(s.sourceFolder() + "/Tavro/Tavro.msi", "not an installer package");
       s.pack(s.sourceFolder() + "/Tavro", "Tavro");
     },
     "", 1, {"== [Confirm]", "== [Alert.3054]", "Install \"Tavro.msi\" failed(", "Please reinstall after rebooting system."},
     {"== [Complete]"}},
};

INSTANTIATE_TEST_SUITE_P(Install, InstallEarlyEnd, ::testing::ValuesIn(earlyEnds),
                         [](const ::testing::TestParamInfo<EarlyEnd>& info) { return std::string(info.param.name); });

// Every folder form the engine must not be given is refused on the page,
// with the folder alert, before its drive is looked at.
class RefusedFolder : public InstallScenario, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedFolder, IsRefusedWithTheFolderAlert) {
  const ToolRun r = install(std::string("[Folder]\npath = ") + GetParam() + "\n");
  EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Alert)) << r.err;
  EXPECT_NE(at("== [Alert.3940]"), std::string::npos) << transcript_;
  EXPECT_NE(at("This folder cannot be used for the installation."), std::string::npos);
  EXPECT_EQ(at("== [Confirm]"), std::string::npos);
  // The answer file's refusal ended the run: the policy is back all the same.
  expectPolicyRestored();
}

INSTANTIATE_TEST_SUITE_P(Install, RefusedFolder,
                         ::testing::Values("C:\\", "C:Tavro", "C:\\Windows\\Tavro", "C:\\Ta*vro", "C:\\CON\\x",
                                           "C:\\Tavro\\..\\x", "C:\\Tavro."));

// Remove ends with the uninstaller's status and shows what it printed: its
// report, headed by its last line, when it succeeded; the design's alert
// with the status and the report beside its text when it failed, which also
// goes to standard error. An uninstaller that prints nothing adds no alert.
TEST_F(InstallScenario, RemoveRunsTheUninstallerAndShowsItsReport) {
  const struct {
    int status;
    std::string prints;
    std::string section;   // the alert, empty for none
    std::string shown;     // in the transcript, after the alert
  } cases[] = {
      {0, "echo 'Services:'; echo '  VxService'; echo 'Uninstall: Tavro was removed.'", "[Alert.RemoveReport]",
       "text: Uninstall: Tavro was removed.\n   text: Services:\n           VxService"},
      {0, "", "", ""},
      {3, "echo 'Products:'; echo '  Tavro FAILED' >&2", "[Alert.3062]",
       "Uninstall.exe ended with status 3:\n         Products:\n           Tavro FAILED"},
      {3, "", "[Alert.3062]", "Uninstall.exe ended with status 3."},
  };
  for (const auto& c : cases) {
    sameVersion(*this);
    ASSERT_EQ(setup::writeNumber(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"ProgramTypes", 4096), 0u);
    script(program_ + "/bin/Uninstall.exe",
           "pwd > \"$(dirname \"$0\")/ran.txt\"\n" + c.prints + "\nexit " + std::to_string(c.status) + "\n");
    const ToolRun r = install("[Welcome]\noperation = remove\n");
    EXPECT_EQ(r.exitCode, c.status == 0 ? 0 : 1) << r.err << transcript_;
    EXPECT_EQ(readFile(program_ + "/bin/ran.txt"), program_ + "\n");
    EXPECT_EQ(at("== [Folder]"), std::string::npos);
    EXPECT_EQ(at("== [Complete]"), std::string::npos);
    EXPECT_EQ(at("== [Alert.RemoveReport]") != std::string::npos, c.section == "[Alert.RemoveReport]") << transcript_;
    EXPECT_EQ(at("== [Alert.3062]") != std::string::npos, c.status != 0) << transcript_;
    if (!c.section.empty()) {
      EXPECT_NE(transcript_.find(c.shown, at("== " + c.section)), std::string::npos) << transcript_;
    }
    if (c.status != 0) {
      EXPECT_NE(r.err.find("Uninstall.exe ended with status 3"), std::string::npos) << r.err;
    }
  }
}

// A run stopped before its last step recorded neither the folder nor the
// types: Repair refuses and says to remove, so Remove must work.
TEST_F(InstallScenario, RemoveWorksAfterARunStoppedBeforeItsLastStep) {
  setProduct(u"TavroVersion", u"TVO_3.4.3(34315)");
  script(program_ + "/bin/Uninstall.exe", "echo ran > \"$(dirname \"$0\")/ran.txt\"\nexit 0\n");
  const ToolRun r = install("[Welcome]\noperation = remove\n");
  EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;
  EXPECT_TRUE(exists(program_ + "/bin/ran.txt"));
}

TEST_F(InstallScenario, ASecondSetupIsRefusedWhileOneRuns) {
  const win32::HANDLE guard = win32::createMutex(false, u"Global\\ZorlaSetup");
  ASSERT_NE(guard, win32::HANDLE(0));
  const ToolRun r = install("");
  win32::closeHandle(guard);
  EXPECT_EQ(r.exitCode, exitCode(ExitStatus::AnotherSetup)) << r.err;
  EXPECT_NE(at("== [Alert.AnotherSetup]"), std::string::npos) << transcript_;
  EXPECT_NE(at("Another program is being installed."), std::string::npos);
  EXPECT_EQ(at("== [Language]"), std::string::npos);
}

// The previous data cannot be copied (a file stands where the new folder's
// "Server\profile" goes):
// "No" stops the installation, "Yes" installs without the copy.
TEST_F(InstallScenario, DataCopyFailureAsksAndGoesOnOnlyWithYes) {
  for (const int answer : {2, 1}) {
    ASSERT_EQ(setup::writeString(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Path", u"C:\\Old"), 0u);
    makeDirs(c_ + "/Old/Server/profile");
    writeFile(c_ + "/Old/Server/profile/settings.txt", "old data");
    makeDirs(c_ + "/Tavro/Server");
    writeFile(c_ + "/Tavro/Server/profile", "in the way");
    const ToolRun r = install("[Folder]\npath = C:\\Tavro\n[Alert.DataCopy]\nbutton = " + std::to_string(answer) + "\n");
    EXPECT_NE(at("== [Alert.DataCopy]"), std::string::npos) << transcript_;
    if (answer == 2) {
      EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Alert)) << r.err << transcript_;
      EXPECT_NE(at("== [Alert.3061]"), std::string::npos) << transcript_;
      EXPECT_FALSE(exists(c_ + "/Tavro/Client/VxClient.exe"));
    } else {
      EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;
      EXPECT_NE(at("== [Complete]"), std::string::npos) << transcript_;
      EXPECT_TRUE(exists(c_ + "/Tavro/Client/VxClient.exe"));
    }
    expectPolicyRestored();
  }
}

// Windows 7 needs the .NET Framework first: the wait box says so, and the
// installation goes on once its installer has run.
TEST_F(InstallScenario, Windows7InstallsTheDotNetFrameworkFirst) {
  setMachine("6.1.7601", "");
  const ToolRun r = install("");
  EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;
  EXPECT_LT(at("paint: Installing .NET Framework"), at("== [Progress]")) << transcript_;
  EXPECT_NE(at("== [Complete]"), std::string::npos);
  EXPECT_TRUE(exists(c_ + "/Tavro/Client/VxClient.exe"));
  expectPolicyRestored();
}

}  // namespace
