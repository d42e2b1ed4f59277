// The administrators' tool, run as a program.
#include <gtest/gtest.h>

#include <cstdio>

#include "ZorlaTesting/DatabaseTest.h"

namespace {

// exitCode stays -1 when popen fails or the tool does not end with a normal exit; out is standard
// output and err is standard error, read back from a file.
struct Result {
  int exitCode;
  std::string out;
  std::string err;
};

// The caller quotes paths inside arguments itself, since they go into the shell command as they
// are; with inFolder the command first changes into the folder, so plain file names resolve there.
Result run(const std::string& arguments, const TempFolder& folder, bool inFolder = false) {
  const std::string errFile = folder.file("stderr.txt");
  const std::string command = (inFolder ? "cd '" + folder.root().string() + "' && " : std::string()) +
                              std::string(VXPROFILE_PATH) + " " + arguments + " 2>'" + errFile + "'";
  Result r{-1, {}, {}};
  // Standard output is drained before pclose, which returns the wait status; a tool killed by a
  // signal therefore gives -1 through the WIFEXITED check.
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
    int status = pclose(p);
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Standard error goes to the same stderr.txt on every call, so each run overwrites the previous
  // run's text.
  r.err = readFile(errFile);
  return r;
}

}  // namespace

TEST(VxprofileTest, CreateListAndDump) {
  TempFolder folder;
  const std::string conf = folder.file("Admin_Configuration.db");
  Result r = run("create '" + conf + "'", folder);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_FALSE(isPlainSqlite(conf));  // the catalogue says: encrypted

  // The rfind check at position 0 is a prefix test: the listing must start with these three tables
  // in this order.
  r = run("versions '" + conf + "'", folder);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out.rfind("TB_TABLE_VERSION 1.0.0.0\nTB_USER_INFO 1.1.0.0\nTB_USER_GROUP_INFO 1.1.0.0\n", 0), 0u)
      << r.out;
  EXPECT_NE(r.out.find("\nTB_DEVICE_GROUP_MAP 2.0.1.0\n"), std::string::npos);
  // The listing prints one line per table, so 41 newline characters means 41 tables.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 41);

  // Running it again finds every table up to date.
  EXPECT_EQ(run("create '" + conf + "'", folder).exitCode, 0);

  // The configuration database above is stored encrypted, but the system log is a plain SQLite
  // file that the dump can read.
  const std::string log = folder.file("Admin_SystemLog.db");
  ASSERT_EQ(run("create '" + log + "'", folder).exitCode, 0);
  EXPECT_TRUE(isPlainSqlite(log));
  const std::string sql = folder.file("log.sql");
  r = run("dump '" + log + "' '" + sql + "'", folder);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string text = readFile(sql);
  EXPECT_EQ(text.rfind("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\nCREATE TABLE TB_TABLE_VERSION(", 0), 0u) << text;
  EXPECT_NE(text.find("INSERT INTO TB_TABLE_VERSION VALUES('TB_SYSTEM_LOG',1,0,0,1,'');\n"), std::string::npos);
  EXPECT_NE(text.find("CREATE INDEX IDX_LOG_ID ON TB_SYSTEM_LOG (LOG_ID);\n"), std::string::npos);
  // An existing output file is never overwritten.
  EXPECT_EQ(run("dump '" + log + "' '" + sql + "'", folder).exitCode, 1);
}

