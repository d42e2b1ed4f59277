// A growable byte buffer behind in-memory archives, invocation payloads and
// serialised exceptions. It owns its buffer exactly when its growth step is
// not 0; a stream set up over borrowed memory reads it up to its capacity and
// never frees or grows it. Buffers it allocates are zero-filled, so reading
// between the data length and the capacity gives zeros.
#pragma once

#include <cstdint>

#include "VxFoundation/VxStream.h"

namespace Orvo {

class VxMemoryStream : public VxStream {
 public:
  using AllocHook = void* (*)(std::uint32_t size);
  using ReleaseHook = void (*)(void* buffer);

  VxMemoryStream();
  // Borrows size bytes at buffer (capacity size, length 0, step 0).
  VxMemoryStream(void* buffer, std::uint32_t size);
  VxMemoryStream(const VxMemoryStream& other);
  VxMemoryStream& operator=(const VxMemoryStream& other);
  ~VxMemoryStream() override;

  // Allocates capacity bytes (the capacity is also the growth step); throws
  // VxBadAllocException "VxMemoryStream::init()" when that fails.
  void init(std::uint32_t capacity, bool growable = true, std::uint32_t maximum = 0);
  // Borrows memory, dropping an owned buffer first.
  void setBuffer(void* buffer, std::uint32_t size);
  // Copies another stream as described in the class comment.
  void copyFrom(const VxMemoryStream& other);
  // Makes room for required bytes from the start of the buffer.
  void reallocIfNeeded(std::uint32_t required);
  // Hooks used instead of the standard allocator; set before init.
  void setHooks(AllocHook alloc, ReleaseHook release);

  const std::uint8_t* data() const { return buffer_; }
  std::uint8_t* data() { return buffer_; }
  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t growthStep() const { return step_; }
  bool growable() const { return growable_; }
  std::uint32_t maximum() const { return maximum_; }

  // --- VxObject: item 1 the data length (unsigned 32-bit), item 2 the data
  // as a binary item. Loading puts the data at the start of the buffer with
  // the position at 0; a length that item 2 does not match is refused before
  // any storage is taken for it.
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;
  // --- VxObject: a 4-byte length (in the target's byte order) and the bytes.
  void saveToStream(VxStream& stream) const override;
  void loadFromStream(VxStream& stream) override;

  // --- VxStream
  bool isOpen() const override { return buffer_ != nullptr; }
  std::uint32_t length() const override { return length_; }
  std::uint32_t position() const override { return position_; }
  void seek(std::uint32_t position) override { position_ = position; }
  // Throws VxRangeException "MemoryStream" when position+count passes the capacity.
  std::uint32_t read(void* buffer, std::uint32_t count) override;
  std::uint32_t write(const void* data, std::uint32_t count) override;
  void fill(std::uint8_t byte, std::uint32_t count) override;
  void reset() override;
  // slot 24: position += count; the length follows when it was shorter.
  virtual void advance(std::uint32_t count);

 private:
  std::uint8_t* allocate(std::uint32_t size) const;
  void release();
  // Reads a length-prefixed payload into the start of the buffer.
  void loadPayload(std::uint32_t size, VxStream* from);

  std::uint8_t* buffer_ = nullptr;
  std::uint32_t capacity_ = 0;
  std::uint32_t length_ = 0;
  std::uint32_t position_ = 0;
  std::uint32_t step_ = 0;
  bool growable_ = false;
  std::uint32_t maximum_ = 0;
  AllocHook allocHook_ = nullptr;
  ReleaseHook releaseHook_ = nullptr;
};

}  // namespace Orvo
