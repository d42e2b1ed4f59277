/*
 * Keeps an archive as an in-memory tree of VxTreedArchiveElement nodes that a parser reads from
 * and writes to a stream, and serves keyed reads and writes against that tree. current_ is a
 * cursor: every lookup searches the children of current_ by key, objects are entered with
 * pathInto() or writeObject() and left with pathOut(), and open() and close() return the cursor to
 * root_. Scalars live in an element's value variant, arrays as one child per value, and binary
 * data as base64 text. Object lists longer than MaxDirectObjects are split into keyed groups for
 * reading and flattened again when the cursor leaves them.
 */
#include "VxFoundation/VxTreedArchive.h"

#include <cstring>

#include "VxFoundation/VxAssert.h"
#include "VxFoundation/VxStream.h"

namespace Orvo {

namespace {

using Element = VxTreedArchiveElement;

// Indexed by a 6-bit value; decodeBase64 builds its reverse table from the same string.
constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Thrown by every typed lookup whose element exists under the key but carries another type code.
[[noreturn]] void wrongType() { throw VxException(u"VxTreedArchive::findItem()", 6); }

}  // namespace

// Default hook: ignores each parsed element.
void VxTreedArchiveParserDelegate::elementParsed(VxTreedArchiveElement&, int) {}

VxTreedArchiveParser::~VxTreedArchiveParser() = default;

// The root is an object element with key 0; the archive registers itself as the parser's delegate.
VxTreedArchive::VxTreedArchive(VxTreedArchiveParser* parser, bool parserFlag)
    : root_(std::make_unique<Element>(0, TypeObject)), parser_(parser), parserFlag_(parserFlag) {
  current_ = root_.get();
  if (parser_) parser_->setDelegate(this);
}

VxTreedArchive::~VxTreedArchive() {
  // Clears the delegate only while it still points here, so a parser since handed to another
  // archive keeps its delegate.
  if (parser_ && parser_->delegate() == this) parser_->setDelegate(nullptr);
}

// --- Base64 ------------------------------------------------------------------------

std::string VxTreedArchive::encodeBase64(const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  std::string out;
  // Exact output size, four characters per started group of three bytes: 5 bytes give 8
  // characters.
  out.reserve(4 * ((size + 2) / 3));
  std::size_t i = 0;
  for (; i + 3 <= size; i += 3) {
    // Three bytes "Man" (0x4D 0x61 0x6E) give 0x4D616E, whose 6-bit indices 19, 22, 5, 46 encode
    // as "TWFu".
    const std::uint32_t v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    out += Alphabet[v >> 18];
    out += Alphabet[(v >> 12) & 63];
    out += Alphabet[(v >> 6) & 63];
    out += Alphabet[v & 63];
  }
  // One leftover byte gives two characters and "=="; two leftover bytes give three characters and
  // "=".
  if (size - i == 1) {
    const std::uint32_t v = p[i] << 16;
    out += Alphabet[v >> 18];
    out += Alphabet[(v >> 12) & 63];
    out += "==";
  } else if (size - i == 2) {
    const std::uint32_t v = p[i] << 16 | p[i + 1] << 8;
    out += Alphabet[v >> 18];
    out += Alphabet[(v >> 12) & 63];
    out += Alphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

std::vector<std::uint8_t> VxTreedArchive::decodeBase64(std::string_view text) {
  static const auto table = [] {
    std::array<std::int8_t, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(Alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
  }();
  // A leading "+ " is dropped before decoding.
  if (text.size() >= 2 && text[0] == '+' && text[1] == ' ') text.remove_prefix(2);
  std::vector<std::uint8_t> out;
  out.reserve(text.size() / 4 * 3 + 3);
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    // Decoding stops at a carriage return or at any character outside the alphabet, which includes
    // '=' padding, so trailing padding needs no special case.
    if (c == '\r') break;
    const std::int8_t v = table[static_cast<unsigned char>(c)];
    if (v < 0) break;
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    if (++count == 4) {
      out.push_back(static_cast<std::uint8_t>(bits >> 16));
      out.push_back(static_cast<std::uint8_t>(bits >> 8));
      out.push_back(static_cast<std::uint8_t>(bits));
      bits = 0;
      count = 0;
    }
  }
  // Two leftover characters carry 12 bits, one byte; "TQ==" gives 19<<6|16 = 1232, and 1232>>4 =
  // 77 ('M'). Three carry 18 bits, two bytes; a single leftover character yields nothing.
  if (count == 2) {
    out.push_back(static_cast<std::uint8_t>(bits >> 4));
  } else if (count == 3) {
    out.push_back(static_cast<std::uint8_t>(bits >> 10));
    out.push_back(static_cast<std::uint8_t>(bits >> 2));
  }
  return out;
}

// --- life cycle ---------------------------------------------------------------------

void VxTreedArchive::open(VxStream* stream, bool create) {
  // Each open starts from an empty root with the cursor on it; with create the tree stays empty,
  // otherwise the parser fills it and a failed parse throws with the parser's text.
  root_->reset(0, TypeObject);
  current_ = root_.get();
  treeStream_ = stream;
  if (create) return;
  VXASSERT(stream != nullptr, "an archive needs a stream");
  VXASSERT(parser_ != nullptr, "a treed archive needs a parser");
  if (!parser_->parse(*stream, *root_)) throw VxException(parser_->resultText(), 8);
}

void VxTreedArchive::close() {
  while (current_ != root_.get()) pathOut();
  if (saveOnClose() && parser_ && treeStream_) {
    if (!parser_->save(*treeStream_, *root_)) throw VxException(parser_->resultText(), 0);
  }
  // The tree is dropped and the flag cleared, so a later close does not save again.
  root_->takeChildren();
  setSaveOnClose(false);
}

void VxTreedArchive::addChild(VxTreedArchiveElement& parent, std::unique_ptr<VxTreedArchiveElement> child) {
  parent.appendChild(std::move(child));
}

int VxTreedArchive::depth() const {
  int d = 1;
  // The root counts as 1, so a cursor two object levels below the root gives 3.
  for (const Element* e = current_; e != root_.get() && e->parent(); e = e->parent()) ++d;
  return d;
}

// --- the path ---------------------------------------------------------------------------

void VxTreedArchive::enter(VxTreedArchiveElement* element) { current_ = element; }

void VxTreedArchive::pathInto(std::uint8_t key) {
  // Only an object child can be entered; a missing one throws and the cursor stays put.
  Element* child = current_->firstChild(key, TypeObject);
  if (!child) throw VxException(u"VxTreedArchive::pathInto", 4);
  enter(child);
}

int VxTreedArchive::pathOut() {
  // At the root the cursor does not move and 1 is returned; otherwise the depth before leaving is
  // returned.
  if (current_ == root_.get() || !current_->parent()) return 1;
  const int before = depth();
  // Leaving an array regrouped by beginReadObjects flattens it back.
  if (current_->isRegrouped()) flatten(*current_);
  current_ = current_->parent();
  return before;
}

void VxTreedArchive::pathTo(std::span<const std::uint8_t> keys) {
  while (current_ != root_.get()) pathOut();
  for (std::uint8_t k : keys) {
    // firstChild here matches any type, so a non-object child under k is not replaced and pathInto
    // then throws.
    if (!current_->firstChild(k)) createObject(k);
    pathInto(k);
  }
}

void VxTreedArchive::createObject(std::uint8_t key) { current_->appendChild(std::make_unique<Element>(key, TypeObject)); }

void VxTreedArchive::createElement(std::uint8_t key, bool isArray) {
  Element* e = current_->appendChild(std::make_unique<Element>(key, TypeObject));
  e->setArray(isArray);
}

// --- lookups ------------------------------------------------------------------------------

bool VxTreedArchive::itemInfo(std::uint8_t key, std::uint8_t& type, std::uint32_t& size) {
  // Unlike findItem, a present element of any type is reported without throwing.
  const Element* e = current_->firstChild(key);
  if (!e) return false;
  type = e->type();
  size = e->dataSize();
  return true;
}

// Absent gives false and a type mismatch throws; the size argument is not checked.
bool VxTreedArchive::findItem(std::uint8_t key, std::uint8_t type, std::uint32_t /*size*/) {
  const Element* e = current_->firstChild(key);
  if (!e) return false;
  if (e->type() != type) wrongType();
  return true;
}

bool VxTreedArchive::readItem(std::uint8_t key, Item& item) {
  const Element* e = current_->firstChild(key);
  if (!e) return false;
  item = Item{};
  item.key = e->key();
  item.type = e->type();
  item.size = e->dataSize();
  return true;
}

void VxTreedArchive::linkItem(Item&) { VXASSERT(false, "VxTreedArchive::linkItem is not supported"); }

std::uint32_t VxTreedArchive::readDataSize(std::uint8_t key) {
  const Element* e = current_->firstChild(key);
  if (!e) throw VxException(u"VxTreedArchive::readDataSize()", 5);
  return e->dataSize();
}

std::uint32_t VxTreedArchive::readDataPosition(std::uint8_t) {
  throw VxException(u"VxTreedArchive::readDataPosition() not supported", 3);
}

std::uint32_t VxTreedArchive::readArrayCount(std::uint8_t key) {
  // Returns the stored element count, not the number of children.
  const Element* e = current_->firstChild(key, TypeObject);
  if (!e) throw VxException(u"readArrayCount", 5);
  return e->elementCount();
}

std::uint32_t VxTreedArchive::readArrayDataPosition(std::uint8_t) {
  VXASSERT(false, "VxTreedArchive::readArrayDataPosition is not supported!!");
  return 0;
}

// --- scalars and arrays ----------------------------------------------------------------------

template <class T>
bool VxTreedArchive::readScalarElement(std::uint8_t key, std::uint8_t type, T& value) {
  const Element* e = current_->firstChild(key);
  if (!e) return false;
  if (e->type() != type) wrongType();
  const T* v = std::get_if<T>(&e->value());
  if (!v) throw VxBadCastException(u"VxTreedArchiveElement::to##funcname()", 0);
  value = *v;
  return true;
}

template <class T>
void VxTreedArchive::writeScalarElement(std::uint8_t key, std::uint8_t type, T value) {
  // A new element is appended and reported as added; an existing one is overwritten in place,
  // loses its string and array flags, and is reported as changed.
  Element* e = current_->firstChild(key);
  if (!e) {
    e = current_->appendChild(std::make_unique<Element>(key, type));
    e->setValue(value);
    e->setDataSize(sizeof(T));
    lastWrittenKey_ = key;
    notifyItemAdded(key);
    return;
  }
  if (e->type() != type) wrongType();
  e->setValue(value);
  e->setDataSize(sizeof(T));
  e->setString(false);
  e->setArray(false);
  notifyItemChanged(key);
}

template <class T>
void VxTreedArchive::writeArrayElements(std::uint8_t key, std::uint8_t type, const T* values, std::uint32_t count) {
  // An array is an object element holding one child per value, each under the same key; the old
  // children are checked against the new type by the first one only, then dropped.
  Element* array = current_->firstChild(key);
  if (array && array->type() != TypeObject) wrongType();
  if (!array) array = current_->appendChild(std::make_unique<Element>(key, TypeObject));
  array->setArray(true);
  array->setString(false);
  array->setElementCount(count);
  array->setValue(VxString());
  const bool hadChildren = array->hasChildren();
  if (hadChildren && array->children().front()->type() != type) wrongType();
  array->takeChildren();
  for (std::uint32_t i = 0; i < count; ++i) {
    Element* e = array->appendChild(std::make_unique<Element>(key, type));
    e->setValue(values[i]);
    e->setDataSize(sizeof(T));
  }
  if (hadChildren) notifyItemChanged(key);
  else notifyItemAdded(key);
  lastWrittenKey_ = key;
}

template <class T>
bool VxTreedArchive::readArrayElements(std::uint8_t key, std::uint8_t type, T* values, std::uint32_t start,
                                       std::uint32_t count) {
  if (!findItem(key, TypeObject, 0)) return false;
  Element* array = current_->firstChild(key);
  array->setArray(true);
  // The number copied comes from checkedReadCount, given the children count, start and count;
  // values[0] receives child start.
  const auto total = static_cast<std::uint32_t>(array->children().size());
  const std::uint32_t n = checkedReadCount(u"read...Array", total, start, count);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Element& e = *array->children()[start + i];
    if (e.type() != type) wrongType();
    const T* v = std::get_if<T>(&e.value());
    if (!v) throw VxBadCastException(u"VxTreedArchiveElement::to##funcname()", 0);
    values[i] = *v;
  }
  return true;
}

// Generates read, readArray, write and writeArray for one C++ type and its type code.
#define VX_TREED_TYPED(Name, T, Code)                                                                         \
  bool VxTreedArchive::read##Name(std::uint8_t key, T& value) { return readScalarElement(key, Code, value); } \
  bool VxTreedArchive::read##Name##Array(std::uint8_t key, T* values, std::uint32_t start, std::uint32_t count) { \
    return readArrayElements(key, Code, values, start, count);                                                \
  }                                                                                                             \
  void VxTreedArchive::write##Name(std::uint8_t key, T value) { writeScalarElement(key, Code, value); }         \
  void VxTreedArchive::write##Name##Array(std::uint8_t key, const T* values, std::uint32_t count) {            \
    writeArrayElements(key, Code, values, count);                                                               \
  }

