// The scenario fixture of the setup program: Install runs with the silent
// backend in a machine of the test's own, from a program folder whose "bin"
// holds packages the test builds (the package writer and msibuild), and is
// judged by its transcript, the registry, the files and its exit status.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "PlatformWin32/Machine.h"
#include "PlatformWin32/NamedMutex.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/ProcessTable.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/SystemTools.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/PackageWriter.h"
#include "SetupUtil/RegistryUtil.h"
#include "ZorlaTesting/ChildProcess.h"
#include "SetupWizard/ExitStatus.h"
#include "ZorlaTesting/ToolFixture.h"

namespace setup_scenario {

namespace fs = std::filesystem;
using win32::testing::alive;
using win32::testing::eventually;
using setup::ExitStatus;
using setup::exitCode;
using win32::testing::ToolRun;

constexpr char CurrentVersion[] = "TVO_3.4.3(34315)";

class InstallScenario : public win32::testing::ToolFixture {
 public:
  using ToolFixture::writeFile;

  void SetUp() override {
    ToolFixture::SetUp();
    ASSERT_TRUE(installTools(ZORLA_TOOLS_DIR));
    c_ = driveC();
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
    // The client notes its arguments and runs until "/stop" or the test ends
    // it (bounded, so that a failing test never leaves it behind for long).
    script(payload + "/Client/VxClient.exe",
           "if [ \"$1\" = /stop ]; then kill \"$(cat client.pid)\" 2>/dev/null; exit 0; fi\n"
           "echo $$ > client.pid\necho \"started $*\" > started.txt\nexec sleep 60 </dev/null >/dev/null 2>&1\n");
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
    packTavro();
  }

  // Builds Tavro.msi and Tavro.qpk again from the sources as they are now.
  void packTavro() {
    const ToolRun built = run(MSIBUILD_TOOL, {root_ + "/src/tavro.ini", root_ + "/src/Tavro/Tavro.msi"});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    pack(root_ + "/src/Tavro", "Tavro");
  }

  // Sets the environment of a silent run with these answers.
  void prepareInstall(const std::string& answers) {
    const std::string answerFile = root_ + "/answers.ini";
    writeFile(answerFile, answers);
    ::setenv("ZORLA_UI", "silent", 1);
    ::setenv("ZORLA_ANSWERS", answerFile.c_str(), 1);
    ::setenv("ZORLA_TRANSCRIPT", (root_ + "/transcript.txt").c_str(), 1);
  }

  // Runs Install with the answers; the transcript comes back in transcript_.
  ToolRun install(const std::string& answers, const std::vector<std::string>& args = {}) {
    prepareInstall(answers);
    ToolRun r = run((program_ + "/Install.exe").c_str(), args);
    transcript_ = readFile(root_ + "/transcript.txt");
    return r;
  }

  static std::u16string machineString(const char16_t* key, const char16_t* name) {
    std::u16string text;
    setup::readMachineString(key, name, text);
    return text;
  }

  static void setProduct(const char16_t* name, const char16_t* text) {
    ASSERT_EQ(setup::writeString(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\ZORLA", name, text), 0u);
  }

  // The machine presents these drives (and version) from now on; its
  // machine.ini is completed as the machine's first use would, so that a
  // snapshot taken now is the machine the run finds.
  void setMachine(const std::string& version, const std::string& drives) {
    writeFile(machine_ + "/machine.ini", "[system]\nversion = " + version + "\n[drives]\nC = drive_c\n" + drives);
    win32::resetMachine();
    ASSERT_TRUE(win32::completeMachineIni());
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

  // Ends the machine's client processes; true when one was running.
  static bool endClient() {
    std::vector<win32::ProcessEntry> entries;
    if (!win32::processSnapshot(entries)) return false;
    bool found = false;
    for (const win32::ProcessEntry& e : entries) {
      if (!win32::equalNoCase(e.exeFile, u"VxClient.exe")) continue;
      const win32::ProcessHandle process = win32::openProcess(e.processId, win32::PROCESS_TERMINATE | win32::SYNCHRONIZE);
      if (!process) continue;
      found = true;
      win32::terminateProcess(process, 0);
      win32::waitForSingleObject(process, 5000);
    }
    return found;
  }

  // Where a text first appears in the transcript (npos when not).
  std::size_t at(const std::string& text) const { return transcript_.find(text); }

  // Each text appears in the transcript after the one before it.
  void expectInOrder(const std::vector<std::string>& texts) const {
    std::size_t last = 0;
    for (const std::string& text : texts) {
      const std::size_t found = transcript_.find(text, last);
      ASSERT_NE(found, std::string::npos) << text << "\n" << transcript_;
      last = found;
    }
  }

  const std::string& programFolder() const { return program_; }
  std::string sourceFolder() const { return root_ + "/src"; }

  std::string c_;
  std::string program_;
  std::string transcript_;
};

}  // namespace setup_scenario
