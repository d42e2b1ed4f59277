/*
 * Tests the database catalogue that DBInfoManager::buildDescriptions fills, and the brand-based
 * DDNS default. The fixture builds a fresh catalogue before each test. One test walks a table of
 * expected files and checks, per file, the ordered table list, size limit, the three flags and the
 * shared settings, then checks that the catalogue holds exactly those paths plus one more. Another
 * checks name lookups from bare names and full paths, and the per-owner file-name getters. Two
 * tests without the fixture check the static service rows and that every brand gets the same DDNS
 * port.
 */
#include <gtest/gtest.h>

#include <set>

#include "Taleth/VersionInfo.h"
#include "VornService/DBInfoManager.h"
#include "VornService/DdnsDefaults.h"

using namespace Orvo;

namespace {

class CatalogueTest : public testing::Test {
 protected:
  // Each test gets its own catalogue. LookupsAndNames expects DBInfoManager::instance() to point
  // at this member, while ServiceRows, which has no fixture, expects it to be null.
  void SetUp() override { catalogue.buildDescriptions(); }
  DBInfoManager catalogue;
};

// Keeps the catalogue's order, so each EXPECT_EQ against a list checks the order of the tables as
// well as which tables are present.
std::vector<std::string> tableNames(const DBDescription& d) {
  std::vector<std::string> names;
  for (const TableDescription* t : d.tables) names.push_back(t->tableName().toUtf8());
  return names;
}

// The configuration tables in catalogue order. Admin and Federation configurations must hold all
// of them, and recordingList cuts its lists from this one.
const std::vector<std::string> FullList = {
    "TB_TABLE_VERSION", "TB_USER_INFO", "TB_USER_GROUP_INFO", "TB_AUTHORITY", "TB_ACCESS_RIGHT", "TB_DEVICE_INFO",
    "TB_DEVICE_GROUP_INFO", "TB_DEVICE_GROUP_MAP", "TB_SERVICE_INFO", "TB_TIME_COVERAGE", "TB_SCHEDULE_INFO",
    "TB_MONITORING_SCHEDULE_INFO", "TB_SCHEDULE_CONDITION", "TB_SCHEDULE_CONDITION_SOURCE_MAP",
    "TB_SCHEDULE_CONDITION_TARGET_MAP", "TB_SCHEDULE_EVENT_SOURCE_DEVICE", "TB_SCHEDULE_EVENT_TARGET_DEVICE",
    "TB_SCHEDULE_ACTION", "TB_RECORD_DEVICE_INFO_MAP", "TB_LAYOUT", "TB_SEQUENCE", "TB_STREAMING_DEVICE",
    "TB_STREAMING_FIXED_DEVICE", "TB_ANALYTICS_DEVICE", "TB_ANALYTICS_OPERATION", "TB_REC_DEVICE_MAP",
    "TB_INSTALLINFO", "TB_MAP_INFO", "TB_BACKUP_SCHEDULE", "TB_FEDERATION_INFO", "TB_BACKUP_DEVICE_MAP",
    "TB_SECONDARY_SERVICE_INFO", "TB_FAILOVER_SCOPE_INFO", "TB_RECORDING_INFO", "TB_VIDEO_WALL_AGENT_INFO",
    "TB_VIDEO_WALL_USER_INFO", "TB_NETWORK_KEYBOARD", "TB_USER_DEFINED_ALARM_IN", "TB_EXTRA_SETUP",
    "TB_FAILOVER_INFO", "TB_BROWSER_URL"};

// Takes FullList up to and including TB_RECORD_DEVICE_INFO_MAP, skipping
// TB_MONITORING_SCHEDULE_INFO. That gives 19 − 1 = 18 names. It then appends TB_AUTO_DELETE_INFO
// for 19, and TB_INSTALLINFO for 20 when asked.
std::vector<std::string> recordingList(bool installInfo) {
  std::vector<std::string> list;
  for (const auto& t : FullList) {
    if (t == "TB_MONITORING_SCHEDULE_INFO") continue;
    list.push_back(t);
    // Breaks after the push, so the map itself is kept and everything from TB_LAYOUT onward is
    // left out.
    if (t == "TB_RECORD_DEVICE_INFO_MAP") break;
  }
  list.push_back("TB_AUTO_DELETE_INFO");
  // TB_INSTALLINFO goes last, after TB_AUTO_DELETE_INFO. Its FullList position lies past the
  // break.
  if (installInfo) list.push_back("TB_INSTALLINFO");
  return list;
}

}  // namespace

