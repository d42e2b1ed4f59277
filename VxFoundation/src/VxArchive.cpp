/*
 * Keeps an archive in a stream as a header (magic, version, fifteen zero bytes) followed by item
 * headers, each holding a key, a type, the position of the next sibling and a size; for an object
 * the size field holds the position of its first child instead. Reads and writes work on the
 * current object at the end of path_, which is entered and left with pathInto and pathOut and
 * starts at the root. Each level indexes its children by key on first use, so lookups take the
 * first sibling with a key. New items are appended at the stream's end and linked after the last
 * sibling, while a rewrite of the same type and size overwrites the data in place. Arrays are
 * objects holding a uint32 count at key 1 and the raw data at key 2, and scan, toString and
 * copyFrom walk the item links with explicit stacks.
 */
#include "VxFoundation/VxArchive.h"

#include <cstring>

#include "VxFoundation/VxAssert.h"
#include "VxFoundation/VxStream.h"
#include "VxFoundation/VxTreedArchive.h"
#include "VxFoundation/VxXmlArchiveParser.h"

namespace Orvo {

namespace {

// Leaves the object entered by the caller however the caller's block ends,
// so that a failed read does not strand the path one level deeper.
class PathGuard {
 public:
  explicit PathGuard(VxArchive& archive) : archive_(archive) {}
  PathGuard(const PathGuard&) = delete;
  PathGuard& operator=(const PathGuard&) = delete;
  // Leaving at the root does nothing, since pathOut never pops the root level.
  ~PathGuard() { archive_.pathOut(); }

