// The install folder's one form, and which recorded folders an installation
// can go on in.
#include "SetupEngine/InstallFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "SetupEngine/PackageFile.h"

#include "EngineTest.h"

namespace setup::testing {
namespace {

TEST(InstallFolder, IsPutInOneForm) {
  const struct {
    const char16_t* typed;
    const char16_t* normal;
  } cases[] = {
      {u"C:\\Tavro", u"C:\\Tavro"},
      {u"c:\\Tavro", u"C:\\Tavro"},
      {u"C:/Apps/Tavro", u"C:\\Apps\\Tavro"},
      {u"C:\\Apps\\Tavro\\", u"C:\\Apps\\Tavro"},
      {u"C:\\\\Apps//\\Tavro\\/", u"C:\\Apps\\Tavro"},
      // A drive root keeps its separator; "C:" stays a drive without one.
      {u"C:\\", u"C:\\"},
      {u"c:/", u"C:\\"},
      {u"C:", u"C:"},
      // Only the drive letter changes case, and text without a drive keeps
      // its leading pair (no folder of a drive; the checks refuse it).
      {u"c:\\Apps\\tavro", u"C:\\Apps\\tavro"},
      {u"\\\\server\\share\\", u"\\\\server\\share"},
      {u"Tavro/", u"Tavro"},
      {u"", u""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalizeInstallFolder(c.typed), c.normal) << narrow(c.typed);
    // Already in its form: unchanged.
    EXPECT_EQ(normalizeInstallFolder(c.normal), c.normal) << narrow(c.normal);
  }
}

class RecordedFolderTest : public EngineTest {};

TEST_F(RecordedFolderTest, CanBeUsedUnlessTheEngineCannotWorkInIt) {
  const struct {
    const char16_t* recorded;
    const char* problem;  // empty: usable
  } cases[] = {
      {u"C:\\Tavro", ""},
      {u"c:/Tavro/", ""},
      // The rule that only steers a new choice does not apply.
      {u"C:\\Windows\\Tavro", ""},
      {u"Q:\\Tavro", "not on a drive of this machine"},
      {u"C:\\", "the root of drive C:"},
      {u"C:\\Ta*vro", "the character * Windows forbids in paths"},
      {u"C:\\Tavro\\..\\x", "the component \"..\""},
      {u"Tavro", "a relative path: it names no drive; give the whole folder, such as C:\\Tavro"},
      {u"", "no folder was given"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(recordedFolderProblem(c.recorded), c.problem) << narrow(c.recorded);
  }
  // A new folder is still refused there.
  EXPECT_EQ(installFolderProblem(u"C:\\Windows\\Tavro"), "the Windows folder or a folder inside it");
}

// A refused folder names the one thing wrong with it: the component, the
// character, the length and the limit, or what on the machine is in the way.
TEST_F(RecordedFolderTest, NewFolderRefusalNamesItsCause) {
  writeFile(c_ + "/a-file", "x");
  makeDirs(c_ + "/Apps");
  const std::size_t limit = 259 - derivedPathReserve();
  const std::u16string tooLong = u"C:\\" + std::u16string(limit - 2, u'a');  // one character over
  const struct {
    std::u16string folder;
    std::string problem;  // empty: accepted
  } cases[] = {
      {u"C:\\Apps\\Tavro", ""},
      {u"C:\\Apps", ""},
      {u"C:\\New\\Deeper\\Tavro", ""},
      {u"", "no folder was given"},
      {u"Tavro", "a relative path: it names no drive; give the whole folder, such as C:\\Tavro"},
      {u"..\\Tavro", "a relative path: it names no drive; give the whole folder, such as C:\\Tavro"},
      {u"\\\\server\\share\\Tavro",
       "a network path: the installation needs a folder on a drive of this computer, such as C:\\Tavro"},
      {u"Q:\\Tavro", "drive Q: does not exist on this computer"},
      {u"C:Tavro", "not an absolute folder: a backslash must follow \"C:\""},
      {u"1:\\Tavro", "\"1:\" is no drive letter"},
      {u"C:\\Ta\tvro", "the control character 0x09"},
      {u"C:\\Apps\\..\\Tavro", "the component \"..\""},
      {u"C:\\Tavro.\\x", "the name \"Tavro.\" ends in a dot"},
      {u"C:\\Tavro \\x", "the name \"Tavro \" ends in a blank"},
      {u"C:\\a-file", "\"C:\\a-file\" is a file, not a folder"},
      {u"C:\\A-FILE\\Tavro", "\"C:\\A-FILE\" is a file, so no folder can be made in it"},
      {tooLong, "too long: the folder has " + std::to_string(limit + 1) + " characters, and with the " +
                    std::to_string(derivedPathReserve()) + " the setup adds below it the paths would exceed 259 (at most " +
                    std::to_string(limit) + " are possible)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(newFolderProblem(c.folder), c.problem) << narrow(c.folder);
    if (c.problem.empty()) {
      EXPECT_FALSE(exists(c_ + "/New")) << "looking made nothing";
    }
  }
}

TEST_F(RecordedFolderTest, NewFolderOnAReadOnlyDriveIsRefused) {
  if (::geteuid() == 0) GTEST_SKIP() << "running as root: permissions do not stop root";
  makeDirs(c_ + "/Locked");
  ::chmod((c_ + "/Locked").c_str(), 0555);
  EXPECT_EQ(newFolderProblem(u"C:\\Locked\\Tavro"), "\"C:\\Locked\" cannot be written (Permission denied)");
  ::chmod((c_ + "/Locked").c_str(), 0755);
}

TEST(UnpackFailure, NamesThePackageTheEntryAndAFullDrive) {
  const PackageError damaged{u"Server\\x.dll", "a chunk does not inflate (damaged data)"};
  EXPECT_EQ(unpackFailure(u"/opt/setup/bin", u"Tavro", damaged, u"C:\\Tavro\\Install\\p"),
            "/opt/setup/bin/Tavro.qpk: Server\\x.dll: a chunk does not inflate (damaged data)");
  const PackageError truncated{u"", "the package ends early (truncated)"};
  EXPECT_EQ(unpackFailure(u"C:\\bin\\", u"Tavro", truncated, u""), "C:\\bin\\Tavro.qpk: the package ends early (truncated)");
  const PackageError full{u"Client\\VxClient.exe", std::string("cannot write the file (") + std::strerror(ENOSPC) + ")"};
  EXPECT_EQ(unpackFailure(u"/b", u"Tavro", full, u"D:\\Tavro\\Install\\p"),
            "/b/Tavro.qpk: Client\\VxClient.exe: cannot write the file (" + std::string(std::strerror(ENOSPC)) +
                "); drive D: is full");
}

}  // namespace
}  // namespace setup::testing
