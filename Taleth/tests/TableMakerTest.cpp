/*
 * Tests the SQL text builders and the way an agent's startup brings stored tables to the versions
 * it is given. Each fixture test first writes a database file directly with RawDb, the way an
 * older program would have left it. It then starts an SQLiteAgent with the version table and a
 * description of T. It releases the agent and reads the outcome through a new RawDb connection. A
 * case is either accepted, which means the table is created, rebuilt or kept, or it is refused, in
 * which case the stored data stays as it was.
 */
#include <gtest/gtest.h>

#include "ZorlaTesting/DatabaseTest.h"
#include "Taleth/SQLiteAgent.h"
#include "Taleth/TableMaker.h"
#include "VxFoundation/VxException.h"

using namespace Orvo;

namespace {

TableDescription versionTable() {
  TableDescription t;
  t.version = {1, 0, 0, 0, {}};
  t.createStatement =
      u"CREATE TABLE TB_TABLE_VERSION(TABLE_NAME NVARCHAR(128),MAJOR INT NOT NULL DEFAULT(1),MINOR INT NOT NULL "
      u"DEFAULT(0),RESERVE1 INT DEFAULT(0),RESERVE2 INT DEFAULT(0),DECRIPTION NVARCHAR(256));";
  return t;
}

class TableMakerTest : public testing::Test {
 protected:
  void SetUp() override {
    path = folder.file("tables.db");
    versions = versionTable();
  }
  // A database as an older program left it: the table at some version with
  // rows, its version row and its indexes.
  void storeTable(const std::string& create, const std::string& version, const std::string& rows,
                  const std::string& more = "") {
    RawDb raw(path);
    // Writes the version table and its own row first; T's row is added after T exists, so a
    // failing CREATE stops the setup before any version of T is recorded.
    raw.exec(versions.createStatement.toUtf8() + "INSERT INTO TB_TABLE_VERSION VALUES('TB_TABLE_VERSION',1,0,0,0,'');");
    ASSERT_EQ(raw.exec(create + rows + more), SQLITE_OK);
    // The version string fills MAJOR, MINOR, RESERVE1, RESERVE2 and DECRIPTION in that order, e.g.
    // "1, 0, 0, 0, ''".
    ASSERT_EQ(raw.exec("INSERT INTO TB_TABLE_VERSION VALUES('T', " + version + ");"), SQLITE_OK);
  }
  bool startup(const TableDescription& t, DBErrorHandler* handler = nullptr) {
    agent = std::make_unique<SQLiteAgent>();
    DBDescription d;
    d.path = vx(path);
    // The version table comes before T, as in the catalogue's descriptions, where TB_TABLE_VERSION
    // is always first.
    d.tables = {&versions, &t};
    return agent->startup(1, d, nullptr, handler);
  }
  std::string scalar(const std::string& sql) {
    RawDb raw(path);
    return raw.scalar(sql);
  }

  TempFolder folder;
  std::string path;
  TableDescription versions;
  std::unique_ptr<SQLiteAgent> agent;
};

TableDescription describedT() {
  TableDescription t;
  t.version = {1, 1, 0, 0, {}};
  t.createStatement = u"CREATE TABLE T(K INT PRIMARY KEY,NAME TEXT,STATE INT NOT NULL DEFAULT(5));";
  t.indexSpecification = u"NAME K,NAME";
  t.migrate = true;
  t.migrateFrom = {1, 0, 0, 0, {}};
  return t;
}

// The older shape shares K and NAME with describedT, has GONE in place of STATE, and holds two
// rows.
const char* const OldT = "CREATE TABLE T(K INT PRIMARY KEY,NAME TEXT,GONE INT);";
const char* const OldRows = "INSERT INTO T VALUES(1,'a',0),(2,'b',0);";

}  // namespace

