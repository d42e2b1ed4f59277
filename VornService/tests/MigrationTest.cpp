// Rebuilds of the suite's tables from stored older versions, on real files.
#include <gtest/gtest.h>

#include "ZorlaTesting/DatabaseTest.h"
#include "Taleth/SQLiteAgent.h"
#include "VornService/TableDefinitions.h"
#include "VxFoundation/VxException.h"

using namespace Orvo;

namespace {

// Each test writes an older database straight through RawDb, runs SQLiteAgent::startup over the
// version table plus one described table, and then reads the file back with fresh RawDb
// connections.
class MigrationTest : public testing::Test {
 protected:
  // A database left by an older program: the table in an older form at the
  // stored version, with rows and indexes.
  void store(const std::string& create, const std::string& version, const std::string& rest) {
    // Removes the file first, so each call, including the repeated calls inside a case loop,
    // starts from an empty database.
    fs::remove(path);
    RawDb raw(path);
    ASSERT_EQ(raw.exec(findTableDescription(u"TB_TABLE_VERSION")->createStatement.toUtf8() +
                       "INSERT INTO TB_TABLE_VERSION VALUES('TB_TABLE_VERSION',1,0,0,0,'');" + create + rest),
              SQLITE_OK);
    // Offset 13 skips "CREATE TABLE ", and the name runs to the first '('. For example, "CREATE
    // TABLE TB_ACTION_ACK_LOG(KEY ..." gives TB_ACTION_ACK_LOG. A space before '(' would end up
    // inside the name.
    const std::string name = create.substr(13, create.find('(') - 13);
    // The version is four comma-separated numbers, such as "1,0,0,1", spliced into VALUES before
    // an empty description.
    ASSERT_EQ(raw.exec("INSERT INTO TB_TABLE_VERSION VALUES('" + name + "'," + version + ",'');"), SQLITE_OK);
  }
  // Describes only the version table and the one table under test, at id 0. The result is whatever
  // startup returns.
  bool startup(const char16_t* table) {
    SQLiteAgent agent;
    DBDescription d;
    d.path = vx(path);
    d.tables = {findTableDescription(u"TB_TABLE_VERSION"), findTableDescription(table)};
    return agent.startup(0, d, nullptr, nullptr);
  }
  // Opens a new connection for each query, so it sees only what startup left in the file.
  std::string scalar(const std::string& sql) {
    RawDb raw(path);
    return raw.scalar(sql);
  }
  std::string version(const std::string& table) {
    return scalar("SELECT MAJOR||'.'||MINOR||'.'||RESERVE1||'.'||RESERVE2 FROM TB_TABLE_VERSION WHERE TABLE_NAME='" +
                  table + "'");
  }

  TempFolder folder;
  std::string path = folder.file("Migration_Configuration.db");
};

}  // namespace

