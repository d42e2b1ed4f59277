// net start and net stop as a table: each row is a command line (with what
// is typed at its question) run against the same running services, its exit
// code, what it printed in order, and the services' states afterwards. Top
// depends on Mid and Base, Mid on Base; Other stands alone. A refused command
// line must leave every service as it was.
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
const char16_t* const Names[] = {u"Base", u"Mid", u"Top", u"Other"};

struct Row {
  const char* what;
  std::vector<std::string> args;
  std::string input;                 // typed at the question, if it is asked
  int exitCode;
  std::vector<std::string> inOrder;  // parts of stdout and stderr, in this order
  std::string after;                 // the services' states afterwards
};

class NetToolTest : public testing::ServiceToolFixture {
 protected:
  void SetUp() override {
    ServiceToolFixture::SetUp();
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"create", "Base", "binPath=", Program},
             {"create", "Mid", "binPath=", Program, "depend=", "Base", "DisplayName=", "Middle Service"},
             {"create", "Top", "binPath=", Program, "depend=", "Mid/Base"},
             {"create", "Other", "binPath=", Program}}) {
      ASSERT_EQ(run(SC_TOOL, args).exitCode, 0) << args[1];
    }
  }

  // "Base=R Mid=R Top=R Other=S": R running, S stopped, ? anything else.
  static std::string states() {
    std::string out;
    for (const char16_t* name : Names) {
      const DWORD s = state(name);
      out += (out.empty() ? "" : " ") + narrow(name) + "=" +
             (s == SERVICE_RUNNING ? "R" : s == SERVICE_STOPPED ? "S" : "?");
    }
    return out;
  }

  // Every service running again, the start of each row.
  void startAll() {
    killAllServices();
    ASSERT_TRUE(eventually([] { return states() == "Base=S Mid=S Top=S Other=S"; })) << states();
    ASSERT_EQ(run(SC_TOOL, {"start", "Top"}).exitCode, 0);
    ASSERT_EQ(run(SC_TOOL, {"start", "Other"}).exitCode, 0);
    ASSERT_EQ(states(), "Base=R Mid=R Top=R Other=R");
  }

  void table(const std::vector<Row>& rows) {
    for (const Row& row : rows) {
      ASSERT_NO_FATAL_FAILURE(startAll());
      const ToolRun r = run(NET_TOOL, row.args, row.input);
      EXPECT_EQ(r.exitCode, row.exitCode) << row.what << "\n" << r.out << r.err;
      const std::string said = r.out + r.err;
      std::size_t at = 0;
      for (const auto& part : row.inOrder) {
        const std::size_t found = said.find(part, at);
        EXPECT_NE(found, std::string::npos) << row.what << ": no \"" << part << "\" (in order) in\n" << said;
        if (found != std::string::npos) at = found + part.size();
      }
      EXPECT_EQ(states(), row.after) << row.what;
    }
  }
};

const std::string AllRunning = "Base=R Mid=R Top=R Other=R";
const std::string Question =
    "The following services are dependent on the Base service.\n"
    "Stopping the Base service will also stop these services.\n\n"
    "   Top\n"
    "   Middle Service\n\n"
    "Do you want to continue this operation? (Y/N) [N]: ";

TEST_F(NetToolTest, Stop) {
  const std::vector<std::string> allStopped = {Question, "The Top service was stopped successfully.",
                                               "The Middle Service service was stopped successfully.",
                                               "The Base service was stopped successfully."};
  const std::string conflicting = "A command was used with conflicting switches.\n\nThe syntax of this command is:";
  table({
      {"/y stops the dependents first", {"stop", "Base", "/y"}, "", 0, allStopped, "Base=S Mid=S Top=S Other=R"},
      {"/yes, any case", {"stop", "base", "/YES"}, "", 0, allStopped, "Base=S Mid=S Top=S Other=R"},
      {"yes typed", {"stop", "Base"}, "y\n", 0, allStopped, "Base=S Mid=S Top=S Other=R"},
      {"no answer is no", {"stop", "Base"}, "", 2, {Question}, AllRunning},
      {"no typed", {"stop", "Base"}, "n\n", 2, {Question}, AllRunning},
      {"/n", {"stop", "Base", "/n"}, "", 2, {Question}, AllRunning},
      {"a dependent in the middle", {"stop", "Mid", "/y"}, "", 0,
       {"The Top service was stopped successfully.", "The Middle Service service was stopped successfully."},
       "Base=R Mid=S Top=S Other=R"},
      {"no dependents, no question", {"stop", "Other"}, "", 0, {"The Other service was stopped successfully."},
       "Base=R Mid=R Top=R Other=S"},
      {"by display name", {"stop", "Middle Service", "/y"}, "", 0, {"The Middle Service service was stopped"},
       "Base=R Mid=S Top=S Other=R"},
      {"/y twice", {"stop", "Base", "/y", "/y"}, "", 1, {conflicting, "NET HELPMSG 3510."}, AllRunning},
      {"/y and /n", {"stop", "Base", "/y", "/n"}, "", 1, {conflicting}, AllRunning},
      {"an unknown option", {"stop", "Base", "/x"}, "", 1, {"The option /X is unknown.", "NET HELPMSG 3506."},
       AllRunning},
      {"two services", {"stop", "Base", "Other", "/y"}, "", 1, {"The syntax of this command is:"}, AllRunning},
      {"no service", {"stop", "/y"}, "", 1, {"The syntax of this command is:"}, AllRunning},
      {"missing", {"stop", "Nothing", "/y"}, "", 2, {"System error 1060 has occurred."}, AllRunning},
  });
}

TEST_F(NetToolTest, Start) {
  table({
      {"already started", {"start", "Other"}, "", 2, {"NET HELPMSG 2182."}, AllRunning},
      {"/y is taken", {"start", "Other", "/y"}, "", 2, {"NET HELPMSG 2182."}, AllRunning},
      {"/y twice", {"start", "Other", "/y", "/y"}, "", 1, {"NET HELPMSG 3510."}, AllRunning},
      {"the list", {"start"}, "", 0, {"These Windows services are started:\n\n", "   Middle Service\n", "   Top\n"},
       AllRunning},
  });
  // Starting Top starts what it depends on first.
  killAllServices();
  ASSERT_TRUE(eventually([] { return states() == "Base=S Mid=S Top=S Other=S"; }));
  const ToolRun r = run(NET_TOOL, {"start", "Top"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(states(), "Base=R Mid=R Top=R Other=S");
}

}  // namespace
}  // namespace win32
