#include "VxFoundation/VxTreedArchiveElement.h"

#include <algorithm>

#include "VxFoundation/VxException.h"

namespace Orvo {

VxTreedArchiveElement::VxTreedArchiveElement(std::uint8_t key, std::uint8_t type)
    : key_(key), type_(type), value_(VxString()) {}

VxTreedArchiveElement::~VxTreedArchiveElement() = default;

template <class T>
const T& VxTreedArchiveElement::get() const {
  if (const T* v = std::get_if<T>(&value_)) return *v;
  // The text names no getter: older readers match it as it stands.
  throw VxBadCastException(u"VxTreedArchiveElement::to##funcname()", 0);
}

bool VxTreedArchiveElement::toBool() const { return get<bool>(); }
std::int8_t VxTreedArchiveElement::toInt8() const { return get<std::int8_t>(); }
std::uint8_t VxTreedArchiveElement::toUint8() const { return get<std::uint8_t>(); }
std::int16_t VxTreedArchiveElement::toInt16() const { return get<std::int16_t>(); }
std::uint16_t VxTreedArchiveElement::toUint16() const { return get<std::uint16_t>(); }
std::int32_t VxTreedArchiveElement::toInt32() const { return get<std::int32_t>(); }
std::uint32_t VxTreedArchiveElement::toUint32() const { return get<std::uint32_t>(); }
std::int64_t VxTreedArchiveElement::toInt64() const { return get<std::int64_t>(); }
std::uint64_t VxTreedArchiveElement::toUint64() const { return get<std::uint64_t>(); }
float VxTreedArchiveElement::toFloat32() const { return get<float>(); }
double VxTreedArchiveElement::toFloat64() const { return get<double>(); }
const VxString& VxTreedArchiveElement::toText() const { return get<VxString>(); }

VxTreedArchiveElement* VxTreedArchiveElement::appendChild(std::unique_ptr<VxTreedArchiveElement> child) {
  child->parent_ = this;
  children_.push_back(std::move(child));
  return children_.back().get();
}

VxTreedArchiveElement* VxTreedArchiveElement::firstChild(std::uint8_t key) const {
  for (const auto& c : children_)
    if (c->key_ == key) return c.get();
  return nullptr;
}

VxTreedArchiveElement* VxTreedArchiveElement::firstChild(std::uint8_t key, std::uint8_t type) const {
  for (const auto& c : children_)
    if (c->key_ == key && c->type_ == type) return c.get();
  return nullptr;
}

VxTreedArchiveElement::Children VxTreedArchiveElement::takeChildren() {
  Children taken = std::move(children_);
  children_.clear();
  return taken;
}

void VxTreedArchiveElement::removeChild(const VxTreedArchiveElement* child) {
  auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
  if (it != children_.end()) children_.erase(it);
}

void VxTreedArchiveElement::reset(std::uint8_t key, std::uint8_t type) {
  isString_ = false;
  isArray_ = false;
  elementCount_ = 0;
  key_ = key;
  type_ = type;
  dataSize_ = 0;
  value_ = VxString();
  children_.clear();
  regrouped_ = false;
}

}  // namespace Orvo
