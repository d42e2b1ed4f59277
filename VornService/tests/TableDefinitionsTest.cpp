/*
 * Checks the static table descriptions and what startup builds from them. The first test walks all
 * 48 descriptions for unique names, the CREATE statement's shape, empty version descriptions and
 * extras, and the single copy statement, then spot-checks versions and migration settings. The
 * second creates six catalogue databases in a temporary folder and compares their tables, version
 * rows and indexes, read back through RawDb, with the descriptions.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ZorlaTesting/DatabaseTest.h"
#include "Taleth/SQLiteAgent.h"
#include "VornService/DBInfoManager.h"
#include "VornService/TableDefinitions.h"

using namespace Orvo;

TEST(TableDefinitionsTest, EveryTableIsDescribedOnceWithItsOwnName) {
  const auto& all = tableDescriptions();
  ASSERT_EQ(all.size(), 48u);
  std::set<std::string> names;
  for (const TableDescription* d : all) {
    const std::string name = d->tableName().toUtf8();
    // insert returns false as its second member when the name was already seen.
    EXPECT_TRUE(names.insert(name).second) << name;
    // rfind from position 0 is a starts-with test. The name must be followed directly by '(', the
    // shape MigrationTest::store relies on to extract table names.
    EXPECT_EQ(d->createStatement.toUtf8().rfind("CREATE TABLE " + name + "(", 0), 0u) << name;
    EXPECT_TRUE(d->version.description.isEmpty()) << name;
    EXPECT_TRUE(d->extraStatements.isEmpty()) << name;
    // TB_REC_DEVICE_MAP is the only description with a copy statement.
    EXPECT_EQ(d->copyStatement.isEmpty(), name != "TB_REC_DEVICE_MAP") << name;
  }
  // The version table comes first, so it is created before any table whose version it records.
  EXPECT_EQ(all.front()->tableName(), VxString(u"TB_TABLE_VERSION"));

  struct Case {
    const char16_t* table;
    db::VersionInfo version;
    bool migrate;
    db::VersionInfo from;
  } cases[] = {
      {u"TB_USER_GROUP_INFO", {1, 1, 0, 0, {}}, true, {1, 0, 0, 0, {}}},
      {u"TB_DEVICE_GROUP_MAP", {2, 0, 1, 0, {}}, true, {}},
      {u"TB_SERVICE_INFO", {1, 0, 0, 1, {}}, false, {}},
      {u"TB_EVENT_LOG", {2, 1, 0, 0, {}}, true, {}},
      {u"TB_ACTION_ACK_LOG", {1, 1, 2, 0, {}}, true, {1, 0, 0, 1, {}}},
      {u"TB_REC_DEVICE_MAP", {1, 2, 0, 0, {}}, true, {}},
      {u"TB_SECONDARY_SERVICE_INFO", {1, 0, 0, 2, {}}, false, {}},
      {u"TB_STREAMING_FIXED_DEVICE", {1, 0, 1, 0, {}}, false, {}},
      {u"TB_BROWSER_URL", {1, 0, 0, 0, {}}, true, {}},
  };
  for (const auto& c : cases) {
    const TableDescription* d = findTableDescription(c.table);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->version, c.version) << d->tableName().toUtf8();
    EXPECT_EQ(d->migrate, c.migrate) << d->tableName().toUtf8();
    EXPECT_EQ(d->migrateFrom, c.from) << d->tableName().toUtf8();
  }
  // The distinct select is what collapses duplicate rows in the MigrationTest rebuild.
  EXPECT_EQ(findTableDescription(u"TB_REC_DEVICE_MAP")->copyStatement,
            VxString(u"(ROOTDEVICE, RECSERVICE, TYPE) SELECT distinct ROOTDEVICE, RECSERVICE, TYPE from %@;"));
  EXPECT_EQ(findTableDescription(u"TB_NOPE"), nullptr);
}

// New databases of the catalogue receive their tables, one version row each
// with an empty description, and the indexes of their tables.
TEST(TableDefinitionsTest, NewCatalogueDatabasesGetTablesVersionRowsAndIndexes) {
  // Each entry lists "index:columns" pairs, space-separated and already in index-name order,
  // matching the query's ORDER BY tbl_name, name.
  const std::map<std::string, std::string> indexes = {
      {"TB_DEVICE_INFO", "IDX_ADMIN_SERVICE_KEY:ADMIN_SERVICE_KEY"},
      {"TB_DEVICE_GROUP_INFO", "IDX_DGT_ADMIN_SERVICE_KEY:DGT_ADMIN_SERVICE_KEY"},
      {"TB_DEVICE_GROUP_MAP",
       "IDX_DEVICE_GROUP_KEY:DEVICE_GROUP_KEY IDX_DEVICE_KEY:DEVICE_KEY IDX_DGM_ADMIN_SERVICE_KEY:DGM_ADMIN_SERVICE_KEY"},
      {"TB_EVENT_LOG",
       "IDX_EVENT_TYPE_KEY:EVENT_TYPE,KEY IDX_KEY:KEY IDX_ORIGIN_KEY_KEY:ORIGIN_KEY,KEY "
       "IDX_SERVER_SEGMENT_ID_SERVER_TIME_KEY:SERVER_SEGMENT_ID,SERVER_TIME,KEY IDX_SERVER_TIME_KEY:SERVER_TIME,KEY "
       "IDX_SOURCE_KEY_KEY:SOURCE_KEY,KEY"},
      {"TB_SYSTEM_LOG", "IDX_LOG_ID:LOG_ID IDX_TIME:TIME"},
      {"TB_DEBUG_LOG", "IDX_TIME:TIME"},
      {"TB_ACTION_ACK_LOG", "IDX_EVENT_KEY:EVENT_KEY"},
  };
  TempFolder folder;
  DBInfoManager catalogue;
  catalogue.buildDescriptions();
  for (const char* file : {"Admin_Configuration.db", "Recording_Configuration.db", "Recording_EventLog.db",
                           "Admin_SystemLog.db", "Admin_DebugLog.db", "Monitoring_ActionAckLog.db"}) {
    SCOPED_TRACE(file);
    const std::string path = folder.file(file);
    DBDescription d = catalogue.dbInfo(VxString::fromUtf8(file));
    d.path = vx(path);
    {
      SQLiteAgent agent;
      ASSERT_TRUE(agent.startup(d.id, d, nullptr, nullptr));
    }
    const std::string key = defaultProfileDatabaseKey();
    // The key is passed only for encrypted files. isPlainSqlite must agree with the flag either
    // way.
    RawDb db(path, d.encrypted ? &key : nullptr);
    EXPECT_EQ(isPlainSqlite(path), !d.encrypted);
    std::string expectedTables, expectedVersions, expectedIndexes;
    std::map<std::string, std::string> indexesByTable;
    for (const TableDescription* t : d.tables) {
      const std::string name = t->tableName().toUtf8();
      expectedTables += (expectedTables.empty() ? "" : ",") + name;
      expectedVersions += (expectedVersions.empty() ? "" : ",") + name + " " + t->version.dotted() + " []";
      if (indexes.count(name)) indexesByTable[name] = indexes.at(name);
    }
    // std::map iterates table names in sorted order, the same order as the query's tbl_name sort.
    for (const auto& [table, entries] : indexesByTable)
      expectedIndexes += (expectedIndexes.empty() ? "" : " ") + entries;
    // rowid order is creation order, so tables must be created in the order the description lists
    // them.
    EXPECT_EQ(db.scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='table' AND name "
                        "NOT LIKE 'sqlite_%' ORDER BY rowid)"),
              expectedTables);
    EXPECT_EQ(db.scalar("SELECT group_concat(TABLE_NAME||' '||MAJOR||'.'||MINOR||'.'||RESERVE1||'.'||RESERVE2||' ['||"
                        "DECRIPTION||']') FROM (SELECT * FROM TB_TABLE_VERSION ORDER BY rowid)"),
              expectedVersions);
    // Index name and the columns of its statement.
    EXPECT_EQ(db.scalar("SELECT ifnull(group_concat(name||':'||replace(substr(sql, instr(sql, '(') + 1), ')', ''), "
                        "' '), '') FROM (SELECT name, sql FROM sqlite_master WHERE type='index' AND sql NOT NULL "
                        "ORDER BY tbl_name, name)"),
              expectedIndexes);
  }
}
