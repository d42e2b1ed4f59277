// The file calls on Windows paths: results and last errors as Windows gives them.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "ZorlaTesting/ChildProcess.h"
#include "ZorlaTesting/MachineFixture.h"
#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"

namespace win32 {
namespace {

class FileSystemTest : public testing::MachineFixture {
 protected:
  void SetUp() override {
    MachineFixture::SetUp();
    c_ = driveC();
    ASSERT_TRUE(std::filesystem::is_directory(c_));
  }

  std::vector<std::string> names(std::u16string_view pattern) {
    std::vector<FindData> entries;
    std::vector<std::string> out;
    if (!findFiles(pattern, entries)) {
      out.push_back("<failed " + std::to_string(getLastError()) + ">");
      return out;
    }
    for (const FindData& e : entries) out.push_back(narrow(e.name));
    return out;
  }

  static mode_t modeOf(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
  }

  std::string c_;
};

using Names = std::vector<std::string>;

TEST_F(FileSystemTest, GetFileAttributes) {
  makeDirs(c_ + "/Dir");
  writeFile(c_ + "/Dir/file.txt", "hello");
  writeFile(c_ + "/Dir/ro.txt", "x");
  ::chmod((c_ + "/Dir/ro.txt").c_str(), 0444);
  EXPECT_EQ(getFileAttributes(u"C:\\dir"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(getFileAttributes(u"C:\\"), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(getFileAttributes(u"C:\\DIR\\FILE.TXT"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(getFileAttributes(u"C:\\Dir\\ro.txt"), FILE_ATTRIBUTE_READONLY);

  EXPECT_EQ(getFileAttributes(u"C:\\Dir\\missing.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(getFileAttributes(u"C:\\Missing\\file.txt"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(getFileAttributes(u"C:\\Dir\\file.txt\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(getFileAttributes(u"Z:\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(getFileAttributes(u"\\\\server\\share"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
}

// The folder test and its counterpart: a link counts as what it leads to,
// and whatever cannot be read is neither.
TEST_F(FileSystemTest, IsFolderAndIsFile) {
  makeDirs(c_ + "/Dir");
  writeFile(c_ + "/Dir/file.txt", "hello");
  ASSERT_EQ(::symlink((c_ + "/Dir").c_str(), (c_ + "/ToDir").c_str()), 0);
  ASSERT_EQ(::symlink((c_ + "/Dir/file.txt").c_str(), (c_ + "/ToFile").c_str()), 0);
  const struct {
    const char16_t* path;
    bool folder, file;
  } cases[] = {
      {u"C:\\", true, false},
      {u"C:\\DIR", true, false},
      {u"C:\\ToDir", true, false},
      {u"C:\\dir\\FILE.txt", false, true},
      {u"C:\\ToFile", false, true},
      {u"C:\\Dir\\missing", false, false},
      {u"C:\\Dir\\file.txt\\x", false, false},
      {u"Z:\\x", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(isFolder(c.path), c.folder) << narrow(c.path);
    EXPECT_EQ(isFile(c.path), c.file) << narrow(c.path);
  }
}

TEST_F(FileSystemTest, CreateDirectory) {
  EXPECT_TRUE(createDirectory(u"C:\\Tavro"));
  EXPECT_TRUE(std::filesystem::is_directory(c_ + "/Tavro"));
  EXPECT_TRUE(createDirectory(u"c:\\TAVRO\\Server"));
  EXPECT_TRUE(std::filesystem::is_directory(c_ + "/Tavro/Server"));

  EXPECT_FALSE(createDirectory(u"C:\\tavro"));
  EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(createDirectory(u"C:\\Missing\\Sub"));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  writeFile(c_ + "/file", "");
  EXPECT_FALSE(createDirectory(u"C:\\file"));
  EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(createDirectory(u"C:\\file\\sub"));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(createDirectory(u"Q:\\x"));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
}

// One operation on the locked folder of ReadOnlyFolderDeniesAccess: 0, or
// the error it failed with.
DWORD lockedOperation(const std::string& which) {
  if (which == "create") return createDirectory(u"C:\\locked\\x") ? 0u : getLastError();
  if (which == "delete") return deleteFile(u"C:\\LOCKED\\FILE") ? 0u : getLastError();
  return openFile(u"C:\\locked\\new", O_WRONLY | O_CREAT) >= 0 ? 0u : getLastError();
}

ZORLA_TEST_CHILD(LockedOperationAsNobody) {
  if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 255;
  return static_cast<int>(lockedOperation(args.at(0)) & 0xFF);
}

// Runs the operation with the rights of an ordinary user: in a child process
// as "nobody" when the tests run as root (root ignores permission bits).
DWORD asOrdinaryUser(const std::string& which) {
  if (::geteuid() != 0) return lockedOperation(which);
  const int code = testing::runInChild("LockedOperationAsNobody", {which});
  return code >= 0 ? static_cast<DWORD>(code) : 0xFFFFFFFFu;
}

TEST_F(FileSystemTest, ReadOnlyFolderDeniesAccess) {
  ::chmod(root_.c_str(), 0755);
  ::chmod(machine_.c_str(), 0755);
  ::chmod(c_.c_str(), 0755);
  makeDirs(c_ + "/locked");
  writeFile(c_ + "/locked/file", "");
  ::chmod((c_ + "/locked").c_str(), 0555);
  const DWORD created = asOrdinaryUser("create");
  EXPECT_EQ(created, ERROR_ACCESS_DENIED);
  const DWORD deleted = asOrdinaryUser("delete");
  EXPECT_EQ(deleted, ERROR_ACCESS_DENIED);
  const DWORD opened = asOrdinaryUser("open");
  EXPECT_EQ(opened, ERROR_ACCESS_DENIED);
  EXPECT_TRUE(exists(c_ + "/locked/file"));
  EXPECT_FALSE(exists(c_ + "/locked/x"));
}

TEST_F(FileSystemTest, RemoveDirectory) {
  makeDirs(c_ + "/Empty");
  makeDirs(c_ + "/Full/sub");
  writeFile(c_ + "/file.txt", "");
  EXPECT_TRUE(removeDirectory(u"C:\\EMPTY"));
  EXPECT_FALSE(exists(c_ + "/Empty"));

  EXPECT_FALSE(removeDirectory(u"C:\\Full"));
  EXPECT_EQ(getLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(removeDirectory(u"C:\\Empty"));
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(removeDirectory(u"C:\\Missing\\x"));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(removeDirectory(u"C:\\file.txt"));
  EXPECT_EQ(getLastError(), ERROR_DIRECTORY);
  EXPECT_TRUE(exists(c_ + "/file.txt"));

  // The root of a drive is never removed, even when empty.
  makeDirs(machine_ + "/drive_e");
  writeFile(machine_ + "/machine.ini", "[drives]\nC = drive_c\nE = drive_e\n");
  resetMachine();
  EXPECT_FALSE(removeDirectory(u"E:\\"));
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(removeDirectory(u"E:\\sub\\.."));
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(std::filesystem::is_directory(machine_ + "/drive_e"));
}

TEST_F(FileSystemTest, RemoveDirectoryRemovesALinkToAFolder) {
  makeDirs(c_ + "/target");
  writeFile(c_ + "/target/keep.txt", "");
  ASSERT_EQ(::symlink((c_ + "/target").c_str(), (c_ + "/link").c_str()), 0);
  EXPECT_TRUE(removeDirectory(u"C:\\link"));
  EXPECT_FALSE(exists(c_ + "/link"));
  EXPECT_TRUE(exists(c_ + "/target/keep.txt"));
}

TEST_F(FileSystemTest, DeleteFile) {
  makeDirs(c_ + "/Dir");
  writeFile(c_ + "/Dir/File.txt", "");
  EXPECT_TRUE(deleteFile(u"C:\\dir\\file.TXT"));
  EXPECT_FALSE(exists(c_ + "/Dir/File.txt"));

  EXPECT_FALSE(deleteFile(u"C:\\Dir"));
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(exists(c_ + "/Dir"));
  EXPECT_FALSE(deleteFile(u"C:\\Dir\\File.txt"));
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(deleteFile(u"C:\\Nope\\File.txt"));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(deleteFile(u"C:\\"));
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
}

TEST_F(FileSystemTest, MoveRenames) {
  writeFile(c_ + "/a.txt", "A");
  makeDirs(c_ + "/Dest");
  EXPECT_TRUE(moveFileEx(u"C:\\A.TXT", u"C:\\dest\\b.txt", 0));
  EXPECT_FALSE(exists(c_ + "/a.txt"));
  EXPECT_EQ(readFile(c_ + "/Dest/b.txt"), "A");

  makeDirs(c_ + "/Folder/inner");
  EXPECT_TRUE(moveFileEx(u"C:\\folder", u"C:\\Dest\\Moved", MOVEFILE_WRITE_THROUGH));
  EXPECT_TRUE(std::filesystem::is_directory(c_ + "/Dest/Moved/inner"));
}

TEST_F(FileSystemTest, MoveDoesNotReplaceWithoutTheFlag) {
  writeFile(c_ + "/src.txt", "new");
  writeFile(c_ + "/dst.txt", "old");
  EXPECT_FALSE(moveFileEx(u"C:\\src.txt", u"C:\\DST.TXT", 0));
  EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(readFile(c_ + "/src.txt"), "new");
  EXPECT_EQ(readFile(c_ + "/dst.txt"), "old");

  EXPECT_TRUE(moveFileEx(u"C:\\src.txt", u"C:\\DST.TXT", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_FALSE(exists(c_ + "/src.txt"));
  EXPECT_EQ(readFile(c_ + "/dst.txt"), "new");
}

TEST_F(FileSystemTest, MoveNeverReplacesAFolder) {
  writeFile(c_ + "/file.txt", "x");
  makeDirs(c_ + "/folder");
  makeDirs(c_ + "/empty");
  EXPECT_FALSE(moveFileEx(u"C:\\file.txt", u"C:\\folder", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(moveFileEx(u"C:\\folder", u"C:\\empty", MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(exists(c_ + "/file.txt"));
  EXPECT_TRUE(exists(c_ + "/folder"));
  EXPECT_TRUE(exists(c_ + "/empty"));
}

TEST_F(FileSystemTest, MoveChangesOnlyTheCase) {
  writeFile(c_ + "/readme.txt", "r");
  EXPECT_TRUE(moveFileEx(u"C:\\readme.txt", u"C:\\README.TXT", 0));
  EXPECT_EQ(names(u"C:\\*"), (Names{"README.TXT", "Windows"}));  // Windows: made with the machine
  EXPECT_TRUE(moveFileEx(u"C:\\readme.txt", u"C:\\README.TXT", 0));  // nothing to do
  EXPECT_EQ(readFile(c_ + "/README.TXT"), "r");
}

TEST_F(FileSystemTest, MoveBetweenHardLinksRemovesTheSource) {
  writeFile(c_ + "/one", "1");
  ASSERT_EQ(::link((c_ + "/one").c_str(), (c_ + "/two").c_str()), 0);
  EXPECT_FALSE(moveFileEx(u"C:\\one", u"C:\\two", 0));
  EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(moveFileEx(u"C:\\one", u"C:\\two", MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(exists(c_ + "/one"));
  EXPECT_EQ(readFile(c_ + "/two"), "1");
}

TEST_F(FileSystemTest, MoveErrors) {
  makeDirs(c_ + "/dir");
  writeFile(c_ + "/dir/f", "");
  EXPECT_FALSE(moveFileEx(u"C:\\dir\\missing", u"C:\\x", 0));
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(moveFileEx(u"C:\\nodir\\missing", u"C:\\x", 0));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(moveFileEx(u"C:\\dir\\f", u"C:\\nodir\\f", 0));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(moveFileEx(u"C:\\dir\\f", u"Q:\\f", 0));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(moveFileEx(u"C:\\", u"C:\\dir\\root", 0));
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(exists(c_ + "/dir/f"));
}

TEST_F(FileSystemTest, MoveBetweenDrivesNeedsCopyAllowed) {
  writeFile(machine_ + "/machine.ini", "[drives]\nC = drive_c\nD = drive_d\n");
  resetMachine();
  writeFile(c_ + "/file.bin", "payload");
  ::chmod((c_ + "/file.bin").c_str(), 0640);
  makeDirs(c_ + "/folder");

  EXPECT_FALSE(moveFileEx(u"C:\\file.bin", u"D:\\file.bin", 0));
  EXPECT_EQ(getLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_TRUE(exists(c_ + "/file.bin"));

  EXPECT_TRUE(moveFileEx(u"C:\\file.bin", u"D:\\file.bin", MOVEFILE_COPY_ALLOWED | MOVEFILE_WRITE_THROUGH));
  EXPECT_FALSE(exists(c_ + "/file.bin"));
  EXPECT_EQ(readFile(machine_ + "/drive_d/file.bin"), "payload");
  EXPECT_EQ(modeOf(machine_ + "/drive_d/file.bin"), 0640u);

  // A folder moves within its drive only.
  EXPECT_FALSE(moveFileEx(u"C:\\folder", u"D:\\folder", MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(getLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_TRUE(exists(c_ + "/folder"));
}

TEST_F(FileSystemTest, MoveAcrossFileSystems) {
  // /dev/shm is a tmpfs on most systems; the machine lives under the
  // temporary folder.
  struct stat shm {};
  struct stat tmp {};
  if (::stat("/dev/shm", &shm) != 0 || ::stat(c_.c_str(), &tmp) != 0 || shm.st_dev == tmp.st_dev ||
      ::access("/dev/shm", W_OK) != 0) {
    GTEST_SKIP() << "no second file system at hand";
  }
  const std::string source = "/dev/shm/zorla-move-" + std::to_string(::getpid());
  writeFile(source, "across");
  const std::u16string wsource = widen(source);
  EXPECT_FALSE(moveFileEx(wsource, u"C:\\moved", 0));
  EXPECT_EQ(getLastError(), ERROR_NOT_SAME_DEVICE);
  EXPECT_TRUE(exists(source));

  writeFile(c_ + "/moved", "old");
  EXPECT_FALSE(moveFileEx(wsource, u"C:\\moved", MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(getLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_TRUE(moveFileEx(wsource, u"C:\\MOVED", MOVEFILE_COPY_ALLOWED | MOVEFILE_REPLACE_EXISTING));
  EXPECT_FALSE(exists(source));
  EXPECT_EQ(readFile(c_ + "/moved"), "across");

  const std::string folder = source + "-dir";
  makeDirs(folder);
  EXPECT_FALSE(moveFileEx(widen(folder), u"C:\\folder", MOVEFILE_COPY_ALLOWED));
  EXPECT_EQ(getLastError(), ERROR_NOT_SAME_DEVICE);
  std::filesystem::remove_all(folder);
}

TEST_F(FileSystemTest, CopyFile) {
  writeFile(c_ + "/Source.dat", "content");
  ::chmod((c_ + "/Source.dat").c_str(), 0600);
  EXPECT_TRUE(copyFile(u"C:\\source.dat", u"C:\\Copy.dat", true));
  EXPECT_EQ(readFile(c_ + "/Copy.dat"), "content");
  EXPECT_EQ(modeOf(c_ + "/Copy.dat"), 0600u);
  struct stat a {};
  struct stat b {};
  ::stat((c_ + "/Source.dat").c_str(), &a);
  ::stat((c_ + "/Copy.dat").c_str(), &b);
  EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
  EXPECT_EQ(a.st_mtim.tv_nsec, b.st_mtim.tv_nsec);

  writeFile(c_ + "/Source.dat", "changed");
  EXPECT_FALSE(copyFile(u"C:\\source.dat", u"C:\\COPY.DAT", true));
  EXPECT_EQ(getLastError(), ERROR_FILE_EXISTS);
  EXPECT_EQ(readFile(c_ + "/Copy.dat"), "content");
  EXPECT_TRUE(copyFile(u"C:\\source.dat", u"C:\\COPY.DAT", false));
  EXPECT_EQ(readFile(c_ + "/Copy.dat"), "changed");
  EXPECT_FALSE(exists(c_ + "/COPY.DAT"));
}

TEST_F(FileSystemTest, CopyLargeFile) {
  std::string big(3 * 1024 * 1024 + 17, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
  writeFile(c_ + "/big", big);
  EXPECT_TRUE(copyFile(u"C:\\big", u"C:\\big2", true));
  EXPECT_EQ(readFile(c_ + "/big2"), big);
}

TEST_F(FileSystemTest, CopyFileErrors) {
  writeFile(c_ + "/file", "keep");
  makeDirs(c_ + "/dir");
  EXPECT_FALSE(copyFile(u"C:\\file", u"C:\\FILE", false));
  EXPECT_EQ(getLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(readFile(c_ + "/file"), "keep");
  EXPECT_FALSE(copyFile(u"C:\\missing", u"C:\\x", false));
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(copyFile(u"C:\\nodir\\missing", u"C:\\x", false));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(copyFile(u"C:\\file", u"C:\\nodir\\x", false));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(copyFile(u"C:\\dir", u"C:\\x", false));
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(copyFile(u"C:\\file", u"C:\\dir", false));
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(exists(c_ + "/x"));
}

TEST_F(FileSystemTest, FindFilesListsAFolder) {
  makeDirs(c_ + "/Dir/Sub");
  writeFile(c_ + "/Dir/b.TXT", "12345");
  writeFile(c_ + "/Dir/a.txt", "1");
  writeFile(c_ + "/Dir/README", "");
  std::vector<FindData> entries;
  ASSERT_TRUE(findFiles(u"C:\\dir\\*", entries));
  ASSERT_EQ(entries.size(), 6u);
  EXPECT_EQ(entries[0].name, u".");
  EXPECT_EQ(entries[0].attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries[1].name, u"..");
  EXPECT_EQ(entries[2].name, u"a.txt");
  EXPECT_EQ(entries[2].size, 1u);
  EXPECT_EQ(entries[3].name, u"b.TXT");
  EXPECT_EQ(entries[3].size, 5u);
  EXPECT_EQ(entries[3].attributes, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(entries[4].name, u"README");
  EXPECT_EQ(entries[5].name, u"Sub");
  EXPECT_EQ(entries[5].attributes, FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(entries[5].size, 0u);
}

TEST_F(FileSystemTest, FindFilesWildcards) {
  makeDirs(c_ + "/d");
  for (const char* n : {"a.txt", "B.Txt", "ab.txt", "abc.txt", "a.txt.bak", "noext", "x.y.z", "file1.log", "file.log"}) {
    writeFile(c_ + "/d/" + n, "");
  }
  EXPECT_EQ(names(u"C:\\d\\*.txt"), (Names{"a.txt", "ab.txt", "abc.txt", "B.Txt"}));
  EXPECT_EQ(names(u"C:\\D\\*.TXT"), (Names{"a.txt", "ab.txt", "abc.txt", "B.Txt"}));
  EXPECT_EQ(names(u"C:\\d\\?.txt"), (Names{"a.txt", "B.Txt"}));
  EXPECT_EQ(names(u"C:\\d\\a?.txt"), (Names{"a.txt", "ab.txt"}));  // '?' matches nothing before a '.'
  EXPECT_EQ(names(u"C:\\d\\a*"), (Names{"a.txt", "a.txt.bak", "ab.txt", "abc.txt"}));
  EXPECT_EQ(names(u"C:\\d\\*."), (Names{".", "..", "noext"}));
  EXPECT_EQ(names(u"C:\\d\\file?.log"), (Names{"file.log", "file1.log"}));
  EXPECT_EQ(names(u"C:\\d\\*.*").size(), 11u);  // every name, also those without a '.'
  EXPECT_EQ(names(u"C:\\d\\x.*"), (Names{"x.y.z"}));
  EXPECT_EQ(names(u"C:\\d\\y.*"), (Names{"<failed 2>"}));
  EXPECT_EQ(names(u"C:\\d\\x.y.*"), (Names{"x.y.z"}));
  EXPECT_EQ(names(u"C:\\d\\NOEXT"), (Names{"noext"}));  // the stored name
}

TEST_F(FileSystemTest, FindFilesErrors) {
  makeDirs(c_ + "/d");
  writeFile(c_ + "/d/file", "");
  EXPECT_EQ(names(u"C:\\d\\*.none"), (Names{"<failed 2>"}));
  EXPECT_EQ(names(u"C:\\d\\"), (Names{"<failed 2>"}));
  EXPECT_EQ(names(u"C:\\missing\\*"), (Names{"<failed 3>"}));
  EXPECT_EQ(names(u"C:\\d\\file\\*"), (Names{"<failed 3>"}));
  EXPECT_EQ(names(u"Q:\\*"), (Names{"<failed 3>"}));
  EXPECT_EQ(names(u"\\\\server\\share\\*"), (Names{"<failed 3>"}));
}

TEST_F(FileSystemTest, FindFilesAtTheDriveRootHasNoDotEntries) {
  makeDirs(c_ + "/Windows");
  EXPECT_EQ(names(u"C:\\*"), (Names{"Windows"}));
  EXPECT_EQ(names(u"C:*"), (Names{"Windows"}));
  EXPECT_EQ(names(u"C:\\windows"), (Names{"Windows"}));
}

TEST_F(FileSystemTest, FindFilesNonAscii) {
  makeDirs(c_ + "/d");
  writeFile(c_ + "/d/\xC3\x9C" "bersicht.txt", "");  // Übersicht.txt
  EXPECT_EQ(names(u"C:\\d\\\u00FC*"), (Names{"\xC3\x9C" "bersicht.txt"}));
}

TEST_F(FileSystemTest, OpenFile) {
  makeDirs(c_ + "/Dir");
  const int fd = openFile(u"C:\\dir\\New.txt", O_WRONLY | O_CREAT | O_EXCL, 0640);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "abc", 3), 3);
  ::close(fd);
  EXPECT_EQ(readFile(c_ + "/Dir/New.txt"), "abc");

  const int again = openFile(u"C:\\DIR\\NEW.TXT", O_RDONLY);
  ASSERT_GE(again, 0);
  char buffer[8] = {};
  EXPECT_EQ(::read(again, buffer, sizeof buffer), 3);
  ::close(again);

  errno = 0;
  EXPECT_EQ(openFile(u"C:\\dir\\new.txt", O_WRONLY | O_CREAT | O_EXCL), -1);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(getLastError(), ERROR_FILE_EXISTS);

  errno = 0;
  EXPECT_EQ(openFile(u"C:\\dir\\missing.txt", O_RDONLY), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(getLastError(), ERROR_FILE_NOT_FOUND);

  EXPECT_EQ(openFile(u"C:\\nodir\\x.txt", O_WRONLY | O_CREAT), -1);
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);

  EXPECT_EQ(openFile(u"C:\\dir", O_WRONLY), -1);
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);

  errno = 0;
  EXPECT_EQ(openFile(u"Q:\\x.txt", O_RDONLY), -1);
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(FileSystemTest, SuccessLeavesTheLastError) {
  writeFile(c_ + "/f", "");
  setLastError(4321);
  EXPECT_EQ(getFileAttributes(u"C:\\f"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(createDirectory(u"C:\\d"));
  EXPECT_TRUE(copyFile(u"C:\\f", u"C:\\g", true));
  EXPECT_TRUE(moveFileEx(u"C:\\g", u"C:\\d\\g", 0));
  EXPECT_TRUE(deleteFile(u"C:\\d\\g"));
  EXPECT_TRUE(removeDirectory(u"C:\\d"));
  EXPECT_EQ(getLastError(), 4321u);
}

}  // namespace
}  // namespace win32