// Each line ties one C++ type to the type code its elements are stored and checked with.
VX_TREED_TYPED(Bool, bool, TypeBool)
VX_TREED_TYPED(Int8, std::int8_t, TypeInt8)
VX_TREED_TYPED(Uint8, std::uint8_t, TypeUint8)
VX_TREED_TYPED(Int16, std::int16_t, TypeInt16)
VX_TREED_TYPED(Uint16, std::uint16_t, TypeUint16)
VX_TREED_TYPED(Int32, std::int32_t, TypeInt32)
VX_TREED_TYPED(Uint32, std::uint32_t, TypeUint32)
VX_TREED_TYPED(Int64, std::int64_t, TypeInt64)
VX_TREED_TYPED(Uint64, std::uint64_t, TypeUint64)
VX_TREED_TYPED(Float32, float, TypeFloat32)
VX_TREED_TYPED(Float64, double, TypeFloat64)

#undef VX_TREED_TYPED

// --- binary ----------------------------------------------------------------------------------

bool VxTreedArchive::readBinary(std::uint8_t key, void* buffer, std::uint32_t size) {
  const Element* e = current_->firstChild(key);
  // Missing key, wrong type and a buffer smaller than the stored size each throw; at most dataSize
  // bytes reach the buffer.
  if (!e) throw VxException(u"VxTreedArchive::readBinary()", 5);
  if (e->type() != TypeBinary) throw VxException(u"VxTreedArchive::readBinary", 6);
  if (e->dataSize() > size) throw VxException(u"VxTreedArchive::readBinary()", 7);
  const VxString* text = std::get_if<VxString>(&e->value());
  // A value that is not a string decodes as empty, which the length check below then rejects
  // unless the size is 0.
  const std::vector<std::uint8_t> bytes = decodeBase64(text ? text->toUtf8() : std::string());
  // A text that holds fewer bytes than the element claims is damage; copying
  // the claimed count would read past the decoded bytes.
  if (bytes.size() < e->dataSize()) throw VxException(u"VxTreedArchive::readBinary()", 7);
  if (e->dataSize()) std::memcpy(buffer, bytes.data(), e->dataSize());
  return true;
}

