// The machine folder and machine.ini: where the machine lives, what its first use makes, and how machine.ini is read.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ZorlaTesting/MachineFixture.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Win32Error.h"
#include "PlatformWin32/WinPath.h"

namespace win32 {
namespace {

using testing::MachineFixture;

// The drives section a new machine.ini contains; tests look for it as a substring of the file.
constexpr const char* DefaultDrives = "[drives]\nC = drive_c\n";

class MachineTest : public MachineFixture {};

TEST_F(MachineTest, FolderComesFromZorlaMachine) {
  EXPECT_EQ(machineFolder(), machine_);
  EXPECT_EQ(machineIniPath(), machine_ + "/machine.ini");
}

// Drive letters match in either case, and digits or non-ASCII letters give no folder.
TEST_F(MachineTest, FirstUseCreatesFolderIniAndDriveC) {
  const std::string& folder = machineFolder();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  const std::string ini = readFile(machineIniPath());
  EXPECT_NE(ini.find(DefaultDrives), std::string::npos) << ini;
  EXPECT_TRUE(std::filesystem::is_directory(machine_ + "/drive_c"));
  ASSERT_TRUE(driveFolder(u'C'));
  EXPECT_EQ(*driveFolder(u'C'), machine_ + "/drive_c");
  EXPECT_EQ(*driveFolder(u'c'), machine_ + "/drive_c");
  EXPECT_FALSE(driveFolder(u'D'));
  EXPECT_FALSE(driveFolder(u'1'));
  EXPECT_FALSE(driveFolder(u'\u00C4'));
}

// Both trailing slashes are removed.
TEST_F(MachineTest, TrailingSlashOfZorlaMachineIsDropped) {
  ::setenv("ZORLA_MACHINE", (machine_ + "//").c_str(), 1);
  resetMachine();
  EXPECT_EQ(machineFolder(), machine_);
}

// A relative value is resolved against the working directory at first use. The old directory is
// restored before any assertion, so a failure cannot leave the process inside root_. The expected
// path uses canonical(root_) because the resolved working directory may be spelt differently from
// root_.
TEST_F(MachineTest, RelativeZorlaMachineIsMadeAbsolute) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  ::setenv("ZORLA_MACHINE", "rel/machine", 1);
  resetMachine();
  const std::string folder = machineFolder();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(folder, std::filesystem::canonical(root_).string() + "/rel/machine");
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/rel/machine/drive_c"));
}

// Without the machine variable, the folder is zorla/machine under XDG_DATA_HOME.
TEST_F(MachineTest, FallsBackToXdgDataHome) {
  ::unsetenv("ZORLA_MACHINE");
  ::setenv("XDG_DATA_HOME", (root_ + "/xdg").c_str(), 1);
  resetMachine();
  EXPECT_EQ(machineFolder(), root_ + "/xdg/zorla/machine");
  EXPECT_TRUE(exists(root_ + "/xdg/zorla/machine/machine.ini"));
}

TEST_F(MachineTest, FallsBackToHomeLocalShare) {
  ::unsetenv("ZORLA_MACHINE");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", (root_ + "/home").c_str(), 1);
  resetMachine();
  EXPECT_EQ(machineFolder(), root_ + "/home/.local/share/zorla/machine");
}

// A relative XDG_DATA_HOME is treated as if it were unset.
TEST_F(MachineTest, RelativeXdgDataHomeIsIgnored) {
  ::unsetenv("ZORLA_MACHINE");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  ::setenv("HOME", (root_ + "/home").c_str(), 1);
  resetMachine();
  EXPECT_EQ(machineFolder(), root_ + "/home/.local/share/zorla/machine");
}

TEST_F(MachineTest, ExistingIniIsKeptAsItIs) {
  makeDirs(machine_);
  // Values are trimmed and the section name ignores case. A relative folder sits under the machine
  // folder, while a quoted absolute path, allowed with a colon after the letter, drops its
  // trailing slash. The first C line wins. Missing folders are created, the file is left
  // unchanged, and the default drive_c is not made.
  const std::string text =
      "; my machine\r\n"
      "[system]\r\n"
      "version=10.0\r\n"
      "[Drives]\r\n"
      "  c   =   my drive c   \r\n"
      "D:=\"" + root_ + "/ddrive/\"\r\n"
      "e = \r\n"
      "C = ignored_second_line\r\n";
  writeFile(machine_ + "/machine.ini", text);
  ASSERT_TRUE(driveFolder(u'C'));
  EXPECT_EQ(*driveFolder(u'C'), machine_ + "/my drive c");
  ASSERT_TRUE(driveFolder(u'D'));
  EXPECT_EQ(*driveFolder(u'd'), root_ + "/ddrive");
  EXPECT_FALSE(driveFolder(u'E'));  // an empty folder maps nothing
  EXPECT_TRUE(std::filesystem::is_directory(machine_ + "/my drive c"));
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/ddrive"));
  EXPECT_FALSE(exists(machine_ + "/drive_c"));
  EXPECT_EQ(readFile(machine_ + "/machine.ini"), text);
}

// With no drives section, C still maps to drive_c, but the file is not changed.
TEST_F(MachineTest, IniWithoutDrivesSectionGetsDriveCInMemoryOnly) {
  makeDirs(machine_);
  const std::string text = "[system]\nuser = tester\n";
  writeFile(machine_ + "/machine.ini", text);
  ASSERT_TRUE(driveFolder(u'C'));
  EXPECT_EQ(*driveFolder(u'C'), machine_ + "/drive_c");
  EXPECT_EQ(readFile(machine_ + "/machine.ini"), text);
}

// An existing but empty drives section maps no drive at all, so paths on C fail with
// ERROR_PATH_NOT_FOUND.
TEST_F(MachineTest, EmptyDrivesSectionMapsNoDrive) {
  makeDirs(machine_);
  writeFile(machine_ + "/machine.ini", "[drives]\n; none\n");
  EXPECT_FALSE(driveFolder(u'C'));
  std::string native;
  // The last error is cleared first, so the check sees the value toNativePath set.
  setLastError(0);
  EXPECT_FALSE(toNativePath(u"C:\\x", native));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
}

// machine.ini is read once at first use and cached until resetMachine.
TEST_F(MachineTest, ResetReadsTheIniAgain) {
  EXPECT_FALSE(driveFolder(u'D'));
  writeFile(machineIniPath(), std::string(DefaultDrives) + "D = drive_d\n");
  EXPECT_FALSE(driveFolder(u'D'));  // read once
  resetMachine();
  ASSERT_TRUE(driveFolder(u'D'));
  EXPECT_EQ(*driveFolder(u'D'), machine_ + "/drive_d");
}

// The reference returned before the reset must still hold the old path, so resetting must not
// overwrite the string it points to.
TEST_F(MachineTest, ReferencesStayValidAcrossReset) {
  const std::string& before = machineFolder();
  ::setenv("ZORLA_MACHINE", (root_ + "/other").c_str(), 1);
  resetMachine();
  EXPECT_EQ(machineFolder(), root_ + "/other");
  EXPECT_EQ(before, machine_);
}

// All threads spin on go so their first uses overlap. Each must see the same folder and drive C,
// and the two folder entries at the end show that initialisation ran once and left no temporary
// file.
TEST_F(MachineTest, ConcurrentFirstUseInitialisesOnce) {
  constexpr int Threads = 8;
  std::atomic<bool> go{false};
  std::vector<std::string> seen(Threads);
  std::vector<std::optional<std::string>> drives(Threads);
  std::vector<std::thread> threads;
  for (int i = 0; i < Threads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = machineFolder();
      drives[i] = driveFolder(u'C');
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (int i = 0; i < Threads; ++i) {
    EXPECT_EQ(seen[i], machine_);
    ASSERT_TRUE(drives[i]);
    EXPECT_EQ(*drives[i], machine_ + "/drive_c");
  }
  // One machine.ini, no temporary files left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(machine_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2);  // machine.ini and drive_c
}

}  // namespace
}  // namespace win32
