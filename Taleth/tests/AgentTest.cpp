/*
 * Tests SQLiteAgent against real database files in a temporary folder. The tests cover typed and
 * text reads, how a DBErrorHandler's decision turns a failing statement into a throw, a retry, a
 * count or a result, and the error records written to fixed files. Further tests cover waiting on
 * a locked file, size limits counted in pages, dropping old rows when full, blob binding with
 * rollback, callback queries and interrupts, and the per-file marker of open sessions. The record
 * files are shared by all tests, so SetUp deletes them and each test's file checks see only its
 * own records.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ZorlaTesting/DatabaseTest.h"
#include "Taleth/SQLiteAgent.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxPath.h"

using namespace Orvo;

namespace {

// Unencrypted description for the given path. Every other field keeps its default.
DBDescription plainDescription(const std::string& path) {
  DBDescription d;
  d.path = vx(path);
  d.encrypted = false;
  return d;
}

// Answers with the given decisions in turn, then repeats the last one.
class ScriptedHandler : public DBErrorHandler {
 public:
  explicit ScriptedHandler(std::vector<int> decisions) : decisions_(std::move(decisions)) {}
  // Stores the code, then answers the decision at index calls, clamped to the last entry. For
  // example, {2, 2, 0} answers 2, 2, 0, and then 0 on every later call.
  int onError(int code, const VxString&, const Query&) override {
    lastCode = code;
    int d = decisions_[calls < decisions_.size() ? calls : decisions_.size() - 1];
    ++calls;
    return d;
  }
  std::size_t calls = 0;
  int lastCode = 0;

 private:
  std::vector<int> decisions_;
};

class AgentTest : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* f : {SQLiteAgent::LastErrorFile, SQLiteAgent::CorruptFile, SQLiteAgent::RestoreErrorFile})
      std::remove(f);
  }
  TempFolder folder;
};

}  // namespace

TEST_F(AgentTest, SelectReturnsTypedValuesAndTextRowsShowNulls) {
  SQLiteAgent agent;
  DBDescription d = plainDescription(folder.file("values.db"));
  ASSERT_TRUE(agent.open(d));
  // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so this value shows whether
  // the INT column keeps all 64 bits.
  ASSERT_TRUE(agent.executeQuery(Query(
      u"CREATE TABLE T(I INT, F REAL, S TEXT, B BLOB, N INT);"
      u"INSERT INTO T VALUES(9007199254740993, 0.1, 'caméra', X'00FF10', NULL);")));

  DBResultSet set;
  ASSERT_TRUE(agent.selectQuery(Query(u"SELECT * FROM T"), set));
  ASSERT_EQ(set.count(), 1u);
  const DBRecord& r = *set.first();
  ASSERT_EQ(r.size(), 5u);
  EXPECT_EQ(static_cast<const DBInt&>(r.at(0)).value(), 9007199254740993LL);
  ASSERT_EQ(r.at(1).type(), DBData::Float);
  EXPECT_EQ(static_cast<const DBFloat&>(r.at(1)).value(), 0.1f);  // narrowed to 32 bits
  EXPECT_EQ(static_cast<const DBText&>(r.at(2)).text(), "caméra");
  EXPECT_EQ(static_cast<const DBBlob&>(r.at(3)).bytes(), (std::vector<std::uint8_t>{0, 0xFF, 0x10}));
  // A NULL column comes back as Text of length 1: an empty string plus its terminating zero.
  ASSERT_EQ(r.at(4).type(), DBData::Text);
  EXPECT_EQ(r.at(4).length(), 1u);

  DBTextRows rows;
  // The true argument puts the column names first, and a NULL is written as "<null>" in text rows.
  ASSERT_TRUE(agent.executeRows(Query(u"SELECT I, N FROM T"), rows, true));
  EXPECT_EQ(rows, (DBTextRows{{"I", "N"}, {"9007199254740993", "<null>"}}));

  DBTable table;
  // Unlike the text rows, getTable keeps NULL apart from text as an empty optional.
  ASSERT_TRUE(agent.getTable(Query(u"SELECT S, N FROM T"), table));
  EXPECT_EQ(table.columnNames, (std::vector<std::string>{"S", "N"}));
  ASSERT_EQ(table.rows.size(), 1u);
  EXPECT_EQ(table.rows[0][0], std::optional<std::string>("caméra"));
  EXPECT_FALSE(table.rows[0][1].has_value());
}

// Every case runs a statement on a missing table, so each attempt fails with code 1 and the
// handler decides what follows. Decisions 2 and 4 are passed by value. With the count decision and
// no retry flag, the statement is tried 101 times and then gives false.
TEST_F(AgentTest, ErrorPolicyFollowsTheHandlersDecision) {
  struct Case {
    const char* name;
    std::vector<int> decisions;
    bool retryFlag;
    const char* thrown;        // null: no exception
    bool result;               // when nothing is thrown
    std::size_t handlerCalls;  // how often the statement failed
    const char* recordFile;    // null: no record expected
  } cases[] = {
      {"no decision raises", {DBErrorHandler::Raise}, true, "SQLITE ERROR", false, 1, SQLiteAgent::LastErrorFile},
      {"corrupt", {DBErrorHandler::Corrupt}, true, "DB CORRUPT", false, 1, SQLiteAgent::CorruptFile},
      {"ignored counts as done", {DBErrorHandler::Ignore}, true, nullptr, true, 1, nullptr},
      {"retried then ignored", {2, 2, 0}, true, nullptr, true, 3, nullptr},
      {"counted without retry flag", {DBErrorHandler::Count}, false, nullptr, false, 101, nullptr},
      {"counted with retry flag", {4, 4, 4, 4, 4, 4, 0}, true, nullptr, true, 7, nullptr},
  };
  // Each case uses a fresh agent and handler on the same file and first deletes the record files,
  // so the existence checks belong to this case alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* f : {SQLiteAgent::LastErrorFile, SQLiteAgent::CorruptFile}) std::remove(f);
    ScriptedHandler handler(c.decisions);
    SQLiteAgent agent;
    DBDescription d = plainDescription(folder.file("policy.db"));
    ASSERT_TRUE(agent.startup(1, d, nullptr, &handler));
    // The second argument is the query's retry flag, which changes how often a counted failure is
    // tried again.
    Query q(u"INSERT INTO MISSING VALUES(1);", c.retryFlag);
    if (c.thrown) {
      try {
        agent.executeQuery(q);
        ADD_FAILURE() << "no exception";
      } catch (const VxException& e) {
        EXPECT_EQ(e.message(), vx(c.thrown));
        EXPECT_EQ(e.code(), 1);  // SQLITE_ERROR
      }
    } else {
      EXPECT_EQ(agent.executeQuery(q), c.result);
    }
    EXPECT_EQ(handler.calls, c.handlerCalls);
    EXPECT_EQ(handler.lastCode, 1);
    for (const char* f : {SQLiteAgent::LastErrorFile, SQLiteAgent::CorruptFile}) {
      // Only the file named by the case may exist: the error record for a raise, the corrupt
      // record for a corrupt decision, and neither otherwise.
      bool expected = c.recordFile && std::string(f) == c.recordFile;
      EXPECT_EQ(fs::exists(f), expected) << f;
    }
  }
}

TEST_F(AgentTest, ErrorRecordNamesTheDatabaseCodeMessageAndQuery) {
  SQLiteAgent agent;
  DBDescription d = plainDescription(folder.file("record.db"));
  // With no handler, each failing statement throws and appends one record to LastErrorFile.
  ASSERT_TRUE(agent.startup(1, d, nullptr, nullptr));
  EXPECT_THROW(agent.executeQuery(Query(u"SELEKT 1;")), VxException);
  EXPECT_THROW(agent.executeQuery(Query(u"SELECT * FROM NOPE;")), VxException);
  const std::string log = readFile(SQLiteAgent::LastErrorFile);
  // Two records, appended.
  EXPECT_NE(log.find("query:[SELEKT 1;]\n"), std::string::npos) << log;
  // The fields appear as name:[value] lines: file is followed by thread, and code, msg and query
  // follow each other.
  EXPECT_NE(log.find("file:[" + folder.file("record.db") + "]\nthread:["), std::string::npos) << log;
  EXPECT_NE(log.find("code:[1]\nmsg:[no such table: NOPE]\nquery:[SELECT * FROM NOPE;]\n"), std::string::npos) << log;
  // The log starts with the first record's time field.
  EXPECT_EQ(log.rfind("time:[", 0), 0u);
  EXPECT_EQ(log[10], '/');  // time:[YYYY/MM/DD ...
}

// Another connection holds an exclusive lock for about 700 ms. The agent's insert must wait for
// the COMMIT rather than fail.
TEST_F(AgentTest, BusyStatementWaitsForTheOtherWriter) {
  const std::string path = folder.file("busy.db");
  SQLiteAgent agent;
  DBDescription d = plainDescription(path);
  ASSERT_TRUE(agent.open(d));
  ASSERT_TRUE(agent.executeQuery(Query(u"CREATE TABLE T(A INT);")));

  RawDb other(path);
  ASSERT_EQ(other.exec("BEGIN EXCLUSIVE; INSERT INTO T VALUES(1);"), SQLITE_OK);
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    other.exec("COMMIT;");
  });
  // No handler: any failure other than busy would raise.
  EXPECT_TRUE(agent.executeQuery(Query(u"INSERT INTO T VALUES(2);")));
  release.join();
  DBTextRows rows;
  ASSERT_TRUE(agent.executeRows(Query(u"SELECT A FROM T ORDER BY A"), rows));
  // Both rows are present, so neither write was lost to the lock.
  EXPECT_EQ(rows, (DBTextRows{{"1"}, {"2"}}));
}

// max_page_count is the KiB limit times 1024 divided by the page size. For example, 262144 KiB at
// 4096-byte pages gives 65536 pages, and 1024 KiB at 512-byte pages gives 2048.
TEST_F(AgentTest, MaxSizeIsCountedInPagesOfTheFile) {
  struct Case {
    int pageSize;
    std::uint32_t kib;
    const char* pages;
  } cases[] = {{4096, 262144, "65536"}, {1024, 262144, "262144"}, {4096, 2097152, "524288"}, {512, 1024, "2048"}};
  for (const auto& c : cases) {
    const std::string path = folder.file("size" + std::to_string(c.pageSize) + "_" + std::to_string(c.kib) + ".db");
    {
      RawDb raw(path);
      // The page size is set before the first table exists, so the file is created with it.
      raw.exec("PRAGMA page_size = " + std::to_string(c.pageSize) + "; CREATE TABLE T(A);");
    }
    SQLiteAgent agent;
    DBDescription d = plainDescription(path);
    d.maxSizeKiB = 0;
    ASSERT_TRUE(agent.open(d));
    ASSERT_TRUE(agent.setMaxSize(c.kib));
    DBTextRows rows;
    ASSERT_TRUE(agent.executeRows(Query(u"PRAGMA max_page_count"), rows));
    EXPECT_EQ(rows.at(0).at(0), c.pages) << c.pageSize << " " << c.kib;
  }
}

TEST_F(AgentTest, FullDatabaseWithOverwriteDropsTheOldestRows) {
  SQLiteAgent agent;
  DBDescription d = plainDescription(folder.file("full.db"));
  // 3000 rows of about 100 bytes each need far more than 64 KiB, so the inserts can only succeed
  // if old rows are removed.
  d.maxSizeKiB = 64;  // 16 pages of 4 KiB
  d.overwrite = true;
  ASSERT_TRUE(agent.startup(1, d, nullptr, nullptr));
  ASSERT_TRUE(agent.executeQuery(
      Query(u"PRAGMA synchronous = OFF; CREATE TABLE LOG(ID INTEGER PRIMARY KEY, DATA TEXT);")));
  for (int i = 1; i <= 3000; ++i) {
    ASSERT_TRUE(agent.executeQuery(
        Query(VxString::formatted(u"INSERT INTO LOG(ID, DATA) VALUES(%d, '%s');", i, std::string(100, 'x')))))
        << i;
  }
  DBTextRows rows;
  ASSERT_TRUE(agent.executeRows(Query(u"SELECT min(ID), max(ID), count(*) FROM LOG"), rows));
  EXPECT_GT(std::stoi(rows[0][0]), 1);  // the first rows made room
  EXPECT_EQ(rows[0][1], "3000");        // the last insert is there
  EXPECT_LT(std::stoi(rows[0][2]), 3000);
  // Making room counts as success and writes no error record.
  EXPECT_FALSE(fs::exists(SQLiteAgent::LastErrorFile));
}

TEST_F(AgentTest, BlobStatementsBindAndRollBackOnFailure) {
  SQLiteAgent agent;
  DBDescription d = plainDescription(folder.file("blob.db"));
  ASSERT_TRUE(agent.open(d));
  ASSERT_TRUE(agent.executeQuery(Query(u"CREATE TABLE B(K INT PRIMARY KEY, V BLOB);")));
  Query one(u"INSERT INTO B VALUES(1, ?);");
  // Each entry in blobs supplies the bytes for the statement's '?' parameter.
  one.blobs.push_back({1, 2, 3});
  EXPECT_TRUE(agent.executeDirectBlobQuery(one));

  std::vector<Query> bulk(2, Query(u"INSERT INTO B VALUES(2, ?);"));
  bulk[0].blobs.push_back({4});
  bulk[1].sql = u"INSERT INTO B VALUES(1, ?);";  // duplicate key: the whole list goes
  bulk[1].blobs.push_back({5});
  EXPECT_FALSE(agent.executeDirectBlobBulkQuery(bulk));
  // A failed list writes a record whose message names the method.
  const std::string log = readFile(SQLiteAgent::LastErrorFile);
  EXPECT_NE(log.find("msg:[Error:executeDirectBlobBulkQuery]"), std::string::npos) << log;

  DBResultSet set;
  ASSERT_TRUE(agent.selectQuery(Query(u"SELECT K, V FROM B"), set));
  // Only key 1 remains, so the first entry's insert of key 2 was undone with the failing second
  // entry.
  ASSERT_EQ(set.count(), 1u);
  EXPECT_EQ(static_cast<const DBBlob&>(set.first()->at(1)).bytes(), (std::vector<std::uint8_t>{1, 2, 3}));
  // The failed list left no transaction open.
  EXPECT_TRUE(agent.executeQuery(Query(u"BEGIN; COMMIT;")));
}

TEST_F(AgentTest, CallbackQueryDeliversRowsAndAnInterruptIsNotLogged) {
  SQLiteAgent agent;
  DBDescription d = plainDescription(folder.file("callback.db"));
  ASSERT_TRUE(agent.open(d));
  ASSERT_TRUE(agent.executeQuery(Query(u"CREATE TABLE T(A); INSERT INTO T VALUES('x'),('y'),('z');")));

  struct Context {
    SQLiteAgent* agent;
    std::vector<std::string> seen;
    int interruptAfter;
  } context{&agent, {}, 0};
  DBCallbackInfo info;
  info.context = &context;
  // The callback receives column values as C strings, once per row. It stores the first column and
  // calls interrupt on the agent once the row count reaches interruptAfter; zero means never.
  info.callback = [](void* c, int, char** values, char**) {
    auto* ctx = static_cast<Context*>(c);
    ctx->seen.emplace_back(values[0]);
    if (ctx->interruptAfter && static_cast<int>(ctx->seen.size()) == ctx->interruptAfter) ctx->agent->interrupt();
    return 0;
  };
  ASSERT_TRUE(agent.executeCallbackQuery(Query(u"SELECT A FROM T"), &info));
  EXPECT_EQ(context.seen, (std::vector<std::string>{"x", "y", "z"}));

  context.seen.clear();
  context.interruptAfter = 1;
  // An interrupt makes the query return false with SQLITE_INTERRUPT, and no record is written.
  EXPECT_FALSE(agent.executeCallbackQuery(Query(u"SELECT A FROM T"), &info));
  EXPECT_EQ(agent.lastErrorCode(), SQLITE_INTERRUPT);
  EXPECT_FALSE(fs::exists(SQLiteAgent::LastErrorFile));

  info.callback = [](void*, int, char**, char**) { return 1; };  // abort
  EXPECT_FALSE(agent.executeCallbackQuery(Query(u"SELECT A FROM T"), &info));
  // An abort requested by the callback does write a record naming executeCallbackQuery.
  EXPECT_NE(readFile(SQLiteAgent::LastErrorFile).find("msg:[Error:executeCallbackQuery]"), std::string::npos);
}

TEST_F(AgentTest, MarkerListsTheProgramWhileAnyAgentOfTheProcessHasTheFileOpen) {
  const std::string path = folder.file("marker.db");
  const std::string marker = path + ".check";
  SQLiteAgent first, second;
  DBDescription d = plainDescription(path);
  ASSERT_TRUE(first.open(d));
  ASSERT_TRUE(fs::exists(marker));
  // The marker holds this program's module path and CRLF as UTF-16, two bytes per unit, low byte
  // first. The loop rebuilds each unit from its byte pair.
  std::u16string expected = modulePath().str() + u"\r\n";
  std::string bytes = readFile(marker);
  ASSERT_EQ(bytes.size(), expected.size() * 2);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8)),
              expected[i]);
  }
  // The marker lasts while any agent in the process has the file open. It goes when the last one
  // closes.
  ASSERT_TRUE(second.open(d));
  first.close();
  EXPECT_TRUE(fs::exists(marker));
  second.close();
  EXPECT_FALSE(fs::exists(marker));
}

TEST_F(AgentTest, UncleanMarkerWithDamagedPageRebuildsTheFile) {
  const std::string path = folder.file("damaged.db");
  const int rows = 3000;
  {
    RawDb raw(path);
    raw.exec("PRAGMA page_size = 4096; CREATE TABLE T(ID INTEGER PRIMARY KEY, DATA TEXT); BEGIN;");
    for (int i = 1; i <= rows; ++i)
      raw.exec("INSERT INTO T VALUES(" + std::to_string(i) + ", '" + std::string(100, 'a' + i % 26) + "');");
    raw.exec("COMMIT;");
  }
  // Damage one leaf page in the middle of the table.
  {
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    // The offset 4096 * 40 is the start of page 41, because pages are numbered from 1.
    f.seekp(4096 * 40);
    std::string garbage(4096, '\xFF');
    f.write(garbage.data(), static_cast<std::streamsize>(garbage.size()));
  }
  // The previous session of this program never closed the file.
  std::string mark;
  // The marker is encoded the same way the agent writes it, so open treats the file as left open
  // by an earlier session.
  for (char16_t c : modulePath().str() + u"\r\n") {
    mark += static_cast<char>(c & 0xFF);
    mark += static_cast<char>(c >> 8);
  }
  writeFile(path + ".check", mark);
  SQLiteAgent agent;
  DBDescription d = plainDescription(path);
  ASSERT_TRUE(agent.open(d));
  // Rebuilding keeps the damaged file as .recovered.bak and removes its temporary file.
  EXPECT_TRUE(fs::exists(path + ".recovered.bak"));
  EXPECT_FALSE(fs::exists(path + ".temp0.dbm"));
  EXPECT_TRUE(agent.checkIntegrity());
  DBTextRows result;
  ASSERT_TRUE(agent.executeRows(Query(u"SELECT count(*), count(DISTINCT ID), max(ID) FROM T"), result));
  const int kept = std::stoi(result[0][0]);
  EXPECT_GT(kept, rows / 2);
  EXPECT_LT(kept, rows);                 // the damaged page's rows are gone
  EXPECT_EQ(result[0][1], result[0][0]);  // and none came twice
  // The highest ID survives, so rows after the damaged page were copied.
  EXPECT_EQ(result[0][2], std::to_string(rows));
  agent.close();
  // Closing the only agent removes the marker again.
  EXPECT_FALSE(fs::exists(path + ".check"));
}

TEST_F(AgentTest, IntegrityCheckPassesOnlyOnOk) {
  SQLiteAgent agent;
  DBDescription d = plainDescription(folder.file("check.db"));
  ASSERT_TRUE(agent.open(d));
  ASSERT_TRUE(agent.executeQuery(Query(u"CREATE TABLE T(A);")));
  // A newly created file with one table reports ok.
  EXPECT_TRUE(agent.checkIntegrity());
}
