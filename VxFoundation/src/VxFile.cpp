/*
 * Wraps one file descriptor, -1 when closed; opening or creating closes any previous descriptor
 * first, and the destructor closes the last one.
 */
#include "VxFoundation/VxFile.h"

#include <fcntl.h>
#include <unistd.h>

#include "PlatformWin32/FileSystem.h"

namespace Orvo {

VxFile::~VxFile() { close(); }

bool VxFile::create(const VxString& path) {
  close();
  // Opens read-write, creating the file or truncating it to zero length; the 0666 mode is reduced
  // by the process umask.
  fd_ = win32::openFile(path.view(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  return fd_ != -1;
}

bool VxFile::open(const VxString& path, bool writable) {
  close();
  fd_ = win32::openFile(path.view(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  return fd_ != -1;
}

void VxFile::close() {
  if (fd_ != -1) {
    ::close(fd_);
    fd_ = -1;
  }
}

}  // namespace Orvo