TEST_F(MigrationTest, ActionAckLogCarriesRowsFromVersion1001On) {
  const std::string older =
      "CREATE TABLE TB_ACTION_ACK_LOG(KEY INTEGER NOT NULL PRIMARY KEY AUTOINCREMENT DEFAULT 0,EVENT_KEY INT,"
      "PRIORITY INT,MESSAGE NVARCHAR2(256),OLD_FLAG INT);";
  const std::string rows = "INSERT INTO TB_ACTION_ACK_LOG VALUES(1,10,2,'door',1),(2,11,3,'fire',0);"
                           "CREATE INDEX IDX_EVENT_KEY ON TB_ACTION_ACK_LOG (EVENT_KEY);";
  struct Case {
    const char* stored;
    const char* rows;
  } cases[] = {{"1,0,0,0", ""}, {"1,0,0,1", "1:10:door,2:11:fire"}, {"1,1,0,0", "1:10:door,2:11:fire"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    store(older, c.stored, rows);
    ASSERT_TRUE(startup(u"TB_ACTION_ACK_LOG"));
    // group_concat over no rows yields NULL. ifnull turns that into "", which the first case
    // expects.
    EXPECT_EQ(scalar("SELECT ifnull(group_concat(KEY||':'||EVENT_KEY||':'||MESSAGE), '') FROM TB_ACTION_ACK_LOG"),
              c.rows);
    EXPECT_EQ(version("TB_ACTION_ACK_LOG"), "1.1.2.0");
    EXPECT_EQ(scalar("SELECT instr(sql, 'LOCAL_EVENT_TIME') > 0 FROM sqlite_master WHERE name='TB_ACTION_ACK_LOG'"),
              "1");
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name='IDX_EVENT_KEY'"), "1");
  }
}

TEST_F(MigrationTest, RowsKeptOrLostByTheTablesRule) {
  struct Case {
    const char16_t* table;
    std::string older;
    std::string stored;
    std::string rows;
    std::string query;
    std::string expected;
    std::string version;
  } cases[] = {
      {u"TB_USER_GROUP_INFO",
       "CREATE TABLE TB_USER_GROUP_INFO(USER_GROUP_KEY NVARCHAR2(128) NOT NULL PRIMARY KEY,NAME NVARCHAR2(128));",
       "1,0,0,0", "INSERT INTO TB_USER_GROUP_INFO VALUES('g1','Guards');",
       "SELECT group_concat(USER_GROUP_KEY||':'||NAME||':'||ifnull(OBJECT,'-')) FROM TB_USER_GROUP_INFO", "g1:Guards:-",
       "1.1.0.0"},
      {u"TB_SERVICE_INFO", "CREATE TABLE TB_SERVICE_INFO(KEY NVARCHAR2(128) NOT NULL PRIMARY KEY,OBJECT BLOB NOT NULL);",
       "1,0,0,0", "INSERT INTO TB_SERVICE_INFO VALUES('s1', X'01');", "SELECT count(*) FROM TB_SERVICE_INFO", "0",
       "1.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.older);
    store(c.older, c.stored, c.rows);
    ASSERT_TRUE(startup(c.table));
    EXPECT_EQ(scalar(c.query), c.expected);
    EXPECT_EQ(version(VxString(c.table).toUtf8()), c.version);
  }
}

TEST_F(MigrationTest, DeviceGroupMapKeepsRowsAndGetsItsThreeIndexesBack) {
  store("CREATE TABLE TB_DEVICE_GROUP_MAP(DEVICE_GROUP_KEY NVARCHAR2(128) NOT NULL,DEVICE_KEY NVARCHAR2(128) NOT "
        "NULL);",
        "2,0,0,0",
        "INSERT INTO TB_DEVICE_GROUP_MAP VALUES('g','d1'),('g','d2');"
        "CREATE INDEX IDX_DEVICE_GROUP_KEY ON TB_DEVICE_GROUP_MAP (DEVICE_GROUP_KEY);"
        "CREATE INDEX IDX_DEVICE_KEY ON TB_DEVICE_GROUP_MAP (DEVICE_KEY);");
  ASSERT_TRUE(startup(u"TB_DEVICE_GROUP_MAP"));
  EXPECT_EQ(scalar("SELECT group_concat(DEVICE_GROUP_KEY||':'||DEVICE_KEY||':'||ifnull(DGM_ADMIN_SERVICE_KEY,'-')) "
                   "FROM TB_DEVICE_GROUP_MAP"),
            "g:d1:-,g:d2:-");
  EXPECT_EQ(scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='index' AND "
                   "tbl_name='TB_DEVICE_GROUP_MAP' ORDER BY name)"),
            "IDX_DEVICE_GROUP_KEY,IDX_DEVICE_KEY,IDX_DGM_ADMIN_SERVICE_KEY");
  EXPECT_EQ(version("TB_DEVICE_GROUP_MAP"), "2.0.1.0");
}

// The copy selects distinct rows, so the duplicate ('a','r',1) collapses: three rows become ar1
// and br2.
TEST_F(MigrationTest, RecDeviceMapCopiesDistinctRowsAndFailsOnAKeyConflict) {
  const std::string older =
      "CREATE TABLE TB_REC_DEVICE_MAP(ROOTDEVICE NVARCHAR2(45),RECSERVICE NVARCHAR2(45),TYPE INT);";
  store(older, "1,1,0,0", "INSERT INTO TB_REC_DEVICE_MAP VALUES('a','r',1),('a','r',1),('b','r',2);");
  ASSERT_TRUE(startup(u"TB_REC_DEVICE_MAP"));
  EXPECT_EQ(scalar("SELECT group_concat(ROOTDEVICE||RECSERVICE||TYPE) FROM TB_REC_DEVICE_MAP"), "ar1,br2");
  EXPECT_EQ(version("TB_REC_DEVICE_MAP"), "1.2.0.0");

  // The same pair with two types breaks the new primary key.
  store(older, "1,1,0,0", "INSERT INTO TB_REC_DEVICE_MAP VALUES('a','r',1),('a','r',2);");
  // Clears the error file, so the later search proves that this failure wrote it.
  std::remove(SQLiteAgent::LastErrorFile);
  try {
    // A constraint failure during the rebuild throws a VxException rather than making startup
    // return false.
    startup(u"TB_REC_DEVICE_MAP");
    ADD_FAILURE() << "no exception";
  } catch (const VxException& e) {
    EXPECT_EQ(e.message(), VxString(u"SQLITE ERROR"));
    // The error file must record code 19, which is SQLite's numeric value for SQLITE_CONSTRAINT.
    EXPECT_EQ(e.code(), SQLITE_CONSTRAINT);
  }
  EXPECT_NE(readFile(SQLiteAgent::LastErrorFile).find("code:[19]"), std::string::npos);
  // Nothing of the rebuild stayed: the old table with both rows, the old version.
  EXPECT_EQ(scalar("SELECT group_concat(TYPE) FROM TB_REC_DEVICE_MAP"), "1,2");
  // sqlite_master keeps the statement without its closing semicolon, hence the appended ";".
  EXPECT_EQ(scalar("SELECT sql FROM sqlite_master WHERE name='TB_REC_DEVICE_MAP'") + ";", older);
  // No table named temp_table may be left behind by the failed rebuild.
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name='temp_table'"), "0");
  EXPECT_EQ(version("TB_REC_DEVICE_MAP"), "1.1.0.0");
}

TEST_F(MigrationTest, NewerStoredTableIsRefused) {
  store(findTableDescription(u"TB_USER_GROUP_INFO")->createStatement.toUtf8(), "2,0,0,0",
        "INSERT INTO TB_USER_GROUP_INFO VALUES('g1','Guards','',NULL);");
  EXPECT_FALSE(startup(u"TB_USER_GROUP_INFO"));
  EXPECT_EQ(version("TB_USER_GROUP_INFO"), "2.0.0.0");
  EXPECT_EQ(scalar("SELECT count(*) FROM TB_USER_GROUP_INFO"), "1");
}
