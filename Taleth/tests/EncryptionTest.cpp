/*
 * Tests how SQLiteAgent handles encrypted files. Depending on the conversion mode, a plain file is
 * encrypted in place, used as it is, or an encrypted one decrypted in place. The caller's
 * description then shows whether the file ends up encrypted. The key comes from the environment
 * variable, then the machine ini, then a built-in default. RawDb opens files directly with a
 * chosen key and cipher settings, so each result can be checked without the agent.
 */
#include <gtest/gtest.h>

#include "PlatformWin32/IniFile.h"
#include "PlatformWin32/Machine.h"
#include "ZorlaTesting/DatabaseTest.h"
#include "Taleth/SQLiteAgent.h"

using namespace Orvo;

namespace {

class EncryptionTest : public testing::Test {
 protected:
  void SetUp() override { std::remove(SQLiteAgent::LastErrorFile); }
  // The environment key is removed after each test, so later tests fall back to the ini or the
  // default key.
  void TearDown() override { unsetenv("ZORLA_PROFILE_DB_KEY"); }

  // Deleting row 3 leaves the AUTOINCREMENT counter ahead of the highest ID, and the index gives
  // the conversion a second object to copy.
  void makePlain(const std::string& path) {
    RawDb raw(path);
    raw.exec("CREATE TABLE T(ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT);"
             "CREATE INDEX IDX_NAME ON T(NAME);"
             "INSERT INTO T(NAME) VALUES('a'),('b'),('c'); DELETE FROM T WHERE ID = 3;");
  }
  // The mode is one of the DBDescription conversion constants.
  DBDescription encryptedDescription(const std::string& path, int mode) {
    DBDescription d;
    d.path = vx(path);
    d.encrypted = true;
    d.conversionMode = mode;
    return d;
  }
  std::string names(SQLiteAgent& agent) {
    DBTextRows rows;
    // "<failed>" marks a failed query, so it shows up as a mismatch in the comparison.
    if (!agent.executeRows(Query(u"SELECT group_concat(NAME) FROM T"), rows)) return "<failed>";
    return rows.at(0).at(0);
  }
  TempFolder folder;
};

}  // namespace

