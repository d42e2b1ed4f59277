// The folder page's rules (which folders may be installed into, the space
// the components need and how sizes are written) and the progress page's
// step count.
#include <gtest/gtest.h>

#include <string>

#include "PlatformWin32/Unicode.h"
#include "SetupWizard/InstallFolderDlg.h"
#include "SetupWizard/InstallServiceDlg.h"
#include "ZorlaTesting/MachineFixture.h"

namespace {

using setup::checkInstallFolder;

class FolderCheck : public win32::testing::MachineFixture {};

TEST_F(FolderCheck, AcceptsPlainFoldersAndRefusesWhatWindowsOrTheEngineCannotUse) {
  struct Case {
    std::u16string folder;
    bool accepted;
  };
  const std::u16string longest(259 - setup::derivedPathReserve() - 3, u'a');
  const Case cases[] = {
      {u"C:\\Tavro", true},
      {u"c:\\program files\\Tavro", true},
      {u"D:/Apps/Tavro", true},
      {u"C:\\Vidéo\\타브로", true},
      {u"C:\\" + longest, true},
      {u"C:\\" + longest + u"b", false},  // a derived path would pass 259 characters
      {u"\\\\server\\share", false},       // a network path: no folder of a drive
      {u"Tavro", false},
      {u"", false},
      {u"C:\\", false},
      {u"C:", false},
      {u"C:Tavro", false},
      {u"C:\\Windows", false},
      {u"c:\\WINDOWS\\Tavro", false},
      {u"C:\\\\Windows\\\\Tavro", false},
      {u"C:\\WindowsApps", true},
      {u"C:\\Ta\"vro", false},
      {u"C:\\Ta<vro", false},
      {u"C:\\Ta>vro", false},
      {u"C:\\Ta|vro", false},
      {u"C:\\Ta?vro", false},
      {u"C:\\Ta*vro", false},
      {u"C:\\Ta\tvro", false},
      {u"C:\\Ta:vro", false},
      {u"C:\\Tavro\\..\\Windows", false},
      {u"C:\\.\\Tavro", false},
      {u"C:\\Tavro.", false},
      {u"C:\\Tavro ", false},
      {u"C:\\CON", false},
      {u"C:\\Apps\\nul.txt", false},
      {u"C:\\COM1", false},
      {u"C:\\lpt9\\x", false},
      {u"C:\\COM10", true},
      {u"1:\\Tavro", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(checkInstallFolder(c.folder), c.accepted) << win32::narrow(c.folder);
  }
}

TEST(RequiredBytes, FollowsTheComponentRules) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  constexpr std::uint64_t GiB = 1024 * MiB;
  EXPECT_EQ(setup::requiredBytes(0x10000, 0), 512 * MiB);
  EXPECT_EQ(setup::requiredBytes(0x10000, 0x10000), 0u);
  EXPECT_EQ(setup::requiredBytes(0x1, 0), 10 * GiB);
  EXPECT_EQ(setup::requiredBytes(0x800, 0x800), 0u);
  // Services not yet installed count 5 GiB each; the client always 350 MiB.
  EXPECT_EQ(setup::requiredBytes(0x2 | 0x4 | 0x8, 0x4 | 0x8), 5 * GiB + 350 * MiB);
  EXPECT_EQ(setup::requiredBytes(0x8000 | 0x8, 0), 700 * MiB);
}

TEST(SizeTexts, ChooseTheirUnitAtOneMebibyteAndOneGibibyte) {
  constexpr std::int64_t MiB = 1024 * 1024;
  constexpr std::int64_t GiB = 1024 * MiB;
  EXPECT_EQ(setup::requirementText(GiB, false), u"1024MB");
  EXPECT_EQ(setup::requirementText(GiB + 1, false), u"1.0GB");
  EXPECT_EQ(setup::diskSizeText(500 * 1024, 500 * 1024), u"500KB");
  EXPECT_EQ(setup::diskSizeText(500 * 1024 - 512 * MiB, 500 * 1024), u"-523788KB");  // after installation
  EXPECT_EQ(setup::diskSizeText(MiB + 1, MiB + 1), u"1MB");
  EXPECT_EQ(setup::diskSizeText(3 * GiB / 2, 3 * GiB / 2), u"1.5GB");
}

TEST(TotalSteps, CountsTheWorkersStages) {
  EXPECT_EQ(setup::totalSteps(false, 0x10000), 6);
  EXPECT_EQ(setup::totalSteps(true, 0x10000), 7);
  EXPECT_EQ(setup::totalSteps(false, 0x1), 7);
  // Client 1, administration 2 (the first service), recording 1.
  EXPECT_EQ(setup::totalSteps(false, 0x2 | 0x4 | 0x8), 7 + 1 + 2 + 1);
  // A first service other than administration counts one more.
  EXPECT_EQ(setup::totalSteps(false, 0x4), 7 + 2);
}

// What the progress page's alert says for each failure the engine reports:
// the headline's message number names the alert's answer section.
TEST(ProgressAlerts, SayWhatFailed) {
  struct Case {
    const char* what;
    setup::ProgressAlert alert;
    unsigned number;
    std::u16string headline;
    std::u16string text;
  };
  using Kind = setup::PackageErrorKind;
  using Failure = setup::InstallFailure;
  const std::u16string admin = u"Retry installation with administration account.";
  const std::u16string generic = u"Please uninstall the existing product first and retry installing";
  const Case cases[] = {
      {"kind 1 with a code", setup::packageErrorAlert(Kind::FileAccess, u"VxClient", 193), 3050, u"File(VxClient) access error(193).",
       admin},
      {"kind 1, code 0", setup::packageErrorAlert(Kind::FileAccess, u"VxClient", 0), 3048, u"File access error.", admin},
      {"kind 2", setup::packageErrorAlert(Kind::PackageDamaged, u"Tavro", 0), 3066, u"Package file damaged.", u"Check \"Tavro.qpk\" file."},
      {"kind 3", setup::packageErrorAlert(Kind::StopPrograms, u"", 0), 3059, u"Stop program failed.",
       u"Retry installation after manually stopping programs."},
      {"kind 4", setup::packageErrorAlert(Kind::InstallService, u"", 2), 3057, u"Install service failed(2).",
       u"Retry installation after uninstalling program."},
      {"kind 5", setup::packageErrorAlert(Kind::MsiPackage, u"Tavro", 1603), 3054, u"Install \"Tavro.msi\" failed(1603).",
       u"Please reinstall after rebooting system."},
      {"kind 8", setup::packageErrorAlert(Kind::Runtime, u"", 0), 3046, u"Installation failed.", generic},
      {"code 1", setup::installFailedAlert(Failure::PackageFolder, u"C:\\Tavro"), 3046, u"Installation failed.", generic},
      {"code 7", setup::installFailedAlert(Failure::UnpackPackage, u"C:\\Tavro"), 3064, u"Data unpack failed.",
       u"Unable to unpack data to \"C:\\Tavro\". Package file may damaged."},
      {"code 9", setup::installFailedAlert(Failure::StartUninstaller, u"C:\\Tavro"), 3062, u"Uninstalling previous version failed.",
       u"Please uninstall the previous version manually."},
      {"code 10", setup::installFailedAlert(Failure::StartPrograms, u"C:\\Tavro"), 3942, u"Program auto start failed.",
       u"Please start programs manually."},
      // A code the worker does not send reads as the generic failure.
      {"code 4", setup::installFailedAlert(static_cast<Failure>(4), u"C:\\Tavro"), 3046, u"Installation failed.", generic},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.alert.headlineNumber, c.number) << c.what;
    EXPECT_EQ(c.alert.headline, c.headline) << c.what;
    EXPECT_EQ(c.alert.text, c.text) << c.what;
  }
}

}  // namespace
