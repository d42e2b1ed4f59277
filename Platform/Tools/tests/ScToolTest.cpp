// sc create and sc config, one table per command: each row is a command line
// run against the same starting services, its exit code, the start of what
// it printed, and the service's configuration read back from the registry
// afterwards. A refused command line must leave everything as it was. Then
// what dependencies, delayed starts and descriptions do once stored.
#include <signal.h>

#include <string>
#include <vector>

#include "PlatformWin32/Services.h"
#include "PlatformWin32/Unicode.h"
#include "ServiceToolFixture.h"

namespace win32 {
namespace {

using testing::eventually;
using testing::ToolRun;

const std::string Program = "C:\\Svc\\svc.exe";

struct Row {
  const char* what;
  std::vector<std::string> args;
  int exitCode;
  std::string begins;  // the start of the output
  std::string after;   // stored(S) afterwards; empty: unchanged
};

class ScToolTest : public testing::ServiceToolFixture {
 protected:
  ToolRun sc(const std::vector<std::string>& args) { return run(SC_TOOL, args); }

  // A service as the registry keeps it; "-" when there is none.
  static std::string stored(const std::u16string& name) {
    RegKey key;
    if (key.open(HKEY_LOCAL_MACHINE, std::u16string(ServicesKeyPath) + u"\\" + name, KEY_READ) != ERROR_SUCCESS) {
      return "-";
    }
    DWORD type = 0, start = 0, error = 0, delayed = 0;
    std::u16string display, description;
    std::vector<std::u16string> depend;
    key.queryDword(u"Type", type);
    key.queryDword(u"Start", start);
    key.queryDword(u"ErrorControl", error);
    key.queryDword(u"DelayedAutostart", delayed);
    key.queryString(u"DisplayName", display);
    key.queryString(u"Description", description);
    key.queryMultiString(u"DependOnService", depend);
    std::string joined;
    for (const auto& d : depend) joined += (joined.empty() ? "" : "/") + narrow(d);
    return "type=" + std::to_string(type) + " start=" + std::to_string(start) + " error=" + std::to_string(error) +
           " depend=" + joined + " delayed=" + std::to_string(delayed) + " display=" + narrow(display) +
           (description.empty() ? "" : " description=" + narrow(description));
  }

  static DWORD state(const char16_t* name) {
    ScHandle scm = openSCManager(u"", u"", SC_MANAGER_CONNECT);
    ScHandle svc = openService(scm, name, SERVICE_QUERY_STATUS);
    ServiceStatus s;
    return queryServiceStatus(svc, s) ? s.currentState : 0;
  }

  // Every service of the seed removed and created again.
  void reset(const std::vector<std::vector<std::string>>& seed) {
    for (const char16_t* name : {u"S", u"A", u"C"}) {
      regTransact([&] {
        RegKey key;
        key.open(HKEY_LOCAL_MACHINE, ServicesKeyPath, KEY_ALL_ACCESS);
        return regDeleteKey(key.get(), name);
      });
    }
    for (const auto& args : seed) ASSERT_EQ(sc(args).exitCode, 0) << args[1];
  }

