#include "PlatformWin32/Services.h"

#include <gtest/gtest.h>
#include <signal.h>

#include "ZorlaTesting/ChildProcess.h"
#include "ZorlaTesting/MachineFixture.h"
#include "ZorlaTesting/Wait.h"
#include "PlatformWin32/ProcessTable.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/Unicode.h"

namespace win32 {
namespace {

using testing::alive;
using testing::eventually;
using testing::runInChild;

class ServicesTest : public testing::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    makeDirs(driveC() + "/Windows/System32");
    makeDirs(driveC() + "/Svc");
    scm_ = openSCManager(u"", u"", SC_MANAGER_ALL_ACCESS);
    ASSERT_TRUE(scm_);
  }

  void TearDown() override {
    // A test that failed half-way must not leave its services behind.
    std::vector<EnumServiceStatus> all;
    if (enumServicesStatus(scm_, SERVICE_ACTIVE, all)) {
      for (const auto& s : all) ::kill(-static_cast<pid_t>(s.status.processId), SIGKILL);
    }
    MachineFixture::TearDown();
  }

  // A service program: a shell script under C:\Svc, with the body given.
  std::u16string program(const std::string& name, const std::string& body) {
    writeFile(driveC() + "/Svc/" + name, "#!/bin/sh\n" + body);
    return widen("C:\\Svc\\" + name);
  }

  ScHandle create(std::u16string_view name, std::u16string_view binary, DWORD start = SERVICE_DEMAND_START) {
    return createService(scm_, name, u"", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, start,
                         SERVICE_ERROR_NORMAL, binary);
  }

  static DWORD state(const ScHandle& service) {
    ServiceStatus s;
    return queryServiceStatus(service, s) ? s.currentState : 0;
  }

  ScHandle scm_;
};

