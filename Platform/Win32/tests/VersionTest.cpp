// The version the machine presents: defaults, machine.ini values, bad values.
#include <gtest/gtest.h>

#include "MachineFixture.h"
#include "PlatformWin32/IniFile.h"
#include "PlatformWin32/Version.h"

namespace win32 {
namespace {

class VersionTest : public testing::MachineFixture {
 protected:
  void setSystem(const std::string& key, const std::string& value) {
    machineFolder();
    IniFile ini;
    ASSERT_TRUE(ini.load(machineIniPath()));
    ini.set("system", key, value);
    ASSERT_TRUE(ini.save(machineIniPath()));
  }
};

TEST_F(VersionTest, DefaultsToWindows10AndReadsMachineIni) {
  DWORD major = 0, minor = 0, build = 0;
  ASSERT_TRUE(getVersionBasic(major, minor, build));
  EXPECT_EQ(major, 10u);
  EXPECT_EQ(minor, 0u);
  EXPECT_EQ(build, 19045u);

  setSystem("major", "6");
  setSystem("minor", "1");
  setSystem("build", "7601");
  ASSERT_TRUE(getVersionBasic(major, minor, build));
  EXPECT_EQ(major, 6u);
  EXPECT_EQ(minor, 1u);
  EXPECT_EQ(build, 7601u);
}

TEST_F(VersionTest, ValueThatIsNoNumberFailsAndLeavesTheOutputs) {
  setSystem("minor", "1x");
  DWORD major = 1, minor = 2, build = 3;
  EXPECT_FALSE(getVersionBasic(major, minor, build));
  EXPECT_EQ(getLastError(), ERROR_INVALID_DATA);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 2u);
  EXPECT_EQ(build, 3u);
}

}  // namespace
}  // namespace win32
