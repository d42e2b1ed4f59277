#include "PlatformSqlite/Sqlite.h"

#include <gtest/gtest.h>

#include <string>

#include "ZorlaTesting/TempFolder.h"

namespace win32::sqlite {
namespace {

constexpr int ReadWrite = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;

std::int64_t count(Database& db) {
  Statement q(db, "SELECT count(*) FROM t");
  return q.step() == SQLITE_ROW ? q.integer(0) : -1;
}

TEST(Sqlite, NestedTransactionsReachTheDatabaseOnlyAtTheOutermostLevel) {
  testing::TempFolder folder;
  Database db;
  ASSERT_EQ(db.open(folder.file("t.db"), ReadWrite), SQLITE_OK);
  ASSERT_EQ(db.exec("CREATE TABLE t(v)"), SQLITE_OK);

  // An inner rollback leaves the decision to the outer level.
  ASSERT_EQ(db.begin(), SQLITE_OK);
  ASSERT_EQ(db.exec("INSERT INTO t VALUES (1)"), SQLITE_OK);
  ASSERT_EQ(db.begin(), SQLITE_OK);
  ASSERT_EQ(db.exec("INSERT INTO t VALUES (2)"), SQLITE_OK);
  EXPECT_EQ(db.end(false), SQLITE_OK);
  EXPECT_EQ(db.end(true), SQLITE_OK);
  EXPECT_EQ(count(db), 2);

  // The outer rollback undoes what the inner level committed.
  ASSERT_EQ(db.begin(), SQLITE_OK);
  ASSERT_EQ(db.begin(), SQLITE_OK);
  ASSERT_EQ(db.exec("INSERT INTO t VALUES (3)"), SQLITE_OK);
  EXPECT_EQ(db.end(true), SQLITE_OK);
  EXPECT_EQ(db.end(false), SQLITE_OK);
  EXPECT_EQ(count(db), 2);
  EXPECT_EQ(db.end(true), SQLITE_MISUSE);  // no transaction is open

  // BEGIN IMMEDIATE holds the write lock: a second connection waits out its
  // busy timeout, then gets SQLITE_BUSY.
  Database other;
  ASSERT_EQ(other.open(folder.file("t.db"), SQLITE_OPEN_READWRITE), SQLITE_OK);
  other.setBusyTimeout(50);
  ASSERT_EQ(db.begin(), SQLITE_OK);
  EXPECT_EQ(other.begin() & 0xFF, SQLITE_BUSY);
  EXPECT_EQ(db.end(true), SQLITE_OK);
  EXPECT_EQ(other.begin(), SQLITE_OK);
  EXPECT_EQ(other.end(true), SQLITE_OK);
}

TEST(Sqlite, CachedStatementsComeBackResetWithTheirBindingsCleared) {
  testing::TempFolder folder;
  Database db;
  ASSERT_EQ(db.open(folder.file("t.db"), ReadWrite), SQLITE_OK);
  ASSERT_EQ(db.exec("CREATE TABLE t(k INTEGER, v)"), SQLITE_OK);
  static const char* const Insert = "INSERT INTO t VALUES (?, ?)";
  {
    Statement ins(db, Insert, Statement::Reuse::Cached);
    ASSERT_TRUE(ins.ok());
    ASSERT_EQ(ins.bind(1, 1).bindText(2, "").step(), SQLITE_DONE);
  }
  {
    Statement ins(db, Insert, Statement::Reuse::Cached);
    ASSERT_EQ(ins.bind(1, 2).bindBlob(2, nullptr, 0).step(), SQLITE_DONE);
  }
  {
    Statement ins(db, Insert, Statement::Reuse::Cached);
    ASSERT_EQ(ins.bind(1, 3).step(), SQLITE_DONE);  // the blob of the use before is gone
  }
  EXPECT_EQ(db.lastInsertId(), 3);

  // Empty texts and blobs are values, not NULL.
  Statement q(db, "SELECT typeof(v), length(v) FROM t ORDER BY k");
  const char* expected[] = {"text", "blob", "null"};
  for (const char* type : expected) {
    ASSERT_EQ(q.step(), SQLITE_ROW);
    EXPECT_EQ(q.text(0), type);
    EXPECT_EQ(q.isNull(1), std::string(type) == "null");
  }
  EXPECT_EQ(q.step(), SQLITE_DONE);

  Statement bad(db, "SELECT nothing FROM nowhere");
  EXPECT_FALSE(bad.ok());
  EXPECT_EQ(bad.step(), SQLITE_MISUSE);
  EXPECT_EQ(db.close(), SQLITE_BUSY);  // q is still alive
}

TEST(Sqlite, BlobsAreWrittenAndReadInPieces) {
  testing::TempFolder folder;
  Database db;
  ASSERT_EQ(db.open(folder.file("t.db"), ReadWrite), SQLITE_OK);
  ASSERT_EQ(db.exec("CREATE TABLE t(data BLOB)"), SQLITE_OK);
  const std::string text = "0123456789abcdef";
  {
    Statement ins(db, "INSERT INTO t VALUES (?)");
    ASSERT_EQ(ins.bindZeroBlob(1, static_cast<std::int64_t>(text.size())).step(), SQLITE_DONE);
  }
  const std::int64_t row = db.lastInsertId();
  {
    Blob blob;
    ASSERT_EQ(blob.open(db, "t", "data", row, true), SQLITE_OK);
    EXPECT_EQ(blob.size(), 16);
    for (int offset = 0; offset < 16; offset += 5) {
      const int n = std::min(5, 16 - offset);
      ASSERT_EQ(blob.write(text.data() + offset, n, offset), SQLITE_OK);
    }
    EXPECT_NE(blob.write("x", 1, 16), SQLITE_OK);  // a blob never grows
  }
  Blob blob;
  ASSERT_EQ(blob.open(db, "t", "data", row, false), SQLITE_OK);
  std::string back(16, '\0');
  ASSERT_EQ(blob.read(back.data(), 8, 0), SQLITE_OK);
  ASSERT_EQ(blob.read(back.data() + 8, 8, 8), SQLITE_OK);
  EXPECT_EQ(back, text);
  EXPECT_NE(blob.read(back.data(), 8, 12), SQLITE_OK);
  EXPECT_NE(blob.open(db, "t", "data", row + 1, false), SQLITE_OK);
  EXPECT_EQ(blob.size(), 0);
}

}  // namespace
}  // namespace win32::sqlite
