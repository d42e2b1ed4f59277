#include "PlatformWin32/ChangeJournal.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "PlatformWin32/Registry.h"
#include "PlatformWin32/Unicode.h"
#include "ZorlaTesting/ChildProcess.h"
#include "ZorlaTesting/MachineFixture.h"

namespace win32 {
namespace {

namespace fs = std::filesystem;
using testing::runInChild;

// Every key and value of HKLM\SOFTWARE\Test, as "path|name|type|bytes" lines.
std::string dumpKey(HKEY parent, const std::u16string& path) {
  RegKey key;
  if (key.open(parent, path) != ERROR_SUCCESS) return "";
  std::string out = narrow(path) + "\n";
  std::vector<std::u16string> names;
  key.valueNames(names);
  for (const auto& name : names) {
    RegKey::Value v;
    key.queryValue(name, v);
    out += narrow(path) + "|" + narrow(name) + "|" + std::to_string(v.type) + "|" +
           std::string(v.data.begin(), v.data.end()) + "\n";
  }
  std::vector<std::u16string> subs;
  key.subKeyNames(subs);
  for (const auto& sub : subs) out += dumpKey(parent, path + u"\\" + sub);
  return out;
}

// Every entry under a folder with its kind, mode and content.
std::string dumpTree(const std::string& root) {
  std::map<std::string, std::string> entries;
  std::error_code ec;
  if (!fs::exists(root, ec)) return "(none)";
  for (auto it = fs::recursive_directory_iterator(root, ec); it != fs::recursive_directory_iterator(); ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string line = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) line += " " + testing::readFile(it->path().string());
    if (S_ISLNK(st.st_mode)) line += " -> " + fs::read_symlink(it->path()).string();
    entries[it->path().lexically_relative(root).string()] = line;
  }
  std::string out;
  for (const auto& [path, line] : entries) out += path + ": " + line + "\n";
  return out;
}

// What a run does: registry values changed, made and deleted, a key made
// and one deleted; files replaced, deleted, added, a mode changed; a new
// folder made.
void change(const std::string& app, const std::string& fresh) {
  RegKey key;
  key.open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Kept", KEY_ALL_ACCESS);
  key.setString(u"Changed", u"new");
  key.deleteValue(u"Deleted");
  key.setString(u"Made", u"by the run");
  RegKey made;
  made.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Made\\Deeper");
  made.setDword(u"Value", 1);
  RegKey doomed;
  doomed.open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Doomed", KEY_ALL_ACCESS);
  doomed.deleteValue(u"");
  regDeleteKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Doomed");
  testing::writeFile(app + "/replaced.dll.new", "new library");
  fs::rename(app + "/replaced.dll.new", app + "/replaced.dll");
  fs::remove(app + "/sub/deleted.txt");
  testing::writeFile(app + "/added.txt", "added");
  fs::create_directories(app + "/newsub/deeper");
  testing::writeFile(app + "/newsub/deeper/x", "x");
  ::chmod((app + "/kept.ini").c_str(), 0644);
  fs::create_directories(fresh + "/inner");
  testing::writeFile(fresh + "/inner/file", "file");
}


class ChangeJournalTest : public testing::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    RegKey key;
    ASSERT_EQ(key.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Kept"), ERROR_SUCCESS);
    key.setString(u"Changed", u"old");
    key.setString(u"Deleted", u"gone later");
    key.setDword(u"Same", 7);
    RegKey doomed;
    ASSERT_EQ(doomed.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\Doomed"), ERROR_SUCCESS);
    doomed.setString(u"", u"default");
    app_ = driveC() + "/App";
    makeDirs(app_ + "/sub");
    writeFile(app_ + "/replaced.dll", "old library");
    writeFile(app_ + "/sub/deleted.txt", "old text");
    writeFile(app_ + "/kept.ini", "kept");
    ::symlink("kept.ini", (app_ + "/link").c_str());
    ::chmod((app_ + "/kept.ini").c_str(), 0600);
  }

  std::string snapshot() {
    return dumpKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test") + dumpTree(app_) + dumpTree(driveC() + "/Fresh");
  }

  std::string app_;
};

TEST_F(ChangeJournalTest, UndoPutsTheRegistryAndTheGuardedFoldersBack) {
  const std::string before = snapshot();
  std::string error;
  auto journal = ChangeJournal::begin("test run", error);
  ASSERT_TRUE(journal) << error;
  EXPECT_EQ(activeJournalId(), journal->id());
  ASSERT_TRUE(journal->guardFolder(u"C:\\App", error)) << error;
  ASSERT_TRUE(journal->guardFolder(u"C:\\Fresh\\inner", error)) << error;
  // Inside a guarded folder: nothing more to do.
  ASSERT_TRUE(journal->guardFolder(u"C:\\App\\sub", error)) << error;
  change(app_, driveC() + "/Fresh");
  ASSERT_NE(snapshot(), before);

  const UndoReport report = journal->undo();
  EXPECT_TRUE(report.complete()) << report.left.front();
  EXPECT_FALSE(report.undone.empty());
  EXPECT_EQ(snapshot(), before);
  EXPECT_TRUE(journal->ended());
  EXPECT_TRUE(activeJournalId().empty());
  EXPECT_TRUE(ChangeJournal::list().empty());
  // The content of a replaced file came back, not a copy of the new one.
  EXPECT_EQ(readFile(app_ + "/replaced.dll"), "old library");
}

TEST_F(ChangeJournalTest, CommitKeepsTheChangesAndLeavesNothingOfTheJournal) {
  std::string error;
  auto journal = ChangeJournal::begin("test run", error);
  ASSERT_TRUE(journal) << error;
  ASSERT_TRUE(journal->guardFolder(u"C:\\App", error)) << error;
  change(app_, driveC() + "/Fresh");
  const std::string changed = snapshot();
  ASSERT_TRUE(journal->commit(error)) << error;
  EXPECT_EQ(snapshot(), changed);
  EXPECT_TRUE(ChangeJournal::list().empty());
  EXPECT_TRUE(fs::is_empty(machine_ + "/Journal"));
  // Later changes are no longer recorded anywhere.
  RegKey key;
  key.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\After");
  auto next = ChangeJournal::begin("next run", error);
  ASSERT_TRUE(next) << error;
  EXPECT_TRUE(next->undo().complete());
  RegKey after;
  EXPECT_EQ(after.open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\After"), ERROR_SUCCESS);
}

// A run that is killed: the journal it leaves is pending, and the next run
// undoes it, including what the programs the run started changed.
ZORLA_TEST_CHILD(KilledRun) {
  ::setenv("ZORLA_MACHINE", args.at(0).c_str(), 1);
  std::string error;
  auto journal = ChangeJournal::begin("killed run", error);
  if (!journal || !journal->guardNativeFolder(args.at(1), error) ||
      !journal->guardNativeFolder(args.at(2) + "/inner", error)) {
    return 2;
  }
  change(args.at(1), args.at(2));
  std::_Exit(9);  // no commit, no undo: as if killed
}

ZORLA_TEST_CHILD(ProgramOfTheRun) {
  ::setenv("ZORLA_MACHINE", args.at(0).c_str(), 1);
  ::setenv("ZORLA_RUN_JOURNAL", args.at(1).c_str(), 1);
  if (activeJournalId() != args.at(1)) return 3;
  RegKey key;
  key.create(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\ByTheProgram");
  std::string error;
  if (!guardNativeFolderForRun(args.at(2), error)) return 4;
  testing::writeFile(args.at(2) + "/by-program", "x");
  return 0;
}

TEST_F(ChangeJournalTest, AKilledRunIsPendingAndTheNextRunUndoesIt) {
  const std::string before = snapshot();
  const std::string other = driveC() + "/Other";
  makeDirs(other);
  writeFile(other + "/there", "there");
  const std::string otherBefore = dumpTree(other);
  ASSERT_EQ(runInChild("KilledRun", {machine_, app_, driveC() + "/Fresh"}), 9);
  std::vector<JournalSummary> pending = ChangeJournal::pending();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(pending[0].title, "killed run");
  EXPECT_FALSE(pending[0].ownerAlive);
  EXPECT_GT(pending[0].registryChanges, 0u);
  // A program of that run (started with its journal) adds to it.
  ASSERT_EQ(runInChild("ProgramOfTheRun", {machine_, pending[0].id, other}), 0);

  std::string error;
  auto journal = ChangeJournal::adopt(pending[0].id, error);
  ASSERT_TRUE(journal) << error;
  const UndoReport report = journal->undo();
  EXPECT_TRUE(report.complete()) << report.left.front();
  EXPECT_EQ(snapshot(), before);
  EXPECT_EQ(dumpTree(other), otherBefore);
  RegKey key;
  EXPECT_EQ(key.open(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Test\\ByTheProgram"), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(ChangeJournal::pending().empty());
}

TEST_F(ChangeJournalTest, ALiveRunsJournalIsNotTakenOver) {
  std::string error;
  auto journal = ChangeJournal::begin("live run", error);
  ASSERT_TRUE(journal) << error;
  EXPECT_TRUE(ChangeJournal::pending().empty());
  ASSERT_EQ(ChangeJournal::list().size(), 1u);
  EXPECT_TRUE(ChangeJournal::list()[0].ownerAlive);
  EXPECT_FALSE(ChangeJournal::begin("second", error));
  EXPECT_TRUE(journal->undo().complete());
}

}  // namespace
}  // namespace win32
