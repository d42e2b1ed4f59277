/*
 * Builds typed reads and writes of 16-, 32- and 64-bit integers and floats on the stream's own
 * read and write. It reverses the byte order of each value when swapBytes_ is set. Every call
 * returns the byte count reported by the underlying read or write, not a value count.
 */
#include "VxFoundation/VxStream.h"

#include <bit>
#include <cstring>
#include <vector>

namespace Orvo {

namespace {

// Reverses the bytes through a byte array copied with memcpy, so it works for float and double as
// well as integers. For a 4-byte value, b0 b1 b2 b3 becomes b3 b2 b1 b0.
template <class T>
T reversed(T v) {
  unsigned char b[sizeof(T)];
  std::memcpy(b, &v, sizeof(T));
  for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
  std::memcpy(&v, b, sizeof(T));
  return v;
}

}  // namespace

VxStream::~VxStream() = default;

// The bytes between the position and the end of the data.
std::uint32_t VxStream::available() const { return length() - position(); }

template <class T>
std::uint32_t VxStream::readValue(T& v) {
  std::uint32_t n = read(&v, sizeof(T));
  if (swapBytes_) v = reversed(v);
  return n;
}

template <class T>
std::uint32_t VxStream::writeValue(T v) {
  if (swapBytes_) v = reversed(v);
  return write(&v, sizeof(T));
}

template <class T>
std::uint32_t VxStream::readArray(T* v, std::uint32_t count) {
  // Without swapping, the array goes through one read call. With swapping, each element is read
  // and reversed on its own, and the counts are added up.
  if (!swapBytes_) return read(v, count * static_cast<std::uint32_t>(sizeof(T)));
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) total += readValue(v[i]);
  return total;
}

template <class T>
std::uint32_t VxStream::writeArray(const T* v, std::uint32_t count) {
  // Example: three uint32 values with swapping make three 4-byte writes and return 12 when all
  // succeed.
  if (!swapBytes_) return write(v, count * static_cast<std::uint32_t>(sizeof(T)));
  std::uint32_t total = 0;
  for (std::uint32_t i = 0; i < count; ++i) total += writeValue(v[i]);
  return total;
}

// Each typed call takes its size from the parameter type, for instance 2 bytes here and 8 for
// uint64 and double.
std::uint32_t VxStream::readInt16(std::int16_t& v) { return readValue(v); }
std::uint32_t VxStream::writeInt16(std::int16_t v) { return writeValue(v); }
std::uint32_t VxStream::readUint16(std::uint16_t& v) { return readValue(v); }
std::uint32_t VxStream::writeUint16(std::uint16_t v) { return writeValue(v); }
std::uint32_t VxStream::readUint32(std::uint32_t& v) { return readValue(v); }
std::uint32_t VxStream::writeUint32(std::uint32_t v) { return writeValue(v); }
std::uint32_t VxStream::readUint64(std::uint64_t& v) { return readValue(v); }
std::uint32_t VxStream::writeUint64(std::uint64_t v) { return writeValue(v); }
std::uint32_t VxStream::readFloat32(float& v) { return readValue(v); }
std::uint32_t VxStream::writeFloat32(float v) { return writeValue(v); }
std::uint32_t VxStream::readFloat64(double& v) { return readValue(v); }
std::uint32_t VxStream::writeFloat64(double v) { return writeValue(v); }

std::uint32_t VxStream::readInt16Array(std::int16_t* v, std::uint32_t n) { return readArray(v, n); }
std::uint32_t VxStream::writeInt16Array(const std::int16_t* v, std::uint32_t n) { return writeArray(v, n); }
std::uint32_t VxStream::readUint16Array(std::uint16_t* v, std::uint32_t n) { return readArray(v, n); }
std::uint32_t VxStream::writeUint16Array(const std::uint16_t* v, std::uint32_t n) { return writeArray(v, n); }
std::uint32_t VxStream::readUint32Array(std::uint32_t* v, std::uint32_t n) { return readArray(v, n); }
std::uint32_t VxStream::writeUint32Array(const std::uint32_t* v, std::uint32_t n) { return writeArray(v, n); }
std::uint32_t VxStream::readUint64Array(std::uint64_t* v, std::uint32_t n) { return readArray(v, n); }
std::uint32_t VxStream::writeUint64Array(const std::uint64_t* v, std::uint32_t n) { return writeArray(v, n); }
std::uint32_t VxStream::readFloat32Array(float* v, std::uint32_t n) { return readArray(v, n); }
std::uint32_t VxStream::writeFloat32Array(const float* v, std::uint32_t n) { return writeArray(v, n); }
std::uint32_t VxStream::readFloat64Array(double* v, std::uint32_t n) { return readArray(v, n); }
std::uint32_t VxStream::writeFloat64Array(const double* v, std::uint32_t n) { return writeArray(v, n); }

}  // namespace Orvo
