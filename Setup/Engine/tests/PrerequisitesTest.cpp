// The prerequisites' installers, with small scripts standing in for them.
#include <unistd.h>

#include "EngineTest.h"
#include "PlatformWin32/Registry.h"
#include "SetupEngine/Prerequisites.h"
#include "SetupUtil/PackageUtil.h"

namespace setup::testing {
namespace {

constexpr char InstallFolder[] = "C:\\Program Files\\Tavro";
constexpr char16_t InstallFolder16[] = u"C:\\Program Files\\Tavro";

class PrerequisitesTest : public EngineTest {
 protected:
  // A stand-in that writes its arguments, one per line, and its working
  // folder into log, then runs body.
  void standIn(const std::string& windowsPath, const std::string& log, const std::string& body = "") {
    script(windowsPath, "for a in \"$@\"; do echo \"[$a]\"; done > '" + log + "'\npwd >> '" + log + "'\n" + body);
  }
};

TEST_F(PrerequisitesTest, RuntimePackageIsChosenByTheWholeFlagValue) {
  const struct {
    std::uint32_t flags;
    const char16_t* package;
  } cases[] = {
      {0x1, u"Zorla"},           {0x10000, u"Tavro"},          {0x80000, u"DesktopCamera"},
      {0x800, u"UpdateService"}, {0x801, u"CommonPrograms"},  // another bit beside the update service's
      {0x0, u"CommonPrograms"},  {0x10001, u"CommonPrograms"},
  };
  for (const auto& c : cases) EXPECT_EQ(runtimePackageName(c.flags), c.package) << c.flags;
}

TEST_F(PrerequisitesTest, RuntimeTempFolderIsAtTheRootOfTheWindowsDrive) {
  EXPECT_EQ(runtimeTempFolder(), u"C:\\Vorn_temp_xdpr");
  makeDirs(root_ + "/d");
  writeFile(machine_ + "/machine.ini", "[system]\nwindows = D:\\WINNT\\Sys\n[drives]\nC = drive_c\nD = " + root_ +
                                           "/d\n");
  win32::resetMachine();
  EXPECT_EQ(runtimeTempFolder(), u"D:\\Vorn_temp_xdpr");
}

TEST_F(PrerequisitesTest, RuntimeInstallerGetsAFreshTempFolderThatIsGoneBeforeAndAfter) {
  const std::string temp = c_ + "/Vorn_temp_xdpr";
  makeDirs(temp + "/leftover");
  writeFile(temp + "/leftover/old.msi", "x");
  const std::string log = root_ + "/vcredist.log";
  // The redistributable unpacks into /T: and runs its package there.
  standIn(std::string(InstallFolder) + "\\Install\\pkg\\Tavro\\vcredist_x86\\vcredist_x86.exe", log,
          "ls -A '" + temp + "' >> '" + log + "'\nstat -c %a '" + temp + "' >> '" + log + "'\ntouch '" + temp +
              "/vcredist.msi'");
  RecordingListener listener;
  EXPECT_TRUE(installRuntime(std::u16string(InstallFolder16) + u"\\Install\\pkg", 0x10000, &listener));
  EXPECT_EQ(listener.notices, std::vector<std::string>{"installingPrerequisites"});
  EXPECT_EQ(readFile(log), "[/q:a]\n[/T:C:\\Vorn_temp_xdpr]\n[/c:msiexec /i vcredist.msi /qn]\n" +
                               native(std::string(InstallFolder) + "\\Install\\pkg\\Tavro\\vcredist_x86") +
                               "\n"  // working folder; the temp folder listed nothing, made for this account alone:
                               "700\n");
  EXPECT_FALSE(exists(temp));
  EXPECT_FALSE(decoyRan());
}

TEST_F(PrerequisitesTest, RuntimeStepFailsWhenItsTempFolderCannotBeMadeAfresh) {
  const std::string log = root_ + "/vcredist.log";
  standIn("C:\\pkg\\CommonPrograms\\vcredist_x86\\vcredist_x86.exe", log);
  // What stands at the temp folder's place and cannot be deleted (here a link
  // to the drive itself, which the delete refuses) is never used.
  ASSERT_EQ(::symlink(c_.c_str(), (c_ + "/Vorn_temp_xdpr").c_str()), 0);
  EXPECT_FALSE(installRuntime(u"C:\\pkg", 0x2));
  EXPECT_FALSE(exists(log));
  EXPECT_TRUE(exists(c_ + "/pkg"));  // the link was not followed into the drive

  // A link to a folder elsewhere is removed itself; its target keeps its files.
  ::unlink((c_ + "/Vorn_temp_xdpr").c_str());
  makeDirs(root_ + "/elsewhere");
  writeFile(root_ + "/elsewhere/keep", "x");
  ASSERT_EQ(::symlink((root_ + "/elsewhere").c_str(), (c_ + "/Vorn_temp_xdpr").c_str()), 0);
  EXPECT_TRUE(installRuntime(u"C:\\pkg", 0x2));
  EXPECT_TRUE(exists(log));
  EXPECT_TRUE(exists(root_ + "/elsewhere/keep"));
  EXPECT_FALSE(exists(c_ + "/Vorn_temp_xdpr"));
}

TEST_F(PrerequisitesTest, RuntimeInstallerThatCannotStartOrOverrunsFails) {
  EXPECT_FALSE(installRuntime(u"C:\\nothing", 0x10000));
  EXPECT_FALSE(exists(c_ + "/Vorn_temp_xdpr"));

  script("C:\\pkg\\Tavro\\vcredist_x86\\vcredist_x86.exe", "exec sleep 600");
  EngineLimits limits = shortLimits();
  limits.installerMs = 300;
  ScopedEngineLimits shorter(limits);
  EXPECT_FALSE(installRuntime(u"C:\\pkg", 0x10000));
  EXPECT_FALSE(exists(c_ + "/Vorn_temp_xdpr"));
  EXPECT_FALSE(isProcessRunning(u"vcredist_x86.exe"));
  EXPECT_TRUE(has(debugLog(), "ended after 300 ms"));
}

TEST_F(PrerequisitesTest, DotNetPolicyKeySkipsTheInstallerAndOtherwiseItRunsQuoted) {
  const std::string folder = std::string(InstallFolder) + "\\Install\\pkg\\AdditionalPrograms\\dotnetfx";
  const std::u16string folder16 = widen(folder);
  decoy("C:\\Program.exe");
  const std::string log = root_ + "/dotnetfx.log";
  standIn(folder + "\\dotnetfx.exe", log);

  EXPECT_TRUE(installDotNet(folder16, u"dotnetfx.exe"));
  EXPECT_EQ(readFile(log), "[/q:a]\n[/c:install /l /qn]\n" + native(folder) + "\n");
  EXPECT_FALSE(decoyRan());

  ::unlink(log.c_str());
  ::unlink(native(folder + "\\dotnetfx.exe").c_str());
  win32::RegKey policy;
  ASSERT_EQ(policy.create(win32::HKEY_LOCAL_MACHINE, DotNetPolicyKey), 0u);
  EXPECT_TRUE(installDotNet(folder16, u"dotnetfx.exe"));  // present: the missing installer is never looked for
  policy.close();
  ASSERT_EQ(win32::regDeleteKey(win32::HKEY_LOCAL_MACHINE, DotNetPolicyKey), 0u);
  EXPECT_FALSE(installDotNet(folder16, u"dotnetfx.exe"));
}

TEST_F(PrerequisitesTest, ResponderInstallerRunsFromTheClientFolderOfTheInstallPath) {
  EXPECT_FALSE(installResponder(InstallFolder16));
  const std::string log = root_ + "/responder.log";
  standIn(std::string(InstallFolder) + "\\Client\\mDNSResponder.exe", log);
  decoy("C:\\Program.exe");
  EXPECT_TRUE(installResponder(InstallFolder16));
  EXPECT_EQ(readFile(log), "[-install]\n" + native(InstallFolder) + "\n");
  EXPECT_FALSE(decoyRan());
}

}  // namespace
}  // namespace setup::testing
