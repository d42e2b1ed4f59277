// Scenario tests of paths the other scenarios do not walk: previous data newer
// than this product, an installation recorded by its folder alone, Remove
// when the uninstaller cannot be started, the disk-space dialog's rows, and a
// second setup raising the first one's window.
#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <string>
#include <thread>

#include "InstallScenario.h"
#if __has_include("PlatformDialogGui/XvfbSession.h")
#include "PlatformDialogGui/XvfbSession.h"
#define ZORLA_TEST_WINDOWS 1
#endif
#include "SetupWizard/InstallDlg.h"
#include "ZorlaTesting/ChildProcess.h"

namespace setup_scenario {
namespace {

using setup::ExitStatus;
using setup::exitCode;
using namespace std::chrono_literals;

// A system log database of the services, as an earlier product left it,
// whose one table is stored at the given version (major, minor, two reserves).
void writeSystemLog(const std::string& file, const std::string& version) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  const std::string sql =
      "CREATE TABLE TB_TABLE_VERSION(TABLE_NAME NVARCHAR(128),MAJOR INT NOT NULL DEFAULT(1),"
      "MINOR INT NOT NULL DEFAULT(0),RESERVE1 INT DEFAULT(0),RESERVE2 INT DEFAULT(0),DECRIPTION NVARCHAR(256));"
      "INSERT INTO TB_TABLE_VERSION VALUES('TB_SYSTEM_LOG'," +
      version + ",'');";
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

// The previous data under the previous folder, found by a first installation
// (the folder the product family recorded) or by an upgrade (the folder of
// the older version): refused before anything is installed when one of its
// tables is newer than this product knows (TB_SYSTEM_LOG is at 1.0.0.1 here),
// taken along otherwise.
struct PreviousData {
  const char* name;
  bool upgrade;
  const char* storedVersion;
  bool refused;
};

class PreviousDataCheck : public InstallScenario, public ::testing::WithParamInterface<PreviousData> {};

TEST_P(PreviousDataCheck, RefusesNewerTablesBeforeAnythingIsInstalled) {
  const PreviousData& p = GetParam();
  const std::string oldFolder = p.upgrade ? "C:\\Tavro" : "C:\\Old";
  const std::string oldNative = p.upgrade ? c_ + "/Tavro" : c_ + "/Old";
  if (p.upgrade) {
    setProduct(u"TavroVersion", u"TVO_3.4.0(34000)");
    setProduct(u"Path", u"C:\\Tavro");
  } else {
    ASSERT_EQ(setup::writeString(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Path", win32::widen(oldFolder)), 0u);
  }
  makeDirs(oldNative + "/Server/profile");
  writeSystemLog(oldNative + "/Server/profile/Admin_SystemLog.db", p.storedVersion);
  const std::string database = readFile(oldNative + "/Server/profile/Admin_SystemLog.db");

  // A first installation goes elsewhere, so that the data has to come along.
  const ToolRun r = install(p.upgrade ? "" : "[Folder]\npath = C:\\Tavro\n");
  const std::string refusal = "Please delete or rename the previous data directory(" + oldFolder + ") before installation.";
  if (p.refused) {
    EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Alert)) << r.err << transcript_;
    const std::size_t alert = at("== [Alert.3010]");
    ASSERT_NE(alert, std::string::npos) << transcript_;
    EXPECT_LT(at("== closed [Confirm]"), alert);
    EXPECT_NE(transcript_.find("The previously installed data is NOT compatible with this product.", alert),
              std::string::npos);
    EXPECT_NE(transcript_.find(refusal, alert), std::string::npos) << transcript_;
    EXPECT_EQ(at("== [Progress]"), std::string::npos);
    // Nothing installed or prepared, nothing of the old data changed.
    EXPECT_FALSE(exists(c_ + "/Tavro/Client/VxClient.exe"));
    EXPECT_FALSE(exists(c_ + "/Tavro/Install"));
    EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"TavroVersion"), p.upgrade ? u"TVO_3.4.0(34000)" : u"");
    EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"Path"), p.upgrade ? u"C:\\Tavro" : u"");
  } else {
    EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Completed)) << r.err << transcript_;
    EXPECT_EQ(at(refusal), std::string::npos) << transcript_;
    EXPECT_NE(at("== [Complete]"), std::string::npos) << transcript_;
    EXPECT_TRUE(exists(c_ + "/Tavro/Client/VxClient.exe"));
    EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"TavroVersion"), u"TVO_3.4.3(34315)");
    // The previous data came along into the new folder.
    EXPECT_TRUE(readFile(c_ + "/Tavro/Server/profile/Admin_SystemLog.db") == database);
    endClient();
  }
  EXPECT_TRUE(readFile(oldNative + "/Server/profile/Admin_SystemLog.db") == database) << "the old data changed";
  expectPolicyRestored();
}

