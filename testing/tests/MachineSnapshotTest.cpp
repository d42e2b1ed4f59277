// Machine snapshots: an unchanged machine compares equal, and each kind of
// change a run can leave shows in the difference by its name.
#include "ZorlaTesting/MachineSnapshot.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>

#include "PlatformWin32/Registry.h"
#include "PlatformWin32/Services.h"
#include "PlatformWin32/Unicode.h"
#include "ZorlaTesting/MachineFixture.h"
#include "ZorlaTesting/TempMachine.h"
#include "ZorlaTesting/Wait.h"

namespace {

using win32::testing::diff;
using win32::testing::diffText;
using win32::testing::MachineSnapshot;

constexpr char16_t RulesKey[] =
    u"SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\FirewallRules";

// A machine with a little of everything: a product key, a product folder, a
// running service, a firewall rule and an installed product's entry.
class Snapshot : public win32::testing::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    c_ = driveC();
    makeDirs(c_ + "/Windows/System32");
    makeDirs(c_ + "/Tavro/Server");
    writeFile(c_ + "/Tavro/Server/a.txt", "alpha");
    const std::string program = c_ + "/Tavro/Server/svc.exe";
    writeFile(program, "#!/bin/sh\nexec sleep 60\n");
    ::chmod(program.c_str(), 0755);
    ASSERT_EQ(key(u"SOFTWARE\\ZORLA").setString(u"TavroVersionCode", u"34315"), 0u);
    ASSERT_EQ(key(RulesKey).setString(u"{11111111-2222-3333-4444-555555555555}",
                                      u"v2.10|Action=Allow|Active=TRUE|Dir=In|Name=Tavro Server|"),
              0u);
    ASSERT_EQ(key(u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{ABC}").setString(u"DisplayName", u"Tavro"),
              0u);
    manager_ = win32::openSCManager(u"", u"", win32::SC_MANAGER_ALL_ACCESS);
    service_ = win32::createService(manager_, u"VxService", u"", win32::SERVICE_ALL_ACCESS,
                                    win32::SERVICE_WIN32_OWN_PROCESS, win32::SERVICE_AUTO_START,
                                    win32::SERVICE_ERROR_NORMAL, u"C:\\Tavro\\Server\\svc.exe");
    ASSERT_TRUE(service_.valid());
    ASSERT_TRUE(win32::startService(service_));
  }

  void TearDown() override {
    win32::ServiceStatus status;
    win32::controlService(service_, win32::SERVICE_CONTROL_STOP, status);
    stopped();
    service_.close();
    manager_.close();
    MachineFixture::TearDown();
  }

  static win32::RegKey key(std::u16string_view path) {
    win32::RegKey k;
    k.create(win32::HKEY_LOCAL_MACHINE, path);
    return k;
  }

  bool stopped() const {
    return win32::testing::eventually([&] {
      win32::ServiceStatus status;
      return win32::queryServiceStatus(service_, status) && status.currentState == win32::SERVICE_STOPPED;
    });
  }

  std::string c_;
  win32::ScHandle manager_;
  win32::ScHandle service_;
};

TEST_F(Snapshot, AnUnchangedMachineComparesEqualAndIsWhole) {
  const MachineSnapshot before = MachineSnapshot::take(machine_);
  const MachineSnapshot after = MachineSnapshot::take(machine_);
  EXPECT_SAME_MACHINE(before, after);
  EXPECT_TRUE(before.integrityOk()) << before.integrity;
  // What the fixture made is there, under the names a diff uses.
  EXPECT_EQ(before.registry.at("HKLM\\SOFTWARE\\ZORLA [TavroVersionCode]"), "REG_SZ \"34315\"");
  EXPECT_EQ(before.rules.at("Tavro Server"), "v2.10|Action=Allow|Active=TRUE|Dir=In|Name=Tavro Server|");
  EXPECT_EQ(before.services.at("VxService"), "auto \"C:\\Tavro\\Server\\svc.exe\" running");
  EXPECT_EQ(before.products.at("{ABC}"), "DisplayName=REG_SZ \"Tavro\"");
  EXPECT_EQ(before.files.at("C:\\Tavro\\Server\\a.txt"),
            "file 0644 5 sha256:8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8");
  EXPECT_EQ(before.files.count("<machine>/machine.ini"), 1u);
  // The machine's bookkeeping stays out.
  for (const auto& [path, what] : before.files) {
    EXPECT_EQ(path.find("registry.db"), std::string::npos) << path;
    EXPECT_EQ(path.find("<machine>/services"), std::string::npos) << path;
  }
}

struct Change {
  const char* name;
  std::function<void()> make;
  const char* line;  // the start of the one diff line it gives
};