TEST(TableQueryBuilderTest, StatementTexts) {
  db::VersionInfo v{2, 0, 1, 0, {}};
  EXPECT_EQ(TableQueryBuilder::selectVersion(u"TB_X"),
            VxString(u"SELECT * FROM TB_TABLE_VERSION WHERE TABLE_NAME = 'TB_X';"));
  EXPECT_EQ(TableQueryBuilder::selectCreateStatement(u"TB_X"),
            VxString(u"SELECT SQL FROM SQLITE_MASTER WHERE TYPE = 'table' AND NAME = 'TB_X' ;"));
  EXPECT_EQ(TableQueryBuilder::selectIndexNames(u"TB_X"),
            VxString(u"SELECT NAME FROM SQLITE_MASTER WHERE TYPE = 'index' AND TBL_NAME = 'TB_X' ;"));
  EXPECT_EQ(TableQueryBuilder::insertVersion(u"TB_X", v),
            VxString(u"INSERT INTO TB_TABLE_VERSION VALUES ('TB_X', 2, 0, 1, 0, '');"));
  EXPECT_EQ(TableQueryBuilder::updateVersion(u"TB_X", v),
            VxString(u"UPDATE TB_TABLE_VERSION SET MAJOR = 2, MINOR = 0, RESERVE1 = 1, RESERVE2 = 0, DECRIPTION = '' "
                     u"WHERE TABLE_NAME = 'TB_X';"));
  TableDescription t = describedT();
  // Indexes come out in specification order, each named IDX_ followed by its columns joined by
  // underscores.
  EXPECT_EQ(TableQueryBuilder::indexStatements(t),
            VxString(u"CREATE INDEX IDX_NAME ON T (NAME);CREATE INDEX IDX_K_NAME ON T (K,NAME);"));
  // Commas inside a type's parentheses, as in DECIMAL(10,2), do not split columns, and the table
  // constraint PRIMARY KEY(...) adds no name.
  EXPECT_EQ(TableQueryBuilder::columnNames(u"CREATE TABLE M(A NVARCHAR2(45),B DECIMAL(10,2),C INT,PRIMARY KEY(A, B));"),
            (std::vector<VxString>{u"A", u"B", u"C"}));
}

TEST_F(TableMakerTest, NewDatabaseGetsTablesVersionRowsAndIndexes) {
  TableDescription t = describedT();
  ASSERT_TRUE(startup(t));
  // A fresh file gets a version row for the version table itself and one for T, with empty
  // descriptions.
  EXPECT_EQ(scalar("SELECT group_concat(TABLE_NAME||' '||MAJOR||'.'||MINOR||'.'||RESERVE1||'.'||RESERVE2||' ['||"
                   "DECRIPTION||']', '|') FROM TB_TABLE_VERSION"),
            "TB_TABLE_VERSION 1.0.0.0 []|T 1.1.0.0 []");
  EXPECT_EQ(scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='index' AND "
                   "name LIKE 'IDX%' ORDER BY name)"),
            "IDX_K_NAME,IDX_NAME");
  // A second startup finds everything equal and changes nothing.
  agent.reset();
  // Equal versions and indexes leave the file as it is, so the version table still holds exactly
  // two rows.
  ASSERT_TRUE(startup(t));
  EXPECT_EQ(scalar("SELECT count(*) FROM TB_TABLE_VERSION"), "2");
}