const PreviousData previousData[] = {
    {"NewerMinorVersionRefusesTheFirstInstallation", false, "1,1,0,0", true},
    {"NewerReserveRefusesTheUpgrade", true, "1,0,0,2", true},
    {"SameVersionIsTakenAlong", false, "1,0,0,1", false},
};

INSTANTIATE_TEST_SUITE_P(Install, PreviousDataCheck, ::testing::ValuesIn(previousData),
                         [](const ::testing::TestParamInfo<PreviousData>& info) { return std::string(info.param.name); });

// Only the folder recorded (no version of any product of the family): the
// setup goes ahead as a new installation into that folder, which the folder
// page shows and does not let change; a folder answered there is taken when
// it is the one shown and refused otherwise.
struct RecordedFolder {
  const char* name;
  const char* answers;
  int exitCode;
};

class OnlyTheFolderRecorded : public InstallScenario, public ::testing::WithParamInterface<RecordedFolder> {};

TEST_P(OnlyTheFolderRecorded, InstallsIntoThatFolderAndNoOther) {
  const RecordedFolder& c = GetParam();
  const bool installs = c.exitCode == exitCode(ExitStatus::Completed);
  setProduct(u"Path", u"C:\\Apps\\Tavro");
  makeDirs(c_ + "/Apps/Tavro/Server/profile");
  writeFile(c_ + "/Apps/Tavro/Server/profile/settings.txt", "kept");
  const ToolRun r = install(c.answers);
  EXPECT_EQ(r.exitCode, c.exitCode) << r.err << transcript_;
  const std::size_t folder = at("== [Folder]");
  ASSERT_NE(folder, std::string::npos) << transcript_;
  EXPECT_NE(transcript_.find("   edit: C:\\Apps\\Tavro (disabled)\n", folder), std::string::npos) << transcript_;
  EXPECT_NE(transcript_.find("   button: Browse... (disabled)\n", folder), std::string::npos) << transcript_;
  EXPECT_EQ(exists(c_ + "/Apps/Tavro/Client/VxClient.exe"), installs);
  EXPECT_FALSE(exists(c_ + "/Tavro"));
  EXPECT_FALSE(exists(c_ + "/Elsewhere"));
  EXPECT_EQ(readFile(c_ + "/Apps/Tavro/Server/profile/settings.txt"), "kept");
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"Path"), u"C:\\Apps\\Tavro");
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"TavroVersion"), installs ? u"TVO_3.4.3(34315)" : u"");
  if (installs) {
    EXPECT_NE(at("== [Complete]"), std::string::npos) << transcript_;
    ASSERT_TRUE(eventually([&] { return exists(c_ + "/Apps/Tavro/Client/started.txt"); }));
    EXPECT_TRUE(endClient());
  } else {
    EXPECT_NE(at("   refused: "), std::string::npos) << transcript_;
    EXPECT_NE(r.err.find("[Folder] path = C:\\Elsewhere"), std::string::npos) << r.err;
    EXPECT_EQ(at("== [Confirm]"), std::string::npos);
  }
  expectPolicyRestored();
}

const RecordedFolder recordedFolders[] = {
    {"Defaults", "", exitCode(ExitStatus::Completed)},
    {"TheFolderShownAnswered", "[Folder]\npath = C:\\Apps\\Tavro\n", exitCode(ExitStatus::Completed)},
    {"AnotherFolderAnswered", "[Folder]\npath = C:\\Elsewhere\n", exitCode(ExitStatus::Alert)},
};

