// rova::file_basic on a throw-away machine: the package reader's open modes,
// canonical paths, sharing between opens (also across processes), range
// locks, times and the misuse reports of a closed file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>

#include "ZorlaTesting/AssertRecorder.h"
#include "ZorlaTesting/ChildProcess.h"
#include "ZorlaTesting/Files.h"
#include "PlatformWin32/Win32Error.h"
#include "PlatformWin32/Unicode.h"
#include "RovaUtil/RwFile.h"
#include "ZorlaTesting/TempMachine.h"

namespace {

using rova::file_basic;
using win32::DWORD;

// Kept as raw bit patterns, the way the package reader passes them, so the tests pin down what
// these exact values mean to open().
constexpr DWORD kPackageRead = 0x8000;   // read, exclusive, existing
constexpr DWORD kUnpackWrite = 0x9001;   // write, exclusive, always created anew

// Each test gets a fresh temporary machine whose C: drive is a host folder. native() maps a
// relative path into it, so files are prepared and checked with host calls while file_basic sees
// paths like C:\\Tavro\\a.bin.
class RwFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // An empty root means the temporary machine could not be made, and nothing below would be
    // isolated.
    ASSERT_FALSE(machine_.root().empty());
    // Made up front because opens don't create missing folders; the missing-folder case below
    // expects ERROR_PATH_NOT_FOUND.
    std::filesystem::create_directories(machine_.driveC() + "/Tavro");
  }

  std::string native(const std::string& relative) const { return machine_.driveC() + "/" + relative; }

  void put(const std::string& relative, const std::string& text) const {
    win32::testing::writeFile(native(relative), text);
  }

  std::string get(const std::string& relative) const { return win32::testing::readFile(native(relative)); }

  win32::testing::TempMachine machine_;
};

TEST_F(RwFileTest, PackageReaderModesWriteAnewAndReadBack) {
  // This text is longer than what gets written, so reading back exactly "fresh" shows that the
  // unpack mode truncates rather than overwriting the start.
  put("Tavro/a.bin", "old contents that are longer");
  {
    file_basic out;
    ASSERT_TRUE(out.open(u"C:\\Tavro\\a.bin", kUnpackWrite));
    EXPECT_EQ(out.write("fresh", 5), 5u);
    // A zero-length write is no error; it simply writes nothing.
    EXPECT_EQ(out.write("", 0), 0u);
    EXPECT_TRUE(out.flush());
    // Write-only: reading is refused and reported through the error slot.
    char c = 0;
    DWORD error = 0;
    EXPECT_EQ(out.read(&c, 1, &error), 0u);
    EXPECT_EQ(error, win32::ERROR_ACCESS_DENIED);
    EXPECT_TRUE(out.close());
    EXPECT_FALSE(out.isValid());
  }
  EXPECT_EQ(get("Tavro/a.bin"), "fresh");

  file_basic in;
  ASSERT_TRUE(in.open(u"C:\\Tavro\\a.bin", kPackageRead));
  EXPECT_EQ(in.size(), 5u);
  char buffer[16] = {};
  EXPECT_EQ(in.read(buffer, 3), 3u);
  EXPECT_EQ(std::string(buffer, 3), "fre");
  EXPECT_EQ(in.read(buffer, sizeof buffer), 2u);  // short at the end, not retried
  EXPECT_EQ(std::string(buffer, 2), "sh");
  // At end of file a read returns 0.
  EXPECT_EQ(in.read(buffer, sizeof buffer), 0u);
  // Seeded with a non-zero value so the check proves that write really stores the error.
  DWORD error = 77;
  EXPECT_EQ(in.write("x", 1, &error), 0u);
  EXPECT_EQ(error, win32::ERROR_ACCESS_DENIED);
}

