// The profile-data gate over real database files, in process and through
// "vxprofile gate".
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "Taleth/SQLiteAgent.h"
#include "VornService/DBInfoManager.h"
#include "VornService/ProfileGate.h"
#include "VornService/TableDefinitions.h"
#include "VxFoundation/VxException.h"
#include "ZorlaTesting/DatabaseTest.h"

using namespace Orvo;
using win32::testing::writeFile;

namespace {

// Builds the catalogue and creates the Server/profile folder under a temporary install root. The
// destructor clears the key variable, so a test that sets it cannot affect later tests.
class ProfileGateTest : public testing::Test {
 protected:
  ProfileGateTest() {
    catalogue_.buildDescriptions();
    fs::create_directories(profile_);
  }
  ~ProfileGateTest() override { ::unsetenv("ZORLA_PROFILE_DB_KEY"); }

  // A database as the service would have made it: the catalogue's tables at
  // the catalogue's versions, encrypted where the catalogue says so.
  void make(const std::string& name) {
    // Copies the catalogue's description, points it into the profile folder, and lets startup
    // create the tables at their catalogue versions.
    DBDescription d = catalogue_.dbInfo(vx(name));
    d.path = vx(profile_ + "/" + name);
    SQLiteAgent agent;
    ASSERT_TRUE(agent.startup(d.id, d, nullptr, nullptr)) << name;
    agent.shutdown();
  }
  // Sets a stored version ("2,0,0,0") in an encrypted file.
  void setVersion(const std::string& name, const std::string& table, const std::string& version,
                  const std::string& key = defaultProfileDatabaseKey()) {
    // Replaces the table's version row with a delete and then an insert. Passing a key other than
    // the default lets a test write into a file keyed differently.
    RawDb db(profile_ + "/" + name, &key);
    ASSERT_EQ(db.exec("DELETE FROM TB_TABLE_VERSION WHERE TABLE_NAME='" + table +
                      "'; INSERT INTO TB_TABLE_VERSION VALUES('" + table + "'," + version + ",'');"),
              SQLITE_OK);
  }

  // checkProfileData appends \Server\profile to this root and lists *.db entries there.
  ProfileDataCheck check() const { return checkProfileData(vx(install_.root().string()), catalogue_); }

