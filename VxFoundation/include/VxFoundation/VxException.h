// The run-time failures of the foundation and the libraries above it. They
// are thrown by value and caught by reference; the message names the failing
// operation ("VxString::at()"), the code belongs to the thrower.
#pragma once

#include <cstdint>

#include "VxFoundation/VxString.h"

namespace Orvo {

class VxException : public VxObject {
 public:
  explicit VxException(const VxString& message = VxString(), std::int32_t code = 0, void* info = nullptr);
  VxException(const VxException& other) = default;
  VxException& operator=(const VxException& other) = default;
  ~VxException() override;

  const VxString& message() const { return message_; }
  std::int32_t code() const { return code_; }
  void* info() const { return info_; }

  VxObject* clone() const override;
  // Item 1 the message (an object item), item 2 the code (signed 32-bit);
  // subclasses add nothing.
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;
  // The message in the stream form of VxString, then the code as 4 bytes;
  // subclasses add nothing.
  void saveToStream(VxStream& stream) const override;
  void loadFromStream(VxStream& stream) override;
  // "\"message\", code, 0xinfo"
  VxString toString() const override;

 protected:
  VxString message_;
  std::int32_t code_ = 0;
  void* info_ = nullptr;
};

// An index or size outside [low, high]; info designates the object's own
// low/high/value, also in copies.
class VxRangeException : public VxException {
 public:
  struct Range {
    std::int32_t low;
    std::int32_t high;
    std::int32_t value;
  };

  VxRangeException(const VxString& message, std::int32_t low, std::int32_t high, std::int32_t value);
  VxRangeException(const VxRangeException& other);
  VxRangeException& operator=(const VxRangeException& other);

  std::int32_t low() const { return range_.low; }
  std::int32_t high() const { return range_.high; }
  std::int32_t value() const { return range_.value; }

  VxObject* clone() const override;
  // "\"message\", value in [low, high]"
  VxString toString() const override;

 private:
  Range range_;
};

// Storage that could not be obtained; info designates allocSize.
class VxBadAllocException : public VxException {
 public:
  VxBadAllocException(const VxString& message, std::uint32_t allocSize);
  VxBadAllocException(const VxBadAllocException& other);
  VxBadAllocException& operator=(const VxBadAllocException& other);

  std::uint32_t allocSize() const { return allocSize_; }

  VxObject* clone() const override;
  // "\"message\", allocSize=n"
  VxString toString() const override;

 private:
  std::uint32_t allocSize_;
};

// A value that does not have the expected form or type.
class VxBadCastException : public VxException {
 public:
  explicit VxBadCastException(const VxString& message, std::int32_t code = 0, void* info = nullptr);
  VxObject* clone() const override;
};

}  // namespace Orvo