TEST_F(RwFileTest, CreateFlagsDecideBetweenExistingNewAndKept) {
  file_basic f;
  // Without openCreate, only existing files open.
  EXPECT_FALSE(f.open(u"C:\\Tavro\\missing.bin", rova::openReadWrite));
  EXPECT_EQ(win32::getLastError(), win32::ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(f.isValid());

  put("Tavro/kept.bin", "keep me");
  // f is reopened while still open. With create plus keep-existing, the existing file keeps its 7
  // bytes.
  ASSERT_TRUE(f.open(u"C:\\Tavro\\kept.bin", rova::openReadWrite | rova::openCreate | rova::openKeepExisting));
  EXPECT_EQ(f.size(), 7u);
  // The same flags create a missing file empty.
  ASSERT_TRUE(f.open(u"C:\\Tavro\\new.bin", rova::openReadWrite | rova::openCreate | rova::openKeepExisting));
  EXPECT_EQ(f.size(), 0u);
  EXPECT_TRUE(std::filesystem::exists(native("Tavro/new.bin")));
}

TEST_F(RwFileTest, PathBecomesCanonical) {
  put("Tavro/Setup.Log.txt", "x");
  file_basic f;
  // Forward slashes, ".", "Server\\.." and a doubled separator all collapse into one backslash
  // path.
  ASSERT_TRUE(f.open(u"C:/Tavro/./Server/..//Setup.Log.txt", rova::openRead | rova::shareReadWrite));
  EXPECT_EQ(f.filePath(), u"C:\\Tavro\\Setup.Log.txt");
  EXPECT_EQ(f.fileName(), u"Setup.Log.txt");
  // Only the last extension is dropped: "Setup.Log.txt" gives "Setup.Log".
  EXPECT_EQ(f.fileTitle(), u"Setup.Log");
  // ".." stops at the drive root.
  ASSERT_TRUE(f.open(u"C:\\..\\..\\Tavro\\Setup.Log.txt", rova::openRead | rova::shareReadWrite));
  EXPECT_EQ(f.filePath(), u"C:\\Tavro\\Setup.Log.txt");
  // setPath only changes the recorded name; the handle still refers to the C: file.
  f.setPath(u"D:\\other.dat");
  EXPECT_EQ(f.fileName(), u"other.dat");
  EXPECT_TRUE(f.isValid());  // recording a path opens or closes nothing
}

struct BadOpen {
  const char* name;
  std::u16string path;
  DWORD error;
};

TEST_F(RwFileTest, OpenFailuresNameTheirReason) {
  // Every case uses flags that create a missing file, so a failure can't be a plain not-found, and
  // the error has to name the cause. "C:\\" plus 257 characters is 260 characters, one past the
  // limit.
  const BadOpen cases[] = {
      {"longer than 259", u"C:\\" + std::u16string(257, u'a'), win32::ERROR_FILENAME_EXCED_RANGE},
      {"unmapped drive", u"Q:\\x.bin", win32::ERROR_PATH_NOT_FOUND},
      {"UNC path", u"\\\\server\\share\\x.bin", win32::ERROR_PATH_NOT_FOUND},
      {"missing folder", u"C:\\Nowhere\\x.bin", win32::ERROR_PATH_NOT_FOUND},
      {"a folder", u"C:\\Tavro", win32::ERROR_ACCESS_DENIED},
      {"empty", u"", win32::ERROR_PATH_NOT_FOUND},
  };
  for (const BadOpen& c : cases) {
    file_basic f;
    EXPECT_FALSE(f.open(c.path, rova::openRead | rova::openCreate | rova::openKeepExisting)) << c.name;
    EXPECT_EQ(win32::getLastError(), c.error) << c.name;
    // A failed open leaves the object invalid.
    EXPECT_FALSE(f.isValid()) << c.name;
  }
  // 259 characters are still fine (in two components: the host's names stop at 255 bytes).
  std::filesystem::create_directories(native(std::string(127, 'b')));
  file_basic f;
  // 3 + 127 + 1 + 128 = 259 characters, exactly at the limit.
  EXPECT_TRUE(f.open(u"C:\\" + std::u16string(127, u'b') + u"\\" + std::u16string(128, u'b'),
                     rova::openWrite | rova::openCreate));
}

struct SharingCase {
  DWORD first;
  DWORD second;
  bool secondOpens;
};

TEST_F(RwFileTest, SharingBetweenOpens) {
  // Each case holds the first open while the second is tried. The second succeeds only if each
  // open shares every access the other asks for. For example, a reader that shares only reading
  // refuses any writer, and a writer that doesn't share writing is refused by the first.
  const SharingCase cases[] = {
      {kPackageRead, rova::openRead | rova::shareReadWrite, false},  // exclusive keeps everyone out
      {rova::openRead | rova::shareRead, rova::openRead | rova::shareRead, true},
      {rova::openRead | rova::shareRead, rova::openWrite | rova::shareReadWrite, false},
      {rova::openWrite | rova::shareRead, rova::openRead | rova::shareRead, false},  // it refuses our writer
      {rova::openWrite | rova::shareRead, rova::openRead | rova::shareReadWrite, true},
      {rova::openRead | rova::shareReadWrite, rova::openWrite | rova::shareRead, true},
      {rova::openRead | rova::shareWrite, rova::openWrite | rova::shareRead, true},
      {rova::openNoAccess, kPackageRead, true},  // no data access: no conflict
      {kPackageRead, rova::openNoAccess, true},
  };
  put("Tavro/s.bin", "data");
  for (const SharingCase& c : cases) {
    file_basic first;
    file_basic second;
    ASSERT_TRUE(first.open(u"C:\\Tavro\\s.bin", c.first));
    // std::hex prints the flag pair of a failing case.
    EXPECT_EQ(second.open(u"C:\\Tavro\\s.bin", c.second), c.secondOpens) << std::hex << c.first << " " << c.second;
    if (!c.secondOpens) {
      EXPECT_EQ(win32::getLastError(), win32::ERROR_SHARING_VIOLATION);
    }
    // Closing the first lets the second in.
    first.close();
    // If the second was already open from the case, this reopens it. Either way it must now
    // succeed.
    EXPECT_TRUE(second.open(u"C:\\Tavro\\s.bin", c.second));
  }
}

// Another process opening the package the test holds: 0 when it is kept
// out with a sharing violation.
ZORLA_TEST_CHILD(OpenThePackageElsewhere) {
  file_basic other;
  const bool opened = other.open(u"C:\\Tavro\\pkg.qpk", rova::openRead | rova::shareReadWrite);
  // 1 means opened and 2 means refused for some other reason, so the parent can tell the two
  // failures apart.
  return opened ? 1 : (win32::getLastError() == win32::ERROR_SHARING_VIOLATION ? 0 : 2);
}

TEST_F(RwFileTest, RefusedCreateLeavesContentsAndOtherProcessesAreKeptOut) {
  put("Tavro/pkg.qpk", "package bytes");
  file_basic reader;
  // Exclusive, so both the writer below and another process must be refused.
  ASSERT_TRUE(reader.open(u"C:\\Tavro\\pkg.qpk", kPackageRead));

  file_basic writer;
  // The unpack mode creates anew. The contents check after it shows the sharing refusal comes
  // before any truncation.
  EXPECT_FALSE(writer.open(u"C:\\Tavro\\pkg.qpk", kUnpackWrite));
  EXPECT_EQ(win32::getLastError(), win32::ERROR_SHARING_VIOLATION);
  EXPECT_EQ(get("Tavro/pkg.qpk"), "package bytes");  // not truncated by the refused open

  // Sharing is enforced across processes, not only within this one.
  EXPECT_EQ(win32::testing::runInChild("OpenThePackageElsewhere"), 0);
}

TEST_F(RwFileTest, SeekTakesTheDistanceAsHighAndLowHalves) {
  put("Tavro/seek.bin", "0123456789");
  file_basic f;
  ASSERT_TRUE(f.open(u"C:\\Tavro\\seek.bin", rova::openReadWrite));
  // seek takes the low half, then the high half. (-2, -1) together make the 64-bit value -2, so
  // from the end of 10 bytes it lands at 8.
  EXPECT_EQ(f.seek(-2, -1, rova::seekEnd), 8);
  char c = 0;
  ASSERT_EQ(f.read(&c, 1), 1u);
  EXPECT_EQ(c, '8');
  EXPECT_EQ(f.position(), 9u);
  // From 9, a move of -3 gives 6.
  EXPECT_EQ(f.seek(-3, -1, rova::seekCurrent), 6);
  EXPECT_EQ(f.seek(0, 1, rova::seekBegin), 0x100000000LL);  // the high half counts
  // (-1, -1) is -1 from the beginning. A negative target fails with -1 and ERROR_NEGATIVE_SEEK.
  EXPECT_EQ(f.seek(-1, -1, rova::seekBegin), -1);
  EXPECT_EQ(win32::getLastError(), rova::ERROR_NEGATIVE_SEEK);
  // 7 is none of the seek origins.
  EXPECT_EQ(f.seek(0, 0, 7), -1);
  EXPECT_EQ(win32::getLastError(), win32::ERROR_INVALID_PARAMETER);

  ASSERT_EQ(f.seek(4, 0, rova::seekBegin), 4);
  // Shrinking to 2 leaves the position at 4, past the new end.
  EXPECT_TRUE(f.setLength(2));
  EXPECT_EQ(f.size(), 2u);
  EXPECT_EQ(f.position(), 4u);  // the position stays
  // Growing to 6 fills bytes 2 to 5 with zeros, hence "01" and four NULs.
  EXPECT_TRUE(f.setLength(6));
  f.close();
  EXPECT_EQ(get("Tavro/seek.bin"), std::string("01\0\0\0\0", 6));
}

TEST_F(RwFileTest, DuplicateSharesThePositionAndOutlivesTheOriginal) {
  put("Tavro/dup.bin", "abcdef");
  // Held in a unique_ptr so the original can be destroyed while the duplicate lives on.
  auto original = std::make_unique<file_basic>();
  ASSERT_TRUE(original->open(u"C:\\Tavro\\dup.bin", rova::openRead));
  auto copy = original->duplicate();
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->filePath(), original->filePath());
  char buffer[2] = {};
  ASSERT_EQ(original->read(buffer, 2), 2u);
  // The two share one position: the original's 2-byte read moved the copy's position too.
  EXPECT_EQ(copy->position(), 2u);
  original.reset();
  // After the original is gone, the copy reads on from 2 and gets "cd".
  ASSERT_EQ(copy->read(buffer, 2), 2u);
  EXPECT_EQ(std::string(buffer, 2), "cd");
  // The duplicate keeps the exclusive sharing of the open file alive.
  file_basic other;
  EXPECT_FALSE(other.open(u"C:\\Tavro\\dup.bin", rova::openRead | rova::shareReadWrite));
  EXPECT_EQ(copy->reserved(), 0);
}