  // Each row against the seed afresh; S is the service read back.
  void table(const std::vector<std::vector<std::string>>& seed, const std::vector<Row>& rows) {
    ASSERT_NO_FATAL_FAILURE(reset(seed));
    const std::string start = stored(u"S");
    for (const Row& row : rows) {
      ASSERT_NO_FATAL_FAILURE(reset(seed));
      const ToolRun r = sc(row.args);
      EXPECT_EQ(r.exitCode, row.exitCode) << row.what << ": " << r.out;
      EXPECT_EQ(r.out.rfind(row.begins, 0), 0u) << row.what << ": " << r.out;
      EXPECT_EQ(stored(u"S"), row.after.empty() ? start : row.after) << row.what;
    }
  }
};

TEST_F(ScToolTest, Create) {
  // C depends on S before S exists, as Windows allows.
  const std::vector<std::vector<std::string>> seed = {
      {"create", "A", "binPath=", Program},
      {"create", "C", "binPath=", Program, "depend=", "S"},
  };
  const std::string ok = "[SC] CreateService SUCCESS\n";
  const std::string plain = " error=1 depend= delayed=0 display=S";
  const std::vector<Row> rows = {
      {"plain", {"create", "S", "binPath=", Program}, 0, ok, "type=16 start=3" + plain},
      {"joined form", {"create", "S", "binPath=" + Program, "start=auto"}, 0, ok, "type=16 start=2" + plain},
      {"dependencies", {"create", "S", "binPath=", Program, "depend=", "A/Later"}, 0, ok,
       "type=16 start=3 error=1 depend=A/Later delayed=0 display=S"},
      {"on itself", {"create", "S", "binPath=", Program, "depend=", "s"}, 1, "[SC] CreateService FAILED 1059:", "-"},
      {"circular", {"create", "S", "binPath=", Program, "depend=", "A/C"}, 1, "[SC] CreateService FAILED 1059:", "-"},
      {"a group", {"create", "S", "binPath=", Program, "depend=", "+Net"}, 1, "[SC] CreateService FAILED 87:", "-"},
      {"delayed", {"create", "S", "binPath=", Program, "start=", "delayed-auto"}, 0, ok,
       "type=16 start=2 error=1 depend= delayed=1 display=S"},
      {"tag no", {"create", "S", "binPath=", Program, "tag=", "no"}, 0, ok, "type=16 start=3" + plain},
      {"tag yes", {"create", "S", "binPath=", Program, "tag=", "yes"}, 1, "[SC] CreateService FAILED 87:", "-"},
      {"tag other", {"create", "S", "binPath=", Program, "tag=", "maybe"}, 1, "[SC] Invalid value for tag=", "-"},
      {"interact alone", {"create", "S", "binPath=", Program, "type=", "interact"}, 1, "[SC] CreateService FAILED 87:",
       "-"},
      {"interact with own", {"create", "S", "binPath=", Program, "type=", "interact", "type=", "own"}, 0, ok,
       "type=272 start=3" + plain},
      {"share with interact", {"create", "S", "binPath=", Program, "type=", "share", "type=", "interact"}, 0, ok,
       "type=288 start=3" + plain},
      {"two base types", {"create", "S", "binPath=", Program, "type=", "own", "type=", "share"}, 1, "[SC] Invalid value", "-"},
      {"start twice", {"create", "S", "binPath=", Program, "start=", "auto", "start=", "demand"}, 1,
       "[SC] The option start= is given more than once.", "-"},
      {"binPath twice", {"create", "S", "binPath=", Program, "binpath=", "C:\\other.exe"}, 1, "[SC] The option", "-"},
      {"display and error", {"create", "S", "binPath=", Program, "DisplayName=", "Ess", "error=", "severe"}, 0, ok,
       "type=16 start=3 error=2 depend= delayed=0 display=Ess"},
      {"no binPath", {"create", "S", "start=", "auto"}, 1, "[SC] CreateService: binPath= is required.", "-"},
  };
  table(seed, rows);
  EXPECT_EQ(stored(u"A"), "type=16 start=3 error=1 depend= delayed=0 display=A");
}

TEST_F(ScToolTest, Config) {
  const std::vector<std::vector<std::string>> seed = {
      {"create", "A", "binPath=", Program},
      {"create", "S", "binPath=", Program, "start=", "delayed-auto", "depend=", "A"},
      {"create", "C", "binPath=", Program, "depend=", "S"},
  };
  const std::string ok = "[SC] ChangeServiceConfig SUCCESS\n";
  const std::vector<Row> rows = {
      {"new dependencies", {"config", "S", "depend=", "A/Other"}, 0, ok,
       "type=16 start=2 error=1 depend=A/Other delayed=1 display=S"},
      {"none", {"config", "S", "depend=", "/"}, 0, ok, "type=16 start=2 error=1 depend= delayed=1 display=S"},
      {"circular", {"config", "S", "depend=", "C"}, 1, "[SC] ChangeServiceConfig FAILED 1059:", ""},
      {"on itself", {"config", "S", "depend=", "S"}, 1, "[SC] ChangeServiceConfig FAILED 1059:", ""},
      {"auto ends the delay", {"config", "S", "start=", "auto"}, 0, ok,
       "type=16 start=2 error=1 depend=A delayed=0 display=S"},
      {"demand", {"config", "S", "start=", "demand"}, 0, ok, "type=16 start=3 error=1 depend=A delayed=0 display=S"},
      {"delay kept", {"config", "S", "error=", "severe"}, 0, ok, "type=16 start=2 error=2 depend=A delayed=1 display=S"},
      {"tag yes", {"config", "S", "tag=", "yes"}, 1, "[SC] ChangeServiceConfig FAILED 87:", ""},
      {"interact alone", {"config", "S", "type=", "interact"}, 1, "[SC] ChangeServiceConfig FAILED 87:", ""},
      {"start twice", {"config", "S", "start=", "auto", "start=", "auto"}, 1, "[SC] The option start=", ""},
      {"depend twice", {"config", "S", "depend=", "A", "depend=", "/"}, 1, "[SC] The option depend=", ""},
      {"nothing to change", {"config", "S"}, 1, "DESCRIPTION:", ""},
  };
  table(seed, rows);
}

// Dependencies start first, a service others run on cannot be stopped, and
// a dependency that is missing or cannot start keeps the service stopped.
TEST_F(ScToolTest, DependenciesAreStartedFirstAndHoldTheirStop) {
  ASSERT_EQ(sc({"create", "Base", "binPath=", Program}).exitCode, 0);
  ASSERT_EQ(sc({"create", "Mid", "binPath=", Program, "depend=", "Base"}).exitCode, 0);
  ASSERT_EQ(sc({"create", "Top", "binPath=", Program, "depend=", "Mid/Base"}).exitCode, 0);
  ToolRun r = sc({"qc", "Top"});
  EXPECT_NE(r.out.find("        DEPENDENCIES       : Mid\n                           : Base\n"), std::string::npos) << r.out;

  r = sc({"start", "Top"});
  ASSERT_EQ(r.exitCode, 0) << r.out;
  EXPECT_EQ(state(u"Base"), SERVICE_RUNNING);
  EXPECT_EQ(state(u"Mid"), SERVICE_RUNNING);
  EXPECT_EQ(state(u"Top"), SERVICE_RUNNING);

  r = sc({"stop", "Base"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "[SC] ControlService FAILED 1051:\n\n"
                   "A stop control has been sent to a service that other running services are dependent on.\n\n");
  EXPECT_EQ(state(u"Base"), SERVICE_RUNNING);

  ASSERT_EQ(sc({"stop", "Top"}).exitCode, 0);
  ASSERT_TRUE(eventually([&] { return state(u"Top") == SERVICE_STOPPED; }));
  ASSERT_EQ(sc({"stop", "Mid"}).exitCode, 0);
  ASSERT_TRUE(eventually([&] { return state(u"Mid") == SERVICE_STOPPED; }));
  EXPECT_EQ(sc({"stop", "Base"}).exitCode, 0);
  ASSERT_TRUE(eventually([&] { return state(u"Base") == SERVICE_STOPPED; }));

  ASSERT_EQ(sc({"create", "Orphan", "binPath=", Program, "depend=", "Nowhere"}).exitCode, 0);
  r = sc({"start", "Orphan"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("[SC] StartService FAILED 1075:", 0), 0u) << r.out;
  EXPECT_EQ(state(u"Orphan"), SERVICE_STOPPED);

  ASSERT_EQ(sc({"create", "Off", "binPath=", Program, "start=", "disabled"}).exitCode, 0);
  ASSERT_EQ(sc({"create", "NeedsOff", "binPath=", Program, "depend=", "Off"}).exitCode, 0);
  r = sc({"start", "NeedsOff"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out.rfind("[SC] StartService FAILED 1068:", 0), 0u) << r.out;
  EXPECT_EQ(state(u"NeedsOff"), SERVICE_STOPPED);
}

TEST_F(ScToolTest, DelayedStartAndDescriptionAreShown) {
  ASSERT_EQ(sc({"create", "S", "binPath=", Program, "start=", "delayed-auto"}).exitCode, 0);
  EXPECT_NE(sc({"qc", "S"}).out.find("        START_TYPE         : 2   AUTO_START  (DELAYED)\n"), std::string::npos);

  ToolRun r = sc({"description", "S", "Records the cameras"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "[SC] ChangeServiceConfig2 SUCCESS\n");
  r = sc({"qdescription", "S"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_EQ(r.out, "[SC] QueryServiceConfig2 SUCCESS\n\nSERVICE_NAME: S\nDESCRIPTION:  Records the cameras\n");
  EXPECT_EQ(sc({"qdescription", "S", "8192"}).out, r.out);

  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string begins;
  };
  const Case refused[] = {
      {{"description", "S"}, 1, "DESCRIPTION:"},
      {{"description", "S", "one", "two"}, 1, "DESCRIPTION:"},
      {{"description", "NoSuch", "text"}, 1, "[SC] OpenService FAILED 1060:"},
      {{"qdescription", "NoSuch"}, 1, "[SC] OpenService FAILED 1060:"},
      {{"qdescription", "S", "lots"}, 1, "DESCRIPTION:"},
  };
  for (const Case& c : refused) {
    r = sc(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args[0];
    EXPECT_EQ(r.out.rfind(c.begins, 0), 0u) << r.out;
  }
  EXPECT_EQ(stored(u"S"), "type=16 start=2 error=1 depend= delayed=1 display=S description=Records the cameras");

  // An empty text removes the description.
  EXPECT_EQ(sc({"description", "S", ""}).exitCode, 0);
  EXPECT_EQ(sc({"qdescription", "S"}).out, "[SC] QueryServiceConfig2 SUCCESS\n\nSERVICE_NAME: S\nDESCRIPTION:  \n");
  EXPECT_EQ(stored(u"S"), "type=16 start=2 error=1 depend= delayed=1 display=S");
}

}  // namespace
}  // namespace win32

namespace win32 {
namespace {

// sc query and queryex without a name list services; their options choose
// which, each once. Up runs, Down is stopped.
TEST_F(ScToolTest, QueryLists) {
  ASSERT_EQ(sc({"create", "Up", "binPath=", Program, "DisplayName=", "Up Service"}).exitCode, 0);
  ASSERT_EQ(sc({"create", "Down", "binPath=", Program}).exitCode, 0);
  ASSERT_EQ(sc({"start", "Up"}).exitCode, 0);
  const std::string up = "\nSERVICE_NAME: Up\nDISPLAY_NAME: Up Service\n        TYPE               : 10  WIN32_OWN_PROCESS";
  const std::string down = "\nSERVICE_NAME: Down\nDISPLAY_NAME: Down\n";
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> shows, hides;
  };
  const Case cases[] = {
      {{"query"}, 0, {up}, {down}},
      {{"query", "state=", "all"}, 0, {down, up}, {}},
      {{"query", "state=all"}, 0, {down, up}, {}},
      {{"query", "type=", "service", "state=", "inactive"}, 0, {down}, {up}},
      {{"query", "state=", "all", "ri=", "1"}, 0, {up}, {down}},
      {{"query", "state=", "all", "bufsize=", "100"}, 0, {down, up}, {}},
      {{"query", "type=", "driver", "state=", "all"}, 0, {}, {up, down}},
      {{"query", "group=", "Net", "state=", "all"}, 0, {}, {up, down}},
      {{"queryex", "state=", "all"}, 0, {down, up, "        PID                : "}, {}},
      {{"query", "state=", "all", "state=", "all"}, 1, {"[SC] The option state= is given more than once."}, {up}},
      {{"query", "state=", "sometimes"}, 1, {"[SC] Invalid value for state=: sometimes"}, {up}},
      {{"query", "type=", "service", "type=", "all"}, 1, {"[SC] The option type= is given more than once."}, {up}},
      {{"query", "ri=", "-1"}, 1, {"[SC] Invalid value for ri=: -1"}, {up}},
      // qc takes a buffer size too.
      {{"qc", "Up", "500"}, 0, {"[SC] QueryServiceConfig SUCCESS\n\nSERVICE_NAME: Up\n"}, {}},
      {{"qc", "Up", "lots"}, 1, {"DESCRIPTION:"}, {}},
  };
  for (const Case& c : cases) {
    const ToolRun r = sc(c.args);
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    EXPECT_EQ(r.exitCode, c.exitCode) << line << "\n" << r.out;
    std::size_t at = 0;
    for (const auto& part : c.shows) {
      const std::size_t found = r.out.find(part, at);
      EXPECT_NE(found, std::string::npos) << line << ": no \"" << part << "\" (in order) in\n" << r.out;
      if (found != std::string::npos) at = found + part.size();
    }
    for (const auto& part : c.hides) EXPECT_EQ(r.out.find(part), std::string::npos) << line << "\n" << r.out;
  }
}

}  // namespace
}  // namespace win32