TEST(VxprofileTest, FailuresAndTheirExitCodes) {
  TempFolder folder;
  // A name the catalogue does not know is a command-line error (exit 2), and no file may be left
  // behind.
  Result r = run("create '" + folder.file("Unknown_Configuration.db") + "'", folder);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("'Unknown_Configuration.db' is not a database file name of the service catalogue"),
            std::string::npos)
      << r.err;
  EXPECT_FALSE(fs::exists(folder.file("Unknown_Configuration.db")));

  r = run("versions '" + folder.file("missing.db") + "'", folder);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no such file"), std::string::npos) << r.err;

  // A table newer than this program knows.
  const std::string log = folder.file("Web_DebugLog.db");
  ASSERT_EQ(run("create '" + log + "'", folder).exitCode, 0);
  {
    // The log is opened directly with the default key, and its table's MAJOR is raised to 3, above
    // the known 1.0.0.0.
    const std::string key = Orvo::defaultProfileDatabaseKey();
    RawDb db(log, &key);
    ASSERT_EQ(db.exec("UPDATE TB_TABLE_VERSION SET MAJOR = 3 WHERE TABLE_NAME = 'TB_DEBUG_LOG';"), SQLITE_OK);
  }
  // create refuses the newer table with exit 1, while versions still lists it, because it opens
  // the file read-only and uses it as it is.
  r = run("create '" + log + "'", folder);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("table TB_DEBUG_LOG is stored at version 3.0.0.0, newer than the known 1.0.0.0"),
            std::string::npos)
      << r.err;
  r = run("versions '" + log + "'", folder);
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("TB_DEBUG_LOG 3.0.0.0\n"), std::string::npos);

  EXPECT_EQ(run("frobnicate", folder).exitCode, 2);
}

// As a newcomer meets the tool, with docs/database.md in hand.
TEST(VxprofileTest, PlainNamesAndFailuresThatSayWhatIsWrong) {
  TempFolder folder;
  // A plain file name is a file in the working folder.
  Result r = run("create Admin_Configuration.db", folder, true);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::is_regular_file(folder.file("Admin_Configuration.db")));

  // A plain file with a table newer than this program knows: create fails
  // and leaves the bytes exactly as they were (not encrypted).
  const std::string plain = folder.file("Recording_Configuration.db");
  {
    RawDb db(plain);
    // A plain, unencrypted file is built whose version table records itself at major 9, which is
    // newer than the tool knows.
    ASSERT_EQ(db.exec("CREATE TABLE TB_TABLE_VERSION(TABLE_NAME TEXT PRIMARY KEY, MAJOR INTEGER, MINOR INTEGER, "
                      "RESERVE1 INTEGER, RESERVE2 INTEGER, DECRIPTION TEXT);"
                      "INSERT INTO TB_TABLE_VERSION VALUES('TB_TABLE_VERSION',9,0,0,0,'');"),
              SQLITE_OK);
  }
  const std::string before = readFile(plain);
  r = run("create '" + plain + "'", folder);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("the file is left as it was"), std::string::npos) << r.err;
  // The bytes must be unchanged and the backup copy must be removed, since create encrypts the
  // file before it checks the versions.
  EXPECT_EQ(readFile(plain), before);
  EXPECT_FALSE(fs::exists(plain + ".vxprofile-backup"));

  // 4096 bytes of 'x' are not a database, so the tool reports SQLite code 26.
  win32::testing::writeFile(folder.file("garbage.db"), std::string(4096, 'x'));
  struct Case {
    std::string args;
    int exitCode;
    std::string err;
  };
  const Case cases[] = {
      {"versions garbage.db", 1, "garbage.db: not a database, or encrypted with another key (SQLite code 26"},
      {"versions .", 1, ".: is a folder, not a database"},
      {"create Unknown.db", 2, "the names are:\n  Admin_SystemLog.db\n"},
  };
  // Each case runs in the folder, and only a substring of standard error is matched.
  for (const Case& c : cases) {
    r = run(c.args, folder, true);
    EXPECT_EQ(r.exitCode, c.exitCode) << c.args;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
  }
}

TEST(VxprofileTest, HelpAndVersion) {
  TempFolder folder;
  // '/?' is quoted so the shell does not expand it as a pattern; every form must print the usage
  // to standard output and exit with 0.
  for (const char* args : {"--help", "-h", "'/?'", "create /?"}) {
    const Result r = run(args, folder);
    EXPECT_EQ(r.exitCode, 0) << args;
    EXPECT_EQ(r.out.rfind("usage: vxprofile create FILE", 0), 0u) << args << ": " << r.out;
  }
  const Result r = run("--version", folder);
  EXPECT_EQ(r.exitCode, 0);
  // ZORLA_VERSION is a string literal, joined into one expected line by literal concatenation.
  EXPECT_EQ(r.out, "vxprofile " ZORLA_VERSION "\n");
}
