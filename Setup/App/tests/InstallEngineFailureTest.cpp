// Failures of the installation engine seen through Install: what the run
// says, its exit status, and what it left on the machine.
#include <sys/stat.h>

#include <map>
#include <utility>

#include "InstallScenario.h"

namespace setup_scenario {
namespace {

// Every file under a folder with its size and modification time (ns).
std::map<std::string, std::pair<long long, long long>> filesUnder(const std::string& folder) {
  std::map<std::string, std::pair<long long, long long>> files;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    if (!it->is_regular_file() || ::stat(it->path().c_str(), &st) != 0) continue;
    files[fs::relative(it->path(), folder).string()] = {
        static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
  }
  return files;
}

// An installation whose recorded version cannot be read, its client running:
// the run stops with "Stop program failed." before any of its files is
// replaced, and the client goes on running.
TEST_F(InstallScenario, AnUnreadableRecordedVersionFailsBeforeAnyFileIsReplaced) {
  ASSERT_EQ(install("").exitCode, exitCode(ExitStatus::Completed)) << transcript_;
  ASSERT_TRUE(eventually([&] { return exists(c_ + "/Tavro/Client/started.txt"); }));
  const pid_t running = std::stoi(readFile(c_ + "/Tavro/Client/client.pid"));
  setProduct(u"TavroVersion", u"garbage");
  const auto client = filesUnder(c_ + "/Tavro/Client");
  ASSERT_FALSE(client.empty());

  const ToolRun r = install("");
  EXPECT_EQ(r.exitCode, exitCode(ExitStatus::Alert)) << r.err << transcript_;
  EXPECT_NE(at("== [Progress]"), std::string::npos) << transcript_;
  EXPECT_NE(at("Stop program failed."), std::string::npos) << transcript_;
  EXPECT_NE(at("Retry installation after manually stopping programs."), std::string::npos) << transcript_;
  EXPECT_EQ(at("== [Complete]"), std::string::npos) << transcript_;
  EXPECT_TRUE(alive(running));
  EXPECT_EQ(filesUnder(c_ + "/Tavro/Client"), client) << "no file of the running client was replaced";
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"TavroVersion"), u"garbage");
  expectPolicyRestored();
  EXPECT_TRUE(endClient());
}

}  // namespace
}  // namespace setup_scenario