 private:
  VxArchive& archive_;
};

// Assembles the value little-endian whatever the host order: bytes 01 02 00 00 give 0x201, which
// is 513.
std::uint32_t loadLe32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The inverse of loadLe32: 513 is stored as 01 02 00 00.
void storeLe32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Truncates to int32 only for the arguments of range exceptions: with total 0, asInt32(total) - 1
// reports -1.
std::int32_t asInt32(std::uint64_t v) { return static_cast<std::int32_t>(v); }

bool isTreed(const VxArchive& archive) { return dynamic_cast<const VxTreedArchive*>(&archive) != nullptr; }

// Moves count elements of elementSize bytes through the stream's typed
// operations, so that multi-byte values follow its swapBytes setting.
std::uint32_t writeTyped(VxStream& s, const void* data, std::uint32_t elementSize, std::uint32_t count) {
  // Element sizes 2, 4 and 8 go through the typed array calls, and every other size is written as
  // count * elementSize raw bytes. Callers compare the result of readTyped with a byte count.
  switch (elementSize) {
    case 2: return s.writeUint16Array(static_cast<const std::uint16_t*>(data), count);
    case 4: return s.writeUint32Array(static_cast<const std::uint32_t*>(data), count);
    case 8: return s.writeUint64Array(static_cast<const std::uint64_t*>(data), count);
    default: return s.write(data, count * elementSize);
  }
}

std::uint32_t readTyped(VxStream& s, void* data, std::uint32_t elementSize, std::uint32_t count) {
  switch (elementSize) {
    case 2: return s.readUint16Array(static_cast<std::uint16_t*>(data), count);
    case 4: return s.readUint32Array(static_cast<std::uint32_t*>(data), count);
    case 8: return s.readUint64Array(static_cast<std::uint64_t*>(data), count);
    default: return s.read(data, count * elementSize);
  }
}

}  // namespace

// Empty defaults, so an observer overrides only the notifications it needs.
void VxArchive::ChangeObserver::objectAdded(VxArchive&) {}
void VxArchive::ChangeObserver::itemAdded(VxArchive&, std::uint8_t) {}
void VxArchive::ChangeObserver::itemChanged(VxArchive&, std::uint8_t) {}

VxArchive::VxArchive() = default;
VxArchive::~VxArchive() = default;

// Byte size of the fixed-size scalar types; 0 for every other type (objects, binary and unknown
// codes), which callers then treat as plain bytes.
std::uint32_t VxArchive::typeSize(std::uint8_t type) {
  switch (type) {
    case TypeBool:
    case TypeInt8:
    case TypeUint8: return 1;
    case TypeInt16:
    case TypeUint16: return 2;
    case TypeInt32:
    case TypeUint32:
    case TypeFloat32: return 4;
    case TypeInt64:
    case TypeUint64:
    case TypeFloat64: return 8;
    default: return 0;
  }
}

// The table is indexed by type code, so its order must follow the codes; a code above TypeBinary
// gives an empty name.
const char16_t* VxArchive::typeName(std::uint8_t type) {
  static const char16_t* const names[] = {u"PATH",   u"BOOL",   u"INT8",    u"UINT8",   u"INT16",
                                          u"UINT16", u"INT32",  u"UINT32",  u"INT64",   u"UINT64",
                                          u"FLOAT32", u"FLOAT64", u"BINARY"};
  return type <= TypeBinary ? names[type] : u"";
}

// Notifications are dropped when no observer is set.
void VxArchive::notifyObjectAdded() {
  if (observer_) observer_->objectAdded(*this);
}
void VxArchive::notifyItemAdded(std::uint8_t key) {
  if (observer_) observer_->itemAdded(*this, key);
}
void VxArchive::notifyItemChanged(std::uint8_t key) {
  if (observer_) observer_->itemChanged(*this, key);
}

void VxArchive::requireOpen() const { VXASSERT(stream_ != nullptr, "the archive is not open"); }

// Both forms refuse the same nesting, so a tree one form holds can be held by the other.
static_assert(VxArchive::MaxDepth == VxXmlArchiveParser::MaxDepth, "one depth limit for both forms");

void VxArchive::damaged(const char* what) const {
  throw VxException(VxString::formatted(u"VxArchive: damaged archive (%s)", what), DamagedCode);
}

// A non-zero count must fit inside total from start, summed in 64 bits so that it cannot wrap.
// With total 10, start 8 and count 3, the sum 11 exceeds 10 and throws with 2 and 3. A count of 0
// means up to the end: start 10 returns 0, and start 11 throws.
std::uint32_t VxArchive::checkedReadCount(const char16_t* message, std::uint32_t total, std::uint32_t start,
                                          std::uint32_t count) {
  if (count != 0) {
    if (start >= total) throw VxRangeException(message, 0, asInt32(total) - 1, asInt32(start));
    if (static_cast<std::uint64_t>(start) + count > total)
      throw VxRangeException(message, 1, asInt32(total - start), asInt32(count));
    return count;
  }
  // Reading "to the end" from beyond the end has no sensible answer.
  if (start > total) throw VxRangeException(message, 0, asInt32(total) - 1, asInt32(start));
  return total - start;
}

// --- headers --------------------------------------------------------------

void VxArchive::readHeaderAt(std::uint32_t position, Item& item) {
  // Children lie after the archive header and the root header; anything
  // else, or a header running past the stream, is damage.
  const std::uint64_t length = stream_->length();
  // Rejects any position before the first place a child can sit, and any header ending past the
  // stream. Because of the first test, 0 is never a valid position and can serve as "none" in
  // links and indexes.
  if (position < static_cast<std::uint64_t>(start_) + HeaderSize + ItemHeaderSize ||
      static_cast<std::uint64_t>(position) + ItemHeaderSize > length)
    damaged("item header outside the stream");
  stream_->seek(position);
  // Field-wise streams read each field through their typed calls; otherwise one block is read and
  // decoded little-endian. The four reads must add up to a whole header.
  if (stream_->fieldWise()) {
    std::uint32_t got = stream_->readUint8(item.key);
    got += stream_->readUint8(item.type);
    got += stream_->readUint32(item.next);
    got += stream_->readUint32(item.size);
    if (got != ItemHeaderSize) damaged("truncated item header");
  } else {
    std::uint8_t block[ItemHeaderSize];
    if (stream_->read(block, ItemHeaderSize) != ItemHeaderSize) damaged("truncated item header");
    item.key = block[0];
    item.type = block[1];
    item.next = loadLe32(block + 2);
    item.size = loadLe32(block + 6);
  }
  item.position = position;
  // An object's size field is a link, not a length, so only data items are checked against the
  // stream.
  if (item.type != TypeObject && static_cast<std::uint64_t>(position) + ItemHeaderSize + item.size > length)
    damaged("item data beyond the stream");
}

// The same layout as readHeaderAt; the stream is left just past the header, so appendItem writes
// the data right after it.
void VxArchive::writeHeaderAt(const Item& item) {
  stream_->seek(item.position);
  if (stream_->fieldWise()) {
    stream_->writeUint8(item.key);
    stream_->writeUint8(item.type);
    stream_->writeUint32(item.next);
    stream_->writeUint32(item.size);
  } else {
    std::uint8_t block[ItemHeaderSize];
    block[0] = item.key;
    block[1] = item.type;
    storeLe32(block + 2, item.next);
    storeLe32(block + 6, item.size);
    stream_->write(block, ItemHeaderSize);
  }
}

void VxArchive::checkData(const Item& item) const {
  if (static_cast<std::uint64_t>(item.position) + ItemHeaderSize + item.size > stream_->length())
    damaged("item data beyond the stream");
}

// --- open, close, header ----------------------------------------------------

void VxArchive::open(VxStream* stream, bool create) {
  VXASSERT(stream != nullptr, "an archive needs a stream");
  stream_ = stream;
  // The archive may start inside the stream; item positions stay absolute stream positions, and
  // start_ is subtracted only when reporting data positions.
  start_ = stream->position();
  path_.clear();
  // Writes the header and an empty root header (first child 0) at start_ + HeaderSize; the root
  // level is the bottom of path_.
  if (create) {
    stream_->writeUint32(Magic);
    stream_->writeUint8(Version);
    stream_->fill(0, 15);
    version_ = Version;
    Item root;
    root.position = start_ + HeaderSize;
    writeHeaderAt(root);
    path_.push_back(Level{root, nullptr, 0});
  } else {
    // readHeader leaves rootFirstChild_ set, which becomes the root level's first-child link.
    readHeader();
    Item root;
    root.position = start_ + HeaderSize;
    root.size = rootFirstChild_;
    path_.push_back(Level{root, nullptr, 0});
  }
}

// Only clears saveOnClose_; the stream and path are left as they are.
void VxArchive::close() { saveOnClose_ = false; }

// Throws code 1 for a missing or wrong magic, 2 for a newer version, and 3 for a short header,
// non-zero reserved bytes or a root header whose key or type is non-zero.
void VxArchive::readHeader() {
  requireOpen();
  const std::uint32_t at = stream_->position();
  // Computed this way so that a position past the end gives 0 rather than wrapping.
  const std::uint64_t available = stream_->length() > at ? stream_->length() - at : 0;
  const VxString message(u"VxArchive::readHeader()");
  std::uint32_t magic = 0;
  if (available < 4 || stream_->readUint32(magic) != 4 || magic != Magic) throw VxException(message, 1);
  if (available < HeaderSize + ItemHeaderSize) throw VxException(message, 3);
  std::uint8_t version = 0;
  stream_->readUint8(version);
  if (version > Version) throw VxException(message, 2);
  std::uint8_t reserved[15];
  stream_->read(reserved, sizeof reserved);
  for (std::uint8_t b : reserved)
    if (b != 0) throw VxException(message, 3);
  std::uint8_t key = 0, type = 0;
  std::uint32_t next = 0, first = 0;
  stream_->readUint8(key);
  stream_->readUint8(type);
  if (stream_->fieldWise()) {
    stream_->readUint32(next);
    stream_->readUint32(first);
  } else {
    std::uint8_t rest[8];
    stream_->read(rest, sizeof rest);
    next = loadLe32(rest);
    first = loadLe32(rest + 4);
  }
  if (key != 0 || type != 0) throw VxException(message, 3);
  rootFirstChild_ = first;
  version_ = version;
}

// --- children of the current object ----------------------------------------

void VxArchive::indexCurrent() {
  // Builds the level's key table once: for each of the 256 keys, the position of its first
  // sibling, or 0. It also records the last child for linkItem.
  Level& level = current();
  if (level.firstByKey) return;
  auto index = std::make_unique<std::array<std::uint32_t, 256>>();
  index->fill(0);
  // Headers of a sound chain lie at distinct positions of at least ten
  // bytes each, so a longer walk can only be a cycle.
  std::uint64_t budget = (stream_->length() - std::min<std::uint64_t>(stream_->length(), start_)) / ItemHeaderSize;
  std::uint32_t last = 0;
  Item item;
  for (std::uint32_t at = level.item.size; at != 0; at = item.next) {
    // The budget is one visit per header the stream has room for, so a chain running longer than
    // that must loop back on itself.
    if (budget-- == 0) damaged("cycle in the item links");
    readHeaderAt(at, item);
    // Keeps only the first position, so a duplicate key always resolves to its earliest sibling.
    if ((*index)[item.key] == 0) (*index)[item.key] = at;
    last = at;
  }
  level.firstByKey = std::move(index);
  level.lastChild = last;
}

std::uint32_t VxArchive::childPosition(std::uint8_t key) {
  requireOpen();
  // A zero link means no children, and then no index is built.
  if (current().item.size == 0) return 0;
  indexCurrent();
  return (*current().firstByKey)[key];
}

// On success the stream is left just after the header, at the item's data; findItem and the read
// and write paths depend on that position.
bool VxArchive::readItem(std::uint8_t key, Item& item) {
  std::uint32_t at = childPosition(key);
  if (at == 0) return false;
  readHeaderAt(at, item);
  return true;
}

bool VxArchive::itemInfo(std::uint8_t key, std::uint8_t& type, std::uint32_t& size) {
  Item item;
  if (!readItem(key, item)) return false;
  type = item.type;
  size = item.size;
  return true;
}

// False when the key is absent; code 6 when the stored type differs; for non-objects, code 7 when
// the stored size differs from size. Objects match whatever size is passed.
bool VxArchive::findItem(std::uint8_t key, std::uint8_t type, std::uint32_t size) {
  Item item;
  if (!readItem(key, item)) return false;
  if (item.type != type) throw VxException(u"VxArchive::findItem()", 6);
  if (type == TypeObject || item.size == size) return true;
  throw VxException(u"VxArchive::findItem()", 7);
}

// Appends to the current level's chain. With children, the last child's header is rewritten to
// link to the item. Without any, the level's own first-child link is set and its header is
// rewritten. A non-zero link with lastChild 0 means the level has not been indexed yet.
void VxArchive::linkItem(Item& item) {
  requireOpen();
  Level& level = current();
  if (level.item.size != 0) {
    if (level.lastChild == 0) indexCurrent();
    Item last;
    readHeaderAt(level.lastChild, last);
    last.next = item.position;
    writeHeaderAt(last);
  } else {
    level.item.size = item.position;
    writeHeaderAt(level.item);
  }
  // The index is updated only if built and only for a new key, which keeps the first-match rule.
  if (level.firstByKey && (*level.firstByKey)[item.key] == 0) (*level.firstByKey)[item.key] = item.position;
  level.lastChild = item.position;
}

// New items always go at the stream's end, header first and then data, and are linked afterwards.
// Typed data moves as elements: an Int32 item of 4 bytes is one 4-byte element. Binary and untyped
// data move as bytes.
void VxArchive::appendItem(std::uint8_t key, std::uint8_t type, std::uint32_t size, const void* data, bool typed) {
  Item item;
  item.key = key;
  item.type = type;
  item.size = size;
  item.position = stream_->length();
  writeHeaderAt(item);
  if (size) {
    const std::uint32_t element = typed ? typeSize(type) : 1;
    writeTyped(*stream_, data, element == 0 ? 1 : element, element == 0 ? size : size / element);
  }
  linkItem(item);
}

// A new object has a zero first-child link. Unlike addObject, createObject tells no observer.
void VxArchive::createObject(std::uint8_t key) {
  requireOpen();
  appendItem(key, TypeObject, 0, nullptr, false);
}

void VxArchive::addObject(std::uint8_t key) {
  createObject(key);
  notifyObjectAdded();
}

// --- the path --------------------------------------------------------------

void VxArchive::pathInto(std::uint8_t key) {
  // Enters the first child with the key, with a fresh level that is not yet indexed; code 4 when
  // no child has the key.
  requireOpen();
  std::uint32_t at = childPosition(key);
  if (at == 0) throw VxException(u"VxArchive::pathInto", 4);
  Item item;
  readHeaderAt(at, item);
  path_.push_back(Level{item, nullptr, 0});
}

// The root level is never popped: at depth 1 this returns 1. Otherwise it returns the depth before
// leaving, so at depth 3 it returns 3 and leaves depth 2.
int VxArchive::pathOut() {
  if (path_.size() <= 1) return 1;
  const int depthBefore = static_cast<int>(path_.size());
  path_.pop_back();
  return depthBefore;
}

// A 0 key ends the list: {3, 5, 0, 7} enters 3 and then 5.
void VxArchive::pathTo(std::initializer_list<std::uint8_t> keys) {
  std::vector<std::uint8_t> list;
  for (std::uint8_t k : keys) {
    if (k == 0) break;
    list.push_back(k);
  }
  pathTo(std::span<const std::uint8_t>(list));
}

// Starts again from the root. When a key is missing, pathInto throws with the earlier levels
// already entered.
void VxArchive::pathTo(std::span<const std::uint8_t> keys) {
  while (depth() > 1) pathOut();
  for (std::uint8_t k : keys) pathInto(k);
}

int VxArchive::depth() const { return static_cast<int>(path_.size()); }

// --- sizes and positions ----------------------------------------------------

std::uint32_t VxArchive::readDataSize(std::uint8_t key) {
  Item item;
  if (!readItem(key, item)) throw VxException(u"readDataSize", 5);
  return item.size;
}

// The data's offset from the archive's start: the header position relative to start_ plus one
// header.
std::uint32_t VxArchive::readDataPosition(std::uint8_t key) {
  Item item;
  if (!readItem(key, item)) throw VxException(u"readDataPosition", 5);
  return item.position - start_ + ItemHeaderSize;
}

// The array's object is entered to read its count at key 1; the guard returns to the caller's
// level even when the read throws. Code 5 covers a missing array and a missing count.
std::uint32_t VxArchive::readArrayCount(std::uint8_t key) {
  Item item;
  if (!readItem(key, item) || item.type != TypeObject) throw VxException(u"readArrayCount", 5);
  pathInto(key);
  PathGuard out(*this);
  std::uint32_t count = 0;
  if (!readUint32(1, count)) throw VxException(u"readArrayCount", 5);
  return count;
}

std::uint32_t VxArchive::readArrayDataPosition(std::uint8_t key) {
  Item item;
  if (!readItem(key, item)) throw VxException(u"readArrayDataPosition", 5);
  return item.position - start_ + 34;
}

// --- scalars and arrays -------------------------------------------------------

void VxArchive::writeData(std::uint8_t key, std::uint8_t type, const void* data, std::uint32_t size, bool typed) {
  requireOpen();
  // findItem has left the stream at the old data, so a match of type and size is overwritten in
  // place. A mismatch throws from findItem before anything is written.
  if (findItem(key, type, size)) {
    if (size) {
      const std::uint32_t element = typed ? typeSize(type) : 1;
      writeTyped(*stream_, data, element == 0 ? 1 : element, element == 0 ? size : size / element);
    }
    notifyItemChanged(key);
  } else {
    appendItem(key, type, size, data, typed);
    notifyItemAdded(key);
  }
}

// A bool is stored as one byte, 1 or 0.
template <class T>
void VxArchive::writeScalar(std::uint8_t key, std::uint8_t type, T value) {
  if constexpr (std::is_same_v<T, bool>) {
    const std::uint8_t byte = value ? 1 : 0;
    writeData(key, type, &byte, 1, true);
  } else {
    writeData(key, type, &value, sizeof(T), true);
  }
}

template <class T>
bool VxArchive::readScalar(std::uint8_t key, std::uint8_t type, T& value) {
  // The size must equal sizeof(T): reading Int32 from a 2-byte item is code 7. When the item is
  // absent the value is left untouched.
  if (!findItem(key, type, sizeof(T))) return false;
  if constexpr (std::is_same_v<T, bool>) {
    // Any byte but 0 is true; a bool must never be loaded from a raw byte.
    std::uint8_t byte = 0;
    if (stream_->read(&byte, 1) != 1) damaged("truncated item data");
    value = byte != 0;
  } else {
    if (readTyped(*stream_, &value, sizeof(T), 1) != sizeof(T)) damaged("truncated item data");
  }
  return true;
}

// Writes the array as an object under key holding the uint32 count at key 1 and count * sizeof(T)
// bytes at key 2. Sums over 0xFFFFFFFF bytes are refused: 2^30 doubles would need 8 GiB.
template <class T>
void VxArchive::writeArray(std::uint8_t key, std::uint8_t /*type*/, const T* values, std::uint32_t count) {
  requireOpen();
  const std::uint64_t bytes = static_cast<std::uint64_t>(count) * sizeof(T);
  if (bytes > 0xFFFFFFFFull) throw VxRangeException(u"write...Array", 0, 0x7FFFFFFF, asInt32(count));
  const bool existed = findItem(key, TypeObject, 0);
  if (!existed) createObject(key);
  pathInto(key);
  PathGuard out(*this);
  // Both items are checked before either is touched: a count written over
  // data of the old length would leave an array that reads wrongly.
  std::uint8_t oldType = 0;
  std::uint32_t oldSize = 0;
  // An existing count of another type is code 6, and an existing data item of another length is
  // code 7, both raised before the count changes. Rewriting an array with a different length
  // therefore throws.
  if (itemInfo(1, oldType, oldSize) && oldType != TypeUint32) throw VxException(u"VxArchive::findItem()", 6);
  findItem(2, TypeBinary, static_cast<std::uint32_t>(bytes));
  writeUint32(1, count);
  // Bools are written as 0/1 bytes through an intermediate buffer.
  if constexpr (std::is_same_v<T, bool>) {
    std::vector<std::uint8_t> raw(count);
    for (std::uint32_t i = 0; i < count; ++i) raw[i] = values[i] ? 1 : 0;
    writeData(2, TypeBinary, raw.data(), count, false);
  } else {
    // Other types are written straight from values as typed elements, following the same
    // overwrite-or-append rule as writeData.
    requireOpen();
    if (findItem(2, TypeBinary, static_cast<std::uint32_t>(bytes))) {
      writeTyped(*stream_, values, sizeof(T), count);
      notifyItemChanged(2);
    } else {
      Item item;
      item.key = 2;
      item.type = TypeBinary;
      item.size = static_cast<std::uint32_t>(bytes);
      item.position = stream_->length();
      writeHeaderAt(item);
      writeTyped(*stream_, values, sizeof(T), count);
      linkItem(item);
      notifyItemAdded(2);
    }
  }
  // Separate from the notification for key 2, this one reports the array's own key.
  if (existed) notifyItemChanged(key);
  else notifyItemAdded(key);
}

template <class T>
bool VxArchive::readArray(std::uint8_t key, std::uint8_t /*type*/, T* values, std::uint32_t start,
                          std::uint32_t count) {
  if (!findItem(key, TypeObject, 0)) return false;
  pathInto(key);
  PathGuard out(*this);
  std::uint32_t total = 0;
  // If the count item is absent, total stays 0.
  readUint32(1, total);
  const std::uint32_t n = checkedReadCount(u"read...Array", total, start, count);
  const std::uint64_t bytes = static_cast<std::uint64_t>(total) * sizeof(T);
  if (bytes > 0xFFFFFFFFull) damaged("array larger than a stream");
  // A missing data item is accepted only when nothing is requested.
  if (!findItem(2, TypeBinary, static_cast<std::uint32_t>(bytes))) {
    if (n != 0) damaged("array without its data");
    return true;
  }
  // findItem left the stream at the data start, so this skips start elements: start 3 of an Int32
  // array skips 12 bytes.
  stream_->seek(stream_->position() + start * static_cast<std::uint32_t>(sizeof(T)));
  if constexpr (std::is_same_v<T, bool>) {
    std::vector<std::uint8_t> raw(n);
    if (n && stream_->read(raw.data(), n) != n) damaged("truncated item data");
    for (std::uint32_t i = 0; i < n; ++i) values[i] = raw[i] != 0;
  } else {
    if (n && readTyped(*stream_, values, sizeof(T), n) != n * sizeof(T)) damaged("truncated item data");
  }
  return true;
}

// Each use defines the four read and write calls for one type: eleven types, forty-four methods.
#define VX_ARCHIVE_TYPED(Name, T, Code)                                                               \
  bool VxArchive::read##Name(std::uint8_t key, T& value) { return readScalar(key, Code, value); }   \
  bool VxArchive::read##Name##Array(std::uint8_t key, T* values, std::uint32_t start, std::uint32_t count) { \
    return readArray(key, Code, values, start, count);                                               \
  }                                                                                                   \
  void VxArchive::write##Name(std::uint8_t key, T value) { writeScalar(key, Code, value); }          \
  void VxArchive::write##Name##Array(std::uint8_t key, const T* values, std::uint32_t count) {      \
    writeArray(key, Code, values, count);                                                             \
  }

