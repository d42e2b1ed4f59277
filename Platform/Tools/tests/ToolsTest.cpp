#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "ZorlaTesting/ToolFixture.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/TimeZone.h"
#include "PlatformWin32/WindowStation.h"

namespace win32 {
namespace {

using testing::ToolRun;

class ToolsTest : public testing::ToolFixture {
 protected:
  ToolRun reg(const std::vector<std::string>& args, const std::string& input = "") { return run(REG_TOOL, args, input); }
};

TEST_F(ToolsTest, QueryOfAZoneOnAFreshMachinePrintsItsFourValues) {
  const ToolRun r = reg({"query", "HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\Korea Standard Time"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  char index[16];
  std::snprintf(index, sizeof index, "0x%x", findWindowsTimeZone(u"Korea Standard Time")->index);
  const std::string expected =
      "\nHKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\Korea Standard Time\n"
      "    Index    REG_DWORD    " + std::string(index) + "\n"
      "    TZI    REG_BINARY    E4FDFFFF" + std::string(80, '0') + "\n"
      "    Std    REG_SZ    Korea Standard Time\n"
      "    Dlt    REG_SZ    Korea Daylight Time\n\n";
  EXPECT_EQ(r.out, expected);
}

TEST_F(ToolsTest, AddQueryAndDeleteValues) {
  EXPECT_EQ(reg({"add", "HKCU\\Software\\ZORLA\\ZORLA_Launcher\\UI", "/v", "LANGUAGE", "/t", "REG_DWORD", "/d", "0x10"})
                .out,
            "The operation completed successfully.\n");
  ToolRun r = reg({"query", "HKEY_CURRENT_USER\\software\\zorla\\ZORLA_Launcher\\UI", "/v", "language"});
  EXPECT_EQ(r.out, "\nHKEY_CURRENT_USER\\software\\zorla\\ZORLA_Launcher\\UI\n    language    REG_DWORD    0x10\n\n");

  // An existing value is kept unless the user agrees or /f is given.
  r = reg({"add", "HKCU\\Software\\ZORLA\\ZORLA_Launcher\\UI", "/v", "LANGUAGE", "/t", "REG_DWORD", "/d", "7"}, "no\n");
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("The operation was canceled by the user."), std::string::npos);
  reg({"add", "HKCU\\Software\\ZORLA", "/v", "Path", "/d", "C:\\Tavro", "/f"});
  reg({"add", "HKCU\\Software\\ZORLA", "/v", "List", "/t", "REG_MULTI_SZ", "/s", ",", "/d", "a,b"});
  reg({"add", "HKCU\\Software\\ZORLA", "/ve", "/t", "REG_BINARY", "/d", "00ff"});
  r = reg({"query", "HKCU\\Software\\ZORLA"});
  EXPECT_EQ(r.out,
            "\nHKEY_CURRENT_USER\\Software\\ZORLA\n"
            "    Path    REG_SZ    C:\\Tavro\n"
            "    List    REG_MULTI_SZ    a\\0b\n"
            "    (Default)    REG_BINARY    00FF\n\n"
            "HKEY_CURRENT_USER\\Software\\ZORLA\\ZORLA_Launcher\n");
  r = reg({"query", "HKCU\\Software\\ZORLA", "/s"});
  EXPECT_NE(r.out.find("HKEY_CURRENT_USER\\Software\\ZORLA\\ZORLA_Launcher\\UI\n    LANGUAGE    REG_DWORD    0x10\n"),
            std::string::npos)
      << r.out;

  EXPECT_EQ(reg({"delete", "HKCU\\Software\\ZORLA", "/v", "Path", "/f"}).exitCode, 0);
  r = reg({"query", "HKCU\\Software\\ZORLA", "/v", "Path"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "ERROR: The system was unable to find the specified registry key or value.\n");

  EXPECT_EQ(reg({"delete", "HKCU\\Software\\ZORLA", "/f"}).exitCode, 0);  // the whole tree
  RegKey gone;
  EXPECT_EQ(gone.open(HKEY_CURRENT_USER, u"Software\\ZORLA"), ERROR_FILE_NOT_FOUND);
}

TEST_F(ToolsTest, FailuresExitWithOneAndAnErrorLine) {
  struct Case {
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {{"query", "HKXX\\Software"}},
      {{"query", "HKLM\\SOFTWARE\\NoSuchKey"}},
      {{"add", "HKCU\\Software\\X", "/v", "n", "/t", "REG_DWORD", "/d", "twelve"}},
      {{"add", "HKCU\\Software\\X", "/t", "REG_WHATEVER"}},
      {{"delete", "HKCU\\Software\\NoSuchKey", "/f"}},
      {{"query", "HKLM", "/bogus"}},
      {{"frobnicate", "HKLM"}},
  };
  for (const Case& c : cases) {
    const ToolRun r = reg(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0] << " " << c.args[1];
    EXPECT_EQ(r.err.rfind("ERROR: ", 0), 0u) << r.err;
  }
}

TEST_F(ToolsTest, VxmachineInitAndInfo) {
  ToolRun r = run(VXMACHINE_TOOL, {"init"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(exists(machine_ + "/registry.db"));
  EXPECT_TRUE(exists(machine_ + "/drive_c/Windows/System32"));
  writeFile(machine_ + "/machine.ini",
            "[system]\nversion = 6.1.7601\nservice_pack = 1\ntime_zone = Korea Standard Time\n"
            "[drives]\nC = drive_c\nD = disk_d\nD.total = 500G\nD.free = 100G\n");
  r = run(VXMACHINE_TOOL, {"info"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("Machine folder: " + machine_ + "\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Windows:        6.1.7601 (workstation), Service Pack 1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Time zone:      Korea Standard Time (UTC+09:00)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  D:  fixed  " + machine_ + "/disk_d  size 500.0 GB, free 100.0 GB (declared)\n"),
            std::string::npos)
      << r.out;
  EXPECT_EQ(run(VXMACHINE_TOOL, {"explode"}).exitCode, 1);
}

// A script holds a window by exec'ing "vxmachine window": the window is found
// by its title while the tool runs and ends with a WM_CLOSE sent to it.
TEST_F(ToolsTest, VxmachineWindowHoldsTheWindowUntilClosed) {
  ToolRun held;
  // timeout only keeps a broken tool from holding the test for ever.
  std::thread holder([&] { held = run("timeout", {"30", VXMACHINE_TOOL, "window", "Held Window"}); });
  HWND window = 0;
  const bool found = eventually([&] { return (window = findWindow(u"Held Window")) != 0; });
  if (found) {
    EXPECT_TRUE(postMessage(window, 0x0010, 0, 0));
  }
  holder.join();
  ASSERT_TRUE(found);
  EXPECT_EQ(held.exitCode, 0) << held.err;
  EXPECT_EQ(findWindow(u"Held Window"), 0u);
  EXPECT_EQ(run(VXMACHINE_TOOL, {"window"}).exitCode, 1);
}

}  // namespace
}  // namespace win32
