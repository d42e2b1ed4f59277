// Processes of the machine: command-line splitting, program search, waits,
// exit codes, termination, the process table and the shell's operations.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ZorlaTesting/ChildProcess.h"
#include "ZorlaTesting/MachineFixture.h"
#include "ZorlaTesting/Wait.h"
#include "PlatformWin32/CommandLine.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/ProcessTable.h"
#include "PlatformWin32/Shell.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"

namespace win32 {
namespace {

// Long enough to fail a broken test, never reached by a working one.
constexpr DWORD GenerousMs = 60000;

// ---------------------------------------------------------------------------
// Command-line splitting

struct SplitCase {
  const char16_t* line;
  std::vector<std::u16string> words;
};

class SplitCommandLine : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitCommandLine, GivesTheRuntimesArgv) {
  EXPECT_EQ(splitCommandLine(GetParam().line), GetParam().words);
}

INSTANTIATE_TEST_SUITE_P(
    Rules, SplitCommandLine,
    ::testing::Values(
        SplitCase{u"", {}}, SplitCase{u"  \t ", {}},
        SplitCase{u"  prog   a\t b  ", {u"prog", u"a", u"b"}},
        // The program name: quotes group, backslashes are plain characters.
        SplitCase{u"\"C:\\Program Files\\x.exe\" a", {u"C:\\Program Files\\x.exe", u"a"}},
        SplitCase{u"\"C:\\a\\\"b c", {u"C:\\a\\b", u"c"}},
        SplitCase{u"C:\\dir\\\\ x", {u"C:\\dir\\\\", u"x"}},
        // Backslashes not before a quote are literal.
        SplitCase{u"p a\\\\b c\\", {u"p", u"a\\\\b", u"c\\"}},
        // 2n backslashes + quote: n backslashes, the quote toggles.
        SplitCase{u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},
        SplitCase{u"p \"a\\\\\\\\\"", {u"p", u"a\\\\"}},
        // 2n+1 backslashes + quote: n backslashes and a literal quote.
        SplitCase{u"p a\\\\\\\"b", {u"p", u"a\\\"b"}}, SplitCase{u"p \\\"a", {u"p", u"\"a"}},
        // Quoted parts join with what touches them; "" inside quotes is a quote.
        SplitCase{u"p a\"b c\"d e", {u"p", u"ab cd", u"e"}},
        SplitCase{u"p \"a\"\"b\" c", {u"p", u"a\"b", u"c"}},
        SplitCase{u"p \"\" x \"\"", {u"p", u"", u"x", u""}},
        SplitCase{u"p \"open ended", {u"p", u"open ended"}}));

// ---------------------------------------------------------------------------
// Fixture: a machine with scripts as programs

class ProcessTest : public testing::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    c_ = driveC();
  }

  void TearDown() override {
    for (ProcessHandle& h : started_) {
      if (waitForSingleObject(h, 0) == WAIT_TIMEOUT) {
        terminateProcess(h, 1);
        waitForSingleObject(h, GenerousMs);
      }
    }
    started_.clear();
    MachineFixture::TearDown();
  }

  // Writes a "#!/bin/sh" program under drive C, without the execute bit.
  void script(const std::string& relative, const std::string& body) {
    const std::string path = c_ + "/" + relative;
    makeDirs(std::filesystem::path(path).parent_path());
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0644);
  }

  // Starts a command line; the process is ended at teardown if a test fails.
  bool start(std::u16string_view commandLine, std::u16string_view folder, ProcessHandle& h, DWORD priority = 0) {
    ProcessInformation info;
    if (!createProcess(commandLine, folder, SW_HIDE, priority, info)) return false;
    EXPECT_EQ(info.processId, info.process.processId());
    h = info.process;
    started_.push_back(h);
    return true;
  }

  // Runs a command line to its end: its exit code, or the start error + 1000.
  DWORD run(std::u16string_view commandLine, std::u16string_view folder = u"") {
    ProcessHandle h;
    if (!start(commandLine, folder, h)) return 1000 + getLastError();
    EXPECT_EQ(waitForSingleObject(h, GenerousMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(getExitCodeProcess(h, code));
    return code;
  }

  static std::vector<ProcessEntry> snapshot() {
    std::vector<ProcessEntry> entries;
    EXPECT_TRUE(processSnapshot(entries));
    return entries;
  }

  static std::vector<DWORD> pidsNamed(std::u16string_view name) {
    std::vector<DWORD> pids;
    for (const ProcessEntry& e : snapshot()) {
      if (e.exeFile == name) pids.push_back(e.processId);
    }
    return pids;
  }

  std::string c_;
  std::vector<ProcessHandle> started_;
};

// A script reports its argv, environment and working folder.
TEST_F(ProcessTest, ScriptReceivesWindowsArgumentsEnvironmentAndFolder) {
  script("Tools/ShowArgs.exe",
         "{ printf '%s\\n' \"$ZORLA_MACHINE\" \"${PATH%%:*}\" \"$(pwd)\"\n"
         "  for a in \"$@\"; do printf '[%s]' \"$a\"; done; } > out.txt");
  makeDirs(c_ + "/Work");
  EXPECT_EQ(run(u"C:\\Tools\\ShowArgs.exe \"a b\" c\\\"d \"e\\\\\" \"\" f\\g", u"C:\\Work"), 0u);
  EXPECT_EQ(readFile(c_ + "/Work/out.txt"),
            machine_ + "\n" + c_ + "/Windows/System32\n" + c_ + "/Work\n[a b][c\"d][e\\][][f\\g]");
}

TEST_F(ProcessTest, ProgramSearchFollowsWindows) {
  script("Windows/System32/tool.exe", "exit 11");
  script("Windows/System32/both.exe", "exit 22");
  script("Work/local.exe", "exit 12");
  script("Work/both.exe", "exit 21");
  script("Tavro/Client/VxClient.exe", "exit 13");
  makeDirs(c_ + "/Windows/System32/folder.exe");
  struct Case {
    const char16_t* commandLine;
    const char16_t* folder;
    DWORD expected;  // exit code, or 1000 + start error
  };
  const Case cases[] = {
      {u"tool", u"", 11},                                   // System32, ".exe" added
      {u"TOOL.EXE arg", u"", 11},                           // names resolve ignoring case
      {u"local", u"C:\\Work", 12},                          // the working folder
      {u"local", u"", 1000 + ERROR_FILE_NOT_FOUND},         // not in our current folder's stead
      {u"both", u"C:\\work", 21},                           // working folder before System32
      {u"c:\\tavro\\CLIENT\\vxclient", u"", 13},           // explicit path, ".exe" added
      {u"\\Tavro\\Client\\VxClient.exe", u"", 13},           // rooted on the system drive
      {u"\"C:\\Tavro\\Client\\Missing.exe\"", u"", 1000 + ERROR_FILE_NOT_FOUND},
      {u"Q:\\nowhere.exe", u"", 1000 + ERROR_PATH_NOT_FOUND},  // unmapped drive
      {u"folder", u"", 1000 + ERROR_FILE_NOT_FOUND},         // a folder is no program
      {u"/bin/sh -c \"exit 14\"", u"", 14},                 // native absolute path as is
      {u"sh -c \"exit 15\"", u"", 1000 + ERROR_FILE_NOT_FOUND},  // the host PATH is not searched
      {u"tool", u"C:\\NoSuchFolder", 1000 + ERROR_DIRECTORY},
      {u"", u"", 1000 + ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(run(c.commandLine, c.folder), c.expected) << narrow(c.commandLine) << " in " << narrow(c.folder);
  }
}

// The program folder is our own executable's folder and comes first.
TEST_F(ProcessTest, ProgramFolderComesBeforeTheWorkingFolder) {
  const std::string name = "zorla-search-" + std::to_string(::getpid()) + ".exe";
  const std::string beside = std::filesystem::path(modulePath()).parent_path() / name;
  writeFile(beside, "#!/bin/sh\nexit 31\n");
  script("Work/" + name, "exit 32");
  const DWORD code = run(widen(name.substr(0, name.size() - 4)), u"C:\\Work");
  std::filesystem::remove(beside);
  EXPECT_EQ(code, 31u);
}

TEST_F(ProcessTest, ProgramFormats) {
  makeDirs(c_ + "/Bin");
  std::filesystem::copy_file("/bin/true", c_ + "/Bin/elf.exe");
  ::chmod((c_ + "/Bin/elf.exe").c_str(), 0755);
  std::filesystem::copy_file("/bin/true", c_ + "/Bin/noexec.exe");
  ::chmod((c_ + "/Bin/noexec.exe").c_str(), 0644);
  writeFile(c_ + "/Bin/pe.exe", std::string("MZ\x90\0\x03\0\0\0", 8));
  writeFile(c_ + "/Bin/empty.exe", "");
  writeFile(c_ + "/Bin/text.exe", "echo hello\n");
  writeFile(c_ + "/Bin/crlf.exe", "#!/bin/sh\r\nexit 6\r\n");
  writeFile(c_ + "/Bin/relative.exe", "#!sh\nexit 0\n");
  writeFile(c_ + "/Bin/argument.exe", "#!/bin/sh -e\nfalse\nexit 0\n");  // -e reaches the shell
  struct Case {
    const char16_t* commandLine;
    DWORD expected;
  } const cases[] = {
      {u"C:\\Bin\\elf.exe", 0},
      {u"C:\\Bin\\noexec.exe", 1000 + ERROR_ACCESS_DENIED},  // the exec error comes back
      {u"C:\\Bin\\pe.exe", 1000 + ERROR_BAD_EXE_FORMAT},
      {u"C:\\Bin\\empty.exe", 1000 + ERROR_BAD_EXE_FORMAT},
      {u"C:\\Bin\\text.exe", 1000 + ERROR_BAD_EXE_FORMAT},
      {u"C:\\Bin\\crlf.exe", 6},
      {u"C:\\Bin\\relative.exe", 1000 + ERROR_BAD_EXE_FORMAT},
      {u"C:\\Bin\\argument.exe", 1},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.commandLine), c.expected) << narrow(c.commandLine);

  // The same test of the first bytes tells the installer what to mark executable.
  for (const char* name : {"elf", "noexec", "crlf", "relative", "argument"}) {
    EXPECT_TRUE(isProgramFile(c_ + "/Bin/" + name + ".exe")) << name;
  }
  for (const char* name : {"pe", "empty", "text", "missing"}) {
    EXPECT_FALSE(isProgramFile(c_ + "/Bin/" + name + ".exe")) << name;
  }
  EXPECT_EQ(programFormat(std::string("\x7f" "ELF\2", 5)), ProgramFormat::Elf);
  EXPECT_EQ(programFormat("\x7f" "EL"), ProgramFormat::None);  // cut short
  EXPECT_EQ(programFormat("#!"), ProgramFormat::Script);
  EXPECT_EQ(programFormat(" #!/bin/sh"), ProgramFormat::None);
}

// Output and errors of the child land in the file, in the order written;
// a file that cannot be made starts nothing.
TEST_F(ProcessTest, OutputGoesToTheFileTheCallerNames) {
  script("Bin/report.exe", "echo removing; echo 'cannot remove x' >&2; printf 'done\\n'; exit 3");
  const std::string file = machine_ + "/report.txt";
  writeFile(file, "old text, replaced");
  ProcessInformation info;
  ASSERT_TRUE(createProcessWithOutput(u"C:\\Bin\\report.exe", u"", SW_SHOW, 0, file, info));
  started_.push_back(info.process);
  ASSERT_EQ(waitForSingleObject(info.process, GenerousMs), WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(getExitCodeProcess(info.process, code));
  EXPECT_EQ(code, 3u);
  EXPECT_EQ(readFile(file), "removing\ncannot remove x\ndone\n");

  EXPECT_FALSE(createProcessWithOutput(u"C:\\Bin\\report.exe", u"", SW_SHOW, 0, machine_ + "/no/such/folder/x.txt",
                                       info));
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ProcessTest, WaitTimeOutExitCodeAndTerminate) {
  script("Bin/exit7.exe", "exit 7");
  EXPECT_EQ(run(u"C:\\Bin\\exit7.exe"), 7u);

  script("Bin/long.exe", "exec sleep 1000");
  ProcessHandle h;
  ASSERT_TRUE(start(u"C:\\Bin\\long.exe", u"", h));
  EXPECT_EQ(waitForSingleObject(h, 0), WAIT_TIMEOUT);
  EXPECT_EQ(waitForSingleObject(h, 20), WAIT_TIMEOUT);
  DWORD code = 0;
  ASSERT_TRUE(getExitCodeProcess(h, code));
  EXPECT_EQ(code, STILL_ACTIVE);
  EXPECT_EQ(waitForInputIdle(h, INFINITE), 0u);  // no window to wait for

  ASSERT_TRUE(terminateProcess(h, 77));
  EXPECT_EQ(waitForSingleObject(h, GenerousMs), WAIT_OBJECT_0);
  EXPECT_EQ(waitForSingleObject(h, 0), WAIT_OBJECT_0);  // stays signalled
  ASSERT_TRUE(getExitCodeProcess(h, code));
  EXPECT_EQ(code, 77u);
  // Ending an ended process fails and keeps its exit code.
  EXPECT_FALSE(terminateProcess(h, 5));
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
  ASSERT_TRUE(getExitCodeProcess(h, code));
  EXPECT_EQ(code, 77u);
}

TEST_F(ProcessTest, HandleIsWaitableFromOtherThreads) {
  script("Bin/long.exe", "exec sleep 1000");
  ProcessHandle h;
  ASSERT_TRUE(start(u"C:\\Bin\\long.exe", u"", h));
  std::vector<DWORD> waits(3, 0);
  std::vector<DWORD> codes(3, 0);
  std::vector<std::thread> waiters;
  for (std::size_t i = 0; i < waits.size(); ++i) {
    ProcessHandle copy = h;  // a duplicated handle
    waiters.emplace_back([&, i, copy] {
      waits[i] = waitForSingleObject(copy, GenerousMs);
      getExitCodeProcess(copy, codes[i]);
    });
  }
  ASSERT_TRUE(terminateProcess(h, 42));
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(waits, std::vector<DWORD>(3, WAIT_OBJECT_0));
  EXPECT_EQ(codes, std::vector<DWORD>(3, 42));
}

TEST_F(ProcessTest, ClosedHandleLeavesNoZombie) {
  script("Bin/exit3.exe", "exit 3");
  ProcessHandle h;
  ASSERT_TRUE(start(u"C:\\Bin\\exit3.exe", u"", h));
  const pid_t pid = static_cast<pid_t>(h.processId());
  h.close();
  started_.clear();
  // The reaper may take a moment; only the failure case waits long.
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  testing::eventually([&] { return !exists(stat); });
  EXPECT_FALSE(exists(stat)) << readFile(stat);
}

TEST_F(ProcessTest, OpenProcessChecksAccessAndSharesChildState) {
  script("Bin/long.exe", "exec sleep 1000");
  ProcessHandle h;
  ASSERT_TRUE(start(u"C:\\Bin\\long.exe", u"", h));

  ProcessHandle syncOnly = openProcess(h.processId(), SYNCHRONIZE);
  ASSERT_TRUE(syncOnly.valid());
  EXPECT_FALSE(terminateProcess(syncOnly, 1));
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
  DWORD code = 0;
  EXPECT_FALSE(getExitCodeProcess(syncOnly, code));
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);

  ProcessHandle full = openProcess(h.processId(), PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION);
  ASSERT_TRUE(full.valid());
  ASSERT_TRUE(terminateProcess(full, 9));
  EXPECT_EQ(waitForSingleObject(syncOnly, GenerousMs), WAIT_OBJECT_0);
  ASSERT_TRUE(getExitCodeProcess(h, code));  // the creator's handle sees the same end
  EXPECT_EQ(code, 9u);

  EXPECT_FALSE(openProcess(0, PROCESS_ALL_ACCESS).valid());
  EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(openProcess(0x7FFFFFF0, PROCESS_ALL_ACCESS).valid());
  EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(waitForSingleObject(ProcessHandle(), 0), WAIT_FAILED);
  EXPECT_EQ(getLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(ProcessTest, PriorityClassesBecomeNiceValues) {
  // Field 19 of /proc/<pid>/stat is the nice value; "sh" has no blank in it.
  script("Bin/nice.exe", "cut -d' ' -f19 /proc/$$/stat > nice.txt");
  makeDirs(c_ + "/Out");
  ProcessHandle h;
  ASSERT_TRUE(start(u"C:\\Bin\\nice.exe", u"C:\\Out", h, IDLE_PRIORITY_CLASS));
  ASSERT_EQ(waitForSingleObject(h, GenerousMs), WAIT_OBJECT_0);
  EXPECT_EQ(readFile(c_ + "/Out/nice.txt"), "19\n");

  script("Bin/long.exe", "exec sleep 1000");
  ASSERT_TRUE(start(u"C:\\Bin\\long.exe", u"", h));
  ASSERT_TRUE(setPriorityClass(h, BELOW_NORMAL_PRIORITY_CLASS));
  const std::string stat = readFile("/proc/" + std::to_string(h.processId()) + "/stat");
  const std::string afterComm = stat.substr(stat.rfind(')') + 2);
  std::istringstream fields(afterComm);
  std::string field;
  for (int i = 3; i <= 19; ++i) fields >> field;
  EXPECT_EQ(field, "10");
  EXPECT_FALSE(setPriorityClass(h, 0x12345));
  EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);

  ProcessInformation info;
  EXPECT_FALSE(createProcess(u"C:\\Bin\\long.exe", u"", SW_HIDE, 0x12345, info));
  EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
}

// ---------------------------------------------------------------------------
// The process table

TEST_F(ProcessTest, SnapshotFindsTheWindowsNameExactlyWhileItRuns) {
  script("Tavro/Client/VxClient.exe", "exec sleep 1000");
  ProcessHandle h;
  ASSERT_TRUE(start(u"C:\\Tavro\\Client\\VxClient.exe", u"C:\\Tavro\\Client", h));
  EXPECT_EQ(pidsNamed(u"VxClient.exe"), std::vector<DWORD>{h.processId()});
  EXPECT_TRUE(pidsNamed(u"vxclient.exe").empty());
  for (const ProcessEntry& e : snapshot()) {
    if (e.processId == h.processId()) {
      EXPECT_EQ(e.imagePath, u"C:\\Tavro\\Client\\VxClient.exe");
      EXPECT_EQ(e.parentProcessId, static_cast<DWORD>(::getpid()));
    }
    if (e.processId == static_cast<DWORD>(::getpid())) {
      EXPECT_EQ(e.exeFile, u"platform_win32_tests");
    }
  }

  ASSERT_TRUE(terminateProcess(h, 0));
  ASSERT_EQ(waitForSingleObject(h, GenerousMs), WAIT_OBJECT_0);
  EXPECT_TRUE(pidsNamed(u"VxClient.exe").empty());
  EXPECT_TRUE(std::filesystem::is_empty(machine_ + "/processes"));  // the record went with it
}

// Another program of the machine: starts the client, writes its process id
// to the pipe (args[0]) and leaves.
ZORLA_TEST_CHILD(StartClientAndLeave) {
  ProcessInformation info;
  DWORD pid = createProcess(u"C:\\Tavro\\Client\\VxClient.exe", u"", SW_SHOW, 0, info) ? info.processId : 0;
  (void)!::write(std::stoi(args.at(0)), &pid, sizeof pid);
  return 0;
}

TEST_F(ProcessTest, SnapshotSeesProcessesStartedByAnotherProgram) {
  script("Tavro/Client/VxClient.exe", "exec sleep 1000");
  machineFolder();
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  testing::ChildProcess other = testing::startChild("StartClientAndLeave", {std::to_string(pipeFds[1])});
  ASSERT_TRUE(other.started());
  ::close(pipeFds[1]);
  DWORD pid = 0;
  ASSERT_EQ(::read(pipeFds[0], &pid, sizeof pid), static_cast<ssize_t>(sizeof pid));
  ::close(pipeFds[0]);
  EXPECT_EQ(other.wait(), 0);
  ASSERT_NE(pid, 0u);

  EXPECT_EQ(pidsNamed(u"VxClient.exe"), std::vector<DWORD>{pid});
  ProcessHandle h = openProcess(pid, PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE);
  ASSERT_TRUE(h.valid());
  DWORD code = 0;
  ASSERT_TRUE(getExitCodeProcess(h, code));
  EXPECT_EQ(code, STILL_ACTIVE);
  ASSERT_TRUE(terminateProcess(h, 259));  // as a setup ends a program by name
  ASSERT_EQ(waitForSingleObject(h, GenerousMs), WAIT_OBJECT_0);
  ASSERT_TRUE(getExitCodeProcess(h, code));
  EXPECT_EQ(code, 259u);
  EXPECT_TRUE(pidsNamed(u"VxClient.exe").empty());
}

TEST_F(ProcessTest, StaleRecordsAreIgnoredAndRemoved) {
  const std::string table = machine_ + "/processes";
  makeDirs(table);
  // Our own pid with another start time: a recycled pid must not inherit a name.
  const std::string recycled = table + "/" + std::to_string(::getpid()) + "-1";
  const std::string gone = table + "/2147483000-5";
  writeFile(recycled, "C:\\Fake\\Recycled.exe\n");
  writeFile(gone, "C:\\Fake\\Gone.exe\n");
  EXPECT_TRUE(pidsNamed(u"Recycled.exe").empty());
  for (const ProcessEntry& e : snapshot()) {
    if (e.processId == static_cast<DWORD>(::getpid())) {
      EXPECT_EQ(e.exeFile, u"platform_win32_tests");
    }
  }
  EXPECT_FALSE(exists(recycled));
  EXPECT_FALSE(exists(gone));
}

// ---------------------------------------------------------------------------
// Medium integrity

class InvokingUserTest : public ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    for (const char* name : {"SUDO_UID", "SUDO_GID"}) {
      const char* v = std::getenv(name);
      saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
      ::unsetenv(name);
    }
    script("Bin/whoami.exe", "printf '%s %s %s' \"$(id -u)\" \"$(id -g)\" \"$HOME\" > who.txt");
    makeDirs(c_ + "/Out");
    // A dropped child must reach its script and write its answer.
    for (const std::string& p : {root_, machine_, c_}) ::chmod(p.c_str(), 0755);
    ::chmod((c_ + "/Out").c_str(), 0777);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
    ProcessTest::TearDown();
  }
  std::string runAsInvokingUser() {
    ProcessInformation info;
    if (!createProcessAsInvokingUser(u"C:\\Bin\\whoami.exe", u"C:\\Out", SW_SHOW, 0, info)) {
      return "error " + std::to_string(getLastError());
    }
    started_.push_back(info.process);
    EXPECT_EQ(waitForSingleObject(info.process, GenerousMs), WAIT_OBJECT_0);
    return readFile(c_ + "/Out/who.txt");
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(InvokingUserTest, WithoutSudoTheChildRunsAsWeDo) {
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  EXPECT_EQ(runAsInvokingUser(), std::to_string(::getuid()) + " " + std::to_string(::getgid()) + " " + home);
}

TEST_F(InvokingUserTest, RootThroughSudoStartsTheChildAsTheUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  ::setenv("SUDO_UID", "65534", 1);
  ::setenv("SUDO_GID", "65534", 1);
  const std::string home = getpwuid(65534) ? getpwuid(65534)->pw_dir : "";
  EXPECT_EQ(runAsInvokingUser(), "65534 65534 " + home);

  // A user that cannot be made out must not leave the child running as root.
  ::setenv("SUDO_UID", "12x", 1);
  EXPECT_EQ(runAsInvokingUser(), "error " + std::to_string(ERROR_ACCESS_DENIED));
}

// ---------------------------------------------------------------------------
// The shell

TEST_F(ProcessTest, ShellExecuteOpensAProgram) {
  script("Windows/System32/netsh.exe", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > out.txt");
  makeDirs(c_ + "/Work");
  ProcessHandle h;
  ASSERT_TRUE(shellExecute(u"open", u"netsh.exe", u"add rule name=\"My Rule\" enable=yes", u"C:\\Work", SW_HIDE, &h));
  started_.push_back(h);
  ASSERT_EQ(waitForSingleObject(h, GenerousMs), WAIT_OBJECT_0);
  EXPECT_EQ(readFile(c_ + "/Work/out.txt"), "[add][rule][name=My Rule][enable=yes]");

  EXPECT_FALSE(shellExecute(u"print", u"netsh.exe", u"", u"", SW_HIDE));
  EXPECT_EQ(getLastError(), ERROR_NO_ASSOCIATION);
  EXPECT_FALSE(shellExecute(u"open", u"netsh.exe\" evil", u"", u"", SW_HIDE));
  EXPECT_EQ(getLastError(), ERROR_INVALID_NAME);
}

TEST_F(ProcessTest, ShellCopyTreeCopiesAFolderIntoAFolder) {
  makeDirs(c_ + "/Old/Client/profile/sub");
  writeFile(c_ + "/Old/Client/profile/a.db", "A");
  writeFile(c_ + "/Old/Client/profile/sub/b.db", "B");
  std::filesystem::create_symlink("a.db", c_ + "/Old/Client/profile/link");
  makeDirs(c_ + "/New/Client/profile");
  writeFile(c_ + "/New/Client/profile/a.db", "old");
  writeFile(c_ + "/New/Client/profile/keep.db", "K");

  ASSERT_TRUE(shellCopyTree(u"C:\\Old\\Client\\profile", u"C:\\New\\Client"));
  EXPECT_EQ(readFile(c_ + "/New/Client/profile/a.db"), "A");  // replaced
  EXPECT_EQ(readFile(c_ + "/New/Client/profile/sub/b.db"), "B");
  EXPECT_EQ(readFile(c_ + "/New/Client/profile/keep.db"), "K");  // left
  EXPECT_TRUE(std::filesystem::is_symlink(c_ + "/New/Client/profile/link"));

  // The target folder is created, a file copies as well.
  ASSERT_TRUE(shellCopyTree(u"C:\\Old\\Client\\profile\\a.db", u"C:\\Fresh\\Deep"));
  EXPECT_EQ(readFile(c_ + "/Fresh/Deep/a.db"), "A");

  EXPECT_FALSE(shellCopyTree(u"C:\\Old\\Client", u"C:\\Old\\Client\\profile"));
  EXPECT_EQ(getLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_FALSE(shellCopyTree(u"C:\\Old\\Missing", u"C:\\New"));
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(ProcessTest, ShellDeleteTreeRemovesEverythingBelowButNothingOutside) {
  makeDirs(c_ + "/Pkg/Install/sub");
  makeDirs(root_ + "/outside");
  writeFile(root_ + "/outside/precious", "P");
  writeFile(c_ + "/Pkg/Install/sub/file", "F");
  std::filesystem::create_directory_symlink(root_ + "/outside", c_ + "/Pkg/Install/escape");
  ::chmod((c_ + "/Pkg/Install/sub").c_str(), 0555);

  ASSERT_TRUE(shellDeleteTree(u"c:\\pkg\\install"));
  EXPECT_FALSE(exists(c_ + "/Pkg/Install"));
  EXPECT_EQ(readFile(root_ + "/outside/precious"), "P");

  EXPECT_FALSE(shellDeleteTree(u"C:\\Pkg\\Install"));
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
  for (const std::u16string& refused :
       {std::u16string(u"C:\\"), widen(c_), widen(machine_), widen(root_), std::u16string(u"/")}) {
    EXPECT_FALSE(shellDeleteTree(refused)) << narrow(refused);
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_TRUE(exists(c_ + "/Pkg"));
  // Nor anything off the machine's drives, however it is named.
  for (const std::string& host : {root_ + "/outside", c_ + "/../../outside", root_ + "/outside/precious"}) {
    EXPECT_FALSE(shellDeleteTree(widen(host))) << host;
    EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
  }
  EXPECT_EQ(readFile(root_ + "/outside/precious"), "P");
}

}  // namespace
}  // namespace win32
