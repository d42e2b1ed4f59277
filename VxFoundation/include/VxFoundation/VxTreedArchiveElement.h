// One element of the in-memory tree behind a treed archive: a keyed, typed
// value (or an object, string or array) with its ordered, owned children.
// The XML archive writes and reads exactly these fields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class VxTreedArchiveElement : public VxObject {
  struct Block;

 public:
  // Binary elements and strings hold their text as a VxString.
  using Value = std::variant<bool, std::int8_t, std::uint8_t, std::int16_t, std::uint16_t, std::int32_t,
                             std::uint32_t, std::int64_t, std::uint64_t, float, double, VxString>;
  using Children = std::vector<std::unique_ptr<VxTreedArchiveElement>>;

  // Makes elements side by side in shared blocks, so that a tree read in
  // one go costs a few allocations rather than one per element. The
  // elements are owned like any other: each goes back to its block when
  // deleted, and a block is freed with the last of its elements, whether
  // or not the pool still exists.
  class Pool {
   public:
    Pool() = default;
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;
    ~Pool();
    std::unique_ptr<VxTreedArchiveElement> make(std::uint8_t key, std::uint8_t type);
    // An element holding a value of one of the types of Value (or a Value).
    template <class T>
    std::unique_ptr<VxTreedArchiveElement> make(std::uint8_t key, std::uint8_t type, T&& value) {
      auto* element = std::construct_at(slot(), key, type, std::forward<T>(value));
      element->block_ = block_;
      return std::unique_ptr<VxTreedArchiveElement>(element);
    }

   private:
    // Where the next element goes.
    VxTreedArchiveElement* slot() {
      void* const at = next_ != limit_ ? next_ : refill();
      next_ = static_cast<std::byte*>(at) + sizeof(VxTreedArchiveElement);
      return static_cast<VxTreedArchiveElement*>(at);
    }
    // Takes a fresh block and returns its first slot.
    void* refill();
    // The slots of the current block not handed out yet.
    std::size_t unused() const;

    Block* block_ = nullptr;
    std::byte* next_ = nullptr;
    std::byte* limit_ = nullptr;
  };

  explicit VxTreedArchiveElement(std::uint8_t key = 0, std::uint8_t type = 0);
  VxTreedArchiveElement(std::uint8_t key, std::uint8_t type, Value&& value)
      : key_(key), type_(type), value_(std::move(value)) {}
  template <class T>
    requires(!std::is_same_v<std::decay_t<T>, Value>)
  VxTreedArchiveElement(std::uint8_t key, std::uint8_t type, T&& value)
      : key_(key), type_(type), value_(std::in_place_type<std::decay_t<T>>, std::forward<T>(value)) {}
  VxTreedArchiveElement(const VxTreedArchiveElement&) = delete;
  VxTreedArchiveElement& operator=(const VxTreedArchiveElement&) = delete;
  ~VxTreedArchiveElement() override;
  // Elements of a pool go back to their block, all others to the heap.
  static void operator delete(VxTreedArchiveElement* element, std::destroying_delete_t);

  bool isString() const { return isString_; }
  void setString(bool on) { isString_ = on; }
  bool isArray() const { return isArray_; }
  void setArray(bool on) { isArray_ = on; }
  std::uint32_t elementCount() const { return elementCount_; }
  void setElementCount(std::uint32_t count) { elementCount_ = count; }
  std::uint8_t key() const { return key_; }
  void setKey(std::uint8_t key) { key_ = key; }
  std::uint8_t type() const { return type_; }
  void setType(std::uint8_t type) { type_ = type; }
  std::uint32_t dataSize() const { return dataSize_; }
  void setDataSize(std::uint32_t size) { dataSize_ = size; }
  const Value& value() const { return value_; }
  void setValue(Value value) { value_ = std::move(value); }

  // The value in the requested type; VxBadCastException
  // "VxTreedArchiveElement::to##funcname()" when it holds another type.
  bool toBool() const;
  std::int8_t toInt8() const;
  std::uint8_t toUint8() const;
  std::int16_t toInt16() const;
  std::uint16_t toUint16() const;
  std::int32_t toInt32() const;
  std::uint32_t toUint32() const;
  std::int64_t toInt64() const;
  std::uint64_t toUint64() const;
  float toFloat32() const;
  double toFloat64() const;
  const VxString& toText() const;

  VxTreedArchiveElement* parent() const { return parent_; }
  const Children& children() const { return children_; }
  bool hasChildren() const { return !children_.empty(); }
  // Takes ownership and becomes the child's parent; returns the child.
  VxTreedArchiveElement* appendChild(std::unique_ptr<VxTreedArchiveElement> child) {
    child->parent_ = this;
    return children_.emplace_back(std::move(child)).get();
  }
  void reserveChildren(std::size_t count) { children_.reserve(count); }
  // The first child with the key (and, for the second form, of that type).
  VxTreedArchiveElement* firstChild(std::uint8_t key) const;
  VxTreedArchiveElement* firstChild(std::uint8_t key, std::uint8_t type) const;
  // Gives up all children, leaving none.
  Children takeChildren();
  void removeChild(const VxTreedArchiveElement* child);
  // Back to a fresh element: no flags, no children, an empty text.
  void reset(std::uint8_t key, std::uint8_t type);

  // The element and its subtree, one line per element indented by depth:
  // key, type, the string (S), array (A) and regrouped (R) flags, element
  // count, data size and value.
  VxString toString() const override;

  // Set while the objects of a large array are regrouped for reading.
  bool isRegrouped() const { return regrouped_; }
  void setRegrouped(bool on) { regrouped_ = on; }

 private:
  template <class T>
  const T& get() const;
  // Destroys the children, giving the block elements back one block at a
  // time rather than one element at a time.
  static void destroyChildren(Children& children);

  bool isString_ = false;
  bool isArray_ = false;
  bool regrouped_ = false;
  std::uint8_t key_ = 0;
  std::uint8_t type_ = 0;
  std::uint32_t elementCount_ = 0;
  std::uint32_t dataSize_ = 0;
  Value value_;
  Children children_;
  VxTreedArchiveElement* parent_ = nullptr;
  Block* block_ = nullptr;  // null for an element of its own
};

}  // namespace Orvo