TEST_F(EncryptionTest, PlainFileIsEncryptedInPlaceAndOpensOnlyWithTheKey) {
  // A quote in the folder name has to survive the ATTACH statement.
  fs::create_directories(folder.root() / "it's");
  const std::string path = (folder.root() / "it's" / "conf.db").string();
  makePlain(path);
  SQLiteAgent agent;
  DBDescription d = encryptedDescription(path, DBDescription::EncryptPlain);
  // open updates the description passed to it; the flag stays true after encrypting.
  ASSERT_TRUE(agent.open(d));
  EXPECT_TRUE(d.encrypted);
  EXPECT_EQ(names(agent), "a,b");
  ASSERT_TRUE(agent.executeQuery(Query(u"INSERT INTO T(NAME) VALUES('d');")));
  agent.close();

  EXPECT_FALSE(isPlainSqlite(path));
  // The intermediate _encrypt file is gone after the conversion.
  EXPECT_FALSE(fs::exists(folder.root() / "it's" / "conf_encrypt.db"));
  RawDb noKey(path);
  // RawDb's scalar gives "<error>" when the file cannot be read, both with no key and with a wrong
  // key.
  EXPECT_EQ(noKey.scalar("SELECT count(*) FROM sqlite_master"), "<error>");
  const std::string wrong = "not the key";
  RawDb wrongKey(path, &wrong);
  EXPECT_EQ(wrongKey.scalar("SELECT count(*) FROM sqlite_master"), "<error>");
  // The suite's generation: 4000 iterations, HMAC, 1 KiB pages.
  const std::string key = defaultProfileDatabaseKey();
  RawDb keyed(path, &key, 4000, true);
  EXPECT_EQ(keyed.scalar("SELECT group_concat(NAME) FROM T"), "a,b,d");
  // The row inserted through the agent got ID 4, so the sequence counter survived encryption.
  EXPECT_EQ(keyed.scalar("SELECT max(ID) FROM T"), "4");  // the deleted key 3 is not reused
  // The index survived encryption too.
  EXPECT_EQ(keyed.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'IDX_NAME'"), "1");
  EXPECT_FALSE(fs::exists(SQLiteAgent::LastErrorFile));
}

TEST_F(EncryptionTest, ModeZeroUsesAPlainFileAsItIsAndClearsTheFlag) {
  const std::string path = folder.file("plain.db");
  makePlain(path);
  SQLiteAgent agent;
  DBDescription d = encryptedDescription(path, DBDescription::UseAsIs);
  ASSERT_TRUE(agent.open(d));
  // A plain file with UseAsIs clears the flag in both the caller's description and the agent's
  // copy, and the file stays plain.
  EXPECT_FALSE(d.encrypted);
  EXPECT_FALSE(agent.description().encrypted);
  EXPECT_EQ(names(agent), "a,b");
  agent.close();
  EXPECT_TRUE(isPlainSqlite(path));
}

TEST_F(EncryptionTest, ModeTwoDecryptsInPlace) {
  const std::string path = folder.file("secret.db");
  makePlain(path);
  {
    SQLiteAgent agent;
    DBDescription d = encryptedDescription(path, DBDescription::EncryptPlain);
    ASSERT_TRUE(agent.open(d));
  }
  // The first agent, closed at the end of its block, has encrypted the file.
  ASSERT_FALSE(isPlainSqlite(path));
  SQLiteAgent agent;
  DBDescription d = encryptedDescription(path, DBDescription::DecryptEncrypted);
  ASSERT_TRUE(agent.open(d));
  // After decryption the flag is false, the data reads the same, and the file is plain again on
  // disk.
  EXPECT_FALSE(d.encrypted);
  EXPECT_EQ(names(agent), "a,b");
  agent.close();
  EXPECT_TRUE(isPlainSqlite(path));
}

TEST_F(EncryptionTest, OlderAndNewerCipherGenerationsOpen) {
  struct Case {
    const char* name;
    int kdfIter;
    bool hmac;
  } cases[] = {{"older-no-hmac.db", 4000, false}, {"newer.db", 64000, true}, {"suite.db", 4000, true}};
  const std::string key = defaultProfileDatabaseKey();
  for (const auto& c : cases) {
    const std::string path = folder.file(c.name);
    {
      RawDb raw(path, &key, c.kdfIter, c.hmac);
      ASSERT_EQ(raw.exec("CREATE TABLE T(NAME); INSERT INTO T VALUES('x');"), SQLITE_OK);
    }
    SQLiteAgent agent;
    DBDescription d = encryptedDescription(path, DBDescription::UseAsIs);
    // Opening read-only with UseAsIs only reads each file and converts nothing.
    d.openFlags = DBDescription::OpenReadOnly;
    ASSERT_TRUE(agent.open(d)) << c.name;
    EXPECT_TRUE(d.encrypted);
    EXPECT_EQ(names(agent), "x") << c.name;
  }
}

TEST_F(EncryptionTest, KeyComesFromTheEnvironmentThenMachineIniThenTheDefault) {
  // The default key has 15 characters.
  EXPECT_EQ(std::string(defaultProfileDatabaseKey()).size(), 15u);
  EXPECT_EQ(profileDatabaseKey(), defaultProfileDatabaseKey());
  win32::IniFile ini;
  ini.load(win32::machineIniPath());
  // The machine ini key takes precedence over the default.
  ini.set("database", "key", "from-machine-ini");
  ASSERT_TRUE(ini.save(win32::machineIniPath()));
  EXPECT_EQ(profileDatabaseKey(), "from-machine-ini");
  // The environment key takes precedence over the ini. Its apostrophe tests that the key is quoted
  // correctly.
  setenv("ZORLA_PROFILE_DB_KEY", "from'environment", 1);
  EXPECT_EQ(profileDatabaseKey(), "from'environment");

  // A database encrypted under the environment key opens with it only.
  const std::string path = folder.file("site.db");
  makePlain(path);
  {
    SQLiteAgent agent;
    DBDescription d = encryptedDescription(path, DBDescription::EncryptPlain);
    ASSERT_TRUE(agent.open(d));
  }
  const std::string key = "from'environment";
  // The file opens with the environment key but not with the default key.
  RawDb keyed(path, &key);
  EXPECT_EQ(keyed.scalar("SELECT group_concat(NAME) FROM T"), "a,b");
  const std::string fallback = defaultProfileDatabaseKey();
  RawDb other(path, &fallback);
  EXPECT_EQ(other.scalar("SELECT count(*) FROM T"), "<error>");

  // Removing the ini entry stops it from affecting later tests.
  ini.remove("database", "key");
  ASSERT_TRUE(ini.save(win32::machineIniPath()));
}

TEST_F(EncryptionTest, FailingAttachLeavesNoKeyInTheErrorFiles) {
  // Decrypting attaches the encrypted file with the suite's settings; a file
  // of the older generation cannot be attached, so the statement fails.
  const std::string secret = "tiger'Lily-2024";
  setenv("ZORLA_PROFILE_DB_KEY", secret.c_str(), 1);
  const std::string path = folder.file("legacy.db");
  {
    // The file uses the older generation with no HMAC, which the decrypting ATTACH cannot open.
    RawDb raw(path, &secret, 4000, false);
    ASSERT_EQ(raw.exec("CREATE TABLE T(NAME); INSERT INTO T VALUES('x');"), SQLITE_OK);
  }
  SQLiteAgent agent;
  DBDescription d = encryptedDescription(path, DBDescription::DecryptEncrypted);
  // open still succeeds after the failed decryption, and the file stays encrypted and readable.
  ASSERT_TRUE(agent.open(d));
  EXPECT_TRUE(d.encrypted);  // still encrypted, still usable
  EXPECT_EQ(names(agent), "x");
  agent.close();

  const std::string log = readFile(SQLiteAgent::LastErrorFile);
  ASSERT_NE(log.find("query:[ATTACH '"), std::string::npos) << log;
  // The record keeps the ATTACH statement but shows the key as '***'.
  EXPECT_NE(log.find("' AS encrypt_db KEY '***';]"), std::string::npos) << log;
  // Neither part of the key may appear in any of the three record files.
  for (const char* file : {SQLiteAgent::LastErrorFile, SQLiteAgent::RestoreErrorFile, SQLiteAgent::CorruptFile}) {
    const std::string text = readFile(file);
    EXPECT_EQ(text.find("tiger"), std::string::npos) << file;
    EXPECT_EQ(text.find("Lily"), std::string::npos) << file;
  }
  // The failed decryption leaves no _decrypt file behind.
  EXPECT_FALSE(fs::exists(folder.file("legacy_decrypt.db")));
}