VX_ARCHIVE_TYPED(Bool, bool, TypeBool)
VX_ARCHIVE_TYPED(Int8, std::int8_t, TypeInt8)
VX_ARCHIVE_TYPED(Uint8, std::uint8_t, TypeUint8)
VX_ARCHIVE_TYPED(Int16, std::int16_t, TypeInt16)
VX_ARCHIVE_TYPED(Uint16, std::uint16_t, TypeUint16)
VX_ARCHIVE_TYPED(Int32, std::int32_t, TypeInt32)
VX_ARCHIVE_TYPED(Uint32, std::uint32_t, TypeUint32)
VX_ARCHIVE_TYPED(Int64, std::int64_t, TypeInt64)
VX_ARCHIVE_TYPED(Uint64, std::uint64_t, TypeUint64)
VX_ARCHIVE_TYPED(Float32, float, TypeFloat32)
VX_ARCHIVE_TYPED(Float64, double, TypeFloat64)

#undef VX_ARCHIVE_TYPED

bool VxArchive::readBinary(std::uint8_t key, void* buffer, std::uint32_t size) {
  // The buffer size must equal the stored size exactly; any other size is code 7.
  if (!findItem(key, TypeBinary, size)) return false;
  if (size && stream_->read(buffer, size) != size) damaged("truncated item data");
  return true;
}

