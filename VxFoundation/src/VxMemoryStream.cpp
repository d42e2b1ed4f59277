/*
 * Holds a byte buffer that is read and written at a position. The buffer is either owned (from
 * optional hooks or calloc, growing in steps up to an optional maximum) or borrowed from the
 * caller, and a step of zero marks it as borrowed. Writes grow the buffer through reallocIfNeeded
 * and raise the length through advance, while reads check only the capacity. Contents save and
 * load as a length followed by raw bytes, and loading leaves the position at zero.
 */
#include "VxFoundation/VxMemoryStream.h"

#include <cstdlib>
#include <cstring>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"

namespace Orvo {

namespace {

std::int32_t asInt32(std::uint64_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

VxMemoryStream::VxMemoryStream() = default;

VxMemoryStream::VxMemoryStream(void* buffer, std::uint32_t size) { setBuffer(buffer, size); }

VxMemoryStream::VxMemoryStream(const VxMemoryStream& other) : VxStream(other) { copyFrom(other); }

VxMemoryStream& VxMemoryStream::operator=(const VxMemoryStream& other) {
  if (this != &other) {
    VxStream::operator=(other);
    copyFrom(other);
  }
  return *this;
}

VxMemoryStream::~VxMemoryStream() { release(); }

// Size zero goes to calloc as one byte, so an owned buffer is never null. A hook gets the size
// unchanged and may return null, which the callers turn into VxBadAllocException.
std::uint8_t* VxMemoryStream::allocate(std::uint32_t size) const {
  void* p;
  if (allocHook_) {
    p = allocHook_(size);
    // Whatever the hook hands out, a reader past the data sees zeros.
    if (p) std::memset(p, 0, size);
  } else {
    p = std::calloc(size == 0 ? 1 : size, 1);
  }
  return static_cast<std::uint8_t*>(p);
}

// Only an owned buffer (step not zero) is freed; a borrowed one is just forgotten.
void VxMemoryStream::release() {
  if (buffer_ && step_ != 0) {
    if (releaseHook_) releaseHook_(buffer_);
    else std::free(buffer_);
  }
  buffer_ = nullptr;
  capacity_ = 0;
}

void VxMemoryStream::setHooks(AllocHook alloc, ReleaseHook release) {
  allocHook_ = alloc;
  releaseHook_ = release;
}

void VxMemoryStream::init(std::uint32_t capacity, bool growable, std::uint32_t maximum) {
  // Allocates before releasing, so a failed allocation throws with the old buffer still in place.
  std::uint8_t* p = allocate(capacity);
  if (!p) throw VxBadAllocException("VxMemoryStream::init()", capacity);
  release();
  buffer_ = p;
  capacity_ = capacity;
  length_ = 0;
  position_ = 0;
  // A zero step would mark the buffer as borrowed and leak it; a growable
  // stream needs a step of at least one byte anyway.
  step_ = capacity == 0 ? 1 : capacity;
  growable_ = growable;
  maximum_ = maximum;
}

void VxMemoryStream::setBuffer(void* buffer, std::uint32_t size) {
  release();
  buffer_ = static_cast<std::uint8_t*>(buffer);
  capacity_ = size;
  length_ = 0;
  position_ = 0;
  step_ = 0;
  growable_ = false;
  maximum_ = 0;
}

// An owned source is deep-copied over its whole capacity, along with its hooks, step and limits. A
// borrowed source's pointer is shared, so both streams then write into the same caller memory.
void VxMemoryStream::copyFrom(const VxMemoryStream& other) {
  if (this == &other) return;
  if (other.step_ != 0) {
    allocHook_ = other.allocHook_;
    releaseHook_ = other.releaseHook_;
    init(other.capacity_, other.growable_, other.maximum_);
    step_ = other.step_;
    if (other.capacity_) std::memcpy(buffer_, other.buffer_, other.capacity_);
  } else {
    setBuffer(other.buffer_, other.capacity_);
  }
  length_ = other.length_;
  position_ = 0;
}

void VxMemoryStream::reallocIfNeeded(std::uint32_t required) {
  if (required <= capacity_) return;
  if (step_ == 0 || !growable_)
    throw VxRangeException("MemoryStream::reallocIfNeeded()", 0, asInt32(capacity_) - 1, asInt32(required));
  // The smallest multiple of the step strictly greater than required.
  std::uint64_t wanted = static_cast<std::uint64_t>(step_) * (required / step_ + 1);
  // Example: step 32 and required 64 give wanted 96. A maximum of 80 caps it at 80, and a maximum
  // of 50 throws, since even required does not fit.
  if (maximum_ != 0 && maximum_ < wanted) {
    if (maximum_ < required)
      throw VxRangeException("MemoryStream::reallocIfNeeded()", 0, asInt32(maximum_) - 1, asInt32(required));
    wanted = maximum_;
  }
  if (wanted > 0xFFFFFFFFull) throw VxBadAllocException("VxMemoryStream::reallocIfNeeded()", 0xFFFFFFFFu);
  const auto newCapacity = static_cast<std::uint32_t>(wanted);
  std::uint8_t* p = allocate(newCapacity);
  if (!p) throw VxBadAllocException("VxMemoryStream::reallocIfNeeded()", newCapacity);
  if (capacity_) std::memcpy(p, buffer_, capacity_);
  if (releaseHook_) releaseHook_(buffer_);
  else std::free(buffer_);
  buffer_ = p;
  capacity_ = newCapacity;
}

std::uint32_t VxMemoryStream::read(void* buffer, std::uint32_t count) {
  // Summed in 64 bits so that position plus count cannot wrap. The limit is the capacity, not the
  // length, so bytes past the written data can be read.
  std::uint64_t end = static_cast<std::uint64_t>(position_) + count;
  if (end > capacity_) throw VxRangeException("MemoryStream", 0, asInt32(capacity_) - 1, asInt32(end));
  if (count) std::memcpy(buffer, buffer_ + position_, count);
  position_ += count;
  return count;
}

std::uint32_t VxMemoryStream::write(const void* data, std::uint32_t count) {
  std::uint64_t end = static_cast<std::uint64_t>(position_) + count;
  if (end > 0xFFFFFFFFull) throw VxRangeException("MemoryStream::reallocIfNeeded()", 0, asInt32(capacity_) - 1, -1);
  reallocIfNeeded(static_cast<std::uint32_t>(end));
  if (count) std::memmove(buffer_ + position_, data, count);
  advance(count);
  return count;
}

void VxMemoryStream::fill(std::uint8_t byte, std::uint32_t count) {
  std::uint64_t end = static_cast<std::uint64_t>(position_) + count;
  if (end > 0xFFFFFFFFull) throw VxRangeException("MemoryStream::reallocIfNeeded()", 0, asInt32(capacity_) - 1, -1);
  reallocIfNeeded(static_cast<std::uint32_t>(end));
  if (count) std::memset(buffer_ + position_, byte, count);
  advance(count);
}

void VxMemoryStream::reset() {
  length_ = 0;
  position_ = 0;
}

// Length is a high-water mark: writing in the middle never shortens it.
void VxMemoryStream::advance(std::uint32_t count) {
  position_ += count;
  if (length_ < position_) length_ = position_;
}

// Without a buffer, a growable one of size bytes (32 for zero) is made first. The payload lands at
// the start of the buffer, and the length becomes the count the source reported.
void VxMemoryStream::loadPayload(std::uint32_t size, VxStream* from) {
  if (!buffer_) init(size == 0 ? 32 : size, true, 0);
  std::uint64_t need = static_cast<std::uint64_t>(position_) + size;
  if (need > 0xFFFFFFFFull) throw VxRangeException("MemoryStream::reallocIfNeeded()", 0, asInt32(capacity_) - 1, -1);
  reallocIfNeeded(static_cast<std::uint32_t>(need));
  std::uint32_t got = size ? from->read(buffer_, size) : 0;
  position_ = 0;
  length_ = got;
}

void VxMemoryStream::saveToArchive(VxArchive& archive) const {
  archive.writeUint32(1, length_);
  archive.writeBinary(2, buffer_, length_);
}

// A missing length item leaves the stream unchanged. A zero length may come without a data item,
// but a nonzero one needs a binary item of exactly that size. Otherwise this throws, with
// different codes for a wrong type and a wrong size.
void VxMemoryStream::loadFromArchive(VxArchive& archive) {
  std::uint32_t size = 0;
  if (!archive.readUint32(1, size)) return;
  std::uint8_t type = 0;
  std::uint32_t stored = 0;
  const bool present = archive.itemInfo(2, type, stored);
  if (size != 0 && !present) throw VxException(u"VxMemoryStream::loadFromArchive()", 5);
  if (present && (type != VxArchive::TypeBinary || stored != size))
    throw VxException(u"VxArchive::findItem()", type != VxArchive::TypeBinary ? 6 : 7);
  if (!buffer_) init(size == 0 ? 32 : size, true, 0);
  const std::uint64_t need = static_cast<std::uint64_t>(position_) + size;
  if (need > 0xFFFFFFFFull) throw VxRangeException("MemoryStream::reallocIfNeeded()", 0, asInt32(capacity_) - 1, -1);
  reallocIfNeeded(static_cast<std::uint32_t>(need));
  if (present) archive.readBinary(2, buffer_, size);
  position_ = 0;
  length_ = size;
}

void VxMemoryStream::saveToStream(VxStream& stream) const {
  stream.writeUint32(length_);
  if (length_) stream.write(buffer_, length_);
}

void VxMemoryStream::loadFromStream(VxStream& stream) {
  std::uint32_t size = 0;
  // A prefix that does not arrive in full counts as length zero, which loads an empty payload.
  if (stream.readUint32(size) != 4) size = 0;
  loadPayload(size, &stream);
}

}  // namespace Orvo