INSTANTIATE_TEST_SUITE_P(Install, OnlyTheFolderRecorded, ::testing::ValuesIn(recordedFolders),
                         [](const ::testing::TestParamInfo<RecordedFolder>& info) { return std::string(info.param.name); });

// Remove with an uninstaller that cannot be started: the setup says so and
// how to remove by hand, ends with the alert's status and leaves the
// product as it was.
TEST_F(InstallScenario, RemoveWhoseUninstallerCannotStartSaysSoAndChangesNothing) {
  const struct {
    const char* name;
    std::function<void(InstallScenario&)> prepare;
  } cases[] = {
      {"missing", [](InstallScenario&) {}},
      {"not a program",
       [](InstallScenario& s) { writeFile(s.programFolder() + "/bin/Uninstall.exe", "uninstall everything\n"); }},
      {"a folder", [](InstallScenario& s) { makeDirs(s.programFolder() + "/bin/Uninstall.exe"); }},
  };
  ASSERT_EQ(install("").exitCode, exitCode(ExitStatus::Completed)) << transcript_;
  endClient();
  const std::string client = readFile(c_ + "/Tavro/Client/VxClient.exe");
  for (const auto& c : cases) {
    fs::remove_all(program_ + "/bin/Uninstall.exe");
    c.prepare(*this);
    const ToolRun r = install("[Welcome]\noperation = remove\n");
    EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Alert)) << c.name << r.err << transcript_;
    const std::size_t alert = at("== [Alert.3006]");
    ASSERT_NE(alert, std::string::npos) << c.name << transcript_;
    EXPECT_LT(at("== closed [Welcome]"), alert);
    EXPECT_NE(transcript_.find("Retrieving current directory information failed.", alert), std::string::npos);
    EXPECT_NE(transcript_.find("Execute \"\\bin\\Uninstall.exe\" to uninstall manually.", alert), std::string::npos)
        << transcript_;
    for (const char* page : {"== [Folder]", "== [Progress]", "== [Complete]"}) {
      EXPECT_EQ(at(page), std::string::npos) << c.name << page;
    }
    EXPECT_EQ(readFile(c_ + "/Tavro/Client/VxClient.exe"), client) << c.name;
    EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"Path"), u"C:\\Tavro") << c.name;
    EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"TavroVersion"), u"TVO_3.4.3(34315)") << c.name;
    win32::DWORD types = 0;
    EXPECT_EQ(setup::readNumber(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"ProgramTypes", types), 0u);
    expectPolicyRestored();
  }
}