TEST_F(ServicesTest, CreateWritesTheServiceKeyAndOpenFindsItByAnyCase) {
  ScHandle svc = createService(scm_, u"VxService", u"Vx Window Service", SERVICE_ALL_ACCESS, 0x110,
                               SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, u"C:\\Tavro\\Server\\VxWindowService.exe");
  ASSERT_TRUE(svc) << getLastError();
  RegKey key;
  ASSERT_EQ(key.open(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\VxService"), ERROR_SUCCESS);
  DWORD type = 0, start = 0, errorControl = 0;
  std::u16string image, display;
  EXPECT_EQ(key.queryDword(u"Type", type), ERROR_SUCCESS);
  EXPECT_EQ(key.queryDword(u"Start", start), ERROR_SUCCESS);
  EXPECT_EQ(key.queryDword(u"ErrorControl", errorControl), ERROR_SUCCESS);
  EXPECT_EQ(key.queryString(u"ImagePath", image), ERROR_SUCCESS);
  EXPECT_EQ(key.queryString(u"DisplayName", display), ERROR_SUCCESS);
  EXPECT_EQ(type, 0x110u);
  EXPECT_EQ(start, SERVICE_AUTO_START);
  EXPECT_EQ(errorControl, SERVICE_ERROR_NORMAL);
  EXPECT_EQ(image, u"C:\\Tavro\\Server\\VxWindowService.exe");
  EXPECT_EQ(display, u"Vx Window Service");

  ScHandle again = openService(scm_, u"vxservice", SERVICE_QUERY_CONFIG | SERVICE_QUERY_STATUS);
  ASSERT_TRUE(again);
  ServiceConfig config;
  ASSERT_TRUE(queryServiceConfig(again, config));
  EXPECT_EQ(config.binaryPathName, image);
  EXPECT_EQ(config.startType, SERVICE_AUTO_START);
  ServiceStatus status;
  ASSERT_TRUE(queryServiceStatus(again, status));
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);
  EXPECT_EQ(status.win32ExitCode, ERROR_SERVICE_NEVER_STARTED);

  ASSERT_TRUE(changeServiceConfig(svc, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, std::nullopt,
                                  std::nullopt));
  ASSERT_TRUE(queryServiceConfig(again, config));
  EXPECT_EQ(config.startType, SERVICE_DISABLED);
  EXPECT_EQ(config.displayName, u"Vx Window Service");
  EXPECT_FALSE(startService(svc));
  EXPECT_EQ(getLastError(), ERROR_SERVICE_DISABLED);
}

TEST_F(ServicesTest, CreateAndOpenRefuseWhatCannotBe) {
  ASSERT_TRUE(create(u"Dup", u"C:\\x.exe"));
  struct Case {
    const char* what;
    std::function<bool()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"duplicate", [&] { return create(u"DUP", u"C:\\y.exe").valid(); }, ERROR_SERVICE_EXISTS},
      {"missing", [&] { return openService(scm_, u"NoSuch", SERVICE_ALL_ACCESS).valid(); },
       ERROR_SERVICE_DOES_NOT_EXIST},
      // A key below Services without a type is no service.
      {"bare key", [&] {
         RegKey k;
         k.create(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\Bare");
         return openService(scm_, u"Bare", SERVICE_ALL_ACCESS).valid();
       }, ERROR_SERVICE_DOES_NOT_EXIST},
      {"backslash", [&] { return create(u"a\\b", u"C:\\x.exe").valid(); }, ERROR_INVALID_NAME},
      {"slash", [&] { return openService(scm_, u"../x", SERVICE_ALL_ACCESS).valid(); }, ERROR_INVALID_NAME},
      {"empty", [&] { return create(u"", u"C:\\x.exe").valid(); }, ERROR_INVALID_NAME},
      {"no binary", [&] { return create(u"NoBin", u"").valid(); }, ERROR_INVALID_PARAMETER},
      {"driver", [&] {
         return createService(scm_, u"Drv", u"", SERVICE_ALL_ACCESS, SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                              SERVICE_ERROR_NORMAL, u"C:\\d.sys").valid();
       }, ERROR_INVALID_PARAMETER},
      {"remote", [&] { return openSCManager(u"\\\\other", u"", SC_MANAGER_ALL_ACCESS).valid(); },
       RPC_S_SERVER_UNAVAILABLE},
  };
  for (const Case& c : cases) {
    setLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(getLastError(), c.error) << c.what;
  }
}

TEST_F(ServicesTest, HandlesAllowOnlyWhatTheyWereOpenedFor) {
  ASSERT_TRUE(create(u"Svc", program("svc.exe", "exec sleep 600\n")));
  ScHandle connectOnly = openSCManager(u"", u"ServicesActive", SC_MANAGER_CONNECT);
  ScHandle queryOnly = openService(scm_, u"Svc", SERVICE_QUERY_STATUS);
  ASSERT_TRUE(connectOnly);
  ASSERT_TRUE(queryOnly);
  ServiceStatus status;
  std::vector<EnumServiceStatus> all;
  struct Case {
    const char* what;
    std::function<bool()> call;
    DWORD error;
  };
  const Case cases[] = {
      {"create without right", [&] {
         return createService(connectOnly, u"X", u"", SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                              SERVICE_DEMAND_START, SERVICE_ERROR_NORMAL, u"C:\\x.exe").valid();
       }, ERROR_ACCESS_DENIED},
      {"enumerate", [&] { return enumServicesStatus(connectOnly, SERVICE_STATE_ALL, all); }, ERROR_ACCESS_DENIED},
      {"start", [&] { return startService(queryOnly); }, ERROR_ACCESS_DENIED},
      {"stop", [&] { return controlService(queryOnly, SERVICE_CONTROL_STOP, status); }, ERROR_ACCESS_DENIED},
      {"config", [&] {
         return changeServiceConfig(queryOnly, SERVICE_NO_CHANGE, SERVICE_DISABLED, SERVICE_NO_CHANGE, std::nullopt,
                                    std::nullopt);
       }, ERROR_ACCESS_DENIED},
      {"query config", [&] {
         ServiceConfig c;
         return queryServiceConfig(queryOnly, c);
       }, ERROR_ACCESS_DENIED},
      {"delete", [&] { return deleteService(queryOnly); }, ERROR_ACCESS_DENIED},
      {"manager as service", [&] { return startService(scm_); }, ERROR_INVALID_HANDLE},
      {"closed", [&] { return queryServiceStatus(ScHandle(), status); }, ERROR_INVALID_HANDLE},
  };
  for (const Case& c : cases) {
    setLastError(0);
    EXPECT_FALSE(c.call()) << c.what;
    EXPECT_EQ(getLastError(), c.error) << c.what;
  }
  EXPECT_TRUE(queryServiceStatus(queryOnly, status));
  EXPECT_EQ(status.currentState, SERVICE_STOPPED);  // the refused start started nothing
}

TEST_F(ServicesTest, StartRunsARealProcessAndStopEndsIt) {
  const std::string pidFile = root_ + "/pid";
  ScHandle svc = create(u"Sleeper", program("sleeper.exe", "echo $$ > '" + pidFile + "'\nexec sleep 600\n"));
  ASSERT_TRUE(svc);
  ASSERT_TRUE(startService(svc)) << getLastError();
  ServiceStatus status;
  ASSERT_TRUE(queryServiceStatus(svc, status));
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  EXPECT_NE(status.controlsAccepted & SERVICE_ACCEPT_STOP, 0u);
  ASSERT_TRUE(eventually([&] { return readFile(pidFile).size() > 1; }));
  EXPECT_EQ(std::to_string(status.processId) + "\n", readFile(pidFile));
  std::vector<ProcessEntry> processes;
  ASSERT_TRUE(processSnapshot(processes));
  bool listed = false;
  for (const auto& p : processes) listed = listed || (p.processId == status.processId && p.exeFile == u"sleeper.exe");
  EXPECT_TRUE(listed);

  EXPECT_FALSE(startService(svc));
  EXPECT_EQ(getLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  ASSERT_TRUE(controlService(svc, SERVICE_CONTROL_STOP, status)) << getLastError();
  EXPECT_TRUE(status.currentState == SERVICE_STOP_PENDING || status.currentState == SERVICE_STOPPED);
  ASSERT_TRUE(eventually([&] { return state(svc) == SERVICE_STOPPED; }));
  ASSERT_TRUE(queryServiceStatus(svc, status));
  EXPECT_EQ(status.win32ExitCode, ERROR_SUCCESS);
  EXPECT_EQ(status.processId, 0u);
  EXPECT_FALSE(controlService(svc, SERVICE_CONTROL_STOP, status));
  EXPECT_EQ(getLastError(), ERROR_SERVICE_NOT_ACTIVE);

  // Stopped, it can run again.
  ASSERT_TRUE(startService(svc)) << getLastError();
  EXPECT_EQ(state(svc), SERVICE_RUNNING);
  ASSERT_TRUE(controlService(svc, SERVICE_CONTROL_STOP, status));
  EXPECT_TRUE(eventually([&] { return state(svc) == SERVICE_STOPPED; }));
}

TEST_F(ServicesTest, AProcessIgnoringTheStopRequestStaysStopPending) {
  const std::string ticks = root_ + "/ticks";
  ScHandle svc = create(u"Stubborn",
                        program("stubborn.exe", "trap '' TERM\nwhile :; do echo x >> '" + ticks + "'; sleep 0.05; done\n"));
  ASSERT_TRUE(startService(svc));
  ASSERT_TRUE(eventually([&] { return !readFile(ticks).empty(); }));
  ServiceStatus status;
  ASSERT_TRUE(controlService(svc, SERVICE_CONTROL_STOP, status));
  const std::size_t seen = readFile(ticks).size();
  // Still ticking after the request: it was delivered and ignored.
  ASSERT_TRUE(eventually([&] { return readFile(ticks).size() >= seen + 6; }));
  ASSERT_TRUE(queryServiceStatus(svc, status));
  EXPECT_EQ(status.currentState, SERVICE_STOP_PENDING);
  EXPECT_GT(status.waitHint, 0u);
  EXPECT_FALSE(controlService(svc, SERVICE_CONTROL_STOP, status));
  EXPECT_EQ(getLastError(), ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  EXPECT_FALSE(startService(svc));
  EXPECT_EQ(getLastError(), ERROR_SERVICE_ALREADY_RUNNING);

  ASSERT_EQ(::kill(-static_cast<pid_t>(status.processId), SIGKILL), 0);
  EXPECT_TRUE(eventually([&] { return state(svc) == SERVICE_STOPPED; }));
}

ZORLA_TEST_CHILD(StartSharedService) {
  ScHandle scm = openSCManager(u"", u"", SC_MANAGER_CONNECT);
  ScHandle svc = openService(scm, u"Shared", SERVICE_START);
  return startService(svc) ? 0 : static_cast<int>(getLastError() & 0xFF);
}

TEST_F(ServicesTest, AServiceOutlivesTheProcessThatStartedItAndIsSeenByAll) {
  ASSERT_TRUE(create(u"Shared", program("shared.exe", "exec sleep 600\n")));
  const int started = runInChild("StartSharedService");
  ASSERT_EQ(started, 0);
  ScHandle svc = openService(scm_, u"shared", SERVICE_ALL_ACCESS);
  ServiceStatus status;
  ASSERT_TRUE(queryServiceStatus(svc, status));
  EXPECT_EQ(status.currentState, SERVICE_RUNNING);
  ASSERT_NE(status.processId, 0u);
  EXPECT_TRUE(alive(static_cast<pid_t>(status.processId)));

  std::vector<EnumServiceStatus> active;
  ASSERT_TRUE(enumServicesStatus(scm_, SERVICE_ACTIVE, active));
  ASSERT_EQ(active.size(), 1u);
  EXPECT_EQ(active[0].serviceName, u"Shared");

  ASSERT_TRUE(controlService(svc, SERVICE_CONTROL_STOP, status));
  EXPECT_TRUE(eventually([&] { return state(svc) == SERVICE_STOPPED; }));
}

TEST_F(ServicesTest, AProcessEndingByItselfIsStoppedWithAnAbortCode) {
  ScHandle svc = create(u"Quitter", program("quitter.exe", "exit 3\n"));
  ASSERT_TRUE(startService(svc));
  ASSERT_TRUE(eventually([&] { return state(svc) == SERVICE_STOPPED; }));
  ServiceStatus status;
  ASSERT_TRUE(queryServiceStatus(svc, status));
  EXPECT_EQ(status.win32ExitCode, ERROR_PROCESS_ABORTED);

  ScHandle missing = create(u"Missing", u"C:\\Svc\\nothere.exe");
  EXPECT_FALSE(startService(missing));
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(state(missing), SERVICE_STOPPED);
}

TEST_F(ServicesTest, DeleteMarksARunningServiceAndRemovesItOnceStopped) {
  ScHandle svc = create(u"Doomed", program("doomed.exe", "exec sleep 600\n"));
  ASSERT_TRUE(startService(svc));
  ASSERT_TRUE(deleteService(svc));
  EXPECT_FALSE(deleteService(svc));
  EXPECT_EQ(getLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_FALSE(create(u"Doomed", u"C:\\x.exe"));
  EXPECT_EQ(getLastError(), ERROR_SERVICE_MARKED_FOR_DELETE);
  EXPECT_TRUE(openService(scm_, u"Doomed", SERVICE_QUERY_STATUS));  // still there while it runs
  EXPECT_EQ(state(svc), SERVICE_RUNNING);

  ServiceStatus status;
  ASSERT_TRUE(controlService(svc, SERVICE_CONTROL_STOP, status));
  ASSERT_TRUE(eventually([&] { return state(svc) == SERVICE_STOPPED; }));
  EXPECT_FALSE(openService(scm_, u"Doomed", SERVICE_QUERY_STATUS));
  EXPECT_EQ(getLastError(), ERROR_SERVICE_DOES_NOT_EXIST);
  RegKey key;
  EXPECT_EQ(key.open(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Services\\Doomed"), ERROR_FILE_NOT_FOUND);

  // A stopped service goes at once, and the name is free again.
  ScHandle idle = create(u"Idle", u"C:\\x.exe");
  ASSERT_TRUE(deleteService(idle));
  EXPECT_FALSE(openService(scm_, u"Idle", SERVICE_QUERY_STATUS));
  EXPECT_TRUE(create(u"Idle", u"C:\\y.exe"));
}

}  // namespace
}  // namespace win32
