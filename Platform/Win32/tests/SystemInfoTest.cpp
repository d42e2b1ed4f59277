#include <gtest/gtest.h>

#include "ZorlaTesting/MachineFixture.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"

namespace win32 {
namespace {

using testing::MachineFixture;

class SystemInfoTest : public MachineFixture {
 protected:
  void machineIni(const std::string& system, const std::string& drives = "C = drive_c\n") {
    std::filesystem::create_directories(machine_);
    writeFile(machine_ + "/machine.ini", "[system]\n" + system + "[drives]\n" + drives);
    resetMachine();
  }
};

TEST_F(SystemInfoTest, VersionTestsOfTheInstallSteps) {
  struct Case {
    const char* version;
    const char* productType;
    bool windows7OrLater, laterThanWindows7, nt6OrLater, laterThanNt5;
  };
  const Case cases[] = {
      {"5.1.2600", "1", false, false, false, false},  // XP
      {"6.0.6002", "1", false, false, true, true},    // Vista
      {"6.1.7601", "1", true, false, true, true},     // 7
      {"6.2.9200", "1", true, true, true, true},      // 8
      {"10.0.19045", "1", true, true, true, true},    // 10
      {"10.0.19045", "0", false, false, true, true},  // no product type: the extended tests fail
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    machineIni(std::string("version = ") + c.version + "\nproduct_type = " + c.productType + "\n");
    SystemVersion record;  // a fresh record reads the machine as it is now
    EXPECT_EQ(record.isWindows7OrLater(), c.windows7OrLater);
    EXPECT_EQ(record.isLaterThanWindows7(), c.laterThanWindows7);
    EXPECT_EQ(SystemVersion::isNt6OrLater(), c.nt6OrLater);
    EXPECT_EQ(SystemVersion::isLaterThanNt5(), c.laterThanNt5);
  }
}

TEST_F(SystemInfoTest, RecordIsBuiltOnceAndKept) {
  machineIni("version = 6.1.7601\n");
  SystemVersion record;
  EXPECT_FALSE(record.isLaterThanWindows7());
  machineIni("version = 6.2.9200\n");
  EXPECT_FALSE(record.isLaterThanWindows7());
  EXPECT_TRUE(SystemVersion::isNt6OrLater());  // the basic query is not cached
  EXPECT_TRUE(SystemVersion().isLaterThanWindows7());
}

TEST_F(SystemInfoTest, VersionQueriesAnswerFromMachineIni) {
  machineIni("version = 6.1.7601\nservice_pack = 1.0\nproduct_type = 3\nuser = operator\n");
  OsVersionInfoEx ex;
  ASSERT_TRUE(getVersionEx(ex));
  EXPECT_EQ(ex.majorVersion, 6u);
  EXPECT_EQ(ex.minorVersion, 1u);
  EXPECT_EQ(ex.buildNumber, 7601u);
  EXPECT_EQ(ex.platformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(ex.servicePackMajor, 1);
  EXPECT_EQ(ex.productType, 3);
  EXPECT_EQ(std::u16string(ex.csdVersion.data()), u"Service Pack 1");
  EXPECT_EQ(getVersion(), 0x1DB10106u);
  EXPECT_EQ(getUserName(), u"operator");

  OsVersionInfo basic;
  basic.osVersionInfoSize = 12;
  EXPECT_FALSE(getVersionEx(basic));
  EXPECT_EQ(getLastError(), ERROR_INSUFFICIENT_BUFFER);

  machineIni("");  // every default
  ASSERT_TRUE(getVersionEx(ex));
  EXPECT_EQ(ex.majorVersion, 10u);
  EXPECT_EQ(ex.buildNumber, 19045u);
  EXPECT_EQ(ex.productType, 1);
  EXPECT_FALSE(getUserName().empty());
}

TEST_F(SystemInfoTest, DrivesWithTypesAndDeclaredSizes) {
  machineIni("", "C = drive_c\nD = media\nD.type = 5\nD.total = 4G\nD.free = 0\nE = big\nE.total = 2T\n");
  EXPECT_EQ(getLogicalDrives(), 0x1Cu);  // C, D, E
  EXPECT_EQ(getDriveType(u"C:\\"), DRIVE_FIXED);
  EXPECT_EQ(getDriveType(u"d:"), DRIVE_CDROM);
  EXPECT_EQ(getDriveType(u"Q:\\"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(getDriveType(u"C:\\Windows"), DRIVE_NO_ROOT_DIR);

  std::uint64_t available = 1, total = 0, free = 1;
  ASSERT_TRUE(getDiskFreeSpaceEx(u"D:\\", &available, &total, &free));
  EXPECT_EQ(total, 4ull << 30);
  EXPECT_EQ(free, 0u);
  EXPECT_EQ(available, 0u);
  ASSERT_TRUE(getDiskFreeSpaceEx(u"E:\\", &available, &total, &free));
  EXPECT_EQ(total, 2ull << 40);
  EXPECT_LE(free, total);
  ASSERT_TRUE(getDiskFreeSpaceEx(u"C:\\Windows", &available, &total, &free));  // the real file system
  EXPECT_GT(total, 0u);
  EXPECT_LE(available, free);

  EXPECT_FALSE(getDiskFreeSpaceEx(u"Q:\\", &available, &total, &free));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(getDiskFreeSpaceEx(u"C:\\no\\such\\folder", &available, &total, &free));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(SystemInfoTest, WindowsFolderAndSystemDrive) {
  struct Case {
    const char* setting;  // the [system] line, empty for none
    const char16_t* windows;
  };
  const Case cases[] = {
      {"", u"C:\\Windows"},
      {"windows = D:\\WinNT\n", u"D:\\WinNT"},
      {"windows = d:/WinNT/\n", u"D:\\WinNT"},  // letter case and separators as Windows writes them
      {"windows = WinNT\n", u"C:\\Windows"},    // not below a drive root: the default
      {"windows = D:\\\n", u"C:\\Windows"},     // a drive root alone is no Windows folder
      // Not a folder below the root: System32 would be made outside the drive.
      {"windows = C:\\..\\..\\outside\n", u"C:\\Windows"},
      {"windows = C:/Win/../../../outside\n", u"C:\\Windows"},
      {"windows = C:\\.\\Win\n", u"C:\\Windows"},
      {"windows = C:\\Win\\\\NT\n", u"C:\\Windows"},
      {"windows = C:\\Win|NT\n", u"C:\\Windows"},
  };
  for (const Case& c : cases) {
    makeDirs(machine_ + "/drive_d");
    machineIni(c.setting, "C = drive_c\nD = drive_d\n");
    EXPECT_EQ(getWindowsDirectory(), c.windows) << c.setting;
    EXPECT_EQ(getSystemDirectory(), std::u16string(c.windows) + u"\\System32") << c.setting;
    EXPECT_EQ(getSystemDrive(), std::u16string(c.windows).substr(0, 3)) << c.setting;
    // The machine makes System32 where its tools and program search look.
    std::string native;
    ASSERT_TRUE(toNativePath(getSystemDirectory(), native)) << c.setting;
    EXPECT_TRUE(std::filesystem::is_directory(native)) << c.setting;
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(machine_).parent_path() / "outside")) << c.setting;
    EXPECT_FALSE(std::filesystem::exists(machine_ + "/outside")) << c.setting;
  }
}

}  // namespace
}  // namespace win32