// The settings every database ends up with.
TEST_F(CatalogueTest, ResultingSettingsRowByRow) {
  // One expected description per file. The three booleans are overwrite, encrypted and
  // autoRecover, in that order.
  struct Row {
    std::string file;
    std::vector<std::string> tables;
    std::uint32_t size;
    bool overwrite, encrypted, autoRecover;
  };
  // Every log database holds the version table first and then its single log table.
  const std::vector<std::string> sys = {"TB_TABLE_VERSION", "TB_SYSTEM_LOG"};
  const std::vector<std::string> dbg = {"TB_TABLE_VERSION", "TB_DEBUG_LOG"};
  const std::vector<std::string> ack = {"TB_TABLE_VERSION", "TB_ACTION_ACK_LOG"};
  const std::vector<std::string> event = {"TB_TABLE_VERSION", "TB_EVENT_LOG"};
  const std::vector<std::string> install = {"TB_TABLE_VERSION", "TB_INSTALLINFO"};
  // Sizes are compared with maxSizeKiB. Most files use 262144, event logs 2097152 and the
  // Federation configuration 1048576. Note that the Admin and RecordingRedundant logs are the
  // unencrypted ones, and only Admin files, Recording system and debug logs and the failover scope
  // recover automatically.
  std::vector<Row> rows = {
      {"Admin_SystemLog.db", sys, 262144, true, false, true},
      {"Admin_DebugLog.db", dbg, 262144, true, false, true},
      {"Admin_Configuration.db", FullList, 262144, false, true, true},
      {"Recording_SystemLog.db", sys, 262144, true, true, true},
      {"Recording_DebugLog.db", dbg, 262144, true, true, true},
      {"Recording_EventLog.db", event, 2097152, true, true, false},
      {"Recording_Configuration.db", recordingList(false), 262144, false, true, false},
      {"Monitoring_ActionAckLog.db", ack, 262144, true, true, false},
      {"Monitoring_Failover_ActionAckLog.db", ack, 262144, true, true, false},
      {"Backup_Configuration.db", {"TB_TABLE_VERSION", "TB_BACKUP_SITE", "TB_INSTALLINFO"}, 262144, true, true,
       false},
      {"Federation_Configuration.db", FullList, 1048576, false, true, false},
      {"RecordingFailover_EventLog.db", event, 2097152, true, true, false},
      {"RecordingFailover_Configuration.db", recordingList(true), 262144, false, true, false},
      {"RecordingFailoverScope.db", {"TB_TABLE_VERSION", "TB_RECORD_FAILOVER_SCOPE"}, 262144, true, false, true},
      {"RecordingRedundant_SystemLog.db", sys, 262144, true, false, true},
      {"RecordingRedundant_DebugLog.db", dbg, 262144, true, false, true},
      {"RecordingRedundant_EventLog.db", event, 2097152, true, false, false},
      {"RecordingRedundant_Configuration.db", recordingList(true), 262144, false, true, false},
      {"Monitoring_Failover_Configuration.db", install, 262144, true, true, false},
      {"VideoWallCoordinator_Configuration.db", install, 262144, true, true, false},
      {"VideoWallFailoverCoordinator_Configuration.db", install, 262144, true, true, false},
  };
  // System and debug logs of owners 3 to 9 and 11 to 16.
  for (const char* owner : {"Monitoring", "Streaming", "Backup", "Federation", "ServiceManager", "UpdateManager",
                            "RecordingFailover", "Analytics", "Monitoring_Failover", "Web", "VideoWallCoordinator",
                            "VideoWallAgent", "VideoWallFailoverCoordinator"}) {
    // VideoWallAgent gets a debug log but no system log, which matches
    // systemLogName(OwnerVideoWallAgent) returning an empty name. The loop adds 12 system logs and
    // 13 debug logs to the 21 fixed rows, 46 files in all.
    if (std::string(owner) != "VideoWallAgent") rows.push_back({std::string(owner) + "_SystemLog.db", sys, 262144, true, true, false});
    rows.push_back({std::string(owner) + "_DebugLog.db", dbg, 262144, true, true, false});
  }
  // Collects the distinct file names, so the final size check counts each expected path once.
  std::set<std::string> seen;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.file);
    // ASSERT_TRUE leaves the whole test, not just this row, so dbInfo is never called for a name
    // the catalogue lacks.
    ASSERT_TRUE(catalogue.hasDbInfo(VxString::fromUtf8(r.file)));
    const DBDescription& d = catalogue.dbInfo(VxString::fromUtf8(r.file));
    EXPECT_EQ(tableNames(d), r.tables);
    EXPECT_EQ(d.maxSizeKiB, r.size);
    EXPECT_EQ(d.overwrite, r.overwrite);
    EXPECT_EQ(d.encrypted, r.encrypted);
    EXPECT_EQ(d.autoRecover, r.autoRecover);
    // These three settings are the same for every file described. The test pins their raw values.
    EXPECT_EQ(d.conversionMode, 1);
    EXPECT_EQ(d.openFlags, 0x10006);
    EXPECT_EQ(d.id, 0);
    // The stored path is the profile prefix joined directly to the file name.
    EXPECT_EQ(d.path, DBInfoManager::profileFolderPrefix() + VxString::fromUtf8(r.file));
    seen.insert(r.file);
  }
  // Nothing else, apart from the bare profile prefix: written by owner 11's
  // configuration and then by owner 15's system log, neither of which has a
  // file name of that kind.
  EXPECT_EQ(catalogue.databasePaths().size(), seen.size() + 1);
  // An empty name resolves to that extra bare-prefix entry. Its tables are a system log's, so the
  // later write replaced the earlier configuration. With 46 files, databasePaths must hold 47.
  ASSERT_TRUE(catalogue.hasDbInfo(u""));
  EXPECT_EQ(tableNames(catalogue.dbInfo(u"")), sys);
}