TEST_F(Snapshot, EachChangeShowsInTheDiffByName) {
  const Change changes[] = {
      {"changed value", [] { key(u"SOFTWARE\\ZORLA").setString(u"TavroVersionCode", u"34316"); },
       "~ registry HKLM\\SOFTWARE\\ZORLA [TavroVersionCode]: REG_SZ \"34315\" -> REG_SZ \"34316\""},
      {"new file", [this] { writeFile(c_ + "/Tavro/Server/b.txt", "beta"); },
       "+ file C:\\Tavro\\Server\\b.txt: file 0644 4 sha256:"},
      {"changed content", [this] { writeFile(c_ + "/Tavro/Server/a.txt", "alphA"); },
       "~ file C:\\Tavro\\Server\\a.txt: file 0644 5 sha256:8ed3f6ad"},
      {"stopped service",
       [this] {
         win32::ServiceStatus status;
         ASSERT_TRUE(win32::controlService(service_, win32::SERVICE_CONTROL_STOP, status));
         ASSERT_TRUE(stopped());
       },
       "~ service VxService: auto \"C:\\Tavro\\Server\\svc.exe\" running -> auto \"C:\\Tavro\\Server\\svc.exe\" stopped"},
      {"removed rule", [] { key(RulesKey).deleteValue(u"{11111111-2222-3333-4444-555555555555}"); },
       "- rule Tavro Server: v2.10|Action=Allow"},
  };
  for (const Change& c : changes) {
    SCOPED_TRACE(c.name);
    const MachineSnapshot before = MachineSnapshot::take(machine_);
    c.make();
    const MachineSnapshot after = MachineSnapshot::take(machine_);
    const auto lines = diff(before, after);
    ASSERT_EQ(lines.size(), 1u) << diffText(before, after);
    EXPECT_EQ(lines[0].rfind(c.line, 0), 0u) << lines[0];
    EXPECT_FALSE(win32::testing::sameMachine(before, after));
    // Undo for the next case: the service runs again, the rest is compared afresh.
    if (!win32::startService(service_)) {
      EXPECT_EQ(win32::getLastError(), win32::ERROR_SERVICE_ALREADY_RUNNING);
    }
  }
}

// A long list is cut after MaxDiffLines lines and says how many more there were.
TEST_F(Snapshot, ALongDiffIsCut) {
  const MachineSnapshot before = MachineSnapshot::take(machine_);
  for (int i = 0; i < 50; ++i) writeFile(c_ + "/Tavro/Server/n" + std::to_string(100 + i), "x");
  const auto lines = diff(before, MachineSnapshot::take(machine_));
  ASSERT_EQ(lines.size(), win32::testing::MaxDiffLines + 1);
  EXPECT_EQ(lines.back(), "... and 10 more");
}

// A machine read while the process points at another one is read all the
// same, and the process's machine is left where it was.
TEST_F(Snapshot, AMachineIsReadByItsFolder) {
  const MachineSnapshot here = MachineSnapshot::take(machine_);
  std::string other;
  {
    win32::testing::TempMachine second;
    other = second.folder();
    win32::machineFolder();
    const MachineSnapshot elsewhere = MachineSnapshot::take(machine_);
    EXPECT_SAME_MACHINE(here, elsewhere);
    EXPECT_EQ(win32::machineFolder(), other);
  }
}

// A machine no program has used yet has no registry store; the machine
// makes it, with its default content, on first use. The snapshot sees that
// content, so that a run which happens to make the store shows no change.
// A drive outside the machine folder is read under its letter.
TEST(SnapshotOfAFreshMachine, SeesTheDefaultRegistryAndEveryDrive) {
  win32::testing::TempMachine temp;
  std::filesystem::create_directories(temp.root() + "/d");
  std::filesystem::create_directories(temp.folder());
  win32::testing::writeFile(temp.folder() + "/machine.ini",
                            "[drives]\nC = drive_c\nD = " + temp.root() + "/d\n");
  win32::testing::writeFile(temp.root() + "/d/data.txt", "alpha");
  win32::resetMachine();
  ASSERT_FALSE(std::filesystem::exists(temp.folder() + "/registry.db"));

  const MachineSnapshot s = MachineSnapshot::take(temp.folder());
  EXPECT_EQ(s.registry.count("HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones\\"), 1u);
  EXPECT_TRUE(s.integrityOk()) << s.integrity;
  EXPECT_EQ(s.files.at("D:\\data.txt"),
            "file 0644 5 sha256:8ed3f6ad685b959ead7022518e1af76cd816f8e8ec7ccdda1ed4018e8f2223f8");
  EXPECT_SAME_MACHINE(s, MachineSnapshot::take(temp.folder()));
}

}  // namespace