void VxArchive::writeBinary(std::uint8_t key, const void* data, std::uint32_t size) {
  writeData(key, TypeBinary, data, size, false);
}

// --- objects --------------------------------------------------------------------

bool VxArchive::readObject(std::uint8_t key, VxObject& object) {
  // The object loads itself from inside its own level, and the guard returns to the caller's level
  // even if loading throws.
  if (!findItem(key, TypeObject, 0)) return false;
  pathInto(key);
  PathGuard out(*this);
  object.loadFromArchive(*this);
  return true;
}

// An existing object is entered as it is, so the items that saveToArchive writes again overwrite
// or add to its old children.
void VxArchive::writeObject(std::uint8_t key, const VxObject& object) {
  const bool existed = findItem(key, TypeObject, 0);
  if (!existed) createObject(key);
  {
    pathInto(key);
    PathGuard out(*this);
    object.saveToArchive(*this);
  }
  if (existed) notifyItemChanged(key);
  else notifyItemAdded(key);
}

void VxArchive::writeObjectCount(std::uint8_t key, std::uint32_t count) { writeUint32(key, count); }
bool VxArchive::readObjectCount(std::uint8_t /*key*/, std::uint32_t& count) { return readUint32(1, count); }
// The binary form needs no regrouping, and both a group and the start of an object list are just
// plain objects.
void VxArchive::beginReadObjects(std::uint8_t) {}
void VxArchive::beginWriteObjects(std::uint8_t key) { createObject(key); }
void VxArchive::beginObjectGroup(std::uint8_t key) { createObject(key); }
void VxArchive::endWriteObjects(std::uint8_t) {}

