// The install engine's process helpers on a throw-away machine, with small
// shell scripts as the machine's programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ZorlaTesting/MachineFixture.h"
#include "PlatformWin32/IniFile.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"
#include "SetupUtil/PackageUtil.h"

namespace {

using win32::DWORD;

// Long enough that a wait for a script or a kill ends well before it; used wherever a test expects
// an end, not a timeout.
constexpr DWORD kGenerousMs = 60000;

// Each test gets a fresh machine with a C: drive. exit7.exe ends at once with code 7, and
// VxClient.exe stays running until it is ended.
class PackageUtilTest : public win32::testing::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    c_ = driveC();
    makeDirs(c_ + "/Client");
    script("Client/exit7.exe", "exit 7");
    script("Client/VxClient.exe", "exec sleep 1000");
  }

  void TearDown() override {
    // Whatever a failed test left running.
    setup::terminateProcess(u"VxClient.exe", kGenerousMs);
    MachineFixture::TearDown();
  }

  // Writes a shell script at a path relative to the C: drive's folder, which the machine then runs
  // as that program.
  void script(const std::string& relative, const std::string& body) {
    const std::string path = c_ + "/" + relative;
    writeFile(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), 0644);
  }

  std::string c_;
};

TEST_F(PackageUtilTest, RunProcessWaitsForTheExitCodeOrReportsTheStartError) {
  DWORD code = 0;
  // WaitMode::Exit with INFINITE waits for the script's end, so the stored code is its exit status
  // 7.
  EXPECT_EQ(setup::runProcess(u"C:\\Client\\exit7.exe", u"C:\\Client", win32::SW_SHOW, setup::WaitMode::Exit,
                              win32::INFINITE, &code),
            0u);
  EXPECT_EQ(code, 7u);

  code = 1234;
  // A missing program fails at the start, so waitAsAsked never runs.
  EXPECT_EQ(setup::runProcess(u"C:\\Client\\nothing.exe", u"", win32::SW_HIDE, setup::WaitMode::Exit, win32::INFINITE,
                              &code),
            win32::ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(code, 1234u);  // nothing ran, nothing fetched
  // The program exists but the working folder does not, and this alone fails the start. No
  // exitCode pointer is passed, so the default null is used.
  EXPECT_EQ(setup::runProcess(u"C:\\Client\\exit7.exe", u"C:\\NoFolder", win32::SW_HIDE, setup::WaitMode::Exit,
                              win32::INFINITE),
            win32::ERROR_DIRECTORY);
}

TEST_F(PackageUtilTest, ZeroTimeOutReturnsAtOnceWithStillActive) {
  DWORD code = 0;
  // Timeout 0 returns from the wait at once, so the query sees the sleeper still running and
  // stores 259. TearDown ends it.
  EXPECT_EQ(setup::runProcess(u"C:\\Client\\VxClient.exe", u"", win32::SW_HIDE, setup::WaitMode::Exit, 0, &code), 0u);
  EXPECT_EQ(code, win32::STILL_ACTIVE);
  EXPECT_TRUE(setup::isProcessRunning(u"VxClient.exe"));  // not waited for, not ended
}

TEST_F(PackageUtilTest, IdleAndNoWaitModesReturnWhileTheProgramRuns) {
  for (const setup::WaitMode mode :
       {setup::WaitMode::InputIdle, setup::WaitMode::None, static_cast<setup::WaitMode>(7)}) {
    // 99 marks the exit code as untouched.
    DWORD code = 99;
    EXPECT_EQ(setup::runProcess(u"C:\\Client\\VxClient.exe", u"", win32::SW_SHOW, mode, win32::INFINITE, &code), 0u)
        << static_cast<DWORD>(mode);
    EXPECT_EQ(code, 99u) << static_cast<DWORD>(mode);  // only WaitMode::Exit fetches an exit code
    EXPECT_TRUE(setup::isProcessRunning(u"VxClient.exe")) << static_cast<DWORD>(mode);
    // Ending the sleeper each pass makes the next pass's running check depend on its own start.
    EXPECT_EQ(setup::terminateProcess(u"VxClient.exe", kGenerousMs), 0u) << static_cast<DWORD>(mode);
  }
}

TEST_F(PackageUtilTest, IsProcessRunningMatchesTheNameExactly) {
  win32::ProcessInformation info;
  // Started directly through the platform, so the id to match is known; priority 0.
  ASSERT_TRUE(win32::createProcess(u"C:\\Client\\VxClient.exe", u"", win32::SW_HIDE, 0, info));
  DWORD pid = 0;
  EXPECT_TRUE(setup::isProcessRunning(u"VxClient.exe", &pid));
  EXPECT_EQ(pid, info.processId);
  EXPECT_TRUE(setup::isProcessRunning(u"VxClient.exe"));  // the id is optional
  // Changed case, a missing extension and a trailing space each fail to match, and the id stays at
  // 0.
  for (const char16_t* other : {u"vxclient.exe", u"VXCLIENT.EXE", u"VxClient", u"VxClient.exe "}) {
    pid = 0;
    EXPECT_FALSE(setup::isProcessRunning(other, &pid)) << win32::narrow(other);
    EXPECT_EQ(pid, 0u);
  }
}

TEST_F(PackageUtilTest, TerminateProcessEndsItWithACodeThatIsNotStillActive) {
  EXPECT_EQ(setup::terminateProcess(u"VxClient.exe", 0), 0u);  // nothing runs: nothing to do

  // The empty case above ran before anything was started; now one sleeper runs.
  win32::ProcessInformation info;
  ASSERT_TRUE(win32::createProcess(u"C:\\Client\\VxClient.exe", u"", win32::SW_HIDE, 0, info));
  EXPECT_EQ(setup::terminateProcess(u"vxclient.exe", kGenerousMs), 0u);  // other case: not this one
  // A zero-timeout wait that times out shows the wrongly cased name left the process alive.
  EXPECT_EQ(win32::waitForSingleObject(info.process, 0), win32::WAIT_TIMEOUT);

  EXPECT_EQ(setup::terminateProcess(u"VxClient.exe", kGenerousMs), 0u);
  // With the exact name the handle is signalled, and its exit code is anything but 259.
  EXPECT_EQ(win32::waitForSingleObject(info.process, 0), win32::WAIT_OBJECT_0);
  DWORD code = 0;
  ASSERT_TRUE(win32::getExitCodeProcess(info.process, code));
  EXPECT_NE(code, win32::STILL_ACTIVE);
  EXPECT_FALSE(setup::isProcessRunning(u"VxClient.exe"));
}

TEST_F(PackageUtilTest, MediumIntegrityRunsAsTheInvokingUser) {
  // SUDO_UID is saved and removed so the child runs as the test's real user id; it is restored at
  // the end.
  const char* savedUid = std::getenv("SUDO_UID");
  const std::string saved = savedUid ? savedUid : "";
  ::unsetenv("SUDO_UID");
  // who.exe writes the user id it runs under into who.txt in its working folder, C:\\Client.
  script("Client/who.exe", "id -u > who.txt");
  EXPECT_EQ(setup::runProcessMediumIntegrity(u"C:\\Client\\who.exe", u"C:\\Client", win32::SW_SHOW,
                                             setup::WaitMode::Exit),
            0u);
  EXPECT_EQ(readFile(c_ + "/Client/who.txt"), std::to_string(::getuid()) + "\n");

  // Only with effective uid 0 is the malformed SUDO_UID case exercised.
  if (::geteuid() == 0) {
    // An identity that cannot be made out starts nothing and says so.
    std::filesystem::remove(c_ + "/Client/who.txt");
    ::setenv("SUDO_UID", "12x", 1);
    EXPECT_EQ(setup::runProcessMediumIntegrity(u"C:\\Client\\who.exe", u"C:\\Client", win32::SW_SHOW,
                                               setup::WaitMode::Exit),
              win32::ERROR_ACCESS_DENIED);
    // who.txt was removed before the call, so its absence shows the script never ran.
    EXPECT_FALSE(exists(c_ + "/Client/who.txt"));
  }
  if (savedUid) ::setenv("SUDO_UID", saved.c_str(), 1);
  else ::unsetenv("SUDO_UID");
}

TEST_F(PackageUtilTest, ModuleFolderIsTheProgramsFolder) {
  // The expected folder is the parent of the platform's module path, narrowed for comparison.
  const std::string expected = std::filesystem::path(win32::modulePath()).parent_path().string();
  char16_t buffer[260];
  ASSERT_EQ(setup::moduleFolder(buffer, 260), 0u);
  EXPECT_EQ(win32::narrow(buffer), expected);

  // Four chars cannot hold the folder plus terminator. Filling with x shows exactly what gets
  // written.
  char16_t small[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(setup::moduleFolder(small, 4), win32::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(small[0], 0);
  EXPECT_EQ(small[1], u'x');  // nothing written past the terminator
  // The null check comes before any other work.
  EXPECT_EQ(setup::moduleFolder(nullptr, 10), win32::ERROR_INVALID_PARAMETER);
}

TEST_F(PackageUtilTest, OsVersionFromTheMachine) {
  // minor starts at 9 so that a missing write would show.
  DWORD major = 0, minor = 9;
  ASSERT_EQ(setup::osVersion(&major, &minor), 0u);
  // An unchanged test machine presents version 10.0.
  EXPECT_EQ(major, 10u);
  EXPECT_EQ(minor, 0u);

  win32::IniFile ini;
  ASSERT_TRUE(ini.load(win32::machineIniPath()));
  // The machine's version entry is rewritten and the machine reset, so the next query reads 6.1.
  // Each query then passes one null output to show that only the other is written.
  ini.set("system", "version", "6.1.7601");
  ASSERT_TRUE(ini.save(win32::machineIniPath()));
  win32::resetMachine();
  ASSERT_EQ(setup::osVersion(&major, nullptr), 0u);
  EXPECT_EQ(major, 6u);
  ASSERT_EQ(setup::osVersion(nullptr, &minor), 0u);
  EXPECT_EQ(minor, 1u);
}

}  // namespace
