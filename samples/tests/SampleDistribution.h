// The sample distribution as a person gets it, in a machine of the test's
// own: Install with the packages and tools the build put beside it, run
// silently, and the machine read back through its own tools (reg, sc,
// netsh) and its files.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "PlatformWin32/Machine.h"
#include "PlatformWin32/WindowStation.h"
#include "ZorlaTesting/ToolFixture.h"

namespace sample_dist {

namespace fs = std::filesystem;
using win32::testing::eventually;
using win32::testing::ToolRun;

constexpr char Product[] = "HKLM\\SOFTWARE\\ZORLA";
constexpr char CurrentCode[] = "{6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A11}";
constexpr char OlderCode[] = "{6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A10}";
constexpr const char* Services[] = {"VxService", "Bonjour Service"};
// Every program the setup opens the firewall for, under the install folder.
constexpr const char* RulePrograms[] = {"Client\\VxClient.exe", "Client\\VxConfTool.exe", "Client\\VxWebDialog.exe",
                                        "Server\\AdministrationService.exe", "Server\\MonitoringService.exe"};

class SampleDistribution : public win32::testing::ToolFixture {
 protected:
  void SetUp() override {
    ToolFixture::SetUp();
    // The distribution alone: its tools are the ones beside Install.
    ::unsetenv("ZORLA_TOOLS");
    c_ = driveC();
  }

  void TearDown() override {
    // A failed check may leave the product's programs running: end them.
    if (exists(tool("sc.exe"))) {
      run(c_ + "/Tavro/Client/VxClient.exe", {"/stop"});
      for (const char* service : Services) run(tool("sc.exe"), {"stop", service});
    }
    for (const char* name : {"ZORLA_UI", "ZORLA_ANSWERS", "ZORLA_TRANSCRIPT"}) ::unsetenv(name);
    ToolFixture::TearDown();
  }

  std::string tool(const std::string& name) const { return c_ + "/Windows/System32/" + name; }
  ToolRun tool(const std::string& name, const std::vector<std::string>& args) { return run(tool(name), args); }
  ToolRun run(const std::string& program, const std::vector<std::string>& args) {
    return ToolFixture::run(program.c_str(), args);
  }

  // The environment of a silent run with these answers, its transcript in
  // transcript.txt.
  void prepareSilent(const std::string& answers) {
    writeFile(root_ + "/answers.ini", answers);
    ::setenv("ZORLA_UI", "silent", 1);
    ::setenv("ZORLA_ANSWERS", (root_ + "/answers.ini").c_str(), 1);
    ::setenv("ZORLA_TRANSCRIPT", (root_ + "/transcript.txt").c_str(), 1);
  }

  // Runs the distribution's Install silently with the answers.
  void install(const std::string& dist, const std::string& answers) {
    prepareSilent(answers);
    const ToolRun r = run(dist + "/Install", {});
    // A failure shows the machine's debug output too: it names the cause the
    // alert leaves out.
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err << readFile(root_ + "/transcript.txt")
                             << "\n-- debug.log:\n" << readFile(machine_ + "/debug.log");
    output_ = r.out;
  }

  // The values of the product key as reg query lists them.
  std::string productValues() { return tool("reg.exe", {"query", Product}).out; }