void VxTreedArchive::writeBinary(std::uint8_t key, const void* data, std::uint32_t size) {
  Element* e = current_->firstChild(key);
  if (e && e->type() != TypeBinary) wrongType();
  const bool existed = e != nullptr;
  // Replaced where it stood, so the document keeps its order.
  if (!e) e = current_->appendChild(std::make_unique<Element>(key, TypeBinary));
  // Existing or new, the element is reset to key and TypeBinary before the new text and size go
  // in.
  e->reset(key, TypeBinary);
  // Data size holds the raw byte count, not the text length: 5 bytes store 8 characters and size
  // 5.
  e->setValue(VxString::fromUtf8(encodeBase64(data, size)));
  e->setDataSize(size);
  lastWrittenKey_ = key;
  if (existed) notifyItemChanged(key);
  else notifyItemAdded(key);
}

// --- objects ------------------------------------------------------------------------------------

bool VxTreedArchive::readObject(std::uint8_t key, VxObject& object) {
  if (!findItem(key, TypeObject, 0)) return false;
  Element* previous = current_;
  pathInto(key);
  struct Back {
    VxTreedArchive& a;
    Element* to;
    // The cursor climbs back through pathOut even when loadFromArchive throws, so arrays regrouped
    // inside are flattened on the way.
    ~Back() {
      while (a.current_ != to && a.current_->parent()) a.pathOut();
    }
  } back{*this, previous};
  object.loadFromArchive(*this);
  return true;
}

