/*
 * Implements an exception hierarchy carrying a message, an integer code and an untyped info
 * pointer, with cloning, archive and stream serialisation and a readable toString. Only the
 * message and code are serialised; info_ is never saved. The range and bad-alloc subclasses keep
 * their extra data in their own members and point info_ at it. Their copy operations re-point
 * info_ at the copy's own member so it never refers into the source object.
 */
#include "VxFoundation/VxException.h"

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxStream.h"

namespace Orvo {

VxException::VxException(const VxString& message, std::int32_t code, void* info)
    : message_(message), code_(code), info_(info) {}

VxException::~VxException() = default;

// Returns a heap copy owned by the caller; each subclass overrides it to keep its own type.
VxObject* VxException::clone() const { return new VxException(*this); }

// Message under key 1 and code under key 2; loadFromArchive reads the same keys.
void VxException::saveToArchive(VxArchive& archive) const {
  archive.writeObject(1, message_);
  archive.writeInt32(2, code_);
}

void VxException::loadFromArchive(VxArchive& archive) {
  archive.readObject(1, message_);
  archive.readInt32(2, code_);
}

// Writes the message, then the code as a 32-bit unsigned value; loadFromStream reads them in the
// same order and casts back, so negative codes survive the round trip.
void VxException::saveToStream(VxStream& stream) const {
  message_.saveToStream(stream);
  stream.writeUint32(static_cast<std::uint32_t>(code_));
}

void VxException::loadFromStream(VxStream& stream) {
  message_.loadFromStream(stream);
  std::uint32_t code = 0;
  stream.readUint32(code);
  code_ = static_cast<std::int32_t>(code);
}

// Prints the quoted message, the code and the info pointer in hexadecimal, e.g. "oops", 5, 0x0
// when info_ is null.
VxString VxException::toString() const {
  return VxString::formatted(u"\"%@\", %d, 0x%llx", message_, code_,
                             static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(info_)));
}

VxRangeException::VxRangeException(const VxString& message, std::int32_t low, std::int32_t high, std::int32_t value)
    : VxException(message, 0, nullptr), range_{low, high, value} {
  info_ = &range_;
}

VxRangeException::VxRangeException(const VxRangeException& other) : VxException(other), range_(other.range_) {
  // The base copy took other's info_, which points into other; it is re-pointed here to this
  // object's range_, or kept null when the source had none.
  info_ = other.info_ ? &range_ : nullptr;
}

VxRangeException& VxRangeException::operator=(const VxRangeException& other) {
  VxException::operator=(other);
  range_ = other.range_;
  info_ = other.info_ ? &range_ : nullptr;
  return *this;
}

VxObject* VxRangeException::clone() const { return new VxRangeException(*this); }

VxString VxRangeException::toString() const {
  // A null info_ falls back to the base format; otherwise it prints e.g. "index", 7 in [0, 5].
  if (!info_) return VxException::toString();
  return VxString::formatted(u"\"%@\", %d in [%d, %d]", message_, range_.value, range_.low, range_.high);
}

VxBadAllocException::VxBadAllocException(const VxString& message, std::uint32_t allocSize)
    : VxException(message, 0, nullptr), allocSize_(allocSize) {
  info_ = &allocSize_;
}

VxBadAllocException::VxBadAllocException(const VxBadAllocException& other)
    : VxException(other), allocSize_(other.allocSize_) {
  info_ = other.info_ ? &allocSize_ : nullptr;
}

VxBadAllocException& VxBadAllocException::operator=(const VxBadAllocException& other) {
  VxException::operator=(other);
  allocSize_ = other.allocSize_;
  // Same re-pointing as the copy constructor, since the base assignment copied other's pointer.
  info_ = other.info_ ? &allocSize_ : nullptr;
  return *this;
}

VxObject* VxBadAllocException::clone() const { return new VxBadAllocException(*this); }

VxString VxBadAllocException::toString() const {
  if (!info_) return VxException::toString();
  return VxString::formatted(u"\"%@\", allocSize=%u", message_, allocSize_);
}

// Code and info pass through unchanged, so the pointer stays whatever the caller supplied.
VxBadCastException::VxBadCastException(const VxString& message, std::int32_t code, void* info)
    : VxException(message, code, info) {}

VxObject* VxBadCastException::clone() const { return new VxBadCastException(*this); }

}  // namespace Orvo