// The disk-space dialog over three drives: the selected one (C, the folder
// page's) needs the 512 MB the page's Next asks for, which its 500 KB cannot give,
// so what remains after the installation is negative; the others need
// nothing. Each size is in the unit its own amount calls for. This edition
// hides the dialog's button, so the run presses it through the window
// backend's hook; the transcript is the silent backend's.
TEST_F(InstallScenario, DiskSpaceDialogListsEveryDriveWithWhatItNeedsAndKeeps) {
#ifndef ZORLA_TEST_WINDOWS
  GTEST_SKIP() << "this build has no window backend";
#else
  win32::testing::XvfbSession x;
  if (!x.missing().empty()) GTEST_SKIP() << "no virtual display: " << x.missing();
  setMachine("10.0.19045",
             "C.total = 8G\nC.free = 500K\nD = drive_d\nD.total = 4G\nD.free = 600M\n"
             "E = drive_e\nE.type = 2\nE.total = 900K\nE.free = 100K\n");
  makeDirs(machine_ + "/drive_d");
  makeDirs(machine_ + "/drive_e");
  const std::string transcript = root_ + "/transcript.txt";
  writeFile(root_ + "/answers.ini", "[DiskSpace]\nbutton = close\n[Folder]\nbutton = cancel\n");
  win32::testing::BackgroundProgram setup(
      {program_ + "/Install.exe"},
      {x.environment(), "ZORLA_UI=gui", "ZORLA_GUI_HOOK=Folder:1003",
       "ZORLA_ANSWERS=" + root_ + "/answers.ini", "ZORLA_TRANSCRIPT=" + transcript},
      root_ + "/install.out");
  ASSERT_TRUE(setup.started());
  const int status = setup.wait(60s);
  transcript_ = readFile(transcript);
  ASSERT_EQ(status, exitCode(ExitStatus::Cancelled)) << readFile(root_ + "/install.out") << transcript_;

  const std::size_t dialog = at("== [DiskSpace] \"Tavro Disk Space\"");
  ASSERT_NE(dialog, std::string::npos) << transcript_;
  EXPECT_LT(at("== [Folder]"), dialog);
  std::size_t last = dialog;
  for (const char* line : {
           "   text: The list below includes the drives you can install Tavro on along with each drive's available "
           "and required disk space.\n",
           "   table: Volume | Disk Size | Available | Required | After Installation\n",
           "     row: C: | 8.0GB | 500KB | 512MB | -523788KB\n",
           "     row: D: | 4.0GB | 600MB | 0KB | 600MB\n",
           "     row: E: | 900KB | 100KB | 0KB | 100KB\n",
           "   button: Close (default)\n",
           "== closed [DiskSpace]\n",
       }) {
    const std::size_t found = transcript_.find(line, last);
    ASSERT_NE(found, std::string::npos) << line << transcript_;
    last = found;
  }
  EXPECT_NE(transcript_.find("== closed [Folder]", last), std::string::npos);
  EXPECT_FALSE(exists(c_ + "/Tavro"));
  expectPolicyRestored();
#endif
}

// A second setup started while the first works brings the first one's
// window to the front before it refuses to run.
TEST_F(InstallScenario, ASecondSetupRaisesTheFirstOnesWindow) {
  // The runtime's installer waits while the test's pause file exists.
  const std::string pause = root_ + "/pause";
  script(sourceFolder() + "/Tavro/vcredist_x86/vcredist_x86.exe",
         "echo $$ > " + quoted(root_ + "/paused") + "\nn=0\nwhile [ -e " + quoted(pause) +
             " ] && [ $n -lt 600 ]; do sleep 0.05; n=$((n+1)); done\nexit 0\n");
  packTavro();
  writeFile(pause, "");
  prepareInstall("");
  const std::string first = root_ + "/transcript.txt";
  win32::testing::ChildProcess setup =
      win32::testing::startProgram({program_ + "/Install.exe"}, {}, {"/dev/null", root_ + "/first.out", root_ + "/first.out"});
  ASSERT_TRUE(setup.started());
  const bool held = eventually([&] { return exists(root_ + "/paused"); });

  ::setenv("ZORLA_TRANSCRIPT", (root_ + "/second.txt").c_str(), 1);
  const ToolRun second = run((program_ + "/Install.exe").c_str(), {});
  // The raising is written by the first setup's own thread: it may come a
  // moment after the second has gone.
  const bool raised = eventually([&] { return readFile(first).find("== raised [") != std::string::npos; });
  fs::remove(pause);
  const int status = setup.wait();
  ASSERT_TRUE(held) << readFile(root_ + "/first.out") << readFile(first);
  EXPECT_TRUE(raised) << readFile(first);
  EXPECT_EQ(second.exitCode, exitCode(ExitStatus::AnotherSetup)) << second.err;
  const std::string refused = readFile(root_ + "/second.txt");
  EXPECT_NE(refused.find("== [Alert.AnotherSetup]"), std::string::npos) << refused;
  EXPECT_NE(refused.find("Another program is being installed."), std::string::npos) << refused;
  EXPECT_EQ(status, exitCode(ExitStatus::Completed)) << readFile(root_ + "/first.out") << readFile(first);
  EXPECT_NE(readFile(first).find("== [Complete]"), std::string::npos);
  EXPECT_TRUE(exists(c_ + "/Tavro/Client/VxClient.exe"));
  endClient();
  expectPolicyRestored();
}

}  // namespace
}  // namespace setup_scenario
