// Fault reports of a helper program that crashes or fails an assertion on
// purpose: the files' names, the lines of the text report and the minidump.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

#include "PlatformWin32/Unicode.h"
#include "ZorlaTesting/ChildProcess.h"
#include "ZorlaTesting/Files.h"

namespace fs = std::filesystem;

namespace {

struct Report {
  fs::path text;
  fs::path dump;
  std::string content;  // the text report in UTF-8, without its terminating zero
  bool terminated = false;
};

// Each test runs its own copy of the helper in a folder of its own, so that
// tests running at the same time never see each other's reports.
class CrashReportTest : public testing::Test {
 protected:
  fs::path helper() const { return folder_ / fs::path(CRASH_HELPER).filename(); }

  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "zorla-crash-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
    fs::copy_file(CRASH_HELPER, helper());
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }

  // Runs the helper; returns the signal that ended it, or 1000 + its exit code
  // (a sanitizer that catches the fault after the report ends it that way).
  int run(const char* mode) {
    const int status = win32::testing::startProgram({helper().string(), mode}).wait();
    return status >= 128 ? status - 128 : 1000 + status;
  }

  std::vector<Report> reports() {
    std::vector<Report> found;
    for (const auto& e : fs::directory_iterator(helper().parent_path())) {
      if (e.path().extension() != ".dmz") continue;
      if (e.path().filename().string().rfind(helper().filename().string() + ".", 0) != 0) continue;
      Report r;
      r.text = e.path();
      r.dump = fs::path(e.path()).replace_extension(".dmp");
      const std::string bytes = win32::testing::readFile(e.path().string());
      std::u16string units(bytes.size() / 2, u'\0');
      std::memcpy(units.data(), bytes.data(), units.size() * 2);
      r.terminated = !units.empty() && units.back() == u'\0';
      if (r.terminated) units.pop_back();
      r.content = win32::narrow(units);
      found.push_back(r);
    }
    return found;
  }

  fs::path folder_;

  static std::string dumpHead(const fs::path& dump) {
    std::ifstream in(dump, std::ios::binary);
    char head[4] = {};
    in.read(head, 4);
    return std::string(head, 4);
  }

  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }
};

TEST_F(CrashReportTest, FaultInAGuardedCallLeavesBothFilesWithTheFaultsLines) {
  EXPECT_NE(run("fault"), 1000);  // the fault still ends the program
  const auto found = reports();
  ASSERT_EQ(found.size(), 1u);
  const Report& r = found[0];
  const std::string name = r.text.filename().string();
  EXPECT_TRUE(std::regex_match(name, std::regex(R"(foundation_crash_helper\.VxThread\.\d{14}_0\.dmz)"))) << name;
  EXPECT_TRUE(r.terminated);
  EXPECT_EQ(dumpHead(r.dump), "MDMP");

  const std::string& t = r.content;
  EXPECT_EQ(t.rfind("Windows:  10.0.19045, SP 0.0, Product Type 1\r\nProcess:  " + helper().string() + "\r\n", 0),
            0u)
      << t;
  EXPECT_TRUE(has(t, "\r\nModule:  " + helper().string() + "\r\nDate Modified:  ")) << t;
  EXPECT_TRUE(has(t, "\r\nException Code:  C0000005\r\nWrite Address:  0000000000000028\r\n")) << t;
  EXPECT_TRUE(std::regex_search(t, std::regex(R"(\r\nInstruction: ( [0-9A-F]{2}){16}\r\nRegisters:\r\nRAX: [0-9A-F]{16})")))
      << t;
  EXPECT_TRUE(std::regex_search(t, std::regex(R"(\r\nRIP: [0-9A-F]{16}  EFlags: [0-9A-F]{8}\r\nCall Stack:)"))) << t;
  // The first frame is the fault in the helper, then the frames that called it.
  EXPECT_TRUE(std::regex_search(t, std::regex(R"(Call Stack:\r\n[0-9A-F]{16}  \S+foundation_crash_helper\r\n  \+[0-9A-F]{8,}  Exception Offset\r\n  \+[0-9A-F]{8,}  \([0-9A-F]+, )")))
      << t;
}

TEST_F(CrashReportTest, CrashOutsideAnyModuleShowsTheBareAddress) {
  EXPECT_NE(run("jump"), 1000);
  const auto found = reports();
  ASSERT_EQ(found.size(), 1u);
  const std::string& t = found[0].content;
  EXPECT_TRUE(has(t, "\r\nException Addr:  0000000000000040\r\nException Code:  C0000005\r\n")) << t;
  EXPECT_TRUE(has(t, "\r\nInstruction:  ?? ?? ??")) << t;
  EXPECT_TRUE(has(t, "\r\nCall Stack:\r\n0000000000000040\r\n")) << t;
  EXPECT_FALSE(has(t, "Module:")) << t;
}

TEST_F(CrashReportTest, FailedAssertionReportStartsItsStackAtTheWriter) {
  EXPECT_EQ(run("assert"), SIGABRT);
  const auto found = reports();
  ASSERT_EQ(found.size(), 1u);
  const Report& r = found[0];
  const std::string name = r.text.filename().string();
  // The tag's colon and backslash become underscores.
  EXPECT_TRUE(std::regex_match(
      name, std::regex(R"(foundation_crash_helper\.VXASSERT\(argc == 3, see C__Tavro\) - main \(CrashHelper\.cpp,\d+\)\.\d{14}_0\.dmz)")))
      << name;
  EXPECT_EQ(dumpHead(r.dump), "MDMP");
  const std::string& t = r.content;
  EXPECT_EQ(t.rfind("Windows:  ", 0), 0u);
  for (const char* absent : {"Module:", "Exception", "Instruction:", "Registers:"}) EXPECT_FALSE(has(t, absent)) << absent;
  // The writer's caller (the assertion handler) is the first frame, with its five words.
  EXPECT_TRUE(std::regex_search(t, std::regex(R"(\r\nCall Stack:\r\n[0-9A-F]{16}  \S+foundation_crash_helper\r\n  \+[0-9A-F]{8,}  \([0-9A-F]+, [0-9A-F]+, [0-9A-F]+, [0-9A-F]+, [0-9A-F]+\))")))
      << t;
}

}  // namespace
