// The per-thread last error and the mapping of POSIX errno values to Win32
// codes.
#include "PlatformWin32/Win32Error.h"

#include <cerrno>

namespace win32 {

namespace {
// Each thread keeps its own last error, starting at ERROR_SUCCESS, so one thread's failure never
// overwrites another's.
thread_local DWORD tLastError = ERROR_SUCCESS;
}  // namespace

DWORD getLastError() { return tLastError; }

void setLastError(DWORD code) { tLastError = code; }

// Several errno values share one Win32 code (EMFILE and ENFILE both give
// ERROR_TOO_MANY_OPEN_FILES); any value not listed gives ERROR_INVALID_FUNCTION.
DWORD errorFromErrno(int err) {
  switch (err) {
    case 0:
      return ERROR_SUCCESS;
    case ENOENT:
      return ERROR_FILE_NOT_FOUND;
    case ENOTDIR:  // a component of the path is not a folder
      return ERROR_PATH_NOT_FOUND;
    case EMFILE:
    case ENFILE:
      return ERROR_TOO_MANY_OPEN_FILES;
    case EACCES:
    case EPERM:
    case EISDIR:  // writing to or unlinking a folder: Windows says access denied
      return ERROR_ACCESS_DENIED;
    case EBADF:
      return ERROR_INVALID_HANDLE;
    case ENOMEM:
    case ENOBUFS:
      return ERROR_NOT_ENOUGH_MEMORY;
    case EXDEV:
      return ERROR_NOT_SAME_DEVICE;
    case EROFS:
      return ERROR_WRITE_PROTECT;
    case ETXTBSY:
    case EAGAIN:
      return ERROR_SHARING_VIOLATION;
    case EPIPE:
      return ERROR_BROKEN_PIPE;
    case ENOSYS:
    case EOPNOTSUPP:
#if defined(ENOTSUP) && ENOTSUP != EOPNOTSUPP
    case ENOTSUP:
#endif
      return ERROR_NOT_SUPPORTED;
    case EEXIST:
      return ERROR_ALREADY_EXISTS;
    case EINVAL:
      return ERROR_INVALID_PARAMETER;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    // A file grown past its size limit is reported as a full disk.
    case EFBIG:
      return ERROR_DISK_FULL;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case EILSEQ:
      return ERROR_INVALID_NAME;
    case ENOTEMPTY:
      return ERROR_DIR_NOT_EMPTY;
    case EBUSY:
      return ERROR_BUSY;
    case ENOEXEC:
      return ERROR_BAD_EXE_FORMAT;
    case ELOOP:
      return ERROR_CANT_RESOLVE_FILENAME;
    case ETIMEDOUT:
      // This is a wait result rather than an ERROR_ code.
      return WAIT_TIMEOUT;
    default:
      return ERROR_INVALID_FUNCTION;
  }
}

// Returns the code it stored, so a caller can also pass it on directly.
DWORD setLastErrorFromErrno(int err) {
  const DWORD code = errorFromErrno(err);
  tLastError = code;
  return code;
}

}  // namespace win32
