// Scenario tests of the setup program: Install runs with the silent backend
// in a machine of the test's own, from a program folder whose "bin" holds
// packages the test builds (the package writer and msibuild), and is judged
// by its transcript, the registry, the files and its exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "PlatformWin32/Registry.h"
#include "PlatformWin32/SystemTools.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/PackageWriter.h"
#include "SetupUtil/RegistryUtil.h"
#include "ZorlaTesting/ToolFixture.h"

namespace {

namespace fs = std::filesystem;
using win32::testing::ToolRun;

constexpr char CurrentVersion[] = "TVO_3.4.3(34315)";

class InstallScenario : public win32::testing::ToolFixture {
 protected:
  void SetUp() override {
    ToolFixture::SetUp();
    ::setenv("ZORLA_TOOLS", ZORLA_TOOLS_DIR, 1);
    c_ = driveC();
    makeDirs(c_ + "/Windows/System32");
    ASSERT_TRUE(win32::installSystemTools());
    program_ = root_ + "/setup";
    makeDirs(program_ + "/bin");
    fs::copy_file(INSTALL_PROGRAM, program_ + "/Install.exe");
    buildAdditionalPrograms();
    buildTavro(CurrentVersion);
  }

  void TearDown() override {
    for (const char* name : {"ZORLA_TOOLS", "ZORLA_UI", "ZORLA_ANSWERS", "ZORLA_TRANSCRIPT"}) ::unsetenv(name);
    ToolFixture::TearDown();
  }

  static void script(const std::string& path, const std::string& body) {
    makeDirs(fs::path(path).parent_path().string());
    writeFile(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
  }

  void pack(const std::string& folder, const std::string& name) {
    std::string error;
    ASSERT_TRUE(setup::packFolder(win32::widen(folder), win32::widen(program_ + "/bin/" + name + ".qpk"), &error))
        << error;
  }

  void buildAdditionalPrograms() {
    const std::string folder = root_ + "/src/AdditionalPrograms";
    script(folder + "/vcredist_x86/vcredist_x86.exe", "exit 0\n");
    script(folder + "/dotnetfx/dotnetfx.exe", "exit 0\n");
    pack(folder, "AdditionalPrograms");
  }

  // Tavro.qpk holding Tavro.msi: the client (which notes its arguments), the
  // discovery responder and the version value.
  void buildTavro(const std::string& version) {
    const std::string payload = root_ + "/src/payload";
    script(payload + "/Client/VxClient.exe", "echo \"started $*\" > started.txt\n");
    script(payload + "/Client/mDNSResponder.exe", "exit 0\n");
    writeFile(root_ + "/src/tavro.ini", "[Property]\nProductCode = {6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A11}\n"
                                        "ProductName = Tavro\nProductVersion = 3.4.3\nManufacturer = Zorla\n"
                                        "[Payload]\nFolder = payload\n[Registry]\n"
                                        "version = HKLM\\SOFTWARE\\ZORLA | TavroVersion | REG_SZ | " +
                                            version + "\n");
    makeDirs(root_ + "/src/Tavro");
    const ToolRun built = run(MSIBUILD_TOOL, {root_ + "/src/tavro.ini", root_ + "/src/Tavro/Tavro.msi"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    pack(root_ + "/src/Tavro", "Tavro");
  }

  // Runs Install with the answers; the transcript comes back in transcript_.
  ToolRun install(const std::string& answers, const std::vector<std::string>& args = {}) {
    const std::string answerFile = root_ + "/answers.ini";
    writeFile(answerFile, answers);
    ::setenv("ZORLA_UI", "silent", 1);
    ::setenv("ZORLA_ANSWERS", answerFile.c_str(), 1);
    ::setenv("ZORLA_TRANSCRIPT", (root_ + "/transcript.txt").c_str(), 1);
    ToolRun r = run((program_ + "/Install.exe").c_str(), args);
    transcript_ = readFile(root_ + "/transcript.txt");
    return r;
  }

  static std::u16string machineString(const char16_t* key, const char16_t* name) {
    std::unique_ptr<char16_t[]> text;
    if (setup::readString(win32::HKEY_LOCAL_MACHINE, key, name, win32::KEY_READ, text) != 0 || !text) return {};
    return text.get();
  }

  // Where a text first appears in the transcript (npos when not).
  std::size_t at(const std::string& text) const { return transcript_.find(text); }

  std::string c_;
  std::string program_;
  std::string transcript_;
};

TEST_F(InstallScenario, FirstInstallationRunsEveryPageInstallsAndStartsTheClient) {
  const ToolRun r = install("", {"/onWebVane"});
  ASSERT_EQ(r.exitCode, 0) << r.err << transcript_;

  // The pages in order; the welcome page offers Install alone (hidden).
  const std::size_t language = at("== [Language]");
  const std::size_t welcome = at("== [Welcome]");
  const std::size_t folder = at("== [Folder]");
  const std::size_t confirm = at("== [Confirm]");
  const std::size_t progress = at("== [Progress]");
  const std::size_t complete = at("== [Complete]");
  ASSERT_NE(complete, std::string::npos) << transcript_;
  EXPECT_LT(language, welcome);
  EXPECT_LT(welcome, folder);
  EXPECT_LT(folder, confirm);
  EXPECT_LT(confirm, progress);
  EXPECT_LT(progress, complete);
  EXPECT_NE(transcript_.find("C:\\Tavro", folder), std::string::npos);
  // Statuses in order, the bar at 100.
  std::size_t last = progress;
  for (const char* status : {"Copying previous data...", "Unpacking packages...", "Initializing program..."}) {
    const std::size_t found = transcript_.find(status, last);
    ASSERT_NE(found, std::string::npos) << status << "\n" << transcript_;
    last = found;
  }
  EXPECT_NE(transcript_.find("progress: 100%", progress), std::string::npos);

  // The product is there, the language stored, the package folder gone.
  EXPECT_TRUE(exists(c_ + "/Tavro/Client/VxClient.exe"));
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"Path"), u"C:\\Tavro");
  win32::DWORD language_ = 99;
  EXPECT_EQ(setup::readNumber(win32::HKEY_CURRENT_USER, u"Software\\ZORLA\\ZORLA_Launcher\\UI", u"LANGUAGE",
                              language_),
            0u);
  EXPECT_EQ(language_, 0u);
  EXPECT_FALSE(exists(c_ + "/Tavro/Install/3.4.3(TVO34315)"));
  // The client ran with the switch's argument.
  ASSERT_TRUE(eventually([&] { return exists(c_ + "/Tavro/Client/started.txt"); }));
  EXPECT_EQ(readFile(c_ + "/Tavro/Client/started.txt"), "started --run-from-webvane-package\n");
}

}  // namespace