// --- inspection -----------------------------------------------------------------

VxArchive::Item VxArchive::rootItem() const {
  requireOpen();
  return path_.front().item;
}

// Every child in chain order, duplicates included; a non-object gives an empty list, and the
// budget stops a looping chain.
std::vector<VxArchive::Item> VxArchive::childItems(const Item& object) {
  requireOpen();
  std::vector<Item> items;
  if (object.type != TypeObject) return items;
  std::uint64_t budget = stream_->length() / ItemHeaderSize;
  Item item;
  for (std::uint32_t at = object.size; at != 0; at = item.next) {
    if (budget-- == 0) damaged("cycle in the item links");
    readHeaderAt(at, item);
    items.push_back(item);
  }
  return items;
}

// The stored bytes as they lie in the stream, with no byte swapping; an object has no data.
std::vector<std::uint8_t> VxArchive::itemData(const Item& item) {
  requireOpen();
  if (item.type == TypeObject) return {};
  checkData(item);
  std::vector<std::uint8_t> data(item.size);
  stream_->seek(item.position + ItemHeaderSize);
  if (item.size && stream_->read(data.data(), item.size) != item.size) damaged("truncated item data");
  return data;
}

// --- scan and dump --------------------------------------------------------------

void VxArchive::scan(Scanner& scanner) {
  // A treed archive walks its own element tree instead of the stream.
  if (auto* treed = dynamic_cast<VxTreedArchive*>(this)) {
    treed->scan(scanner);
    return;
  }
  requireOpen();
  const std::uint32_t saved = stream_->position();
  // Puts the stream position back however the scan ends, including on a throw.
  struct Restore {
    VxStream* s;
    std::uint32_t at;
    ~Restore() { s->seek(at); }
  } restore{stream_, saved};

  scanner.begin();
  // Re-reads the header from the archive's start to refresh rootFirstChild_ before the walk.
  stream_->seek(start_);
  readHeader();
  scanner.root(*this);
  // Walked with an explicit stack so that deep nesting in a damaged file
  // cannot exhaust the call stack; every sound item is met once, so more
  // visits than the stream has room for headers mean a cycle.
  std::uint64_t budget = stream_->length() / ItemHeaderSize;
  struct Cursor {
    std::uint32_t at;
    int depth;
  };
  std::vector<Cursor> stack;
  // Each cursor holds the next sibling still to visit at one depth.
  if (rootFirstChild_ != 0) stack.push_back({rootFirstChild_, 0});
  while (!stack.empty()) {
    Cursor& top = stack.back();
    if (top.at == 0) {
      stack.pop_back();
      continue;
    }
    if (budget-- == 0) damaged("cycle in the item links");
    Item item;
    readHeaderAt(top.at, item);
    // The cursor moves on before any child level is pushed, so once that level is used up the walk
    // resumes with the next sibling, depth-first and in order.
    top.at = item.next;
    const int depth = top.depth;
    scanner.depth = depth;
    const void* value = nullptr;
    const std::uint32_t size = typeSize(item.type);
    // A value is loaded only for fixed-size scalars and only when the scanner offers a buffer;
    // objects, binary items and unknown types pass null.
    if (item.type != TypeObject && size != 0 && scanner.hasBuffer()) {
      if (item.size != size) damaged("scalar item of the wrong size");
      std::uint8_t* buffer = scanner.buffer();
      if (readTyped(*stream_, buffer, size, 1) != size) damaged("truncated item data");
      value = buffer;
    }
    // Counted as the XML form counts it (the root element and this one), so
    // that what one form holds the other does too.
    if (item.type == TypeObject && depth + 2 >= MaxDepth) damaged("objects nested deeper than 1000 levels");
    scanner.item(item.key, item.type, value);
    if (item.type == TypeObject && item.size != 0) stack.push_back({item.size, depth + 1});
  }
  scanner.end();
}

