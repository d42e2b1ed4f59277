// The installation status of a program type, from the recorded component
// versions.
#include <algorithm>
#include <vector>

#include "EngineTest.h"
#include "SetupEngine/InstallStatus.h"
#include "SetupEngine/PackageLists.h"

namespace setup::testing {
namespace {

constexpr BuildRecord TavroBuild{u"3.4.3", u"TVO", u"34315", u"20131125"};

class InstallStatusTest : public EngineTest {
 protected:
  static InstallStatus statusOf(std::uint32_t programType, std::uint32_t edition = 7) {
    BrandProfile profile;
    profile.setProfile(BrandProfile::SetupOemCode, edition);
    InstallStatus s;
    s.programType = programType;
    s.buildTypeTable(profile);
    EXPECT_TRUE(s.readComponentStates(TavroBuild));
    s.computeStatus();
    return s;
  }
};

TEST_F(InstallStatusTest, TavroTypeIsAllOrNothingOfItsOnePackage) {
  const struct {
    const char16_t* recorded;  // "TavroVersion", or null
    std::int32_t state, status;
    std::uint32_t operations, upgradeOperations;
  } cases[] = {
      {nullptr, 0, 0, welcome::Install, welcome::Install},
      {u"TVO_3.4.3(34315)", 2, 2, welcome::Repair | welcome::Remove, welcome::UpgradeLabel},
      {u"TVO_3.4.0(34000)", 1, 2, welcome::Repair | welcome::Remove, welcome::UpgradeLabel},
      {u"TVO_3.5.0(35000)", 3, 2, welcome::Repair | welcome::Remove, welcome::UpgradeLabel},
  };
  for (const auto& c : cases) {
    win32::RegKey key;
    ASSERT_EQ(key.create(win32::HKEY_LOCAL_MACHINE, ProductKey), 0u);
    key.deleteValue(u"TavroVersion");
    if (c.recorded) key.setString(u"TavroVersion", c.recorded);
    InstallStatus& s = installStatus();
    s = statusOf(0x1000);
    EXPECT_EQ(s.packageState(u"Tavro"), c.state);
    EXPECT_EQ(s.status, c.status);
    EXPECT_EQ(s.presentComponents, c.state != 0 ? 0x10000u : 0u);
    EXPECT_TRUE(s.componentStates.empty());  // 0x10000 keeps no per-component state
    EXPECT_EQ(s.minState, 6);
    EXPECT_EQ(welcomeOperations(false), c.operations);
    EXPECT_EQ(welcomeOperations(true), c.upgradeOperations);
  }
}

TEST_F(InstallStatusTest, ServiceTypeCountsItsComponentsByEdition) {
  setProductString(u"AdministrationServiceVersion", u"TVO_3.4.0(34000)");  // 0x2, state 1
  setProductString(u"ZorlaClientVersion", u"TVO_3.4.3(34315)");            // 0x8, state 2
  setProductString(u"VideoAnalyticsServiceVersion", u"QVS_2.3.0(2300)");   // 0x2000, state 4
  setProductString(u"BackupServiceVersion", u"TVO_3.4.3(34315)");          // 0x40, not of type 0x2

  const InstallStatus full = statusOf(0x2);
  EXPECT_EQ(full.presentComponents, 0x204Au);
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.componentStates, (std::map<std::uint32_t, std::int32_t>{
                                      {0x2, 1}, {0x4, 0}, {0x8, 2}, {0x10, 0}, {0x80, 0}, {0x2000, 4}}));
  EXPECT_EQ(full.minState, 0);

  // Edition 4 has no video analytics: the state of that package no longer counts.
  const InstallStatus edition4 = statusOf(0x2, 4);
  EXPECT_EQ(edition4.typeTable.at(0x2), 0x9Eu);
  EXPECT_EQ(edition4.componentStates.count(0x2000), 0u);