TEST_F(RwFileTest, RangeLocksExcludeEachOther) {
  put("Tavro/lock.bin", "0123456789");
  file_basic a;
  file_basic b;
  ASSERT_TRUE(a.open(u"C:\\Tavro\\lock.bin", rova::openReadWrite | rova::shareReadWrite));
  ASSERT_TRUE(b.open(u"C:\\Tavro\\lock.bin", rova::openReadWrite | rova::shareReadWrite));
  // Locks take an offset and a length, so a now holds bytes 2 to 5.
  ASSERT_TRUE(a.lock(2, 4));
  EXPECT_FALSE(b.lock(5, 3));  // overlaps byte 5
  EXPECT_EQ(win32::getLastError(), rova::ERROR_LOCK_VIOLATION);
  EXPECT_TRUE(b.lock(6, 2));   // next to it
  // An unlock must match a locked range exactly; (2, 3) lies inside the lock but is not it.
  EXPECT_FALSE(a.unlock(2, 3));  // not the range that was locked
  EXPECT_EQ(win32::getLastError(), rova::ERROR_NOT_LOCKED);
  EXPECT_TRUE(a.unlock(2, 4));
  // After the unlock, b can take bytes 2 to 5, which end right where its 6-to-7 lock begins.
  EXPECT_TRUE(b.lock(2, 4));
  b.close();  // closing drops its locks
  // The whole 10-byte lock succeeds only because both of b's locks are gone.
  EXPECT_TRUE(a.lock(0, 10));
}