// hasDbInfo matches on the file name whether it is given bare, as a backslash path or as a slash
// path with any leading folders.
TEST_F(CatalogueTest, LookupsAndNames) {
  EXPECT_TRUE(catalogue.hasDbInfo(u"Admin_Configuration.db"));
  EXPECT_TRUE(catalogue.hasDbInfo(u"C:\\Tavro\\Server\\profile\\Admin_Configuration.db"));
  EXPECT_TRUE(catalogue.hasDbInfo(u"/old/Server/profile/Recording_EventLog.db"));
  EXPECT_FALSE(catalogue.hasDbInfo(u"Unknown_Configuration.db"));
  EXPECT_FALSE(catalogue.hasDbInfo(u"Backup_EventLog.db"));  // named, but no database is described

  const VxString prefix = DBInfoManager::profileFolderPrefix();
  // The name getters return the profile prefix plus the file name, whether or not the catalogue
  // describes that file, as with the Backup event log.
  EXPECT_EQ(catalogue.configurationName(OwnerAdmin), prefix + u"Admin_Configuration.db");
  EXPECT_EQ(catalogue.eventLogName(OwnerBackup), prefix + u"Backup_EventLog.db");
  EXPECT_EQ(catalogue.actionAckLogName(OwnerMonitoringFailover), prefix + u"Monitoring_Failover_ActionAckLog.db");
  EXPECT_EQ(catalogue.scopeName(OwnerRecordingFailover), prefix + u"RecordingFailoverScope.db");
  EXPECT_EQ(catalogue.debugLogName(OwnerVideoWallAgent), prefix + u"VideoWallAgent_DebugLog.db");
  // An owner with no file of that kind gets an empty VxString rather than a made-up name.
  EXPECT_EQ(catalogue.systemLogName(OwnerVideoWallAgent), VxString());
  EXPECT_EQ(catalogue.configurationName(OwnerAnalytics), VxString());
  EXPECT_EQ(catalogue.scopeName(OwnerRecording), VxString());
  // Owner numbers 0 and 17 have no names and also give an empty VxString.
  EXPECT_EQ(catalogue.systemLogName(0), VxString());
  EXPECT_EQ(catalogue.systemLogName(17), VxString());
  // The profile folder lies beside the program.
  EXPECT_NE(prefix.find(u"profile"), VxString::npos);
  EXPECT_EQ(DBInfoManager::instance(), &catalogue);
}

// serviceRows is static and is read here without building a catalogue. It holds 17 rows, and rows
// 0 and 9 share the same textNumber.
TEST(CatalogueRowsTest, ServiceRows) {
  const auto& rows = DBInfoManager::serviceRows();
  ASSERT_EQ(rows.size(), 17u);
  const ServiceBasicInfo& admin = rows[1];
  EXPECT_EQ(admin.textNumber, 689u);
  EXPECT_EQ(admin.serviceType, 1u);
  EXPECT_EQ(admin.configurationFile, VxString(u"AdministrationServiceRegistry.dat"));
  EXPECT_EQ(admin.program, VxString(u"AdministrationService.exe"));
  EXPECT_EQ(admin.number3, 20u);
  const ServiceBasicInfo& transcoding = rows[9];
  EXPECT_EQ(transcoding.textNumber, 908u);
  EXPECT_EQ(transcoding.program, VxString(u"TranscodingService.exe"));
  EXPECT_EQ(rows[16].serviceType, 17u);
  EXPECT_TRUE(rows[16].flag);
  EXPECT_EQ(rows[0].textNumber, 908u);
  // No DBInfoManager exists in this test, so instance() must be null. The instance from earlier
  // fixtures must not outlive them.
  EXPECT_EQ(DBInfoManager::instance(), nullptr);
}

// Brand 41 is listed with a host, brands 12 and 27 are listed with an empty host, and brands 35, 0
// and 999 are unlisted. Both return paths of defaultDdnsServer use DdnsPort, so every case expects
// 10088.
TEST(DdnsDefaultsTest, PortIsTheSameForEveryBrand) {
  struct Case {
    std::int32_t brand;
    bool hasHost;
  } cases[] = {{35, true}, {41, true}, {12, false}, {27, false}, {0, true}, {999, true}};
  // Brand 35 is not in brandServers, so the lookup falls through to GenericHost. That gives the
  // reference value for the unlisted brands.
  const VxString generic = defaultDdnsServer(35).host;
  for (const auto& c : cases) {
    DdnsServer s = defaultDdnsServer(c.brand);
    EXPECT_EQ(s.port, 10088) << c.brand;
    EXPECT_EQ(!s.host.isEmpty(), c.hasHost) << c.brand;
  }
  EXPECT_EQ(defaultDdnsServer(999).host, generic);  // unlisted brands: the generic host
  EXPECT_NE(defaultDdnsServer(41).host, generic);
}