void VxTreedArchive::writeObject(std::uint8_t key, const VxObject& object) {
  Element* previous = current_;
  Element* e = nullptr;
  bool created = false;
  // Inside an array each write appends a new object, so several may share a key; elsewhere an
  // existing object under the key is reused.
  if (current_->isArray()) {
    e = current_->appendChild(std::make_unique<Element>(key, TypeObject));
    created = true;
  } else {
    e = current_->firstChild(key);
    if (e && e->type() != TypeObject) wrongType();
    if (!e) {
      e = current_->appendChild(std::make_unique<Element>(key, TypeObject));
      created = true;
    }
  }
  e->setKey(key);
  lastWrittenKey_ = key;
  enter(e);
  {
    struct Back {
      VxTreedArchive& a;
      Element* to;
      // Restores the cursor directly, even on an exception; the notification below is sent only
      // when saveToArchive returns.
      ~Back() { a.current_ = to; }
    } back{*this, previous};
    object.saveToArchive(*this);
  }
  if (created) notifyItemAdded(key);
  else notifyItemChanged(key);
}

void VxTreedArchive::writeObjectCount(std::uint8_t, std::uint32_t count) {
  // Within an array the old objects are dropped, so objects written afterwards replace them.
  current_->setElementCount(count);
  if (current_->isArray()) current_->takeChildren();
}

