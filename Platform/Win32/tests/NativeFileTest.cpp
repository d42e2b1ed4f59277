#include "PlatformWin32/NativeFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "ZorlaTesting/TempFolder.h"

namespace win32 {
namespace {

using testing::readFile;
using testing::TempFolder;
using testing::writeFile;

mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st.st_mode & 07777;
}

std::size_t entriesIn(const std::filesystem::path& folder) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(folder)) ++n;
  return n;
}

TEST(NativeFileTest, ReplaceWritesWholeFilesWithTheAskedMode) {
  TempFolder tmp;
  const std::string path = tmp.file("record");
  for (const Durability durability : {Durability::Atomic, Durability::Durable}) {
    ASSERT_TRUE(replaceFile(path, "first\n", 0600, durability));
    EXPECT_EQ(readFile(path), "first\n");
    EXPECT_EQ(modeOf(path), 0600u);
    ASSERT_TRUE(replaceFile(path, std::string(1 << 20, 'x'), 0755, durability));
    EXPECT_EQ(readFile(path).size(), 1u << 20);
    EXPECT_EQ(modeOf(path), 0755u);
    EXPECT_EQ(entriesIn(tmp.root()), 1u);  // no temporary file stays behind
  }
}

TEST(NativeFileTest, KeepModeTakesTheReplacedFilesMode) {
  TempFolder tmp;
  const std::string path = tmp.file("machine.ini");
  ASSERT_TRUE(replaceFile(path, "a", KeepMode, Durability::Durable));
  EXPECT_EQ(modeOf(path), 0644u);  // a new file
  ::chmod(path.c_str(), 0640);
  ASSERT_TRUE(replaceFile(path, "b", KeepMode, Durability::Durable));
  EXPECT_EQ(modeOf(path), 0640u);
  EXPECT_EQ(readFile(path), "b");
}

TEST(NativeFileTest, ALinkIsReplacedNotWrittenThrough) {
  TempFolder tmp;
  const std::string target = tmp.file("elsewhere");
  const std::string path = tmp.file("record");
  writeFile(target, "keep");
  ASSERT_EQ(::symlink(target.c_str(), path.c_str()), 0);
  ASSERT_TRUE(replaceFile(path, "new", 0644, Durability::Atomic));
  EXPECT_EQ(readFile(target), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(path));
  EXPECT_EQ(readFile(path), "new");
}

TEST(NativeFileTest, AFailedReplaceLeavesWhatWasThereAndNoTemporary) {
  TempFolder tmp;
  // A folder in the way: the rename fails after the whole temporary file
  // was written.
  const std::string folder = tmp.file("record");
  std::filesystem::create_directory(folder);
  writeFile(folder + "/inside", "old");
  errno = 0;
  EXPECT_FALSE(replaceFile(folder, "new", 0644, Durability::Durable));
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(readFile(folder + "/inside"), "old");
  EXPECT_EQ(entriesIn(tmp.root()), 1u);
  // No folder to write in.
  errno = 0;
  EXPECT_FALSE(replaceFile(tmp.file("missing/record"), "new", 0644, Durability::Atomic));
  EXPECT_EQ(errno, ENOENT);
}

TEST(NativeFileTest, ReadWholeFile) {
  TempFolder tmp;
  std::string text = "stale";
  errno = 0;
  EXPECT_FALSE(readWholeFile(tmp.file("missing"), text));
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(text, "");
  const std::string big(100000, 'q');  // several reads
  writeFile(tmp.file("big"), big);
  ASSERT_TRUE(readWholeFile(tmp.file("big"), text));
  EXPECT_EQ(text, big);
  EXPECT_FALSE(readWholeFile(tmp.root().string(), text));  // a folder is no file
}

}  // namespace
}  // namespace win32
