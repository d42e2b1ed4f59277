// The fixture of the install engine's tests: a temporary machine with the
// system tools in its System32, short engine limits, small shell scripts as
// the suite's programs, and the previous installation's registry values.
#pragma once

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "PlatformWin32/Machine.h"
#include "PlatformWin32/ProcessTable.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/Services.h"
#include "PlatformWin32/SystemTools.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/EngineLimits.h"
#include "SetupEngine/PackageInstallerListener.h"
#include "SetupEngine/PreviousInstallation.h"
#include "ZorlaTesting/ToolFixture.h"

namespace setup::testing {

using win32::narrow;
using win32::testing::eventually;
using win32::widen;

// Limits short enough for tests, long enough for a loaded machine.
inline EngineLimits shortLimits() {
  EngineLimits l;
  l.installerMs = 20000;
  l.stopCommandMs = 20000;
  l.stopServiceMs = 1500;
  l.windowMessageMs = 5000;
  l.exitPollMs = 5;
  l.terminateWaitMs = 5000;
  l.responderPollMs = 20;
  l.servicePollMinMs = 50;
  l.servicePollMaxMs = 200;
  l.signalRestoreMs = 5000;
  return l;
}

// Records the listener notices as text.
struct RecordingListener : PackageInstallerListener {
  std::vector<std::string> notices;
  void installingPrerequisites() override { notices.push_back("installingPrerequisites"); }
  void stoppingPreviousPrograms() override { notices.push_back("stoppingPreviousPrograms"); }
  void installingServices() override { notices.push_back("installingServices"); }
  void packageError(PackageErrorKind kind, std::u16string_view name, int code) override {
    notices.push_back("packageError " + std::to_string(static_cast<int>(kind)) + " " + narrow(name) + " " + std::to_string(code));
  }
};

class EngineTest : public win32::testing::ToolFixture {
 protected:
  void SetUp() override {
    ToolFixture::SetUp();
    ASSERT_TRUE(installTools(ZORLA_TOOLS_DIR));
    c_ = driveC();
    limits_ = std::make_unique<ScopedEngineLimits>(shortLimits());
  }

  void TearDown() override {
    endEverythingStarted();
    limits_.reset();
    ::unsetenv("ZORLA_TOOLS");
    ToolFixture::TearDown();
  }

  // Ends the services and every program this test started from the machine's drives.
  void endEverythingStarted() {
    const win32::ScHandle scm = win32::openSCManager(u"", u"", win32::SC_MANAGER_ALL_ACCESS);
    std::vector<win32::EnumServiceStatus> active;
    if (win32::enumServicesStatus(scm, win32::SERVICE_ACTIVE, active)) {
      for (const auto& s : active) ::kill(-static_cast<pid_t>(s.status.processId), SIGKILL);
    }
    std::vector<win32::ProcessEntry> entries;
    if (win32::processSnapshot(entries)) {
      for (const auto& e : entries) {
        if (e.imagePath.size() > 2 && e.imagePath[1] == u':') ::kill(static_cast<pid_t>(e.processId), SIGKILL);
      }
    }
  }

  // The native path of a Windows path on drive C ("C:\a\b" -> <drive>/a/b).
  std::string native(const std::string& windowsPath) const {
    std::string p = windowsPath.substr(2);
    for (char& ch : p) {
      if (ch == '\\') ch = '/';
    }
    return c_ + p;
  }

  // A "#!/bin/sh" program at a Windows path of drive C.
  void script(const std::string& windowsPath, const std::string& body) {
    const std::string path = native(windowsPath);
    makeDirs(path.substr(0, path.rfind('/')));
    writeFile(path, "#!/bin/sh\n" + body + "\n");
  }

  // A program that is never to run: it leaves a mark when it does.
  void decoy(const std::string& windowsPath) { script(windowsPath, "echo ran >> '" + c_ + "/decoy-ran'"); }
  bool decoyRan() const { return exists(c_ + "/decoy-ran"); }

  static void setProductString(std::u16string_view name, std::u16string_view value) {
    win32::RegKey key;
    ASSERT_EQ(key.create(win32::HKEY_LOCAL_MACHINE, ProductKey), 0u);
    ASSERT_EQ(key.setString(name, value), 0u);
  }

  std::string debugLog() const { return readFile(machine_ + "/debug.log"); }

  static bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  std::string c_;

 private:
  std::unique_ptr<ScopedEngineLimits> limits_;
};

}  // namespace setup::testing
