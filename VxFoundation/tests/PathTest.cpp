/*
 * Tests the path helpers on a temporary machine whose C: drive is a native folder reached through
 * c(). The file-system tests make, remove and move entries through drive paths and check the
 * native side with std::filesystem. The name tests run fileNameOf, parentDirectoryOf and
 * stripTrailingSeparator over tables of paths using either separator.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "ZorlaTesting/Files.h"
#include "ZorlaTesting/TempMachine.h"
#include "VxFoundation/VxPath.h"

using namespace Orvo;
namespace fs = std::filesystem;

class PathTest : public testing::Test {
 protected:
  win32::testing::TempMachine machine;
  fs::path c() const { return machine.driveC(); }
  // Writes a small file natively, without the helpers under test.
  void touch(const fs::path& p, const char* text = "x") { win32::testing::writeFile(p.string(), text); }
};

TEST_F(PathTest, MakeDirectoriesCreatesEveryLevel) {
  EXPECT_TRUE(makeDirectories(u"C:\\a\\b\\c\\"));
  EXPECT_TRUE(fs::is_directory(c() / "a" / "b" / "c"));
  // Making directories that already exist still succeeds.
  EXPECT_TRUE(makeDirectories(u"C:\\a\\b\\c\\"));
  EXPECT_TRUE(fileExists(u"C:\\a\\b"));
  EXPECT_FALSE(fileExists(u"C:\\a\\nothing"));
}

TEST_F(PathTest, MakeDirectoriesStopsWhereAParentCannotBeMade) {
  touch(c() / "file");
  // A regular file in the way makes the chain fail, and nothing is created below it.
  EXPECT_FALSE(makeDirectories(u"C:\\file\\sub\\deeper"));
  EXPECT_FALSE(fs::exists(c() / "file" / "sub"));
  // A drive the machine lacks fails as well.
  EXPECT_FALSE(makeDirectories(u"Q:\\x"));
}

TEST_F(PathTest, RemoveDirectoryTree) {
  fs::create_directories(c() / "t" / "sub" / "deep");
  touch(c() / "t" / "f.txt");
  touch(c() / "t" / "sub" / "g.txt");
  EXPECT_TRUE(removeDirectoryTree(u"C:\\t"));
  EXPECT_FALSE(fs::exists(c() / "t"));
  // A second removal fails because the tree is gone, and an empty path fails too.
  EXPECT_FALSE(removeDirectoryTree(u"C:\\t"));
  EXPECT_FALSE(removeDirectoryTree(VxString()));
}

TEST_F(PathTest, RemoveDirectoryTreeDoesNotFollowLinks) {
  fs::create_directories(c() / "outside");
  touch(c() / "outside" / "precious.txt");
  fs::create_directories(c() / "t");
  fs::create_directory_symlink(c() / "outside", c() / "t" / "link");
  // The link inside the tree is removed, but the folder it points to keeps its file.
  EXPECT_TRUE(removeDirectoryTree(u"C:\\t"));
  EXPECT_TRUE(fs::exists(c() / "outside" / "precious.txt"));
}

TEST_F(PathTest, MoveFileHonoursTheReplaceFlag) {
  touch(c() / "a.txt", "new");
  touch(c() / "b.txt", "old");
  // Without replace the move fails and the source stays; with replace, b.txt takes a.txt's
  // content.
  EXPECT_FALSE(moveFile(u"C:\\a.txt", u"C:\\b.txt", false));
  EXPECT_TRUE(fs::exists(c() / "a.txt"));
  EXPECT_TRUE(moveFile(u"C:\\a.txt", u"C:\\b.txt", true));
  EXPECT_FALSE(fs::exists(c() / "a.txt"));
  EXPECT_EQ(win32::testing::readFile((c() / "b.txt").string()), "new");
  EXPECT_TRUE(deleteFile(u"C:\\b.txt"));
  // Deleting a file that is already gone returns false.
  EXPECT_FALSE(deleteFile(u"C:\\b.txt"));
}

TEST(PathNames, FileNameOf) {
  struct Case {
    const char16_t* path;
    const char* name;
  } cases[] = {
      {u"C:\\dir\\file.txt", "file.txt"}, {u"C:\\dir\\", "dir"}, {u"name", "name"},
      {u"a/b/c", "c"},                    {u"\\", "\\"},         {u"../../x/VxTime", "VxTime"},
      {u"dir\\", "dir"},                  {u"", ""},
  };
  // A trailing separator is skipped, so "C:\dir\" names dir; a lone separator is its own name, and
  // an empty path gives an empty name.
  for (const Case& k : cases) EXPECT_EQ(fileNameOf(k.path).toUtf8(), k.name) << VxString(k.path).toUtf8();
}

TEST(PathNames, ParentDirectoryAndTrailingSeparator) {
  struct Case {
    const char16_t* path;
    const char* parent;
  } cases[] = {
      {u"C:\\dir\\file.txt", "C:\\dir"}, {u"C:\\dir\\", "C:"}, {u"name", "name"}, {u"a/b/", "a"},
  };
  for (const Case& k : cases) {
    VxString p(k.path);
    // Edits its argument in place; a path with no separator is left unchanged.
    parentDirectoryOf(p);
    EXPECT_EQ(p.toUtf8(), k.parent) << VxString(k.path).toUtf8();
  }
  VxString s(u"C:\\x\\");
  stripTrailingSeparator(s);
  EXPECT_EQ(s.toUtf8(), "C:\\x");
  // A second strip changes nothing, and the root "\" is kept.
  stripTrailingSeparator(s);
  EXPECT_EQ(s.toUtf8(), "C:\\x");
  VxString root(u"\\");
  stripTrailingSeparator(root);
  EXPECT_EQ(root.toUtf8(), "\\");
}

TEST(PathNames, ModulePathIsThisProgram) {
  // modulePath names the running test program.
  EXPECT_EQ(fileNameOf(modulePath()).toUtf8(), "foundation_tests");
}