TEST_F(TableMakerTest, OlderTableIsRebuiltAccordingToItsMigrationRule) {
  struct Case {
    const char* name;
    const char* storedVersion;
    db::VersionInfo migrateFrom;
    bool migrate;
    const char* rows;  // K:NAME:STATE after the rebuild
  } cases[] = {
      {"rows carried, new column defaulted", "1, 0, 0, 0, ''", {1, 0, 0, 0, {}}, true, "1:a:5,2:b:5"},
      {"below the carry threshold", "1, 0, 0, 0, ''", {1, 0, 0, 1, {}}, true, ""},
      {"at the carry threshold", "1, 0, 0, 1, ''", {1, 0, 0, 1, {}}, true, "1:a:5,2:b:5"},
      {"no migration", "1, 0, 0, 0, ''", {}, false, ""},
      {"1.10 is older than 1.9", "1, 10, 0, 0, ''", {}, true, "1:a:5,2:b:5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a new file, so no earlier case's rebuild is seen.
    fs::remove(path);
    storeTable(OldT, c.storedVersion, OldRows, "CREATE INDEX IDX_OLD ON T(GONE);");
    TableDescription t = describedT();
    t.version = {1, 9, 0, 0, {}};
    t.migrate = c.migrate;
    t.migrateFrom = c.migrateFrom;
    ASSERT_TRUE(startup(t));
    agent.reset();
    // group_concat over no rows gives NULL, and ifnull turns that into the empty string the empty
    // cases expect.
    EXPECT_EQ(scalar("SELECT ifnull(group_concat(K||':'||NAME||':'||STATE), '') FROM T"), c.rows);
    EXPECT_EQ(scalar("SELECT MAJOR||'.'||MINOR||'.'||RESERVE1||'.'||RESERVE2 FROM TB_TABLE_VERSION WHERE "
                     "TABLE_NAME='T'"),
              "1.9.0.0");
    // The rebuild updates T's version row in place rather than adding a second row.
    EXPECT_EQ(scalar("SELECT count(*) FROM TB_TABLE_VERSION WHERE TABLE_NAME='T'"), "1");
    // The stored IDX_OLD is dropped and only the described indexes remain.
    EXPECT_EQ(scalar("SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE type='index' AND "
                     "name LIKE 'IDX%' ORDER BY name)"),
              "IDX_K_NAME,IDX_NAME");
    // The intermediate table used while rebuilding does not outlive the rebuild.
    EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name='temp_table'"), "0");
  }
}

// These stored versions are refused: a newer major, the same version with a non-empty description,
// and a newer RESERVE2. Startup fails with a message naming T, and its two rows stay.
TEST_F(TableMakerTest, NewerOrDifferentlyDescribedTableIsRefused) {
  struct Case {
    const char* storedVersion;
  } cases[] = {{"2, 0, 0, 0, ''"}, {"1, 1, 0, 0, 'annotated'"}, {"1, 1, 0, 1, ''"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.storedVersion);
    fs::remove(path);
    storeTable(OldT, c.storedVersion, OldRows);
    TableDescription t = describedT();
    EXPECT_FALSE(startup(t));
    EXPECT_NE(agent->startupFailure().toUtf8().find("table T is stored at version"), std::string::npos)
        << agent->startupFailure().toUtf8();
    agent.reset();
    EXPECT_EQ(scalar("SELECT count(*) FROM T"), "2");  // untouched
  }
}

// The stored T shares no column with the description, so its rows and columns are kept. IDX_X is
// replaced by IDX_Y on the stored Y column, and the version row still moves to 1.1.
TEST_F(TableMakerTest, NoSharedColumnKeepsTheStoredTableAndReplacesItsIndexes) {
  storeTable("CREATE TABLE T(X INT, Y INT);", "1, 0, 0, 0, ''", "INSERT INTO T VALUES(1, 2);",
             "CREATE INDEX IDX_X ON T(X);");
  TableDescription t = describedT();
  t.indexSpecification = u"Y";
  ASSERT_TRUE(startup(t));
  agent.reset();
  EXPECT_EQ(scalar("SELECT X||','||Y FROM T"), "1,2");
  EXPECT_EQ(scalar("SELECT group_concat(name) FROM sqlite_master WHERE type='index'"), "IDX_Y");
  EXPECT_EQ(scalar("SELECT MINOR FROM TB_TABLE_VERSION WHERE TABLE_NAME='T'"), "1");
}

// A stored major of 0 makes startup run the CREATE statement. Because T already exists, that
// statement fails, and the failure surfaces as a VxException; the rows and the stored major of 0
// remain.
TEST_F(TableMakerTest, VersionRowWithMajorZeroRunsTheCreateScriptWhichFails) {
  storeTable(OldT, "0, 1, 0, 0, ''", OldRows);
  TableDescription t = describedT();
  try {
    startup(t);
    ADD_FAILURE() << "no exception";
  } catch (const VxException& e) {
    EXPECT_EQ(e.message(), VxString(u"SQLITE ERROR"));
  }
  agent.reset();
  EXPECT_EQ(scalar("SELECT count(*) FROM T"), "2");
  EXPECT_EQ(scalar("SELECT MAJOR FROM TB_TABLE_VERSION WHERE TABLE_NAME='T'"), "0");
}

// With migrateFrom zeroed, rows are copied by the given statement, whose %@ stands for the source
// table. The duplicate K=1 violates the new primary key.
TEST_F(TableMakerTest, FailedRebuildLeavesTheStoredTableWhole) {
  // The copy statement breaks the new primary key: nothing of the rebuild stays.
  storeTable("CREATE TABLE T(K INT, NAME TEXT);", "1, 0, 0, 0, ''", "INSERT INTO T VALUES(1,'a'),(1,'b');",
             "CREATE INDEX IDX_OLD ON T(NAME);");
  TableDescription t = describedT();
  t.migrateFrom = {};
  t.copyStatement = u"(K, NAME) SELECT K, NAME FROM %@;";
  struct CountingHandler : DBErrorHandler {
    int onError(int code, const VxString&, const Query&) override {
      codes.push_back(code);
      return Count;
    }
    std::vector<int> codes;
  } handler;
  EXPECT_FALSE(startup(t, &handler));
  ASSERT_FALSE(handler.codes.empty());
  // The constraint failure is the first error the handler sees; later errors, if any, are printed
  // only as diagnostics.
  EXPECT_EQ(handler.codes.front(), SQLITE_CONSTRAINT) << handler.codes.size() << " " << handler.codes.back();
  agent.reset();
  EXPECT_EQ(scalar("SELECT group_concat(NAME) FROM T"), "a,b");
  // After the failure IDX_OLD is still present and no temp_table is left, so exactly one of the
  // two names is found.
  EXPECT_EQ(scalar("SELECT count(*) FROM sqlite_master WHERE name IN ('temp_table', 'IDX_OLD')"), "1");
  // The version row keeps MINOR 0, so the next startup will try the migration again.
  EXPECT_EQ(scalar("SELECT MINOR FROM TB_TABLE_VERSION WHERE TABLE_NAME='T'"), "0");
}