namespace {

// Builds text with one line per item, indented two spaces per level plus one, closed by toString.
class DumpScanner : public VxArchive::Scanner {
 public:
  VxString text{u"{"};
  void item(std::uint8_t key, std::uint8_t type, const void* value) override {
    text += u'\n';
    for (int i = 0; i <= depth; ++i) text += u"  ";
    const unsigned k = key;
    const VxString name(VxArchive::typeName(type));
    if (type == VxArchive::TypeObject) {
      text.appendFormat(u"[%u:PATH]", k);
    } else if (type == VxArchive::TypeBinary) {
      text.appendFormat(u"[%u:BINARY]=...", k);
    } else if (type > VxArchive::TypeBinary) {
      text.appendFormat(u"[%u:UNKNOWN(%u)]", k, static_cast<unsigned>(type));
    } else if (!value) {
      text.appendFormat(u"[%u:%@]", k, name);
    } else {
      appendValue(k, type, name, value);
    }
  }

 private:
  // Values are copied out of the byte buffer with memcpy rather than cast.
  template <class T>
  static T load(const void* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  void appendValue(unsigned k, std::uint8_t type, const VxString& name, const void* p) {
    switch (type) {
      case VxArchive::TypeBool:
        // Any non-zero byte prints as true.
        text.appendFormat(u"[%u:BOOL]=%s", k, load<std::uint8_t>(p) ? "true" : "false");
        break;
      case VxArchive::TypeInt8: text.appendFormat(u"[%u:%@]=%d", k, name, load<std::int8_t>(p)); break;
      case VxArchive::TypeUint8: text.appendFormat(u"[%u:%@]=%u", k, name, load<std::uint8_t>(p)); break;
      case VxArchive::TypeInt16: text.appendFormat(u"[%u:%@]=%d", k, name, load<std::int16_t>(p)); break;
      case VxArchive::TypeUint16: text.appendFormat(u"[%u:%@]=%u", k, name, load<std::uint16_t>(p)); break;
      case VxArchive::TypeInt32: text.appendFormat(u"[%u:%@]=%d", k, name, load<std::int32_t>(p)); break;
      case VxArchive::TypeUint32: text.appendFormat(u"[%u:%@]=%u", k, name, load<std::uint32_t>(p)); break;
      case VxArchive::TypeInt64: text.appendFormat(u"[%u:%@]=%lld", k, name, load<std::int64_t>(p)); break;
      case VxArchive::TypeUint64: text.appendFormat(u"[%u:%@]=%llu", k, name, load<std::uint64_t>(p)); break;
      case VxArchive::TypeFloat32: text.appendFormat(u"[%u:%@]=%f", k, name, load<float>(p)); break;
      case VxArchive::TypeFloat64: text.appendFormat(u"[%u:%@]=%f", k, name, load<double>(p)); break;
      default: break;
    }
  }
};

}  // namespace

// An archive that is not open dumps as "{" and "}" with nothing in between.
VxString VxArchive::toString() const {
  DumpScanner dump;
  // The dump only reads; scan puts the stream position back.
  if (stream_) const_cast<VxArchive*>(this)->scan(dump);
  dump.text += u"\n}";
  return dump.text;
}

// --- copying between archives ------------------------------------------------------

void VxArchive::copyFrom(VxArchive& source, std::uint8_t key, bool reproducePath) {
  // Only two binary archives can copy between each other; anything else trips the assertion.
  VXASSERT(!isTreed(*this) && !isTreed(source), "Different data format");
  requireOpen();
  source.requireOpen();
  // On any exit, the destination path goes back to the caller's depth and the source stream to its
  // position.
  const std::size_t savedDepth = path_.size();
  const std::uint32_t sourcePosition = source.stream_->position();
  struct Restore {
    VxArchive& self;
    std::size_t depth;
    VxStream* sourceStream;
    std::uint32_t sourceAt;
    ~Restore() {
      while (self.path_.size() > depth) self.path_.pop_back();
      sourceStream->seek(sourceAt);
    }
  } restore{*this, savedDepth, source.stream_, sourcePosition};

  std::vector<Item> items;
  // With a key, one item of the source's current level is copied. reproducePath first enters the
  // source's object keys below the root, starting from the destination's current level, and
  // creates the missing ones; a key held by a non-object there is code 4.
  if (key != 0) {
    Item item;
    if (!source.readItem(key, item)) throw VxException(u"copyFrom", 5);
    if (reproducePath) {
      for (std::size_t i = 1; i < source.path_.size(); ++i) {
        const std::uint8_t k = source.path_[i].item.key;
        Item here;
        if (readItem(k, here)) {
          if (here.type != TypeObject) throw VxException(u"VxArchive::copyFrom", 4);
        } else {
          createObject(k);
        }
        pathInto(k);
      }
    }
    items.push_back(item);
  } else {
    // With key 0, every child of the source's root is copied into the destination's current level.
    items = source.childItems(source.path_.front().item);
  }
  copyItems(source, items);
}

// Each frame holds the items of one source object. Entering an object pushes a frame and enters it
// here too, and finishing a frame leaves it again, except the outermost frame, which was never
// entered.
void VxArchive::copyItems(VxArchive& source, const std::vector<Item>& items) {
  struct Frame {
    std::vector<Item> items;
    std::size_t next = 0;
  };
  std::vector<Frame> stack;
  stack.push_back(Frame{items, 0});
  std::uint64_t budget = source.stream_->length() / ItemHeaderSize + 1;
  while (!stack.empty()) {
    if (stack.back().next == stack.back().items.size()) {
      stack.pop_back();
      if (!stack.empty()) pathOut();
      continue;
    }
    const Item item = stack.back().items[stack.back().next++];
    if (budget-- == 0) source.damaged("cycle in the item links");
    if (item.type == TypeObject) {
      // Counted so that the copy refuses the same nesting scan does.
      if (stack.size() + 1 >= static_cast<std::size_t>(MaxDepth)) source.damaged("objects nested deeper than 1000 levels");
      // An object that exists here already receives the copied children.
      if (!findItem(item.key, TypeObject, 0)) {
        createObject(item.key);
        notifyItemAdded(item.key);
      }
      std::vector<Item> children = source.childItems(item);
      pathInto(item.key);
      stack.push_back(Frame{std::move(children), 0});
      continue;
    }
    // Data moves as stored bytes. A destination item of the same type and size is overwritten in
    // place, since readItem has left the stream at its data; otherwise the bytes are appended
    // untyped.
    std::vector<std::uint8_t> data = source.itemData(item);
    Item here;
    if (readItem(item.key, here) && here.type == item.type && here.size == item.size) {
      if (item.size) stream_->write(data.data(), item.size);
      notifyItemChanged(item.key);
    } else {
      appendItem(item.key, item.type, item.size, data.data(), false);
      notifyItemAdded(item.key);
    }
  }
}

}  // namespace Orvo
