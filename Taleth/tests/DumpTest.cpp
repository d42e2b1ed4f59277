/*
 * Fills a source file with awkward content and checks the agent's dump and restore against it. The
 * content includes the smallest int64, embedded quotes and line breaks, an empty blob, extreme
 * floats, keyword and quoted table names, a WITHOUT ROWID table, comments inside a definition, an
 * index, a view, a trigger and an AUTOINCREMENT counter ahead of the highest ID. The dump must
 * match the sqlite3 shell's .dump byte for byte. Restore must rebuild an equal file, refuse an
 * existing target, and skip failing lines while recording the last of them.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "ZorlaTesting/DatabaseTest.h"
#include "Taleth/SQLiteAgent.h"

using namespace Orvo;

namespace {

class DumpTest : public testing::Test {
 protected:
  void SetUp() override {
    // Clearing the restore record here lets the later check for no record and the one-record check
    // hold.
    std::remove(SQLiteAgent::RestoreErrorFile);
    path = folder.file("source.db");
    RawDb raw(path);
    ASSERT_EQ(raw.exec(
                  "CREATE TABLE T(ID INTEGER PRIMARY KEY AUTOINCREMENT, I INT, F REAL, S TEXT, B BLOB);"
                  "INSERT INTO T(I, F, S, B) VALUES"
                  " (-9223372036854775808, 0.1, 'it''s', X'00ff7F'),"
                  " (42, 3.0, 'two\nlines\r\nand \\n too', NULL),"
                  " (NULL, 1e300, '', X''),"
                  " (7, -2.5e-7, 'caméra', NULL),"
                  " (8, 123456789.123, 'tab\there', NULL);"
                  "DELETE FROM T WHERE ID = 5;"
                  "CREATE TABLE \"order\"(\"group\" TEXT, v);"
                  "INSERT INTO \"order\" VALUES('x', 1.0), ('y', 1e-300);"
                  "CREATE TABLE 'quoted'(a);"
                  "INSERT INTO quoted VALUES('q');"
                  "CREATE TABLE W(K TEXT PRIMARY KEY, V) WITHOUT ROWID;"
                  "INSERT INTO W VALUES('k', 1);"
                  "CREATE TABLE C(a /* comment */, b -- trailing\n);"
                  "CREATE INDEX IDX_I ON T (I);"
                  "CREATE VIEW V AS SELECT I FROM T;"
                  "CREATE TRIGGER TR AFTER INSERT ON T BEGIN UPDATE T SET I = I WHERE ID = new.ID; END;"),
              SQLITE_OK);
  }
  std::string path;
  TempFolder folder;
};

}  // namespace

TEST_F(DumpTest, DumpMatchesTheCommandLineShell) {
  const std::string shell = SQLITE3_SHELL;
  // The shell path is fixed at build time. An empty value or one containing NOTFOUND skips the
  // test.
  if (shell.empty() || shell.find("NOTFOUND") != std::string::npos) GTEST_SKIP() << "no sqlite3 shell";
  const std::string expected = folder.file("shell.sql");
  // Paths are single-quoted for the shell, and the shell's .dump output is redirected into the
  // expected file.
  ASSERT_EQ(std::system((shell + " '" + path + "' .dump > '" + expected + "'").c_str()), 0);

  SQLiteAgent agent;
  DBDescription d;
  d.path = vx(path);
  ASSERT_TRUE(agent.open(d));
  const std::string mine = folder.file("agent.sql");
  ASSERT_TRUE(agent.dump(vx(mine)));
  EXPECT_EQ(readFile(mine), readFile(expected));
  // The dump needs an opened database and a new file.
  EXPECT_FALSE(agent.dump(vx(mine)));
  agent.close();
  EXPECT_FALSE(agent.dump(vx(folder.file("closed.sql"))));
}

TEST_F(DumpTest, RestoreRebuildsTheRowsAndRefusesAnExistingFile) {
  SQLiteAgent agent;
  DBDescription d;
  d.path = vx(path);
  ASSERT_TRUE(agent.open(d));
  const std::string sql = folder.file("dump.sql");
  ASSERT_TRUE(agent.dump(vx(sql)));
  // Restore refuses a target that already exists.
  EXPECT_FALSE(agent.restore(vx(sql), vx(path)));

  const std::string copy = folder.file("copy.db");
  ASSERT_TRUE(agent.restore(vx(sql), vx(copy)));
  EXPECT_FALSE(fs::exists(SQLiteAgent::RestoreErrorFile));
  RawDb a(path), b(copy);
  // quote() writes each value with its type, so a value restored as another type or with lost
  // precision changes the text.
  for (const char* q : {"SELECT group_concat(quote(ID)||quote(I)||quote(F)||quote(S)||quote(B), '|') FROM T",
                        "SELECT seq FROM sqlite_sequence", "SELECT group_concat(\"group\") FROM \"order\"",
                        "SELECT count(*) FROM sqlite_master"}) {
    EXPECT_EQ(b.scalar(q), a.scalar(q)) << q;
  }
}

TEST_F(DumpTest, RestoreKeepsOnlyTheLastFailingLine) {
  const std::string sql = folder.file("broken.sql");
  writeFile(sql,
            "CREATE TABLE T(A UNIQUE);\nINSERT INTO T VALUES(1);\nINSERT INTO T VALUES(1);\n"
            "INSERT INTO NOPE VALUES(2);\nINSERT INTO T VALUES(3);\n");
  SQLiteAgent agent;
  // Failing lines do not make restore return false.
  ASSERT_TRUE(agent.restore(vx(sql), vx(folder.file("broken.db"))));
  const std::string log = readFile(SQLiteAgent::RestoreErrorFile);
  // Only the NOPE line is recorded, because each failure replaces the record of the one before.
  EXPECT_NE(log.find("code:[1]\nmsg:[restore: line error.]\nquery:[INSERT INTO NOPE VALUES(2);]\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("time:[", 1), std::string::npos);  // one record only
  RawDb db(folder.file("broken.db"));
  // "1,3": the duplicate and the missing-table rows are gone, and the last line still ran.
  EXPECT_EQ(db.scalar("SELECT group_concat(A) FROM T"), "1,3");
}
