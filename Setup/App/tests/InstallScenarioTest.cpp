// Scenario tests of the setup program: Install runs with the silent backend
// in a machine of the test's own, from a program folder whose "bin" holds
// packages the test builds (the package writer and msibuild), and is judged
// by its transcript, the registry, the files and its exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>
#include <string>

#include "PlatformWin32/Registry.h"
#include "PlatformWin32/SystemTools.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/PackageWriter.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/NamedMutex.h"
#include "SetupUtil/RegistryUtil.h"
#include "ZorlaTesting/ToolFixture.h"
#ifdef ZORLA_GUI_TESTS
#include <thread>

#include "PlatformDialogGui/XvfbSession.h"
#endif

namespace {

namespace fs = std::filesystem;
using win32::testing::ToolRun;

constexpr char CurrentVersion[] = "TVO_3.4.3(34315)";

class InstallScenario : public win32::testing::ToolFixture {
 public:
  using ToolFixture::writeFile;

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

  // Tavro.qpk holding Tavro.msi (the client, which notes its arguments, the
  // discovery responder and the version value) and the runtime.
  void buildTavro(const std::string& version) {
    const std::string payload = root_ + "/src/payload";
    script(payload + "/Client/VxClient.exe", "echo \"started $*\" > started.txt\n");
    for (const char* program : {"mDNSResponder", "VxConfTool", "VxWebDialog"}) {
      script(payload + "/Client/" + program + ".exe", "exit 0\n");
    }
    writeFile(root_ + "/src/tavro.ini", "[Property]\nProductCode = {6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A11}\n"
                                        "ProductName = Tavro\nProductVersion = 3.4.3\nManufacturer = Zorla\n"
                                        "[Payload]\nFolder = payload\n[Registry]\n"
                                        "version = HKLM\\SOFTWARE\\ZORLA | TavroVersion | REG_SZ | " +
                                            version + "\n");
    // The runtime comes beside the product's installer package.
    script(root_ + "/src/Tavro/vcredist_x86/vcredist_x86.exe", "exit 0\n");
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

  static void setProduct(const char16_t* name, const char16_t* text) {
    ASSERT_EQ(setup::writeString(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", name, text), 0u);
  }

  // The machine presents these drives (and version) from now on.
  void setMachine(const std::string& version, const std::string& drives) {
    writeFile(machine_ + "/machine.ini", "[system]\nversion = " + version + "\n[drives]\nC = drive_c\n" + drives);
    win32::resetMachine();
  }

  // The Windows Installer policy is as the run found it: never raised
  // (absent) or put back to 0.
  static void expectPolicyRestored() {
    for (win32::HKEY hive : {win32::HKEY_LOCAL_MACHINE, win32::HKEY_CURRENT_USER}) {
      win32::DWORD value = 0;
      if (setup::readNumber(hive, u"Software\\Policies\\Microsoft\\Windows\\Installer", u"AlwaysInstallElevated",
                            value) == 0) {
        EXPECT_EQ(value, 0u);
      }
    }
  }

  // Where a text first appears in the transcript (npos when not).
  std::size_t at(const std::string& text) const { return transcript_.find(text); }

  const std::string& programFolder() const { return program_; }
  std::string sourceFolder() const { return root_ + "/src"; }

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
  expectPolicyRestored();
}

// Runs that end before anything is installed: what the machine holds
// decides what the wizard says, and the exit status tells how it ended.
struct EarlyEnd {
  const char* name;
  std::function<void(InstallScenario&)> prepare;
  std::string answers;
  int exitCode;
  std::vector<std::string> shown;     // in this order
  std::vector<std::string> notShown;
};

class InstallEarlyEnd : public InstallScenario, public ::testing::WithParamInterface<EarlyEnd> {};

TEST_P(InstallEarlyEnd, SaysWhatTheMachineCallsForAndEndsWithItsStatus) {
  const EarlyEnd& e = GetParam();
  if (e.prepare) e.prepare(*this);
  const ToolRun r = install(e.answers);
  EXPECT_EQ(r.exitCode, e.exitCode) << r.err << transcript_;
  std::size_t last = 0;
  for (const std::string& text : e.shown) {
    const std::size_t found = transcript_.find(text, last);
    ASSERT_NE(found, std::string::npos) << text << "\n" << transcript_;
    last = found;
  }
  for (const std::string& text : e.notShown) EXPECT_EQ(at(text), std::string::npos) << text << "\n" << transcript_;
  EXPECT_FALSE(exists(c_ + "/Tavro/Client/VxClient.exe"));
  expectPolicyRestored();
}

void sameVersion(InstallScenario&) {
  InstallScenario::setProduct(u"TavroVersion", u"TVO_3.4.3(34315)");
  InstallScenario::setProduct(u"Path", u"C:\\Tavro");
}

const EarlyEnd earlyEnds[] = {
    {"EscapeOnWelcome", nullptr, "[Welcome]\nbutton = cancel\n", 2, {"== [Language]", "== [Welcome]"}, {"== [Folder]"}},
    {"SameVersionOffersRepairPreselectedAndRemove", sameVersion, "[Welcome]\nbutton = cancel\n", 2,
     {"== [Welcome]", "(*) Repair", "( ) Remove"}, {"(*) Install", "( ) Install"}},
    {"OlderVersionCancelledAtTheQuestion",
     [](InstallScenario&) {
       InstallScenario::setProduct(u"TavroVersion", u"TVO_3.4.0(34000)");
       InstallScenario::setProduct(u"Path", u"C:\\Tavro");
     },
     "[Alert.3024]\nbutton = 2\n", 2, {"== [Alert.3024]", "Do you want to upgrade this product?"},
     {"== [Welcome]", "== [Alert.3026]"}},
    {"OlderVersionAcceptedShowsUpgradeAlone",
     [](InstallScenario&) {
       InstallScenario::setProduct(u"TavroVersion", u"TVO_3.4.0(34000)");
       InstallScenario::setProduct(u"Path", u"C:\\Tavro");
     },
     "[Welcome]\nbutton = cancel\n", 2,
     {"== [Alert.3024]", "== [Alert.3026]", "Upgrade Product", "== [Welcome]", "operation = install"},
     {"Repair", "Remove"}},
    {"NewerVersionRefused", [](InstallScenario&) { InstallScenario::setProduct(u"TavroVersion", u"TVO_3.5.0(35000)"); },
     "", 1, {"== [Alert.3022]", "A higher version of the product is already installed."}, {"== [Welcome]"}},
    {"AnotherProductRefused", [](InstallScenario&) { InstallScenario::setProduct(u"ZorlaVersion", u"TVO_3.4.3(34315)"); },
     "", 1, {"== [Alert.3016]", "Another product is already installed."}, {"== [Welcome]"}},
    {"RegistryTracesOnly", [](InstallScenario&) { InstallScenario::setProduct(u"TavroVersion", u"TVO_3.4.0(34000)"); }, "",
     1, {"== [Alert.3024]", "== [Alert.3026]", "== [Alert.3020]", "Program dagmaged!"}, {"== [Welcome]"}},
    {"KoreanChosen", nullptr, "[Language]\nlanguage = 5\n[Welcome]\nbutton = cancel\n", 2,
     {"== [Language]", "== [Welcome]", "\xEC\xB7\xA8\xEC\x86\x8C"}, {"Cancel"}},
    {"StoredFinnishFallsBackToEnglish",
     [](InstallScenario&) {
       setup::writeNumber(win32::HKEY_CURRENT_USER, u"Software\\ZORLA\\ZORLA_Launcher\\UI", u"LANGUAGE", 18);
     },
     "[Welcome]\nbutton = cancel\n", 2, {"* English\n"}, {"suomalainen"}},
    {"MissingAdditionalPrograms",
     [](InstallScenario& s) { fs::remove(s.programFolder() + "/bin/AdditionalPrograms.qpk"); }, "", 1,
     {"== [Confirm]", "== [Alert.3012]", "Unable to unpack AdditionalPrograms.qpk"}, {"== [Progress]"}},
    {"DotNetFailsOnWindows7",
     [](InstallScenario& s) {
       s.setMachine("6.1.7601", "");
       const std::string folder = s.sourceFolder() + "/AdditionalPrograms";
       // Not a program: the installer cannot be started.
       InstallScenario::writeFile(folder + "/dotnetfx/dotnetfx.exe", "dotnetfx\n");
       s.pack(folder, "AdditionalPrograms");
     },
     "", 1, {"== [Confirm]", "== [Alert.3008]", "Install \".NET Framework 2.0\" manually."}, {"== [Progress]"}},
    {"ExactlyTheRequiredSpaceRefused",
     [](InstallScenario& s) { s.setMachine("10.0.19045", "D = drive_d\nD.total = 4G\nD.free = 536870912\n"); },
     "[Folder]\npath = D:\\Tavro\n", 1, {"== [Folder]", "== [Alert.3004]", "512MB of disk space is required."},
     {"== [Confirm]"}},
    {"OneByteMoreAccepted",
     [](InstallScenario& s) { s.setMachine("10.0.19045", "D = drive_d\nD.total = 4G\nD.free = 536870913\n"); },
     "[Folder]\npath = D:\\Tavro\n[Confirm]\nbutton = cancel\n", 2, {"== [Folder]", "== [Confirm]"},
     {"== [Alert.3004]"}},
    {"BackFromFolderAndConfirmation", nullptr,
     "[Folder]\nbutton = back\nbutton.2 = next\n[Confirm]\nbutton = back\nbutton.2 = cancel\n",
     2, {"== [Welcome]", "== [Folder]", "== [Welcome]", "== [Folder]", "== [Confirm]", "== [Folder]", "== [Confirm]"},
     {}},
    // Remove without "ProgramTypes" removes nothing and says so by its status.
    {"RemoveWithoutProgramTypes", sameVersion, "[Welcome]\noperation = remove\n", 1, {"== [Welcome]"},
     {"== [Folder]", "== [Alert."}},
    // The worker starts as the progress page initialises, before the page is
    // first shown: a quick failure's alert may precede the page's block.
    {"DamagedProductPackage",
     [](InstallScenario& s) { InstallScenario::writeFile(s.programFolder() + "/bin/Tavro.qpk", "not a package"); }, "",
     1, {"== [Confirm]", "== [Alert.3064]", "Package file may damaged."}, {"== [Complete]"}},
    {"FailingInstallerPackage",
     [](InstallScenario& s) {
       InstallScenario::writeFile(s.sourceFolder() + "/Tavro/Tavro.msi", "not an installer package");
       s.pack(s.sourceFolder() + "/Tavro", "Tavro");
     },
     "", 1, {"== [Confirm]", "== [Alert.3054]", "Install \"Tavro.msi\" failed(", "Please reinstall after rebooting system."},
     {"== [Complete]"}},
};

INSTANTIATE_TEST_SUITE_P(Install, InstallEarlyEnd, ::testing::ValuesIn(earlyEnds),
                         [](const ::testing::TestParamInfo<EarlyEnd>& info) { return std::string(info.param.name); });

// Every folder form the engine must not be given is refused on the page,
// with the folder alert, before its drive is looked at.
class RefusedFolder : public InstallScenario, public ::testing::WithParamInterface<const char*> {};

TEST_P(RefusedFolder, IsRefusedWithTheFolderAlert) {
  const ToolRun r = install(std::string("[Folder]\npath = ") + GetParam() + "\n");
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_NE(at("== [Alert.3940]"), std::string::npos) << transcript_;
  EXPECT_NE(at("This folder cannot be used for the installation."), std::string::npos);
  EXPECT_EQ(at("== [Confirm]"), std::string::npos);
  // The answer file's refusal ended the run: the policy is back all the same.
  expectPolicyRestored();
}

INSTANTIATE_TEST_SUITE_P(Install, RefusedFolder,
                         ::testing::Values("C:\\", "C:Tavro", "C:\\Windows\\Tavro", "C:\\Ta*vro", "C:\\CON\\x",
                                           "C:\\Tavro\\..\\x", "C:\\Tavro."));

TEST_F(InstallScenario, RemoveRunsTheUninstallerAndReportsItsResult) {
  for (const int status : {0, 3}) {
    sameVersion(*this);
    ASSERT_EQ(setup::writeNumber(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", u"ProgramTypes", 4096), 0u);
    script(program_ + "/bin/Uninstall.exe", "pwd > \"$(dirname \"$0\")/ran.txt\"\nexit " + std::to_string(status) + "\n");
    const ToolRun r = install("[Welcome]\noperation = remove\n");
    EXPECT_EQ(r.exitCode, status == 0 ? 0 : 1) << r.err << transcript_;
    EXPECT_EQ(readFile(program_ + "/bin/ran.txt"), program_ + "\n");
    EXPECT_EQ(at("== [Folder]"), std::string::npos);
    EXPECT_EQ(at("== [Complete]"), std::string::npos);
    EXPECT_EQ(at("== [Alert.3062]") != std::string::npos, status != 0) << transcript_;
  }
}

TEST_F(InstallScenario, ASecondSetupIsRefusedWhileOneRuns) {
  const win32::HANDLE guard = win32::createMutex(false, u"Global\\ZorlaSetup");
  ASSERT_NE(guard, win32::HANDLE(0));
  const ToolRun r = install("");
  win32::closeHandle(guard);
  EXPECT_EQ(r.exitCode, 3) << r.err;
  EXPECT_NE(at("== [Alert.AnotherSetup]"), std::string::npos) << transcript_;
  EXPECT_NE(at("Another program is being installed."), std::string::npos);
  EXPECT_EQ(at("== [Language]"), std::string::npos);
}

// The previous data cannot be copied (a file stands where the new folder's
// "Server\profile" goes):
// "No" stops the installation, "Yes" installs without the copy.
TEST_F(InstallScenario, DataCopyFailureAsksAndGoesOnOnlyWithYes) {
  for (const int answer : {2, 1}) {
    ASSERT_EQ(setup::writeString(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Tavro", u"Path", u"C:\\Old"), 0u);
    makeDirs(c_ + "/Old/Server/profile");
    writeFile(c_ + "/Old/Server/profile/settings.txt", "old data");
    makeDirs(c_ + "/Tavro/Server");
    writeFile(c_ + "/Tavro/Server/profile", "in the way");
    const ToolRun r = install("[Folder]\npath = C:\\Tavro\n[Alert.DataCopy]\nbutton = " + std::to_string(answer) + "\n");
    EXPECT_NE(at("== [Alert.DataCopy]"), std::string::npos) << transcript_;
    if (answer == 2) {
      EXPECT_EQ(r.exitCode, 1) << r.err << transcript_;
      EXPECT_NE(at("== [Alert.3061]"), std::string::npos) << transcript_;
      EXPECT_FALSE(exists(c_ + "/Tavro/Client/VxClient.exe"));
    } else {
      EXPECT_EQ(r.exitCode, 0) << r.err << transcript_;
      EXPECT_NE(at("== [Complete]"), std::string::npos) << transcript_;
      EXPECT_TRUE(exists(c_ + "/Tavro/Client/VxClient.exe"));
    }
    expectPolicyRestored();
  }
}

// Windows 7 needs the .NET Framework first: the wait box says so, and the
// installation goes on once its installer has run.
TEST_F(InstallScenario, Windows7InstallsTheDotNetFrameworkFirst) {
  setMachine("6.1.7601", "");
  const ToolRun r = install("");
  EXPECT_EQ(r.exitCode, 0) << r.err << transcript_;
  EXPECT_LT(at("paint: Installing .NET Framework"), at("== [Progress]")) << transcript_;
  EXPECT_NE(at("== [Complete]"), std::string::npos);
  EXPECT_TRUE(exists(c_ + "/Tavro/Client/VxClient.exe"));
  expectPolicyRestored();
}

}  // namespace

#ifdef ZORLA_GUI_TESTS
// The graphical dialogs on a virtual display, driven by key presses as a
// user would give them: Enter on the language and welcome pages, Tab into
// the folder field and typing the folder, Space on the focused Next button,
// Enter to close. The transcript shows what came up; the machine holds the
// product in the folder typed.
TEST_F(InstallScenario, GraphicalFirstInstallationDrivenByTheKeyboard) {
  using namespace std::chrono_literals;
  win32::testing::XvfbSession x;
  if (!x.missing().empty()) GTEST_SKIP() << "no virtual display: " << x.missing();
  const std::string transcript = root_ + "/transcript.txt";
  ::unsetenv("ZORLA_ANSWERS");
  win32::testing::BackgroundProgram setup({program_ + "/Install.exe"},
                                          {x.environment(), "ZORLA_UI=gui", "ZORLA_TRANSCRIPT=" + transcript},
                                          root_ + "/install.out");
  ASSERT_TRUE(setup.started());
  std::string focus;
  // Waits for the page and for the window it came up in to take the
  // keyboard focus (every page is a window of its own).
  const auto page = [&](const std::string& section) {
    const bool shown = win32::testing::waitUntil(
        [&] { return readFile(transcript).find("== [" + section + "]") != std::string::npos; }, 30s);
    if (!shown) return false;
    const bool focused = win32::testing::waitUntil(
        [&] {
          const std::string now = x.xdotool("getwindowfocus");
          if (now.empty() || now == focus || now == "1") return false;
          focus = now;
          return true;
        },
        10s);
    std::this_thread::sleep_for(200ms);
    return focused;
  };
  ASSERT_TRUE(page("Language")) << readFile(transcript);
  x.keys("Return");
  ASSERT_TRUE(page("Welcome")) << readFile(transcript);
  x.keys("Return");
  ASSERT_TRUE(page("Folder")) << readFile(transcript);
  x.keys("Tab");
  x.type("C:\\Apps\\Tavro");
  x.keys("Return");
  ASSERT_TRUE(page("Confirm")) << readFile(transcript);
  x.keys("space");
  ASSERT_TRUE(page("Complete")) << readFile(transcript);
  x.keys("Return");
  const int status = setup.wait(30s);
  transcript_ = readFile(transcript);
  ASSERT_EQ(status, 0) << readFile(root_ + "/install.out") << transcript_;

  std::size_t last = 0;
  for (const char* shown : {"== [Language]", "== [Welcome]", "== [Folder]", "   edit: C:\\Tavro", "== [Confirm]",
                            "== [Progress]", "progress: 100%", "== [Complete]", "== closed [Complete]"}) {
    const std::size_t found = transcript_.find(shown, last);
    ASSERT_NE(found, std::string::npos) << shown << "\n" << transcript_;
    last = found;
  }
  EXPECT_TRUE(exists(c_ + "/Apps/Tavro/Client/VxClient.exe"));
  EXPECT_EQ(machineString(u"SOFTWARE\\ZORLA", u"Path"), u"C:\\Apps\\Tavro");
  expectPolicyRestored();
}
#endif
