// The per-thread last error and the mapping of errno values to Win32 errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <thread>

#include "PlatformWin32/Win32Error.h"

namespace win32 {
namespace {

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
