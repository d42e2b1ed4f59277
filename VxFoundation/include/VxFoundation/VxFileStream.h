// A stream over an open VxFile that it does not own. Short reads and failed
// writes show only in the number of bytes moved.
#pragma once

#include "VxFoundation/VxFile.h"
#include "VxFoundation/VxStream.h"

namespace Orvo {

class VxFileStream : public VxStream {
 public:
  VxFileStream() = default;
  ~VxFileStream() override;

  // Attaches an open file; a null or closed file is a programming error.
  void init(VxFile* file);
  VxFile* file() const { return file_; }

  bool isOpen() const override { return file_ != nullptr; }
  std::uint32_t length() const override;
  std::uint32_t position() const override;
  void seek(std::uint32_t position) override;
  std::uint32_t read(void* buffer, std::uint32_t count) override;
  std::uint32_t write(const void* data, std::uint32_t count) override;
  void fill(std::uint8_t byte, std::uint32_t count) override;
  // Seeks to 0 and truncates the file to 0 bytes.
  void reset() override;

 private:
  VxFile* file_ = nullptr;
};

}  // namespace Orvo
