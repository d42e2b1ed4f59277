// The abstract byte stream under the archives. By default values cross it as
// they lie in memory (little-endian); with swapBytes set every 16-, 32- and
// 64-bit value is byte-reversed, so a file of the other byte order can be read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "VxFoundation/VxObject.h"

namespace Orvo {

class VxStream : public VxObject {
 public:
  VxStream() = default;
  ~VxStream() override;

  virtual bool isOpen() const = 0;                                     // slot 15
  virtual std::uint32_t available() const;                             // slot 16: length - position
  virtual std::uint32_t length() const = 0;                            // slot 17
  virtual std::uint32_t position() const = 0;                          // slot 18
  virtual void seek(std::uint32_t position) = 0;                       // slot 19
  // slots 20, 21: the number of bytes moved.
  virtual std::uint32_t read(void* buffer, std::uint32_t count) = 0;
  virtual std::uint32_t write(const void* data, std::uint32_t count) = 0;
  virtual void fill(std::uint8_t byte, std::uint32_t count) = 0;       // slot 22
  virtual void reset() = 0;                                            // slot 23

  // Composite records (archive item headers) go field by field instead of as
  // one block of memory.
  bool fieldWise() const { return fieldWise_; }
  void setFieldWise(bool on) { fieldWise_ = on; }
  bool swapBytes() const { return swapBytes_; }
  void setSwapBytes(bool on) { swapBytes_ = on; }

  // Typed transfers; each returns the number of bytes moved, so a short read
  // is visible to the caller.
  std::uint32_t readUint8(std::uint8_t& v) { return read(&v, 1); }
  std::uint32_t writeUint8(std::uint8_t v) { return write(&v, 1); }
  std::uint32_t readInt16(std::int16_t& v);
  std::uint32_t writeInt16(std::int16_t v);
  std::uint32_t readUint16(std::uint16_t& v);
  std::uint32_t writeUint16(std::uint16_t v);
  std::uint32_t readUint32(std::uint32_t& v);
  std::uint32_t writeUint32(std::uint32_t v);
  std::uint32_t readUint64(std::uint64_t& v);
  std::uint32_t writeUint64(std::uint64_t v);
  std::uint32_t readFloat32(float& v);
  std::uint32_t writeFloat32(float v);
  std::uint32_t readFloat64(double& v);
  std::uint32_t writeFloat64(double v);

  std::uint32_t readUint8Array(std::uint8_t* v, std::uint32_t count) { return read(v, count); }
  std::uint32_t writeUint8Array(const std::uint8_t* v, std::uint32_t count) { return write(v, count); }
  std::uint32_t readInt16Array(std::int16_t* v, std::uint32_t count);
  std::uint32_t writeInt16Array(const std::int16_t* v, std::uint32_t count);
  std::uint32_t readUint16Array(std::uint16_t* v, std::uint32_t count);
  std::uint32_t writeUint16Array(const std::uint16_t* v, std::uint32_t count);
  std::uint32_t readUint32Array(std::uint32_t* v, std::uint32_t count);
  std::uint32_t writeUint32Array(const std::uint32_t* v, std::uint32_t count);
  std::uint32_t readUint64Array(std::uint64_t* v, std::uint32_t count);
  std::uint32_t writeUint64Array(const std::uint64_t* v, std::uint32_t count);
  std::uint32_t readFloat32Array(float* v, std::uint32_t count);
  std::uint32_t writeFloat32Array(const float* v, std::uint32_t count);
  std::uint32_t readFloat64Array(double* v, std::uint32_t count);
  std::uint32_t writeFloat64Array(const double* v, std::uint32_t count);

 private:
  template <class T>
  std::uint32_t readValue(T& v);
  template <class T>
  std::uint32_t writeValue(T v);
  template <class T>
  std::uint32_t readArray(T* v, std::uint32_t count);
  template <class T>
  std::uint32_t writeArray(const T* v, std::uint32_t count);

  bool fieldWise_ = false;
  bool swapBytes_ = false;
};

}  // namespace Orvo
