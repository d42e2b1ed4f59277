// Buffered reading of a package file through the raw file object: small
// fields come from a buffer, chunk data goes straight into the caller's
// memory, and skipping over chunks is a seek.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "RovaUtil/RwFile.h"

namespace setup::detail {

class PackageInput {
 public:
  // Opens for reading, sharing with no one (the raw file flags 0x8000).
  // False with the last error set.
  bool open(std::u16string_view path);

  std::uint64_t size() const { return size_; }
  std::uint64_t position() const { return filePosition_ - (end_ - begin_); }
  std::uint64_t left() const { return size_ - position(); }

  // Reads exactly count bytes. False at the end of the file or on a read
  // error; readError() tells the two apart.
  bool read(void* out, std::size_t count);
  bool readU8(std::uint8_t& value) { return read(&value, 1); }
  bool readU16(std::uint16_t& value);
  bool readU32(std::uint32_t& value);
  bool seek(std::uint64_t position);
  bool skip(std::uint64_t count) { return count <= left() && seek(position() + count); }

  // The Win32 code of the last failed read or seek, 0 when it met the end.
  win32::DWORD readError() const { return readError_; }

 private:
  bool fill();
  bool readDirect(std::uint8_t* out, std::size_t count);

  rova::file_basic file_;
  std::vector<std::uint8_t> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::uint64_t filePosition_ = 0;  // where the file's own position is: just past the buffered bytes
  std::uint64_t size_ = 0;
  win32::DWORD readError_ = 0;
};

}  // namespace setup::detail