TEST_F(RwFileTest, TimesAreTheFilesOwn) {
  // Whole seconds; the one-second slack covers rounding and a tick between the clock reads.
  const auto before = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  file_basic f;
  ASSERT_TRUE(f.open(u"C:\\Tavro\\t.bin", rova::openReadWrite | rova::openCreate));
  const auto after = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  EXPECT_GE(f.creationTime(), before - 1);
  EXPECT_LE(f.creationTime(), after + 1);

  // Accessed 2021-01-15 08:30:00 UTC; written 2021-07-01 12:00:00 UTC and half a microsecond.
  const timespec times[2] = {{1610699400, 0}, {1625140800, 500}};
  // The times are changed on the host file while f stays open, so the getters must read the file's
  // current times, not values taken at open.
  ASSERT_EQ(::utimensat(AT_FDCWD, native("Tavro/t.bin").c_str(), times, 0), 0);
  EXPECT_EQ(f.lastWriteTime(), 1625140800);
  // The file-time form counts 100-ns ticks from the Windows epoch, which lies 11644473600 seconds
  // before the Unix epoch. The 500 ns show as 5 ticks.
  EXPECT_EQ(f.lastWriteFileTime(), (1625140800ULL + 11644473600ULL) * 10000000ULL + 5);
  EXPECT_EQ(f.lastAccessTime(), 1610699400);
  EXPECT_EQ(f.lastAccessFileTime(), (1610699400ULL + 11644473600ULL) * 10000000ULL);
}

