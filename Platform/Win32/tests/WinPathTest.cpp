// The machine folder, machine.ini, the INI document and the translation of
// Windows paths.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "ZorlaTesting/MachineFixture.h"
#include "PlatformWin32/IniFile.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Win32Error.h"
#include "PlatformWin32/WinPath.h"

namespace win32 {
namespace {

using testing::MachineFixture;

constexpr const char* DefaultDrives = "[drives]\nC = drive_c\n";

// ---------------------------------------------------------------- machine

class MachineTest : public MachineFixture {};

TEST_F(MachineTest, FolderComesFromZorlaMachine) {
  EXPECT_EQ(machineFolder(), machine_);
  EXPECT_EQ(machineIniPath(), machine_ + "/machine.ini");
}

TEST_F(MachineTest, FirstUseCreatesFolderIniAndDriveC) {
  const std::string& folder = machineFolder();
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  const std::string ini = readFile(machineIniPath());
  EXPECT_NE(ini.find(DefaultDrives), std::string::npos) << ini;
  EXPECT_TRUE(std::filesystem::is_directory(machine_ + "/drive_c"));
  ASSERT_TRUE(driveFolder(u'C'));
  EXPECT_EQ(*driveFolder(u'C'), machine_ + "/drive_c");
  EXPECT_EQ(*driveFolder(u'c'), machine_ + "/drive_c");
  EXPECT_FALSE(driveFolder(u'D'));
  EXPECT_FALSE(driveFolder(u'1'));
  EXPECT_FALSE(driveFolder(u'\u00C4'));
}

TEST_F(MachineTest, TrailingSlashOfZorlaMachineIsDropped) {
  ::setenv("ZORLA_MACHINE", (machine_ + "//").c_str(), 1);
  resetMachine();
  EXPECT_EQ(machineFolder(), machine_);
}

TEST_F(MachineTest, RelativeZorlaMachineIsMadeAbsolute) {
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(root_);
  ::setenv("ZORLA_MACHINE", "rel/machine", 1);
  resetMachine();
  const std::string folder = machineFolder();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(folder, std::filesystem::canonical(root_).string() + "/rel/machine");
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/rel/machine/drive_c"));
}

TEST_F(MachineTest, FallsBackToXdgDataHome) {
  ::unsetenv("ZORLA_MACHINE");
  ::setenv("XDG_DATA_HOME", (root_ + "/xdg").c_str(), 1);
  resetMachine();
  EXPECT_EQ(machineFolder(), root_ + "/xdg/zorla/machine");
  EXPECT_TRUE(exists(root_ + "/xdg/zorla/machine/machine.ini"));
}

TEST_F(MachineTest, FallsBackToHomeLocalShare) {
  ::unsetenv("ZORLA_MACHINE");
  ::unsetenv("XDG_DATA_HOME");
  ::setenv("HOME", (root_ + "/home").c_str(), 1);
  resetMachine();
  EXPECT_EQ(machineFolder(), root_ + "/home/.local/share/zorla/machine");
}

TEST_F(MachineTest, RelativeXdgDataHomeIsIgnored) {
  ::unsetenv("ZORLA_MACHINE");
  ::setenv("XDG_DATA_HOME", "relative/data", 1);
  ::setenv("HOME", (root_ + "/home").c_str(), 1);
  resetMachine();
  EXPECT_EQ(machineFolder(), root_ + "/home/.local/share/zorla/machine");
}

TEST_F(MachineTest, ExistingIniIsKeptAsItIs) {
  makeDirs(machine_);
  const std::string text =
      "; my machine\r\n"
      "[system]\r\n"
      "version=10.0\r\n"
      "[Drives]\r\n"
      "  c   =   my drive c   \r\n"
      "D:=\"" + root_ + "/ddrive/\"\r\n"
      "e = \r\n"
      "C = ignored_second_line\r\n";
  writeFile(machine_ + "/machine.ini", text);
  ASSERT_TRUE(driveFolder(u'C'));
  EXPECT_EQ(*driveFolder(u'C'), machine_ + "/my drive c");
  ASSERT_TRUE(driveFolder(u'D'));
  EXPECT_EQ(*driveFolder(u'd'), root_ + "/ddrive");
  EXPECT_FALSE(driveFolder(u'E'));  // an empty folder maps nothing
  EXPECT_TRUE(std::filesystem::is_directory(machine_ + "/my drive c"));
  EXPECT_TRUE(std::filesystem::is_directory(root_ + "/ddrive"));
  EXPECT_FALSE(exists(machine_ + "/drive_c"));
  EXPECT_EQ(readFile(machine_ + "/machine.ini"), text);
}

TEST_F(MachineTest, IniWithoutDrivesSectionGetsDriveCInMemoryOnly) {
  makeDirs(machine_);
  const std::string text = "[system]\nuser = tester\n";
  writeFile(machine_ + "/machine.ini", text);
  ASSERT_TRUE(driveFolder(u'C'));
  EXPECT_EQ(*driveFolder(u'C'), machine_ + "/drive_c");
  EXPECT_EQ(readFile(machine_ + "/machine.ini"), text);
}

TEST_F(MachineTest, EmptyDrivesSectionMapsNoDrive) {
  makeDirs(machine_);
  writeFile(machine_ + "/machine.ini", "[drives]\n; none\n");
  EXPECT_FALSE(driveFolder(u'C'));
  std::string native;
  setLastError(0);
  EXPECT_FALSE(toNativePath(u"C:\\x", native));
  EXPECT_EQ(getLastError(), ERROR_PATH_NOT_FOUND);
}

TEST_F(MachineTest, ResetReadsTheIniAgain) {
  EXPECT_FALSE(driveFolder(u'D'));
  writeFile(machineIniPath(), std::string(DefaultDrives) + "D = drive_d\n");
  EXPECT_FALSE(driveFolder(u'D'));  // read once
  resetMachine();
  ASSERT_TRUE(driveFolder(u'D'));
  EXPECT_EQ(*driveFolder(u'D'), machine_ + "/drive_d");
}

TEST_F(MachineTest, ReferencesStayValidAcrossReset) {
  const std::string& before = machineFolder();
  ::setenv("ZORLA_MACHINE", (root_ + "/other").c_str(), 1);
  resetMachine();
  EXPECT_EQ(machineFolder(), root_ + "/other");
  EXPECT_EQ(before, machine_);
}

TEST_F(MachineTest, ConcurrentFirstUseInitialisesOnce) {
  constexpr int Threads = 8;
  std::atomic<bool> go{false};
  std::vector<std::string> seen(Threads);
  std::vector<std::optional<std::string>> drives(Threads);
  std::vector<std::thread> threads;
  for (int i = 0; i < Threads; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      seen[i] = machineFolder();
      drives[i] = driveFolder(u'C');
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  for (int i = 0; i < Threads; ++i) {
    EXPECT_EQ(seen[i], machine_);
    ASSERT_TRUE(drives[i]);
    EXPECT_EQ(*drives[i], machine_ + "/drive_c");
  }
  // One machine.ini, no temporary files left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(machine_)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 2);  // machine.ini and drive_c
}

// ---------------------------------------------------------------- IniFile

TEST(IniFileTest, ParsesSectionsKeysAndComments) {
  IniFile ini;
  ini.parse("; comment\nglobal = 1\n[Drives]\n  C  =  drive_c  \n# other comment\nD=d\nnot a key\n[System]\nVersion = 10.0\n");
  EXPECT_EQ(ini.get("", "global").value_or(""), "1");
  EXPECT_EQ(ini.get("drives", "c").value_or(""), "drive_c");
  EXPECT_EQ(ini.get("DRIVES", "d").value_or(""), "d");
  EXPECT_EQ(ini.get("system", "VERSION").value_or(""), "10.0");
  EXPECT_FALSE(ini.get("drives", "version"));
  EXPECT_FALSE(ini.get("drives", "not a key"));
  EXPECT_EQ(ini.keys("drives"), (std::vector<std::string>{"C", "D"}));
  EXPECT_TRUE(ini.keys("missing").empty());
  EXPECT_TRUE(ini.hasSection("drives"));
  EXPECT_TRUE(ini.hasSection("System"));
  EXPECT_FALSE(ini.hasSection("missing"));
}

TEST(IniFileTest, TextRoundTripsUnchanged) {
  const std::string text = "; header comment\n\n[a]\nx = 1\n  ; indented\ny=2\n\n[b]\nz =  3\n";
  IniFile ini;
  ini.parse(text);
  EXPECT_EQ(ini.text(), text);
}

TEST(IniFileTest, SetReplacesInPlaceKeepingStyle) {
  IniFile ini;
  ini.parse("[a]\nKey=old ; not a comment\n; keep me\nOther = x\n");
  ini.set("A", "key", "new");
  ini.set("a", "other", "y");
  EXPECT_EQ(ini.text(), "[a]\nKey=new\n; keep me\nOther = y\n");
  EXPECT_EQ(ini.get("a", "KEY").value_or(""), "new");
}

TEST(IniFileTest, SetAddsKeysAfterTheLastKeyOfTheSection) {
  IniFile ini;
  ini.parse("[drives]\nC = drive_c\n\n; system settings\n[system]\nuser = me\n");
  ini.set("drives", "D", "drive_d");
  ini.set("system", "version", "10.0");
  EXPECT_EQ(ini.text(),
            "[drives]\nC = drive_c\nD = drive_d\n\n; system settings\n[system]\nuser = me\nversion = 10.0\n");
}

TEST(IniFileTest, SetAddsMissingSectionAtTheEnd) {
  IniFile ini;
  ini.parse("[a]\nx = 1\n");
  ini.set("b", "y", "2");
  EXPECT_EQ(ini.text(), "[a]\nx = 1\n\n[b]\ny = 2\n");
  IniFile empty;
  empty.set("drives", "C", "drive_c");
  EXPECT_EQ(empty.text(), "[drives]\nC = drive_c\n");
  empty.set("", "top", "1");
  EXPECT_EQ(empty.text(), "top = 1\n[drives]\nC = drive_c\n");
}

TEST(IniFileTest, SetIntoHeaderOnlySection) {
  IniFile ini;
  ini.parse("[a]\n; only a comment\n[b]\n");
  ini.set("a", "k", "v");
  EXPECT_EQ(ini.text(), "[a]\nk = v\n; only a comment\n[b]\n");
}

TEST(IniFileTest, LineBreaksInValuesCannotBreakTheFile) {
  IniFile ini;
  ini.set("a", "k", "one\ntwo\r\n[evil]");
  IniFile again;
  again.parse(ini.text());
  EXPECT_FALSE(again.hasSection("evil"));
  EXPECT_EQ(again.keys("a").size(), 1u);
}

TEST(IniFileTest, CrlfAndBomArePreserved) {
  const std::string text = "\xEF\xBB\xBFkey = 1\r\n[s]\r\nx = 2\r\n";
  IniFile ini;
  ini.parse(text);
  EXPECT_EQ(ini.get("", "key").value_or(""), "1");
  EXPECT_EQ(ini.get("s", "x").value_or(""), "2");
  EXPECT_EQ(ini.text(), text);
  ini.set("", "key", "9");
  ini.set("s", "y", "3");
  EXPECT_EQ(ini.text(), "\xEF\xBB\xBFkey = 9\r\n[s]\r\nx = 2\r\ny = 3\r\n");
}

TEST(IniFileTest, DuplicatesAndRemove) {
  IniFile ini;
  ini.parse("[a]\nk = first\nK = second\n[A]\nk = third\nother = 1\n");
  EXPECT_EQ(ini.get("a", "k").value_or(""), "first");
  EXPECT_EQ(ini.keys("a"), (std::vector<std::string>{"k", "other"}));
  EXPECT_TRUE(ini.remove("A", "K"));
  EXPECT_FALSE(ini.get("a", "k"));
  EXPECT_FALSE(ini.remove("a", "k"));
  EXPECT_EQ(ini.text(), "[a]\n[A]\nother = 1\n");
}

TEST(IniFileTest, LoadAndSave) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zorla-ini-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const std::string path = tmpl + "/test.ini";

  IniFile missing;
  EXPECT_TRUE(missing.load(path));
  EXPECT_EQ(missing.text(), "");

  IniFile ini;
  ini.set("drives", "C", "drive_c");
  ASSERT_TRUE(ini.save(path));
  ::chmod(path.c_str(), 0640);
  ini.set("drives", "D", "drive_d");
  ASSERT_TRUE(ini.save(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);  // the mode of the file replaced is kept

  IniFile loaded;
  ASSERT_TRUE(loaded.load(path));
  EXPECT_EQ(loaded.get("drives", "d").value_or(""), "drive_d");
  EXPECT_EQ(loaded.text(), ini.text());

  // No temporary file is left behind.
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(tmpl)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1);

  EXPECT_FALSE(ini.save(tmpl + "/missing/test.ini"));
  IniFile unreadable;
  EXPECT_FALSE(unreadable.load(tmpl));  // a folder is not a file
  std::filesystem::remove_all(tmpl);
}

// ---------------------------------------------------------------- paths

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

// ---------------------------------------------------------------- errors

TEST(Win32ErrorTest, LastErrorIsPerThread) {
  setLastError(ERROR_ACCESS_DENIED);
  DWORD other = 99;
  std::thread([&] {
    other = getLastError();
    setLastError(ERROR_DISK_FULL);
  }).join();
  EXPECT_EQ(other, ERROR_SUCCESS);
  EXPECT_EQ(getLastError(), ERROR_ACCESS_DENIED);
}

TEST(Win32ErrorTest, ErrnoMapping) {
  EXPECT_EQ(errorFromErrno(0), ERROR_SUCCESS);
  EXPECT_EQ(errorFromErrno(ENOENT), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(errorFromErrno(ENOTDIR), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(errorFromErrno(EACCES), ERROR_ACCESS_DENIED);
  EXPECT_EQ(errorFromErrno(EPERM), ERROR_ACCESS_DENIED);
  EXPECT_EQ(errorFromErrno(EEXIST), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(errorFromErrno(ENOTEMPTY), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(errorFromErrno(ENOSPC), ERROR_DISK_FULL);
  EXPECT_EQ(errorFromErrno(EXDEV), ERROR_NOT_SAME_DEVICE);
  EXPECT_EQ(errorFromErrno(EMFILE), ERROR_TOO_MANY_OPEN_FILES);
  EXPECT_EQ(errorFromErrno(ENAMETOOLONG), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(errorFromErrno(EINVAL), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(errorFromErrno(EROFS), ERROR_WRITE_PROTECT);
  EXPECT_EQ(errorFromErrno(ENOEXEC), ERROR_BAD_EXE_FORMAT);
  EXPECT_EQ(setLastErrorFromErrno(EBADF), ERROR_INVALID_HANDLE);
  EXPECT_EQ(getLastError(), ERROR_INVALID_HANDLE);
}

}  // namespace
}  // namespace win32