  struct Run {
    int exitCode = -1;
    std::string out;
  };
  // Runs the tool with stderr merged into stdout. exitCode stays -1 when popen fails or the
  // process did not exit normally.
  Run gateTool() const {
    const std::string command = std::string(VXPROFILE_PATH) + " gate '" + install_.root().string() + "' 2>&1";
    Run r;
    if (std::FILE* p = ::popen(command.c_str(), "r")) {
      char buffer[4096];
      std::size_t n;
      while ((n = std::fread(buffer, 1, sizeof buffer, p)) > 0) r.out.append(buffer, n);
      const int status = ::pclose(p);
      r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return r;
  }

  DBInfoManager catalogue_;
  TempFolder install_;
  // Declared after install_, so it is initialised from an already-constructed install_.
  std::string profile_ = install_.root().string() + "/Server/profile";
};

// An empty install path returns an empty result, which passes. A missing folder makes findFiles
// fail, giving no files.
TEST_F(ProfileGateTest, NoDatabaseFilesPass) {
  EXPECT_TRUE(checkProfileData(VxString(), catalogue_).passes());
  EXPECT_TRUE(checkProfileData(vx(install_.root().string() + "/missing"), catalogue_).files.empty());

  writeFile(profile_ + "/notes.txt", "not a database");
  // A directory named like a database matches *.db but is skipped by its directory attribute.
  // notes.txt never matches.
  fs::create_directories(profile_ + "/folder.db");
  const ProfileDataCheck result = check();
  EXPECT_TRUE(result.passes());
  EXPECT_TRUE(result.files.empty());

  Run r = gateTool();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  EXPECT_NE(r.out.find("gate passes: 0 database file(s)"), std::string::npos) << r.out;

  // Removing the whole root turns the tool's run into exit code 1. checkProfileData in the same
  // situation just returns nothing.
  fs::remove_all(install_.root());
  r = gateTool();
  EXPECT_EQ(r.exitCode, 1) << r.out;
  EXPECT_NE(r.out.find(": no such folder"), std::string::npos) << r.out;
}

// Freshly made files are known and readable, and no stored version exceeds the catalogue's, so the
// check passes.
TEST_F(ProfileGateTest, ANewerTableRefusesOlderAndEqualOnesPass) {
  make("Admin_Configuration.db");
  make("Admin_SystemLog.db");
  ProfileDataCheck result = check();
  ASSERT_EQ(result.files.size(), 2u);
  for (const auto& file : result.files) {
    EXPECT_TRUE(file.known) << file.fileName.toUtf8();
    EXPECT_TRUE(file.readable) << file.fileName.toUtf8();
  }
  EXPECT_TRUE(result.passes());

  setVersion("Admin_Configuration.db", "TB_USER_GROUP_INFO", "1,0,0,0");  // older: the service rebuilds it
  setVersion("Admin_Configuration.db", "TB_NOT_DESCRIBED", "9,9,9,9");    // not ours: ignored
  EXPECT_TRUE(check().passes());

  setVersion("Admin_Configuration.db", "TB_USER_INFO", "2,0,0,0");
  result = check();
  EXPECT_FALSE(result.passes());
  std::vector<std::string> newer;
  for (const auto& file : result.files)
    for (const auto& table : file.newerTables)
      newer.push_back(file.fileName.toUtf8() + " " + table.table.toUtf8() + " " + table.stored + " " + table.known);
  EXPECT_EQ(newer, std::vector<std::string>{"Admin_Configuration.db TB_USER_INFO 2.0.0.0 1.1.0.0"});

  const Run r = gateTool();
  EXPECT_EQ(r.exitCode, 3) << r.out;
  EXPECT_NE(r.out.find("Admin_Configuration.db: read\n  TB_USER_INFO stored at 2.0.0.0, newer than 1.1.0.0\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Admin_SystemLog.db: read\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("gate refuses"), std::string::npos) << r.out;
}

// All three files are found, yet none refuses. Other_Service.db returns before it is read, the
// garbage file cannot be opened, and the foreign-keyed file fails to open with the default key,
// which clears its rows.
TEST_F(ProfileGateTest, UnknownDamagedAndForeignKeyedFilesNeverRefuse) {
  // An unknown name is skipped even when it holds a table at a newer version.
  {
    RawDb db(profile_ + "/Other_Service.db");
    ASSERT_EQ(db.exec(findTableDescription(u"TB_TABLE_VERSION")->createStatement.toUtf8() +
                      "INSERT INTO TB_TABLE_VERSION VALUES('TB_USER_INFO',9,0,0,0,'');"),
              SQLITE_OK);
  }
  writeFile(profile_ + "/Admin_SystemLog.db", std::string(4096, 'x'));  // not a database at all
  ::setenv("ZORLA_PROFILE_DB_KEY", "another site's key", 1);
  // The key variable is still set, so this file is created under another site's key and is
  // unreadable once the variable is cleared.
  make("Admin_Configuration.db");
  // Newer, but nobody without the key can tell.
  setVersion("Admin_Configuration.db", "TB_USER_INFO", "2,0,0,0", "another site's key");
  ::unsetenv("ZORLA_PROFILE_DB_KEY");

  const ProfileDataCheck result = check();
  EXPECT_TRUE(result.passes());
  ASSERT_EQ(result.files.size(), 3u);
  for (const auto& file : result.files) {
    SCOPED_TRACE(file.fileName.toUtf8());
    EXPECT_EQ(file.known, file.fileName != VxString(u"Other_Service.db"));
    // readable is false even for Other_Service.db, because checkFile never tries to read an
    // unknown name.
    EXPECT_FALSE(file.readable);
    EXPECT_TRUE(file.newerTables.empty());
  }

  const Run r = gateTool();
  EXPECT_EQ(r.exitCode, 0) << r.out;
  for (const char* line : {"Other_Service.db: unknown to the catalogue, skipped\n",
                           "Admin_SystemLog.db: unreadable, counted as holding no tables\n",
                           "Admin_Configuration.db: unreadable, counted as holding no tables\n",
                           "gate passes: 3 database file(s)\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
}

}  // namespace