  // All of type 0x8 (client and backup) present; an unknown type has no
  // components and so counts as complete.
  EXPECT_EQ(statusOf(0x8).status, 2);
  EXPECT_EQ(statusOf(0x8).minState, 2);
  EXPECT_EQ(statusOf(0x3).status, 2);
  EXPECT_EQ(statusOf(0x3).minState, 6);
  EXPECT_EQ(statusOf(0x0).status, 1);  // all bits: never all present
}

TEST_F(InstallStatusTest, InstalledComponentsAreTheOlderOrSameOnes) {
  const struct {
    const char16_t* value;
    std::uint32_t clientBit;
  } cases[] = {{u"TVO_3.4.0(34000)", 0x8}, {u"TVO_3.4.3(34315)", 0x8}, {u"TVO_3.5.0(35000)", 0}, {nullptr, 0}};
  for (const auto& c : cases) {
    win32::RegKey key;
    ASSERT_EQ(key.create(win32::HKEY_LOCAL_MACHINE, ProductKey), 0u);
    key.deleteValue(u"ZorlaClientVersion");
    if (c.value) key.setString(u"ZorlaClientVersion", c.value);
    key.setString(u"TavroVersion", u"TVO_3.4.3(34315)");  // never counted here
    key.setString(u"ZorlaVersion", u"TVO_3.4.3(34315)");
    EXPECT_EQ(installedComponents(TavroBuild), c.clientBit) << (c.value ? narrow(c.value) : "-");
  }
  EXPECT_TRUE(has(debugLog(), "[INSTALLED] ZorlaClient"));
  EXPECT_FALSE(has(debugLog(), "[INSTALLED] Tavro"));
}

// A component bit stands for the same package everywhere: a version recorded
// under the package's name marks the bit present in the status (and, for a
// part of a larger installation, installed), and choosing the bit alone on
// the general path unpacks that package.
TEST_F(InstallStatusTest, EachComponentBitStandsForOnePackageInTheStatusAndTheLists) {
  const struct {
    std::uint32_t bit;
    const char16_t* package;
    bool inStatus;      // the status keeps its state
    bool part;          // counted by installedComponents; unpacked by the general path
  } cases[] = {
      {0x1, u"Zorla", true, false},
      {0x2, u"AdministrationService", true, true},
      {0x4, u"RecordingService", true, true},
      {0x8, u"ZorlaClient", true, true},
      {0x10, u"MonitoringService", true, true},
      {0x20, u"FederationService", true, true},
      {0x40, u"BackupService", true, true},
      {0x80, u"StreamingService", true, true},
      {0x100, u"AdminFailoverService", true, true},
      {0x200, u"RecordingFailoverService", true, true},
      {0x400, u"RecordingRedundantService", true, true},
      {0x800, u"UpdateService", true, true},
      {0x1000, u"MonitoringFailoverService", true, true},
      {0x2000, u"VideoAnalyticsService", true, true},
      {0x4000, u"VideoWallService", true, true},
      {0x8000, u"VideoWallAgent", true, true},
      {0x10000, u"Tavro", true, false},
      // Known to the package lists only.
      {0x20000, u"VideoWallFailoverService", false, true},
  };
  win32::RegKey key;
  ASSERT_EQ(key.create(win32::HKEY_LOCAL_MACHINE, ProductKey), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.package));
    const std::u16string value = std::u16string(c.package) + u"Version";
    ASSERT_EQ(key.setString(value, u"TVO_3.4.0(34000)"), 0u);
    EXPECT_EQ(statusOf(program_type::All).presentComponents, c.inStatus ? c.bit : 0u);
    EXPECT_EQ(installedComponents(TavroBuild), c.inStatus && c.part ? c.bit : 0u);
    ASSERT_EQ(key.deleteValue(value), 0u);

    const std::vector<std::u16string_view> unpacked = packagesToUnpack(program_type::Server, c.bit);
    const bool listed = std::find(unpacked.begin(), unpacked.end(), c.package) != unpacked.end();
    // The update service comes with its own program type, not the general path.
    EXPECT_EQ(listed, c.part && c.bit != 0x800);
  }
}

TEST_F(InstallStatusTest, WelcomeOperationsOfEachStatus) {
  const struct {
    std::int32_t status;
    std::uint32_t plain, upgrade;
  } cases[] = {{0, 0x1, 0x1}, {1, 0x7, 0x80000001u}, {2, 0x6, 0x80000000u}, {3, 0, 0}, {-1, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(welcomeOperations(c.status, false), c.plain) << c.status;
    EXPECT_EQ(welcomeOperations(c.status, true), c.upgrade) << c.status;
  }
}

}  // namespace
}  // namespace setup::testing
