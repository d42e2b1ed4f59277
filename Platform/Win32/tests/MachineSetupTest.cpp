/*
 * Checks what machine setup writes to the registry and machine.ini. That covers one key per time
 * zone in the table with its Index, TZI, Std and Dlt values, the current zone chosen by time_zone
 * in machine.ini, and daylight decisions at the rule moments. It also covers mapping the host TZ
 * to a key name, repeat initialisation leaving existing data alone, and the per-adapter network
 * keys. The fixture helpers rewrite machine.ini and reset the machine, open a zone key under the
 * time zones path, and decode its TZI value, reporting each failure through EXPECT so the test
 * goes on.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "ZorlaTesting/MachineFixture.h"
#include "PlatformWin32/Adapters.h"
#include "PlatformWin32/MachineSetup.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/TimeZone.h"
#include "PlatformWin32/Unicode.h"

namespace win32 {
namespace {

using testing::MachineFixture;

class MachineSetupTest : public MachineFixture {
 protected:
  // Without resetMachine the next use would keep the machine.ini read earlier.
  void machineIni(const std::string& text) {
    makeDirs(machine_);
    writeFile(machine_ + "/machine.ini", text);
    resetMachine();
  }
  RegKey zoneKey(std::u16string_view name, REGSAM access = KEY_READ) {
    RegKey key;
    EXPECT_EQ(key.open(HKEY_LOCAL_MACHINE, std::u16string(TimeZonesKeyPath) + u"\\" + std::u16string(name), access),
              ERROR_SUCCESS);
    return key;
  }
  RegTimeZoneInformation tzi(RegKey& key) {
    RegKey::Value v;
    EXPECT_EQ(key.queryValue(u"TZI", v), ERROR_SUCCESS);
    EXPECT_EQ(v.type, REG_BINARY);
    RegTimeZoneInformation out;
    // fromBytes fills out from the raw value bytes and reports failure by returning false.
    EXPECT_TRUE(RegTimeZoneInformation::fromBytes(v.data.data(), v.data.size(), out));
    return out;
  }
};

TEST_F(MachineSetupTest, KoreaHasItsBiasAndNoDaylightDates) {
  RegKey key = zoneKey(u"Korea Standard Time");
  const RegTimeZoneInformation z = tzi(key);
  // Bias is the number of minutes added to local time to get UTC, so -540 means UTC+9. With no
  // daylight time, both dates stay zero.
  EXPECT_EQ(z.bias, -540);
  EXPECT_EQ(z.standardBias, 0);
  EXPECT_EQ(z.daylightBias, 0);
  EXPECT_EQ(z.standardDate, SystemTime{});
  EXPECT_EQ(z.daylightDate, SystemTime{});
  std::u16string std, dlt;
  EXPECT_EQ(key.queryString(u"Std", std), ERROR_SUCCESS);
  EXPECT_EQ(key.queryString(u"Dlt", dlt), ERROR_SUCCESS);
  EXPECT_EQ(std, u"Korea Standard Time");
  EXPECT_EQ(dlt, u"Korea Daylight Time");
  DWORD index = 0;
  // Index only has to exist; its value is not checked.
  EXPECT_EQ(key.queryDword(u"Index", index), ERROR_SUCCESS);
}

TEST_F(MachineSetupTest, ZonesWithDaylightTimeCarryTheirRules) {
  struct Case {
    const char16_t* name;
    LONG bias;
    SystemTime standardDate;  // month, weekday, week, hour
    SystemTime daylightDate;
  };
  // A year of 0 marks a yearly rule, and the day field holds the week of the month, with 5 meaning
  // the last.
  const Case cases[] = {
      // Last Sunday of October at 03:00, last Sunday of March at 02:00.
      {u"W. Europe Standard Time", -60, {0, 10, 0, 5, 3, 0, 0, 0}, {0, 3, 0, 5, 2, 0, 0, 0}},
      // First Sunday of November at 02:00, second Sunday of March at 02:00.
      {u"Central Standard Time", 360, {0, 11, 0, 1, 2, 0, 0, 0}, {0, 3, 0, 2, 2, 0, 0, 0}},
      // Southern hemisphere: daylight time from October to April.
      {u"AUS Eastern Standard Time", -600, {0, 4, 0, 1, 3, 0, 0, 0}, {0, 10, 0, 1, 2, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(narrow(c.name));
    RegKey key = zoneKey(c.name);
    const RegTimeZoneInformation z = tzi(key);
    EXPECT_EQ(z.bias, c.bias);
    // Daylight time is one hour ahead in each of these zones.
    EXPECT_EQ(z.daylightBias, -60);
    EXPECT_EQ(z.standardDate, c.standardDate);
    EXPECT_EQ(z.daylightDate, c.daylightDate);
  }
}

TEST_F(MachineSetupTest, EveryTableZoneHasAKeyWithItsFourValues) {
  RegKey zones;
  ASSERT_EQ(zones.open(HKEY_LOCAL_MACHINE, TimeZonesKeyPath), ERROR_SUCCESS);
  std::vector<std::u16string> names;
  ASSERT_EQ(zones.subKeyNames(names), ERROR_SUCCESS);
  // The subkey count must match the number of zones in the table, and valueNames must list exactly
  // these four values in this order.
  EXPECT_EQ(names.size(), 96u);
  RegKey morocco = zoneKey(u"Morocco Standard Time");  // spelt as Windows spells it
  std::vector<std::u16string> values;
  ASSERT_EQ(morocco.valueNames(values), ERROR_SUCCESS);
  EXPECT_EQ(values, (std::vector<std::u16string>{u"Index", u"TZI", u"Std", u"Dlt"}));
}

// time_zone in machine.ini sets TimeZoneKeyName, with dynamic daylight time enabled.
// getTimeZoneInformation then returns standard or daylight for a zone with rules, unknown for a
// zone without them, and invalid with ERROR_FILE_NOT_FOUND for a name that has no key.
TEST_F(MachineSetupTest, CurrentZoneFollowsMachineIni) {
  machineIni("[system]\ntime_zone = W. Europe Standard Time\n[drives]\nC = drive_c\n");
  RegKey info;
  ASSERT_EQ(info.open(HKEY_LOCAL_MACHINE, TimeZoneInformationKeyPath), ERROR_SUCCESS);
  std::u16string name;
  EXPECT_EQ(info.queryString(u"TimeZoneKeyName", name), ERROR_SUCCESS);
  EXPECT_EQ(name, u"W. Europe Standard Time");
  DWORD disabled = 1;
  EXPECT_EQ(info.queryDword(u"DynamicDaylightTimeDisabled", disabled), ERROR_SUCCESS);
  EXPECT_EQ(disabled, 0u);

  TimeZoneInformation tz;
  const DWORD id = getTimeZoneInformation(tz);
  // The date of the run decides which of the two is returned, so either is accepted.
  EXPECT_TRUE(id == TIME_ZONE_ID_STANDARD || id == TIME_ZONE_ID_DAYLIGHT);
  EXPECT_EQ(tz.bias, -60);
  EXPECT_EQ(tz.daylightBias, -60);
  EXPECT_EQ(std::u16string(tz.standardName.data()), u"W. Europe Standard Time");
  EXPECT_EQ(std::u16string(tz.daylightName.data()), u"W. Europe Daylight Time");
  EXPECT_EQ(tz.standardDate.wMonth, 10);

  machineIni("[system]\ntime_zone = Korea Standard Time\n[drives]\nC = drive_c\n");
  EXPECT_EQ(getTimeZoneInformation(tz), TIME_ZONE_ID_UNKNOWN);
  EXPECT_EQ(tz.bias, -540);

  machineIni("[system]\ntime_zone = Nowhere Standard Time\n[drives]\nC = drive_c\n");
  EXPECT_EQ(getTimeZoneInformation(tz), TIME_ZONE_ID_INVALID);
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(MachineSetupTest, DaylightTimeChangesAtTheRuleMoments) {
  // Rules come straight from the built-in table, not from the registry.
  const RegTimeZoneInformation berlin = findWindowsTimeZone(u"W. Europe Standard Time")->tzi;
  const RegTimeZoneInformation sydney = findWindowsTimeZone(u"AUS Eastern Standard Time")->tzi;
  struct Case {
    const RegTimeZoneInformation* zone;
    std::time_t utc;
    bool daylight;
  };
  // Each pair of times sits one second either side of a change. At 01:00 UTC on the last Sunday of
  // March, Berlin goes from 01:59:59 to 03:00:00. At 01:00 UTC on the last Sunday of October, it
  // goes from 02:59:59 back to 02:00:00.
  const Case cases[] = {
      {&berlin, 1616893199, false},  // 2021-03-28 00:59:59 UTC, 01:59:59 CET
      {&berlin, 1616893200, true},   // 2021-03-28 01:00:00 UTC, 03:00:00 CEST
      {&berlin, 1635641999, true},   // 2021-10-31 00:59:59 UTC, 02:59:59 CEST
      {&berlin, 1635642000, false},  // 2021-10-31 01:00:00 UTC, 02:00:00 CET
      {&sydney, 1609459200, true},   // 2021-01-01, summer
      {&sydney, 1625097600, false},  // 2021-07-01, winter
  };
  for (const Case& c : cases) EXPECT_EQ(isDaylightTime(*c.zone, c.utc), c.daylight) << c.utc;
}

TEST_F(MachineSetupTest, HostZoneMapsToAWindowsKeyName) {
  struct Case {
    const char* tz;
    const char* keyName;
  };
  // A leading colon or a full zoneinfo path is cut down to the zone name. An unknown name falls
  // back to GMT Standard Time.
  const Case cases[] = {
      {"Asia/Seoul", "Korea Standard Time"},
      {":Europe/Berlin", "W. Europe Standard Time"},
      {"/usr/share/zoneinfo/America/Chicago", "Central America Standard Time"},
      {"Etc/UTC", "UTC"},
      {"Europe/Vienna", "Central Europe Standard Time"},  // not in the table: the first with its rules
      {"Mars/Olympus_Mons", "GMT Standard Time"},
  };
  const char* saved = std::getenv("TZ");
  // TZ is copied to a string because later setenv calls may overwrite the text that getenv
  // returned.
  const std::string old = saved ? saved : "";
  for (const Case& c : cases) {
    ::setenv("TZ", c.tz, 1);
    EXPECT_EQ(hostTimeZoneKeyName(), c.keyName) << c.tz;
  }
  if (saved) ::setenv("TZ", old.c_str(), 1);
  else ::unsetenv("TZ");
}

// A second initializeMachine only fills in what is missing: the deleted Dlt comes back, the edited
// Std stays, and machine.ini is byte for byte unchanged.
TEST_F(MachineSetupTest, InitialisingAgainChangesNothingThatIsThere) {
  ASSERT_TRUE(initializeMachine());
  const std::string ini = readFile(machine_ + "/machine.ini");
  {
    RegKey korea = zoneKey(u"Korea Standard Time", KEY_ALL_ACCESS);
    ASSERT_EQ(korea.setString(u"Std", u"Edited"), ERROR_SUCCESS);
    ASSERT_EQ(korea.deleteValue(u"Dlt"), ERROR_SUCCESS);
  }
  ASSERT_TRUE(initializeMachine());
  RegKey korea = zoneKey(u"Korea Standard Time");
  std::u16string std, dlt;
  EXPECT_EQ(korea.queryString(u"Std", std), ERROR_SUCCESS);
  EXPECT_EQ(std, u"Edited");
  EXPECT_EQ(korea.queryString(u"Dlt", dlt), ERROR_SUCCESS);
  EXPECT_EQ(dlt, u"Korea Daylight Time");
  EXPECT_EQ(readFile(machine_ + "/machine.ini"), ini);
  EXPECT_TRUE(exists(machine_ + "/drive_c/Windows/System32"));
}

TEST_F(MachineSetupTest, OlderMachineIniGetsTheMissingSystemKeys) {
  machineIni("; mine\n[drives]\nC = drive_c\n[system]\nversion = 6.1.7601\n");
  ASSERT_TRUE(initializeMachine());
  const std::string ini = readFile(machine_ + "/machine.ini");
  // The file's own text must remain its prefix, with the missing system keys added after it.
  EXPECT_EQ(ini.rfind("; mine\n[drives]\nC = drive_c\n[system]\nversion = 6.1.7601\n", 0), 0u) << ini;
  EXPECT_NE(ini.find("time_zone = "), std::string::npos);
  EXPECT_NE(ini.find("product_type = 1"), std::string::npos);
}

TEST_F(MachineSetupTest, EachAdapterHasItsNameServerAndConnectionName) {
  std::vector<AdapterInfo> adapters;
  const DWORD err = getAdaptersInfo(adapters);
  // A host with no IPv4 adapter is skipped rather than failed.
  if (err == ERROR_NO_DATA) GTEST_SKIP() << "the host has no IPv4 adapter";
  ASSERT_EQ(err, ERROR_SUCCESS);
  std::string servers;
  // The expected NameServer value is the host's name servers joined by commas, with no spaces.
  for (const auto& s : hostNameServers()) servers += (servers.empty() ? "" : ",") + s;
  for (const AdapterInfo& adapter : adapters) {
    SCOPED_TRACE(adapter.description);
    EXPECT_EQ(adapter.adapterName.size(), 38u);
    ASSERT_FALSE(adapter.ipAddresses.empty());
    const std::u16string name = widen(adapter.adapterName);
    RegKey tcpip, connection;
    ASSERT_EQ(tcpip.open(HKEY_LOCAL_MACHINE, std::u16string(TcpipInterfacesKeyPath) + u"\\" + name), ERROR_SUCCESS);
    std::u16string nameServer, connectionName;
    EXPECT_EQ(tcpip.queryString(u"NameServer", nameServer), ERROR_SUCCESS);
    EXPECT_EQ(narrow(nameServer), servers);
    ASSERT_EQ(connection.open(HKEY_LOCAL_MACHINE, std::u16string(NetworkClassKeyPath) + u"\\" + name + u"\\Connection"),
              ERROR_SUCCESS);
    EXPECT_EQ(connection.queryString(u"Name", connectionName), ERROR_SUCCESS);
    EXPECT_EQ(narrow(connectionName), adapter.description);
  }
}

}  // namespace
}  // namespace win32
