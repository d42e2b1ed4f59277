#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ZorlaTesting/StoreIntegrity.h"
#include "ZorlaTesting/ToolFixture.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/TimeZone.h"
#include "PlatformWin32/WindowStation.h"
#include "PlatformSqlite/Sqlite.h"

namespace win32 {
namespace {

using testing::eventually;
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

// A damaged registry store: every tool names the store and SQLite's reason,
// and so does the debug output.
TEST_F(ToolsTest, ADamagedRegistryStoreIsNamedWithTheReason) {
  ASSERT_EQ(run(VXMACHINE_TOOL, {"init"}).exitCode, 0);
  writeFile(machine_ + "/registry.db", std::string(4096, '\x5a'));
  std::filesystem::remove(machine_ + "/registry.db-wal");
  std::filesystem::remove(machine_ + "/registry.db-shm");
  const std::string reason =
      "the registry store " + machine_ + "/registry.db cannot be used: file is encrypted or is not a database";
  struct Case {
    const char* tool;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {REG_TOOL, {"query", "HKLM\\SOFTWARE"}},
      {REG_TOOL, {"add", "HKCU\\Software\\X", "/v", "n", "/d", "1", "/f"}},
      {SC_TOOL, {"query", "AnyService"}},
  };
  for (const Case& c : cases) {
    const ToolRun r = run(c.tool, c.args);
    EXPECT_EQ(r.exitCode, 1) << c.args[0];
    EXPECT_NE((r.out + r.err).find(reason), std::string::npos) << r.out << r.err;
    EXPECT_EQ((r.out + r.err).find("Unknown error"), std::string::npos) << r.out << r.err;
  }
  EXPECT_NE(readFile(machine_ + "/debug.log").find(reason), std::string::npos);
}

// Every tool answers --help, -h and /? with its usage on standard output and
// exit 0 ("reg add /?" is what reg's own errors point to), and --version
// with the project's version.
TEST_F(ToolsTest, EveryToolAnswersHelpAndVersion) {
  const std::pair<const char*, const char*> tools[] = {
      {"reg", REG_TOOL},       {"vxmachine", VXMACHINE_TOOL}, {"sc", SC_TOOL},           {"net", NET_TOOL},
      {"netsh", NETSH_TOOL},   {"cacls", CACLS_TOOL},         {"msiexec", MSIEXEC_TOOL}, {"msibuild", MSIBUILD_TOOL},
  };
  for (const auto& [name, tool] : tools) {
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--help"}, {"-h"}, {"/?"}, {"add", "/?"}}) {
      const ToolRun r = run(tool, args);
      EXPECT_EQ(r.exitCode, 0) << name << " " << args.back() << ": " << r.err;
      std::string text = r.out;
      for (char& ch : text) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_NE(text.find(name), std::string::npos) << name << " " << args.back() << ": " << r.out;
      EXPECT_EQ(r.err, "") << name;
    }
    const ToolRun r = run(tool, {"--version"});
    EXPECT_EQ(r.exitCode, 0) << name;
    EXPECT_EQ(r.out, std::string(name) + " " + ZORLA_VERSION + "\n");
  }
}

// The machine.ini of docs/machine.md, copied as it stands (inline comments
// and all): every value is used, no warning. Its drive D names a host folder,
// which the test points into its own folder instead of creating /media/disk.
TEST_F(ToolsTest, TheDocumentedMachineIniWorksAsCopied) {
  const std::string doc = readFile(std::string(ZORLA_SOURCE_DIR) + "/docs/machine.md");
  const auto start = doc.find("    [system]\n");
  ASSERT_NE(start, std::string::npos);
  std::string ini;
  for (std::size_t pos = start; pos < doc.size() && doc.compare(pos, 4, "    ") == 0;) {
    const auto end = doc.find('\n', pos);
    ini += doc.substr(pos + 4, end - pos - 4) + "\n";
    pos = end + 1;
  }
  const auto disk = ini.find("/media/disk");
  ASSERT_NE(disk, std::string::npos) << ini;
  ini.replace(disk, std::string("/media/disk").size(), root_ + "/disk");
  ASSERT_EQ(run(VXMACHINE_TOOL, {"init"}).exitCode, 0);
  writeFile(machine_ + "/machine.ini", ini);
  const ToolRun r = run(VXMACHINE_TOOL, {"info"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("User:           alice\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Time zone:      W. Europe Standard Time ("), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  C:  fixed  " + machine_ + "/drive_c  "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  D:  cd-rom  " + root_ + "/disk  size 4.0 GB, free 0 B (declared)\n"), std::string::npos)
      << r.out;
}

// Broken machines and values the machine cannot use, as a newcomer makes
// them: each is named with its file and line; a broken machine is exit 1.
TEST_F(ToolsTest, VxmachineSaysWhatIsWrongWithTheMachine) {
  ASSERT_EQ(run(VXMACHINE_TOOL, {"init"}).exitCode, 0);
  const std::string ini = machine_ + "/machine.ini";
  writeFile(root_ + "/a-file", "x");
  struct Case {
    const char* what;
    std::string iniText;  // empty: machine.ini is left alone
    std::vector<std::string> env;
    std::string command;
    int exitCode;
    std::string err;
  };
  const Case cases[] = {
      {"bad version", "[system]\nversion = banana\n[drives]\nC = drive_c\n", {}, "info", 0,
       "vxmachine: warning: " + ini + ":2: version = banana: not major.minor.build"},
      {"unknown zone", "[system]\ntime_zone = Mars Time\n[drives]\nC = drive_c\n", {}, "info", 0,
       ini + ":2: time_zone = Mars Time: not a time zone of this machine"},
      {"negative free", "[drives]\nC = drive_c\nE = e\nE.free = -5\n", {}, "info", 0,
       ini + ":4: E.free = -5: not a number of bytes"},
      {"empty drives", "[system]\n[drives]\n", {}, "info", 0, ini + ": [drives] maps no drive: the machine has none"},
      {"garbage ini", "\x7f" "ELF\x02\x01\n\x01\x02 garbage\n", {}, "info", 1,
       "vxmachine: " + ini + ":1: not a \"[section]\" or \"key = value\" line"},
      {"garbage ini, init", "binary \x01 stuff\n", {}, "init", 1, ini + ":1: not a"},
      {"machine is a file", "", {"ZORLA_MACHINE=" + root_ + "/a-file"}, "info", 1,
       "vxmachine: the machine folder " + root_ + "/a-file is not a folder"},
      {"machine is a file, init", "", {"ZORLA_MACHINE=" + root_ + "/a-file"}, "init", 1, "is not a folder"},
      {"no tools", "[drives]\nC = drive_c\n", {"ZORLA_TOOLS=" + root_}, "init", 1, "vxmachine: no system tools in " + root_ + " ($ZORLA_TOOLS)"},
  };
  for (const Case& c : cases) {
    if (!c.iniText.empty()) writeFile(ini, c.iniText);
    std::vector<std::string> args = c.env;
    args.push_back(VXMACHINE_TOOL);
    args.push_back(c.command);
    const ToolRun r = run("/usr/bin/env", args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.what << ": " << r.err;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.what << ": " << r.err;
    if (c.exitCode != 0) {
      EXPECT_EQ(r.out.find("Machine ready"), std::string::npos) << c.what;
    }
  }
  if (::geteuid() != 0) {  // root may write anywhere
    writeFile(ini, "[drives]\nC = drive_c\n");
    ::chmod(machine_.c_str(), 0500);
    const ToolRun r = run(VXMACHINE_TOOL, {"info"});
    ::chmod(machine_.c_str(), 0700);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("the machine folder " + machine_ + " cannot be used"), std::string::npos) << r.err;
  }
}

// Two "vxmachine init" on the same fresh folder at once, as two setups
// started together do: both succeed (or one says why it cannot), and the
// machine is whole afterwards: the registry store passes its integrity check
// and holds what a machine initialised alone holds, the tools are in place
// and "info" finds nothing wrong. Repeated, since a race shows only now and
// then.
TEST_F(ToolsTest, TwoInitsAtOnceLeaveAWholeMachine) {
  auto launch = [&](const std::string& machine, const std::string& output) {
    const std::string env = "ZORLA_MACHINE=" + machine;
    const char* args[] = {VXMACHINE_TOOL, "init", nullptr};
    std::vector<char*> envp;
    for (char** e = environ; *e != nullptr; ++e) {
      if (std::string_view(*e).rfind("ZORLA_MACHINE=", 0) != 0) envp.push_back(*e);
    }
    envp.push_back(const_cast<char*>(env.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, VXMACHINE_TOOL, &actions, nullptr, const_cast<char**>(args), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0 ? pid : -1;
  };
  auto exitCode = [](pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  };
  // What the store holds, in an order that does not depend on who wrote first.
  auto contents = [](const std::string& machine) {
    sqlite::Database db;
    if (db.open(machine + "/registry.db", 1 /* SQLITE_OPEN_READONLY */) != 0) return std::string("no store");
    sqlite::Statement keys(db,
                           "WITH RECURSIVE k(id, path) AS (SELECT id, name FROM reg_key WHERE parent = 0 "
                           "UNION ALL SELECT c.id, k.path || '\\' || c.name FROM reg_key c JOIN k ON c.parent = k.id) "
                           "SELECT k.path || ':' || coalesce(v.name, '') || '=' || coalesce(hex(v.data), '') "
                           "FROM k LEFT JOIN reg_value v ON v.key = k.id ORDER BY 1;");
    std::string all;
    while (keys.step() == 100) all += keys.text(0) + "\n";
    return all;
  };

  const std::string alone = root_ + "/alone";
  ASSERT_EQ(exitCode(launch(alone, root_ + "/alone.txt")), 0) << readFile(root_ + "/alone.txt");
  const std::string expected = contents(alone);
  ASSERT_EQ(testing::integrity(alone + "/registry.db"), "ok");
  ASSERT_NE(expected.find("Time Zones\\Korea Standard Time:TZI="), std::string::npos) << expected;

  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::string machine = root_ + "/race" + std::to_string(round);
    const std::string out[2] = {machine + "-a.txt", machine + "-b.txt"};
    const pid_t first = launch(machine, out[0]);
    const pid_t second = launch(machine, out[1]);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    const int codes[2] = {exitCode(first), exitCode(second)};
    for (int i = 0; i < 2; ++i) {
      const std::string text = readFile(out[i]);
      if (codes[i] == 0) {
        EXPECT_EQ(text, "Machine ready: " + machine + "\n");
      } else {
        EXPECT_EQ(codes[i], 1) << text;
        EXPECT_NE(text.find(machine), std::string::npos) << "a refusal names the machine: " << text;
      }
    }
    EXPECT_TRUE(codes[0] == 0 || codes[1] == 0) << "one of them finishes the machine";
    EXPECT_EQ(testing::integrity(machine + "/registry.db"), "ok");
    EXPECT_EQ(contents(machine), expected);
    EXPECT_EQ(readFile(machine + "/machine.ini"), readFile(alone + "/machine.ini"));
    for (const char* tool : {"reg.exe", "sc.exe", "net.exe", "netsh.exe", "cacls.exe", "msiexec.exe"}) {
      EXPECT_EQ(::access((machine + "/drive_c/Windows/System32/" + tool).c_str(), X_OK), 0) << tool;
    }
    const ToolRun info = run("/usr/bin/env", {"ZORLA_MACHINE=" + machine, VXMACHINE_TOOL, "info"});
    EXPECT_EQ(info.exitCode, 0);
    EXPECT_EQ(info.err, "");
    if (HasFailure()) break;
  }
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
