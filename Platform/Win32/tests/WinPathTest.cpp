// The translation of Windows paths to native ones, and the running program's path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "ZorlaTesting/MachineFixture.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/Win32Error.h"
#include "PlatformWin32/WinPath.h"

namespace win32 {
namespace {

using testing::MachineFixture;

class WinPathTest : public MachineFixture {
 protected:
  std::string native(std::u16string_view path) {
    std::string out = "<failed>";
    if (!toNativePath(path, out)) return "<failed " + std::to_string(getLastError()) + ">";
    return out;
  }
  std::string failed(DWORD code) { return "<failed " + std::to_string(code) + ">"; }
};

TEST_F(WinPathTest, DrivePathsMapToTheDriveFolder) {
  const std::string c = driveC();
  EXPECT_EQ(native(u"C:\\Tavro\\Server"), c + "/Tavro/Server");
  EXPECT_EQ(native(u"c:\\Tavro\\Server"), c + "/Tavro/Server");
  EXPECT_EQ(native(u"C:/Tavro/Server"), c + "/Tavro/Server");
  EXPECT_EQ(native(u"C:\\Tavro/Server\\\\\\x//y"), c + "/Tavro/Server/x/y");
  EXPECT_EQ(native(u"C:\\.\\Tavro\\.\\Server\\."), c + "/Tavro/Server");
  EXPECT_EQ(native(u"C:\\Tavro\\Server\\"), c + "/Tavro/Server");
}

TEST(JoinPathTest, OneSeparatorBetweenFolderAndName) {
  const struct {
    const char16_t* folder;
    const char16_t* name;
    const char16_t* joined;
  } cases[] = {
      {u"C:\\Tavro", u"Server", u"C:\\Tavro\\Server"},
      {u"C:\\", u"Tavro", u"C:\\Tavro"},
      {u"C:/Tavro/", u"Client\\VxClient.exe", u"C:/Tavro/Client\\VxClient.exe"},
      {u"", u"Tavro", u"Tavro"},  // no folder: the name alone, never a root
      {u"C:\\Tavro", u"", u"C:\\Tavro\\"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.folder, c.name), c.joined) << narrow(c.folder);
}

TEST_F(WinPathTest, DriveRootKeepsItsSeparator) {
  const std::string c = driveC();
  EXPECT_EQ(native(u"C:\\"), c + "/");
  EXPECT_EQ(native(u"C:"), c + "/");
  EXPECT_EQ(native(u"C:/"), c + "/");
  EXPECT_EQ(native(u"C:foo"), c + "/foo");
  EXPECT_EQ(native(u"C:foo\\bar"), c + "/foo/bar");
}

TEST_F(WinPathTest, DotDotIsClampedAtTheDriveRoot) {
  const std::string c = driveC();
  EXPECT_EQ(native(u"C:\\a\\b\\..\\c"), c + "/a/c");
  EXPECT_EQ(native(u"C:\\..\\..\\x"), c + "/x");
  EXPECT_EQ(native(u"C:..\\..\\x"), c + "/x");
  EXPECT_EQ(native(u"C:\\a\\..\\..\\..\\etc\\passwd"), c + "/etc/passwd");
  EXPECT_EQ(native(u"C:\\.."), c + "/");
  EXPECT_EQ(native(u"\\\\?\\C:\\..\\..\\x"), c + "/x");
}

TEST_F(WinPathTest, DotDotIsLexicalEvenThroughSymlinks) {
  const std::string c = driveC();
  makeDirs(root_ + "/outside/deep");
  ASSERT_EQ(::symlink((root_ + "/outside/deep").c_str(), (c + "/link").c_str()), 0);
  EXPECT_EQ(native(u"C:\\link\\..\\x"), c + "/x");
}

TEST_F(WinPathTest, VerbatimPrefixIsStripped) {
  const std::string c = driveC();
  EXPECT_EQ(native(u"\\\\?\\C:\\Tavro"), c + "/Tavro");
  EXPECT_EQ(native(u"\\\\?\\c:\\"), c + "/");
  EXPECT_EQ(native(u"\\\\.\\C:\\Tavro"), c + "/Tavro");
  EXPECT_EQ(native(u"\\\\?\\UNC\\server\\share\\x"), failed(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(native(u"\\\\?\\Volume{1234}\\x"), failed(ERROR_PATH_NOT_FOUND));
}

TEST_F(WinPathTest, UncAndUnmappedDrivesHaveNoNativePath) {
  EXPECT_EQ(native(u"\\\\server\\share\\file"), failed(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(native(u"//server/share"), failed(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(native(u"\\/server"), failed(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(native(u"Q:\\x"), failed(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(native(u"q:"), failed(ERROR_PATH_NOT_FOUND));
  EXPECT_EQ(native(u""), failed(ERROR_PATH_NOT_FOUND));
}

TEST_F(WinPathTest, EmbeddedZeroIsAnInvalidName) {
  EXPECT_EQ(native(std::u16string_view(u"C:\\a\0b", 6)), failed(ERROR_INVALID_NAME));
}

TEST_F(WinPathTest, PathsWithoutDriveAreNative) {
  EXPECT_EQ(native(u"/usr/lib"), "/usr/lib");
  EXPECT_EQ(native(u"\\usr\\lib\\"), "/usr/lib");
  EXPECT_EQ(native(u"relative\\dir\\file.txt"), "relative/dir/file.txt");
  EXPECT_EQ(native(u"./relative/../x"), "relative/../x");
  EXPECT_EQ(native(u"/"), "/");
  EXPECT_EQ(native(u"."), ".");
}

TEST_F(WinPathTest, AbsoluteDriveFolders) {
  makeDirs(machine_);
  writeFile(machine_ + "/machine.ini", "[drives]\nC = drive_c\nD = " + root_ + "/data\n");
  resetMachine();
  EXPECT_EQ(native(u"D:\\Recordings\\x.mkv"), root_ + "/data/Recordings/x.mkv");
  EXPECT_EQ(native(u"d:\\..\\.."), root_ + "/data/");
}

TEST_F(WinPathTest, MissingComponentsMatchCaseInsensitively) {
  const std::string c = driveC();
  makeDirs(c + "/Program Files/Vendor/Bin");
  writeFile(c + "/Program Files/Vendor/Bin/Tool.EXE", "x");
  EXPECT_EQ(native(u"C:\\PROGRAM FILES\\vendor\\bin\\tool.exe"), c + "/Program Files/Vendor/Bin/Tool.EXE");
  EXPECT_EQ(native(u"c:/program files/VENDOR/new/More"), c + "/Program Files/Vendor/new/More");
  // Once a component matches nothing, the rest is taken as written, even
  // where a later name would match.
  makeDirs(c + "/Other/Sub");
  EXPECT_EQ(native(u"C:\\missing\\..\\OTHER\\SUB"), c + "/Other/Sub");
  EXPECT_EQ(native(u"C:\\Missing\\other\\sub"), c + "/Missing/other/sub");
  // Only the last component differs in case.
  EXPECT_EQ(native(u"C:\\Other\\SUB"), c + "/Other/Sub");
  EXPECT_EQ(native(u"C:\\Other\\Sub\\new.txt"), c + "/Other/Sub/new.txt");
}

TEST_F(WinPathTest, ExactCaseWinsOverOtherCases) {
  const std::string c = driveC();
  makeDirs(c + "/Data");
  makeDirs(c + "/data");
  makeDirs(c + "/DATA");
  EXPECT_EQ(native(u"C:\\data"), c + "/data");
  EXPECT_EQ(native(u"C:\\Data"), c + "/Data");
  // No exact match: the choice among several is stable (byte order).
  EXPECT_EQ(native(u"C:\\dAtA"), c + "/DATA");
}

TEST_F(WinPathTest, CaseFoldingBeyondAscii) {
  const std::string c = driveC();
  makeDirs(c + "/\xC3\x84rger");               // Ärger
  makeDirs(c + "/\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0");  // Папка
  makeDirs(c + "/\xCE\xA3\xCF\x8D\xCF\x83\xCF\x84\xCE\xB7\xCE\xBC\xCE\xB1");  // Σύστημα
  EXPECT_EQ(native(u"C:\\\u00E4RGER"), c + "/\xC3\x84rger");
  EXPECT_EQ(native(u"C:\\\u041F\u0410\u041F\u041A\u0410"), c + "/\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0");
  EXPECT_EQ(native(u"C:\\\u03C3\u038E\u03A3\u03A4\u0397\u039C\u0391"),
            c + "/\xCE\xA3\xCF\x8D\xCF\x83\xCF\x84\xCE\xB7\xCE\xBC\xCE\xB1");
}

TEST_F(WinPathTest, TrailingDotsAndSpacesAreDroppedAsWindowsDoes) {
  const std::string c = driveC();
  EXPECT_EQ(native(u"C:\\dir\\file. . "), c + "/dir/file");
  EXPECT_EQ(native(u"C:\\dir.\\file"), c + "/dir/file");
  EXPECT_EQ(native(u"C:\\dir\\..."), c + "/dir");
  EXPECT_EQ(native(u"C:\\...\\x"), c + "/.../x");
  // Verbatim paths are taken as written.
  EXPECT_EQ(native(u"\\\\?\\C:\\dir\\file."), c + "/dir/file.");
}

TEST_F(WinPathTest, NativeRelativePathsMatchCaseInsensitively) {
  makeDirs(root_ + "/work/Setup");
  writeFile(root_ + "/work/Setup/Data.INI", "");
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_ + "/work");
  const std::string result = native(u"setup\\data.ini");
  std::filesystem::current_path(cwd);
  EXPECT_EQ(result, "Setup/Data.INI");
}

TEST_F(WinPathTest, LastErrorIsLeftOnSuccess) {
  setLastError(1234);
  std::string out;
  EXPECT_TRUE(toNativePath(u"C:\\x", out));
  EXPECT_EQ(getLastError(), 1234u);
}

TEST(ModulePathTest, IsTheRunningExecutable) {
  const std::string path = modulePath();
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path[0], '/');
  EXPECT_EQ(std::filesystem::path(path).filename(), "platform_win32_tests");
  EXPECT_EQ(std::filesystem::canonical("/proc/self/exe").string(), path);
}

}  // namespace
}  // namespace win32
