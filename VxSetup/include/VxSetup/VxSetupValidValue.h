// A description of the values a setting accepts, as a device reports it:
// kinds, up to three typed values (bounds, a default), a list of allowed
// values and two lists of nested descriptions. The system builds, copies and
// stores these descriptions; nothing here checks a setting against them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class VxSetupValidValue : public VxObject {
 public:
  // One typed value: a type code, a text and, once set, its raw bytes.
  class Value : public VxObject {
   public:
    explicit Value(std::uint8_t type = 0, const VxString& text = VxString());
    Value(const Value&) = default;
    Value& operator=(const Value&) = default;
    ~Value() override;
    VxObject* clone() const override;

    // Item 1 the type, item 2 the text, item 3 the bytes (only when set).
    void saveToArchive(VxArchive& archive) const override;
    // A present item 3 replaces the bytes and marks the value set.
    void loadFromArchive(VxArchive& archive) override;

    bool isEmpty() const { return empty_; }
    std::uint8_t type() const { return type_; }
    const VxString& text() const { return text_; }
    std::vector<std::uint8_t> bytes() const;
    void setBytes(const void* data, std::uint32_t size);

   private:
    bool empty_ = true;
    std::uint8_t type_;
    VxMemoryStream data_;
    VxString text_;
  };

  using ValueList = std::vector<std::shared_ptr<Value>>;
  using ChildList = std::vector<std::shared_ptr<VxSetupValidValue>>;

  VxSetupValidValue();
  VxSetupValidValue(const VxSetupValidValue&) = default;
  VxSetupValidValue& operator=(const VxSetupValidValue&) = default;
  ~VxSetupValidValue() override;
  VxObject* clone() const override;

  // Items 1 to 12 in number order; the three lists only when not empty.
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;

  std::uint8_t kind = 0;         // item 1
  std::uint8_t secondKind = 0;   // item 2
  Value firstValue;              // item 3
  Value secondValue;             // item 4
  Value thirdValue;              // item 5
  VxString name;                 // item 6
  std::uint32_t number7 = 0;     // item 7
  std::uint32_t number11 = 0;    // item 11
  std::uint32_t number12 = 0;    // item 12
  ValueList values;              // item 8
  ChildList secondChildren;      // item 10
  ChildList firstChildren;       // item 9
};

}  // namespace Orvo
