/*
 * Exercises VxFile and VxFileStream on a temporary machine whose C: drive maps to a native folder,
 * which readNative reads back directly. Each test creates or opens a file by its drive path, wraps
 * it in a stream through init, and checks positions, lengths and the bytes that reach disk. The
 * stream only borrows the file: closing stays with the VxFile, and calling init with a closed or
 * null file ends the process.
 */
#include <gtest/gtest.h>

#include "CrashReports.h"

#include "PlatformWin32/Win32Error.h"
#include "ZorlaTesting/Files.h"
#include "ZorlaTesting/TempMachine.h"
#include "VxFoundation/VxFileStream.h"

using namespace Orvo;

class FileTest : public testing::Test {
 protected:
  win32::testing::TempMachine machine;
  std::string readNative(const std::string& rel) { return win32::testing::readFile(machine.driveC() + "/" + rel); }
};

TEST_F(FileTest, CreateWritesUnderTheDriveFolder) {
  VxFile file;
  ASSERT_TRUE(file.create(u"C:\\data.bin"));
  VxFileStream stream;
  stream.init(&file);
  // The four bytes read back from disk as "abcd", so the value is written low byte first; the two
  // fill bytes bring both length and position to 6.
  EXPECT_EQ(stream.writeUint32(0x64636261), 4u);
  stream.fill('e', 2);
  EXPECT_EQ(stream.length(), 6u);
  EXPECT_EQ(stream.position(), 6u);
  file.close();
  EXPECT_EQ(readNative("data.bin"), "abcdee");
}

TEST_F(FileTest, OpenReadsBackAndShortReadsShowInTheCount) {
  {
    VxFile file;
    ASSERT_TRUE(file.create(u"C:\\x.bin"));
    VxFileStream s;
    s.init(&file);
    s.write("0123456789", 10);
  }
  VxFile file;
  ASSERT_TRUE(file.open(u"c:/X.BIN", false));  // case-insensitive, either separator
  VxFileStream s;
  s.init(&file);
  s.seek(8);
  char buf[4] = {};
  // After seeking to 8 in a 10-byte file only two bytes remain, so the read returns 2 rather than
  // the 4 requested.
  EXPECT_EQ(s.read(buf, 4), 2u);
  EXPECT_EQ(std::string(buf, 2), "89");
  EXPECT_EQ(s.write("zz", 2), 0u);  // read-only
  EXPECT_EQ(s.length(), 10u);
}

TEST_F(FileTest, ResetTruncates) {
  VxFile file;
  ASSERT_TRUE(file.create(u"C:\\r.bin"));
  VxFileStream s;
  s.init(&file);
  s.write("abc", 3);
  s.reset();
  EXPECT_EQ(s.length(), 0u);
  EXPECT_EQ(s.position(), 0u);
  file.close();
  EXPECT_EQ(readNative("r.bin"), "");
}

TEST_F(FileTest, FailuresOfOpen) {
  VxFile file;
  EXPECT_FALSE(file.open(u"C:\\missing.bin", false));
  EXPECT_FALSE(file.isOpen());
  // A drive letter the machine lacks and a UNC path both fail, and each leaves
  // ERROR_PATH_NOT_FOUND as the last error.
  EXPECT_FALSE(file.create(u"Q:\\nowhere.bin"));
  EXPECT_EQ(win32::getLastError(), win32::ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(file.create(u"\\\\server\\share\\f.bin"));
  EXPECT_EQ(win32::getLastError(), win32::ERROR_PATH_NOT_FOUND);
}

TEST_F(FileTest, DestroyingTheStreamLeavesTheFileOpen) {
  VxFile file;
  ASSERT_TRUE(file.create(u"C:\\keep.bin"));
  {
    VxFileStream s;
    s.init(&file);
  }
  // The stream's destructor must not close the file it was given.
  EXPECT_TRUE(file.isOpen());
}

using FileDeathTest = FileTest;

TEST_F(FileDeathTest, StreamOverAClosedFileIsAProgrammingError) {
  VxFile closed;
  VxFileStream s;
  EXPECT_DEATH(s.init(&closed), "VxFileStream can accept opened file only");
  EXPECT_DEATH(s.init(nullptr), "VxFileStream can accept valid file only");
  // Each death test leaves crash reports behind, found by their message and deleted here.
  removeCrashReports("VxFileStream can accept");
}