bool VxTreedArchive::readObjectCount(std::uint8_t key, std::uint32_t& count) {
  // The cursor must be inside the array; the count is read from the parent's element under key,
  // then the cursor returns to the array.
  Element* array = current_;
  pathOut();
  count = readArrayCount(key);
  current_ = array;
  array->setElementCount(count);
  return true;
}

void VxTreedArchive::beginWriteObjects(std::uint8_t key) { createElement(key, true); }

void VxTreedArchive::beginObjectGroup(std::uint8_t key) { createObject(key); }

void VxTreedArchive::endWriteObjects(std::uint8_t) {
  if (current_->elementCount() > MaxDirectObjects) flatten(*current_);
}

void VxTreedArchive::flatten(VxTreedArchiveElement& array) {
  // Moves every group's objects, in order, up into the array with key 0 and discards the groups.
  Element::Children groups = array.takeChildren();
  for (auto& group : groups) {
    for (auto& object : group->takeChildren()) {
      object->setKey(0);
      array.appendChild(std::move(object));
    }
  }
  array.setRegrouped(false);
}

void VxTreedArchive::beginReadObjects(std::uint8_t) {
  Element& array = *current_;
  // Only a flat list is regrouped; the groups of an earlier read that has
  // not left the array yet stay as they are.
  if (array.elementCount() <= MaxDirectObjects || array.isRegrouped() ||
      array.children().size() != array.elementCount())
    return;
  Element::Children objects = array.takeChildren();
  // Groups take keys from 2 and objects keys 1 to MaxObjectsPerGroup within each group, so
  // 2×MaxObjectsPerGroup+1 objects make groups 2, 3 and 4, the last holding one.
  std::uint8_t groupKey = 2;
  for (std::size_t i = 0; i < objects.size(); ++groupKey) {
    Element* group = array.appendChild(std::make_unique<Element>(groupKey, TypeObject));
    for (std::uint32_t k = 1; k <= MaxObjectsPerGroup && i < objects.size(); ++k, ++i) {
      objects[i]->setKey(static_cast<std::uint8_t>(k));
      group->appendChild(std::move(objects[i]));
    }
  }
  array.setRegrouped(true);
}