TEST_F(RwFileTest, ClosedFileOperationsAreReportedMisuse) {
  // Collects the misuse reports made while it lives, so the test can count them.
  rova::testing::AssertRecorder asserts;
  file_basic f;
  char c = 0;
  DWORD error = 0;
  EXPECT_EQ(f.read(&c, 1, &error), 0u);
  EXPECT_EQ(f.write(&c, 1), 0u);
  EXPECT_EQ(f.seek(1, 0, rova::seekBegin), 0);
  EXPECT_EQ(f.size(), 0u);
  EXPECT_EQ(f.position(), 0u);
  EXPECT_FALSE(f.close());
  EXPECT_EQ(f.duplicate(), nullptr);
  EXPECT_EQ(f.lastWriteFileTime(), 0u);
  EXPECT_EQ(f.creationTime(), 0);
  // Nine calls above produce one report each, all with the same condition and source.
  ASSERT_EQ(asserts.all().size(), 9u);
  for (const auto& report : asserts.all()) {
    EXPECT_EQ(report.condition, "is_valid()");
    EXPECT_EQ(report.source, "RwFile.cpp");
  }
  asserts.clear();
  f.abort();  // reports nothing, open or not
  // fileName makes no validity check: a closed object gives an empty name without a report.
  EXPECT_EQ(f.fileName(), u"");
  EXPECT_TRUE(asserts.all().empty());
}

TEST_F(RwFileTest, AttachedDescriptorStaysWithItsOwner) {
  put("Tavro/att.bin", "xyz");
  const int fd = ::open(native("Tavro/att.bin").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  {
    // Built around a descriptor the test opened itself. close() leaves it open, so its owner still
    // has to close it.
    file_basic f(fd, u"C:\\Tavro\\att.bin");
    EXPECT_EQ(f.size(), 3u);
    EXPECT_TRUE(f.close());
  }
  EXPECT_NE(::fcntl(fd, F_GETFD), -1);  // still open
  ::close(fd);
}

}  // namespace
