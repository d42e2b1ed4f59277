#include "VxFoundation/VxTreedArchiveElement.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string>
#include <type_traits>

#include "VxFoundation/VxException.h"

namespace Orvo {

// Slots for a fixed number of elements, and a count of the slots not yet
// given back plus one for the pool that fills the block.
struct VxTreedArchiveElement::Block {
  static constexpr std::size_t Capacity = 256;

  std::atomic<std::size_t> references;
  Block* nextFree;  // while kept for reuse
  alignas(VxTreedArchiveElement) std::byte slots[Capacity][sizeof(VxTreedArchiveElement)];

  static Block* take();
  void release(std::size_t count);

  // Blocks of freed trees kept for the next tree, up to a bound. Given
  // back to the C library, the pages of a large tree are returned to the
  // system and a tree read next has to fault all of them in again, which
  // costs more than reading the tree. Plain atomics and pointers, so that
  // the list outlives every static tree that may still be freed at exit.
  static constexpr std::size_t MaxKept = (32u << 20) / (Capacity * sizeof(VxTreedArchiveElement));
  static Block* kept;
  static std::size_t keptCount;
};

VxTreedArchiveElement::Block* VxTreedArchiveElement::Block::kept = nullptr;
std::size_t VxTreedArchiveElement::Block::keptCount = 0;

namespace {

// Guards the kept blocks.
std::atomic_flag keptLock = ATOMIC_FLAG_INIT;

struct KeptLock {
  KeptLock() {
    while (keptLock.test_and_set(std::memory_order_acquire)) keptLock.wait(true, std::memory_order_relaxed);
  }
  ~KeptLock() {
    keptLock.clear(std::memory_order_release);
    keptLock.notify_one();
  }
  KeptLock(const KeptLock&) = delete;
  KeptLock& operator=(const KeptLock&) = delete;
};

}  // namespace

VxTreedArchiveElement::Block* VxTreedArchiveElement::Block::take() {
  Block* block = nullptr;
  {
    const KeptLock lock;
    if (kept) {
      block = kept;
      kept = block->nextFree;
      --keptCount;
    }
  }
  if (!block) block = std::make_unique_for_overwrite<Block>().release();
  block->references.store(Capacity + 1, std::memory_order_relaxed);
  return block;
}

void VxTreedArchiveElement::Block::release(std::size_t count) {
  if (!count || references.fetch_sub(count, std::memory_order_acq_rel) != count) return;
  {
    const KeptLock lock;
    if (keptCount < MaxKept) {
      nextFree = kept;
      kept = this;
      ++keptCount;
      return;
    }
  }
  const std::unique_ptr<Block> last(this);
}

std::size_t VxTreedArchiveElement::Pool::unused() const {
  return static_cast<std::size_t>(limit_ - next_) / sizeof(VxTreedArchiveElement);
}

VxTreedArchiveElement::Pool::~Pool() {
  if (block_) block_->release(unused() + 1);
}

void* VxTreedArchiveElement::Pool::refill() {
  Block* const fresh = Block::take();
  if (block_) block_->release(unused() + 1);
  block_ = fresh;
  next_ = reinterpret_cast<std::byte*>(&fresh->slots);
  limit_ = next_ + sizeof fresh->slots;
  return next_;
}

std::unique_ptr<VxTreedArchiveElement> VxTreedArchiveElement::Pool::make(std::uint8_t key, std::uint8_t type) {
  auto* element = std::construct_at(slot(), key, type);
  element->block_ = block_;
  return std::unique_ptr<VxTreedArchiveElement>(element);
}

VxTreedArchiveElement::VxTreedArchiveElement(std::uint8_t key, std::uint8_t type)
    : key_(key), type_(type), value_(VxString()) {}

VxTreedArchiveElement::~VxTreedArchiveElement() { destroyChildren(children_); }

void VxTreedArchiveElement::operator delete(VxTreedArchiveElement* element, std::destroying_delete_t) {
  Block* const block = element->block_;
  element->~VxTreedArchiveElement();
  // The storage of an element of its own came from the plain new of
  // make_unique.
  if (block) block->release(1);
  else ::operator delete(element);
}

void VxTreedArchiveElement::destroyChildren(Children& children) {
  Block* run = nullptr;
  std::size_t count = 0;
  for (auto& child : children) {
    if (!child) continue;
    Block* const block = child->block_;
    if (!block) {
      child.reset();
      continue;
    }
    if (block != run) {
      if (run) run->release(count);
      run = block;
      count = 0;
    }
    VxTreedArchiveElement* const element = child.release();
    // A leaf holding a number owns nothing, and its destructor would leave
    // nothing behind: its slot is simply given back. Everything else is
    // destroyed.
    if (element->children_.capacity() || std::holds_alternative<VxString>(element->value_))
      std::destroy_at(element);
    ++count;
  }
  if (run) run->release(count);
  children.clear();
}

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

VxString VxTreedArchiveElement::toString() const {
  std::string out;
  const auto print = [&out](const VxTreedArchiveElement& e, int depth, const auto& self) -> void {
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
    out += std::to_string(e.key_) + " " + std::to_string(e.type_) + " " + (e.isString_ ? "S" : "-") +
           (e.isArray_ ? "A" : "-") + (e.regrouped_ ? "R" : "-") + " " + std::to_string(e.elementCount_) + " " +
           std::to_string(e.dataSize_) + " ";
    std::visit(
        [&out](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, VxString>) out += "\"" + v.toUtf8() + "\"";
          else if constexpr (std::is_same_v<V, bool>) out += v ? "true" : "false";
          else if constexpr (std::is_floating_point_v<V>) {
            char buffer[32];
            out.append(buffer, std::to_chars(buffer, buffer + sizeof buffer, v).ptr);
          }
          else out += std::to_string(+v);
        },
        e.value_);
    out += '\n';
    for (const auto& child : e.children_) self(*child, depth + 1, self);
  };
  print(*this, 0, print);
  return VxString::fromUtf8(out);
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
  destroyChildren(children_);
  regrouped_ = false;
}

}  // namespace Orvo