  // The installed product, as each of the machine's tools shows it.
  void expectInstalled(const std::string& version, const std::string& code) {
    const std::string values = productValues();
    EXPECT_NE(values.find("    Path    REG_SZ    C:\\Tavro\n"), std::string::npos) << values;
    EXPECT_NE(values.find("    ProgramTypes    REG_DWORD    0x1000\n"), std::string::npos) << values;
    EXPECT_NE(values.find("    TavroVersion    REG_SZ    " + version + "\n"), std::string::npos) << values;
    EXPECT_NE(values.find("    TavroVersionCode    REG_SZ    " + std::string(code) + "\n"), std::string::npos) << values;
    EXPECT_EQ(tool("reg.exe", {"query", "HKLM\\SOFTWARE\\Tavro", "/v", "Path"}).exitCode, 0);
    EXPECT_EQ(tool("reg.exe", {"query", "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + code})
                  .exitCode,
              0);

    // The responder's service at once, the window service once the client
    // that registers it has come up.
    EXPECT_NE(tool("sc.exe", {"query", "Bonjour Service"}).out.find("RUNNING"), std::string::npos);
    EXPECT_TRUE(eventually([&] { return tool("sc.exe", {"query", "VxService"}).out.find("RUNNING") != std::string::npos; }))
        << tool("sc.exe", {"query", "VxService"}).out;
    EXPECT_TRUE(eventually([] { return win32::findWindow(u"Pelk2UClientChecker") != 0; }));
    // Both services with the configuration the product gives them.
    const std::pair<const char*, const char*> programs[] = {
        {"VxService", "\"C:\\Tavro\\Server\\VxWindowService.exe\""},
        {"Bonjour Service", "\"C:\\Tavro\\Client\\mDNSResponder.exe\" -service"}};
    for (const auto& [service, program] : programs) {
      const std::string config = tool("sc.exe", {"qc", service}).out;
      EXPECT_NE(config.find("AUTO_START"), std::string::npos) << config;
      EXPECT_NE(config.find(std::string("BINARY_PATH_NAME   : ") + program + "\n"), std::string::npos) << config;
    }

    const std::string rules = tool("netsh.exe", {"advfirewall", "firewall", "show", "rule", "name=all"}).out;
    for (const char* program : RulePrograms) {
      EXPECT_NE(rules.find("C:\\Tavro\\" + std::string(program)), std::string::npos) << program << "\n" << rules;
    }
    // One rule a program, however often the product was installed.
    std::size_t ruleCount = 0;
    for (std::size_t at = 0; (at = rules.find("Rule Name:", at)) != std::string::npos; ++at) ++ruleCount;
    EXPECT_EQ(ruleCount, std::size(RulePrograms)) << rules;

    for (const char* file : {"Client/VxClient.exe", "Client/mDNSResponder.exe", "Client/VxClient.ini",
                             "Server/VxWindowService.exe", "Server/AdministrationService.exe", "Install/Tavro.log"}) {
      EXPECT_TRUE(exists(c_ + "/Tavro/" + file)) << file;
    }
    // The package folder is gone after a successful run.
    EXPECT_FALSE(exists(c_ + "/Tavro/Install/3.4.3(TVO34315)"));
    EXPECT_TRUE(eventually([&] { return exists(c_ + "/Tavro/Server/profile/AdministrationService.log"); }));
  }

  // Nothing of the product is left but its profile folders and the files a
  // user changed, kept beside as "<name>.user" (paths under C:\Tavro).
  void expectRemoved(const std::vector<std::string>& kept = {}) {
    const std::string values = productValues();
    for (const char* name : {"Path", "ProgramTypes", "TavroVersion", "TavroVersionCode"}) {
      EXPECT_EQ(values.find(std::string("    ") + name + "    "), std::string::npos) << name << "\n" << values;
    }
    EXPECT_NE(tool("reg.exe", {"query", "HKLM\\SOFTWARE\\Tavro", "/v", "Path"}).exitCode, 0);
    for (const char* code : {CurrentCode, OlderCode}) {
      EXPECT_NE(tool("reg.exe", {"query", std::string("HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\") + code})
                    .exitCode,
                0);
    }
    for (const char* service : Services) {
      const ToolRun query = tool("sc.exe", {"query", service});
      EXPECT_NE(query.exitCode, 0) << service << "\n" << query.out;
      EXPECT_NE(query.out.find("1060"), std::string::npos) << query.out;
    }
    const ToolRun rules = tool("netsh.exe", {"advfirewall", "firewall", "show", "rule", "name=all"});
    EXPECT_NE(rules.out.find("No rules match the specified criteria."), std::string::npos) << rules.out;
    EXPECT_EQ(win32::findWindow(u"Pelk2UClientChecker"), 0u);

    std::vector<std::string> left;
    for (auto it = fs::recursive_directory_iterator(c_ + "/Tavro"); it != fs::recursive_directory_iterator(); ++it) {
      const std::string path = fs::relative(it->path(), c_ + "/Tavro").string();
      if (path == "Client" || path == "Server") continue;
      if (path.rfind("Client/profile", 0) == 0 || path.rfind("Server/profile", 0) == 0) continue;
      left.push_back(path);
    }
    EXPECT_EQ(left, kept);
    EXPECT_NE(output_.find("Kept the profile folders"), std::string::npos) << output_;
  }

  // How often the window service has started the administration service.
  std::size_t serviceStarts() {
    const std::string log = readFile(c_ + "/Tavro/Server/profile/AdministrationService.log");
    std::size_t starts = 0;
    for (std::size_t at = 0; (at = log.find("AdministrationService started", at)) != std::string::npos; ++at) ++starts;
    return starts;
  }

  std::string c_;
  std::string output_;
};

}  // namespace sample_dist