void VxTreedArchive::copyFrom(VxArchive&, std::uint8_t, bool) { VXASSERT(false, "Different data format"); }

// --- the treed archive's own operations --------------------------------------------------------

VxString VxTreedArchive::currentText() {
  // Empty when the current element holds no string.
  const VxString* text = std::get_if<VxString>(&current_->value());
  return text ? *text : VxString();
}

void VxTreedArchive::setCurrentValue(std::uint8_t, const VxTreedArchiveElement::Value& value, std::uint8_t type,
                                     std::uint32_t size) {
  // Acts on the current element itself; the key argument is not used.
  current_->setValue(value);
  current_->setType(type);
  current_->setDataSize(size);
  current_->setString(true);
}

void VxTreedArchive::writeString(std::uint8_t key, const VxString& text) {
  // The data size is the string length.
  setCurrentValue(key, text, TypeObject, static_cast<std::uint32_t>(text.length()));
}

bool VxTreedArchive::removeItem(std::uint8_t key) {
  // Returns false only when there are no children; a key that is not found still returns true.
  if (!current_->hasChildren()) return false;
  if (const Element* e = current_->firstChild(key)) current_->removeChild(e);
  return true;
}

void VxTreedArchive::scanLevel(Scanner& scanner) {
  // Depth first: each child is reported at the caller's depth, and an object's children are
  // scanned one level deeper with the cursor moved onto that object and back.
  const int depthHere = scanner.depth;
  for (const auto& child : current_->children()) {
    scanner.depth = depthHere;
    const Element& e = *child;
    if (e.type() == TypeObject) {
      scanner.item(e.key(), TypeObject, nullptr);
      if (e.hasChildren()) {
        Element* back = current_;
        current_ = child.get();
        scanner.depth = depthHere + 1;
        scanLevel(scanner);
        current_ = back;
      }
    } else if (e.type() == TypeBinary || typeSize(e.type()) == 0) {
      scanner.item(e.key(), e.type(), nullptr);
    } else {
      std::uint8_t* buffer = scanner.buffer();
      if (buffer) {
        std::visit(
            [&](const auto& v) {
              using V = std::decay_t<decltype(v)>;
              if constexpr (!std::is_same_v<V, VxString>) {
                // Numbers are copied raw into the scanner's buffer, bool as a single byte; a
                // string value leaves the buffer untouched.
                if constexpr (std::is_same_v<V, bool>) buffer[0] = v ? 1 : 0;
                else std::memcpy(buffer, &v, sizeof v);
              }
            },
            e.value());
      }
      scanner.item(e.key(), e.type(), buffer);
    }
  }
  scanner.depth = depthHere;
}

// Copies element into current_, then for an object rebuilds each child under it by moving the
// cursor onto the new child and recursing.
void VxTreedArchive::copyElement(const VxTreedArchiveElement& element) {
  Element& target = *current_;
  target.setKey(element.key());
  target.setType(element.type());
  target.setDataSize(element.dataSize());
  target.setString(element.isString());
  target.setArray(element.isArray());
  target.setElementCount(element.elementCount());
  target.setValue(element.value());
  if (element.type() != TypeObject) return;
  for (const auto& child : element.children()) {
    Element* copy = target.appendChild(std::make_unique<Element>(child->key(), TypeObject));
    current_ = copy;
    copyElement(*child);
    current_ = &target;
  }
}

void VxTreedArchive::scan(Scanner& scanner) {
  Element* back = current_;
  // begin and end always bracket the scan, even on an empty tree; Restore puts the cursor back if
  // scanLevel throws.
  scanner.begin();
  current_ = root_.get();
  if (root_->hasChildren()) {
    scanner.depth = 0;
    struct Restore {
      VxTreedArchive& a;
      Element* to;
      ~Restore() { a.current_ = to; }
    } restore{*this, back};
    scanLevel(scanner);
  }
  current_ = back;
  scanner.end();
}

}  // namespace Orvo
