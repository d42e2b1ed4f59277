// Install and "setupengine run" drive the same InstallRun: over the same
// machine state they leave the same registry and the same files, apart from
// what only a run with a person at the machine does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "InstallScenario.h"
#include "SetupWizard/ExitStatus.h"

namespace {

using namespace setup_scenario;

class InstallToolParity : public InstallScenario {
 protected:
  // HKEY_LOCAL_MACHINE as "key | name | type | data" lines, sorted. The
  // firewall's rule ids are made afresh for every rule, so only the rules'
  // texts count there. The installer policy is left out: only the wizard
  // raises it, for its run, and puts it back.
  std::vector<std::string> machineRegistry() {
    const ToolRun r = run(ZORLA_TOOLS_DIR "/reg", {"query", "HKLM", "/s"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> entries;
    std::istringstream in(r.out);
    std::string key;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("HKEY_", 0) == 0) {
        key = line;
        continue;
      }
      if (line.rfind("    ", 0) != 0 || key.find("\\Policies\\Microsoft\\Windows\\Installer") != std::string::npos)
        continue;
      std::string value = line.substr(4);
      if (key.ends_with("\\FirewallRules")) value = value.substr(value.find("    "));
      entries.push_back(key + " | " + value);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
  }

  // Every file under drive C but the system's own, with a digest of its
  // contents; the Windows Installer logs by name (they carry the time).
  std::vector<std::string> driveFiles() {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(c_)) {
      const std::string path = entry.path().string().substr(c_.size());
      if (path.rfind("/Windows", 0) == 0 || !entry.is_regular_file()) continue;
      if (path.ends_with(".log")) {
        files.push_back(path);
      } else {
        files.push_back(path + " " + std::to_string(std::hash<std::string>{}(readFile(entry.path().string()))));
      }
    }
    std::sort(files.begin(), files.end());
    return files;
  }
};

TEST_F(InstallToolParity, ToolAndWizardLeaveTheSameRegistryAndFiles) {
  // The wizard, silent with the defaults: install into C:\Tavro.
  const ToolRun wizard = install("");
  ASSERT_EQ(wizard.exitCode, setup::exitCode(setup::ExitStatus::Completed)) << wizard.err << transcript_;
  // Only a run with a person at the machine starts the client, which notes
  // that it ran; it is ended and its notes go.
  ASSERT_TRUE(eventually([&] { return exists(c_ + "/Tavro/Client/client.pid"); }));
  EXPECT_TRUE(endClient());
  fs::remove(c_ + "/Tavro/Client/started.txt");
  fs::remove(c_ + "/Tavro/Client/client.pid");
  const std::vector<std::string> wizardRegistry = machineRegistry();
  const std::vector<std::string> wizardFiles = driveFiles();
  ASSERT_FALSE(wizardRegistry.empty());
  ASSERT_NE(std::find(wizardFiles.begin(), wizardFiles.end(), "/Tavro/Install/Tavro.log"), wizardFiles.end());

  // The tool on a fresh machine of the same state, from the same packages.
  const std::string keep = fs::temp_directory_path() / ("parity-bin-" + std::to_string(::getpid()));
  fs::remove_all(keep);
  fs::copy(programFolder() + "/bin", keep);
  TearDown();
  SetUp();
  const ToolRun tool = run(SETUPENGINE_TOOL, {"run", "--install-path", "C:\\Tavro", "--bin", keep});
  fs::remove_all(keep);
  ASSERT_EQ(tool.exitCode, 0) << tool.out << tool.err;

  EXPECT_EQ(machineRegistry(), wizardRegistry);
  EXPECT_EQ(driveFiles(), wizardFiles);
}

}  // namespace
