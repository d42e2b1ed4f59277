/*
 * Implements the stream interface over an open VxFile's descriptor, with positions and lengths as
 * 32-bit values. Each operation does nothing and returns 0 while no file has been set through
 * init. Reads, writes and seeks all share the descriptor's own offset.
 */
#include "VxFoundation/VxFileStream.h"

#include <sys/types.h>
#include <unistd.h>

#include "VxFoundation/VxAssert.h"

namespace Orvo {

VxFileStream::~VxFileStream() = default;

void VxFileStream::init(VxFile* file) {
  VXASSERT(file != 0, "VxFileStream can accept valid file only");
  VXASSERT(file->isOpen(), "VxFileStream can accept opened file only");
  file_ = file;
}

std::uint32_t VxFileStream::length() const {
  if (!file_) return 0;
  int fd = file_->descriptor();
  // Saves the current offset, seeks to the end to learn the size, then restores the offset so
  // asking for the length does not move the stream; a failed seek to the end reports 0.
  off_t here = ::lseek(fd, 0, SEEK_CUR);
  off_t end = ::lseek(fd, 0, SEEK_END);
  ::lseek(fd, here, SEEK_SET);
  return end < 0 ? 0 : static_cast<std::uint32_t>(end);
}

std::uint32_t VxFileStream::position() const {
  if (!file_) return 0;
  off_t here = ::lseek(file_->descriptor(), 0, SEEK_CUR);
  return here < 0 ? 0 : static_cast<std::uint32_t>(here);
}

void VxFileStream::seek(std::uint32_t position) {
  if (file_) ::lseek(file_->descriptor(), static_cast<off_t>(position), SEEK_SET);
}

std::uint32_t VxFileStream::read(void* buffer, std::uint32_t count) {
  if (!file_) return 0;
  // Like the C run-time read: keeps reading through interruptions until the
  // count is met or the file ends.
  auto* p = static_cast<char*>(buffer);
  std::uint32_t done = 0;
  // Returns the count actually transferred, short when the file ends (read returns 0) or a read
  // fails.
  while (done < count) {
    ssize_t n = ::read(file_->descriptor(), p + done, count - done);
    if (n <= 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return done;
}

std::uint32_t VxFileStream::write(const void* data, std::uint32_t count) {
  if (!file_) return 0;
  const auto* p = static_cast<const char*>(data);
  std::uint32_t done = 0;
  // Loops because write may accept fewer bytes than asked, stopping at the first zero or failing
  // write.
  while (done < count) {
    ssize_t n = ::write(file_->descriptor(), p + done, count - done);
    if (n <= 0) break;
    done += static_cast<std::uint32_t>(n);
  }
  return done;
}

void VxFileStream::fill(std::uint8_t byte, std::uint32_t count) {
  // Writes one byte per call and stops at the first byte that fails.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (write(&byte, 1) != 1) break;
  }
}

// Rewinds, then truncates to zero length, leaving an empty file at offset 0.
void VxFileStream::reset() {
  if (!file_) return;
  ::lseek(file_->descriptor(), 0, SEEK_SET);
  int ignored = ::ftruncate(file_->descriptor(), 0);
  (void)ignored;  // a failed truncation shows in the length, as other file-stream failures do
}

}  // namespace Orvo
