#include <signal.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "PlatformWin32/Process.h"
#include "PlatformWin32/Services.h"
#include "ServiceToolFixture.h"

namespace win32 {
namespace {

using testing::eventually;
using testing::ToolRun;

class ServiceToolsTest : public testing::ServiceToolFixture {
 protected:
  ToolRun sc(const std::vector<std::string>& args) { return run(SC_TOOL, args); }
  ToolRun net(const std::vector<std::string>& args) { return run(NET_TOOL, args); }

  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(ServiceToolsTest, ScCreatesConfiguresStartsStopsAndDeletesAService) {
  ToolRun r = sc({"create", "VxService", "binPath=", "C:\\Svc\\svc.exe", "type=", "own", "type=", "interact",
                  "start=", "auto", "DisplayName=", "Vx Window Service"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(r.out, "[SC] CreateService SUCCESS\n");

  r = sc({"qc", "VxService"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out,
            "[SC] QueryServiceConfig SUCCESS\n\n"
            "SERVICE_NAME: VxService\n"
            "        TYPE               : 110  WIN32_OWN_PROCESS (interactive)\n"
            "        START_TYPE         : 2   AUTO_START\n"
            "        ERROR_CONTROL      : 1   NORMAL\n"
            "        BINARY_PATH_NAME   : C:\\Svc\\svc.exe\n"
            "        LOAD_ORDER_GROUP   : \n"
            "        TAG                : 0\n"
            "        DISPLAY_NAME       : Vx Window Service\n"
            "        DEPENDENCIES       : \n"
            "        SERVICE_START_NAME : LocalSystem\n");

  r = sc({"start", "VxService"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(has(r.out, "\nSERVICE_NAME: VxService\n")) << r.out;
  EXPECT_TRUE(has(r.out, "        STATE              : 4  RUNNING\n"
                         "                                (STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)\n"))
      << r.out;
  EXPECT_TRUE(has(r.out, "        PID                : ")) << r.out;
  // sc has exited; the service goes on.
  EXPECT_EQ(state(u"VxService"), SERVICE_RUNNING);
  EXPECT_TRUE(has(sc({"query", "vxservice"}).out, "STATE              : 4  RUNNING"));

  r = sc({"stop", "VxService"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_TRUE(has(r.out, "STATE              : 3  STOP_PENDING") || has(r.out, "STATE              : 1  STOPPED")) << r.out;
  ASSERT_TRUE(eventually([] { return state(u"VxService") == SERVICE_STOPPED; }));
  r = sc({"query", "VxService"});
  EXPECT_TRUE(has(r.out, "        STATE              : 1  STOPPED\n        WIN32_EXIT_CODE    : 0  (0x0)\n")) << r.out;

  r = sc({"config", "VxService", "start=", "disabled"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "[SC] ChangeServiceConfig SUCCESS\n");
  EXPECT_TRUE(has(sc({"qc", "VxService"}).out, "        START_TYPE         : 4   DISABLED\n"));
  r = sc({"start", "VxService"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(has(r.out, "[SC] StartService FAILED 1058:\n\n")) << r.out;

  EXPECT_EQ(sc({"delete", "VxService"}).out, "[SC] DeleteService SUCCESS\n");
  r = sc({"query", "VxService"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out,
            "[SC] EnumQueryServicesStatus:OpenService FAILED 1060:\n\n"
            "The specified service does not exist as an installed service.\n\n");
}

TEST_F(ServiceToolsTest, ScFailuresNameTheErrorAndExitWithOne) {
  ASSERT_EQ(sc({"create", "Idle", "binPath=", "C:\\Svc\\svc.exe"}).exitCode, 0);
  struct Case {
    std::vector<std::string> args;
    std::string begins;
  };
  const Case cases[] = {
      {{"qc", "NoSuch"}, "[SC] OpenService FAILED 1060:"},
      {{"start", "NoSuch"}, "[SC] OpenService FAILED 1060:"},
      {{"create", "idle", "binPath=", "C:\\x.exe"}, "[SC] CreateService FAILED 1073:"},
      {{"stop", "Idle"}, "[SC] ControlService FAILED 1062:"},
      {{"config", "Idle", "start=", "sometimes"}, "[SC] Invalid value for start=: sometimes"},
      {{"config", "Idle", "start="}, "[SC] The option start= has no value."},
      {{"create", "NoPath", "start=", "auto"}, "[SC] CreateService: binPath= is required."},
      {{"create", "Acct", "binPath=", "C:\\x.exe", "obj=", "LocalSystem"}, "[SC] The option obj= is not supported"},
      {{"frobnicate", "Idle"}, "DESCRIPTION:"},
      {{}, "DESCRIPTION:"},
  };
  for (const Case& c : cases) {
    const ToolRun r = sc(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.begins;
    EXPECT_EQ(r.out.rfind(c.begins, 0), 0u) << r.out;
  }
}

// A script whose interpreter is missing: the failure names the interpreter,
// not only "file not found".
TEST_F(ServiceToolsTest, ScStartNamesAMissingInterpreter) {
  writeFile(driveC() + "/Svc/py.exe", "#!/usr/bin/no-such-python3 -u\nprint('hi')\n");
  ::chmod((driveC() + "/Svc/py.exe").c_str(), 0755);
  ASSERT_EQ(sc({"create", "Py", "binPath=", "\"C:\\Svc\\py.exe\" --service"}).exitCode, 0);
  const ToolRun r = sc({"start", "Py"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("[SC] StartService FAILED 2:", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("The service program C:\\Svc\\py.exe is a script whose interpreter /usr/bin/no-such-python3 "
                       "(named on its first line) does not exist."),
            std::string::npos)
      << r.out;
}

TEST_F(ServiceToolsTest, NetStartsAndStopsAServiceWithTheWindowsMessages) {
  ASSERT_EQ(sc({"create", "fdphost", "binPath=", "C:\\Svc\\svc.exe", "DisplayName=", "Function Discovery Provider Host"})
                .exitCode,
            0);
  ToolRun r = net({"start", "FDPHOST"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "The Function Discovery Provider Host service is starting.\n"
            "The Function Discovery Provider Host service was started successfully.\n\n");
  EXPECT_EQ(state(u"fdphost"), SERVICE_RUNNING);

  r = net({"start", "fdphost"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "The requested service has already been started.\n\nMore help is available by typing NET HELPMSG 2182.\n\n");
  EXPECT_TRUE(has(net({"start"}).out, "These Windows services are started:\n\n   Function Discovery Provider Host\n"));

  r = net({"stop", "Function Discovery Provider Host", "/y"});  // the display name finds it too
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(has(r.out, "The Function Discovery Provider Host service is stopping.")) << r.out;
  EXPECT_TRUE(has(r.out, "\nThe Function Discovery Provider Host service was stopped successfully.\n\n")) << r.out;
  EXPECT_EQ(state(u"fdphost"), SERVICE_STOPPED);

  // Stopping what is stopped, as the disabling of a service does.
  r = net({"stop", "fdphost", "/y"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err,
            "The Function Discovery Provider Host service is not started.\n\n"
            "More help is available by typing NET HELPMSG 3521.\n\n");

  r = net({"stop", "fdrespub", "/y"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "System error 1060 has occurred.\n\nThe specified service does not exist as an installed service.\n\n");
  EXPECT_EQ(net({"pause", "fdphost"}).exitCode, 1);
  EXPECT_EQ(net({"stop"}).exitCode, 1);
}

// The tools as the setup meets them: launched from System32 by the machine's
// process layer, their arguments split from a Windows command line.
TEST_F(ServiceToolsTest, InitPlacesTheToolsInSystem32AndTheyRunFromWindowsCommandLines) {
  const std::string system32 = driveC() + "/Windows/System32";
  // A launcher of ours whose tool has gone is refreshed; anything else stays.
  writeFile(system32 + "/net.exe", "#!/bin/sh\n# system tool launcher of the machine\nexec '/gone/net' \"$@\"\n");
  writeFile(system32 + "/reg.exe", "#!/bin/sh\necho mine\n");
  ToolRun r = run(VXMACHINE_TOOL, {"init"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  for (const char* name : {"sc.exe", "net.exe", "netsh.exe", "cacls.exe"}) {
    EXPECT_EQ(readFile(system32 + "/" + name).rfind("#!/bin/sh\n", 0), 0u) << name;
  }
  EXPECT_NE(readFile(system32 + "/net.exe").find(NET_TOOL), std::string::npos);
  EXPECT_EQ(readFile(system32 + "/reg.exe"), "#!/bin/sh\necho mine\n");

  makeDirs(driveC() + "/Tavro/Client");
  ::chmod((driveC() + "/Tavro/Client").c_str(), 0700);
  const char16_t* commands[] = {
      u"sc.exe create VxService binPath= \"C:\\Svc\\svc.exe\" DisplayName= \"Vx Window Service\"",
      u"net start VxService",
      u"netsh.exe advfirewall firewall add rule name=\"VxClient\" dir=in action=allow "
      u"program=\"C:\\Tavro\\Client\\VxClient.exe\" enable=yes",
      u"CACLS.exe \"C:\\Tavro\" /T /E /P Everyone:F",
  };
  for (const char16_t* command : commands) {
    ProcessInformation info;
    ASSERT_TRUE(createProcess(command, u"C:\\Tavro", SW_HIDE, 0, info)) << getLastError();
    ASSERT_EQ(waitForSingleObject(info.process, 60000), WAIT_OBJECT_0);
    DWORD code = 99;
    ASSERT_TRUE(getExitCodeProcess(info.process, code));
    EXPECT_EQ(code, 0u) << std::string(command, command + 12);
  }
  EXPECT_EQ(state(u"VxService"), SERVICE_RUNNING);
  struct stat st {};
  ASSERT_EQ(::stat((driveC() + "/Tavro/Client").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0777u);
  EXPECT_TRUE(has(run(NETSH_TOOL, {"advfirewall", "firewall", "show", "rule", "name=VxClient"}).out,
                  "Program:                              C:\\Tavro\\Client\\VxClient.exe\n"));

  ScHandle scm = openSCManager(u"", u"", SC_MANAGER_CONNECT);
  ServiceStatus status;
  ASSERT_TRUE(queryServiceStatus(openService(scm, u"VxService", SERVICE_QUERY_STATUS), status));
  const std::string pid = std::to_string(status.processId);
  r = run(VXMACHINE_TOOL, {"services"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(has(r.out, "VxService                running   demand   " + std::string(7 - pid.size(), ' ') + pid +
                             "  C:\\Svc\\svc.exe\n"))
      << r.out;
  r = run(VXMACHINE_TOOL, {"ps"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(has(r.out, " " + pid + " ")) << r.out;
  EXPECT_TRUE(has(r.out, "svc.exe ")) << r.out;
  EXPECT_TRUE(has(r.out, "C:\\Svc\\svc.exe\n")) << r.out;

  ProcessInformation stop;
  ASSERT_TRUE(createProcess(u"net stop VxService /y", u"", SW_HIDE, 0, stop));
  ASSERT_EQ(waitForSingleObject(stop.process, 60000), WAIT_OBJECT_0);
  EXPECT_EQ(state(u"VxService"), SERVICE_STOPPED);
  EXPECT_TRUE(has(run(VXMACHINE_TOOL, {"services"}).out, "VxService                stopped   demand         -"));
}

}  // namespace
}  // namespace win32
