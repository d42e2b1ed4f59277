/*
 * Converts between the keyed binary archive and the tree-form archive, in both directions.
 * binaryToTreed walks the binary items recursively through BinaryReader and adds one element per
 * item. Objects that match a length-plus-bytes layout become string elements, and scalars are
 * byte-swapped when the stream asks for it. treedToBinary starts at the archive root and lets
 * TreeWriter write each element, pairing every pathInto with a pathOut so the archive's current
 * path tracks the element being written. Every problem ends in a VxException thrown through fail.
 */
#include "VxFoundation/VxArchiveConverter.h"

#include <algorithm>
#include <bitset>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VxFoundation/VxStream.h"
#include "VxFoundation/VxXmlArchiveParser.h"

namespace Orvo {

namespace {

using Element = VxTreedArchiveElement;
using Item = VxArchive::Item;

// Every error is thrown with code 0 and the same prefix, so callers catch one exception type for
// both directions.
[[noreturn]] void fail(const VxString& what) { throw VxException(u"VxArchiveConverter: " + what, 0); }

template <class T>
T loadValue(const std::vector<std::uint8_t>& data, bool swap) {
  std::uint8_t b[sizeof(T)];
  std::memcpy(b, data.data(), sizeof(T));
  if (swap) std::reverse(b, b + sizeof(T));
  T v;
  std::memcpy(&v, b, sizeof(T));
  return v;
}

// True when text written as a string element reads back as exactly these
// bytes: valid UTF-8 that survives the wide form, no zero byte, not blanks
// only, and none of the references the reader decodes a second time.
bool survivesAsString(const std::string& bytes) {
  if (bytes.empty()) return true;
  if (bytes.find('\0') != std::string::npos) return false;
  if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }))
    return false;
  for (const char* ref : {"&gt;", "&lt;", "&amp;"})
    if (bytes.find(ref) != std::string::npos) return false;
  // The round trip through VxString catches invalid UTF-8 and any byte sequence the conversion
  // would alter.
  return VxString::fromUtf8(bytes).toUtf8() == bytes;
}

template <class T>
bool survivesSixDecimals(T v) {
  char text[400];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(v));
  T back;
  if constexpr (std::is_same_v<T, float>) back = std::strtof(text, nullptr);
  else back = std::strtod(text, nullptr);
  return std::memcmp(&back, &v, sizeof v) == 0;
}

// Turns the items of a binary archive into tree elements, reading from the archive passed in and
// reporting lossy floats into the optional warnings list.
class BinaryReader {
 public:
  BinaryReader(VxArchive& archive, std::vector<VxString>* warnings)
      : archive_(archive), warnings_(warnings), swap_(archive.stream()->swapBytes()) {}

  void convert(const Item& object, Element& into, int depth) {
    // The limit sits one below the XML parser's depth, so anything converted here can still be
    // parsed back; the check runs before any child is read.
    if (depth >= VxXmlArchiveParser::MaxDepth - 1) fail(u"objects nested too deeply for the XML form");
    for (const Item& item : archive_.childItems(object)) {
      auto e = std::make_unique<Element>(item.key, item.type);
      if (item.type == VxArchive::TypeObject) {
        std::string text;
        // Only an exact length-plus-bytes shape becomes a string. Any other object, including one
        // whose text fails survivesAsString, converts as a nested object.
        if (asString(item, text)) {
          VxString s = VxString::fromUtf8(text);
          e->setString(true);
          e->setDataSize(static_cast<std::uint32_t>(s.length()));
          e->setValue(std::move(s));
        } else {
          convert(item, *e, depth + 1);
        }
      } else {
        value(item, *e);
      }
      into.appendChild(std::move(e));
    }
  }

 private:
  // Expects child key 1 as a 2-byte uint16 length n. If n is 0 there must be no other child, and
  // the text is empty. Otherwise child key 2 must be binary of exactly n bytes: length 5 followed
  // by 5 bytes "hello" gives "hello", while length 5 followed by 4 bytes returns false.
  bool asString(const Item& object, std::string& text) {
    const std::vector<Item> children = archive_.childItems(object);
    if (children.empty() || children.size() > 2) return false;
    const Item& length = children[0];
    if (length.key != 1 || length.type != VxArchive::TypeUint16 || length.size != 2) return false;
    const auto n = loadValue<std::uint16_t>(archive_.itemData(length), swap_);
    if (n == 0) {
      if (children.size() != 1) return false;
      text.clear();
      return true;
    }
    if (children.size() != 2) return false;
    const Item& bytes = children[1];
    if (bytes.key != 2 || bytes.type != VxArchive::TypeBinary || bytes.size != n) return false;
    const std::vector<std::uint8_t> data = archive_.itemData(bytes);
    text.assign(data.begin(), data.end());
    return survivesAsString(text);
  }

  void warnFloat(const Item& item) {
    // With no warnings list, a rounded float passes silently; the key identifies which item lost
    // precision.
    if (warnings_)
      warnings_->push_back(VxString::formatted(u"item %u: floating-point value rounded to six decimals",
                                               static_cast<unsigned>(item.key)));
  }

  void value(const Item& item, Element& e) {
    const std::vector<std::uint8_t> data = archive_.itemData(item);
    // A size of 0 here marks a type whose length is not fixed, such as binary, whose data size
    // comes from the item instead.
    const std::uint32_t size = VxArchive::typeSize(item.type);
    if (item.type > VxArchive::TypeBinary)
      fail(VxString::formatted(u"item %u has the unknown type %u", static_cast<unsigned>(item.key),
                               static_cast<unsigned>(item.type)));
    // Types with a nonzero size must have exactly that many bytes, so data[0] and loadValue below
    // stay inside data.
    if (size != 0 && data.size() != size)
      fail(VxString::formatted(u"item %u has %u bytes for its type", static_cast<unsigned>(item.key),
                               static_cast<unsigned>(data.size())));
    e.setDataSize(item.type == VxArchive::TypeBinary ? item.size : size);
    switch (item.type) {
      case VxArchive::TypeBool: e.setValue(data[0] != 0); break;
      case VxArchive::TypeInt8: e.setValue(static_cast<std::int8_t>(data[0])); break;
      case VxArchive::TypeUint8: e.setValue(data[0]); break;
      case VxArchive::TypeInt16: e.setValue(loadValue<std::int16_t>(data, swap_)); break;
      case VxArchive::TypeUint16: e.setValue(loadValue<std::uint16_t>(data, swap_)); break;
      case VxArchive::TypeInt32: e.setValue(loadValue<std::int32_t>(data, swap_)); break;
      case VxArchive::TypeUint32: e.setValue(loadValue<std::uint32_t>(data, swap_)); break;
      case VxArchive::TypeInt64: e.setValue(loadValue<std::int64_t>(data, swap_)); break;
      case VxArchive::TypeUint64: e.setValue(loadValue<std::uint64_t>(data, swap_)); break;
      case VxArchive::TypeFloat32: {
        const auto v = loadValue<float>(data, swap_);
        if (!survivesSixDecimals(v)) warnFloat(item);
        e.setValue(v);
        break;
      }
      case VxArchive::TypeFloat64: {
        const auto v = loadValue<double>(data, swap_);
        if (!survivesSixDecimals(v)) warnFloat(item);
        e.setValue(v);
        break;
      }
      case VxArchive::TypeBinary:
        // Binary data is carried in the tree as base64 text; TreeWriter::scalar decodes it again.
        e.setValue(VxString::fromUtf8(VxTreedArchive::encodeBase64(data.data(), data.size())));
        break;
      default: break;
    }
  }

  VxArchive& archive_;
  std::vector<VxString>* warnings_;
  // Taken once from the stream when the reader is built and used for every multi-byte value.
  bool swap_;
};

// Writes a tree into a binary archive at the archive's current path.
class TreeWriter {
 public:
  explicit TreeWriter(VxArchive& archive) : archive_(archive) {}

  void children(const Element& parent) {
    // Keys are single bytes, so 256 bits cover them all. A duplicate throws only after its earlier
    // siblings have already been written.
    std::bitset<256> seen;
    for (const auto& child : parent.children()) {
      if (seen.test(child->key()))
        fail(VxString::formatted(u"key %u appears twice in one object", static_cast<unsigned>(child->key())));
      seen.set(child->key());
      element(*child, child->key());
    }
  }

 private:
  void element(const Element& e, std::uint8_t key) {
    // Arrays are checked first, so an element flagged as an array is written as one whatever its
    // other flags.
    if (e.isArray()) {
      array(e, key);
    } else if (e.isString()) {
      const VxString* text = std::get_if<VxString>(&e.value());
      // A string element holding no VxString value is written as empty text.
      archive_.writeObject(key, text ? *text : VxString());
    } else if (e.type() == VxArchive::TypeObject) {
      archive_.createObject(key);
      archive_.pathInto(key);
      children(e);
      archive_.pathOut();
    } else {
      scalar(e, key);
    }
  }

  // One object of an object array: its children, or its text for a string.
  void arrayObject(const Element& e, std::uint8_t key) {
    if (e.isString()) {
      // A string inside an object array is written the same way as a standalone string.
      element(e, key);
      return;
    }
    archive_.createObject(key);
    archive_.pathInto(key);
    children(e);
    archive_.pathOut();
  }

  // The element type comes from the first child, and an empty array counts as an object array.
  // Every child must share that type, and nested arrays are allowed only in object arrays. An
  // object array becomes an object holding a uint32 count at key 1. Up to MaxDirectObjects entries
  // sit at keys 2 and up. Beyond that, entries go into group objects at keys 2, 3 and so on, each
  // group keying up to MaxObjectsPerGroup entries from 1. For example, with 2×MaxObjectsPerGroup+1
  // entries, groups 2 and 3 are full and group 4 holds one entry.
  void array(const Element& e, std::uint8_t key) {
    const auto& items = e.children();
    const std::uint8_t type = items.empty() ? std::uint8_t{VxArchive::TypeObject} : items.front()->type();
    for (const auto& c : items)
      if (c->type() != type || (c->isArray() && type != VxArchive::TypeObject))
        fail(VxString::formatted(u"array %u mixes element types", static_cast<unsigned>(key)));
    if (type == VxArchive::TypeBinary) fail(VxString::formatted(u"array %u holds binary elements", static_cast<unsigned>(key)));
    if (type != VxArchive::TypeObject) {
      valueArray(e, key, type);
      return;
    }
    const auto n = static_cast<std::uint32_t>(items.size());
    // Checked before anything is created, so an oversized array leaves no partial object behind.
    if (n > VxArchive::MaxObjects) fail(VxString::formatted(u"array %u holds too many objects", static_cast<unsigned>(key)));
    archive_.createObject(key);
    archive_.pathInto(key);
    archive_.writeUint32(1, n);
    if (n <= VxArchive::MaxDirectObjects) {
      for (std::uint32_t i = 0; i < n; ++i) arrayObject(*items[i], static_cast<std::uint8_t>(i + 2));
    } else {
      std::uint32_t i = 0;
      for (std::uint8_t group = 2; i < n; ++group) {
        archive_.createObject(group);
        archive_.pathInto(group);
        for (std::uint32_t k = 1; k <= VxArchive::MaxObjectsPerGroup && i < n; ++k, ++i)
          arrayObject(*items[i], static_cast<std::uint8_t>(k));
        archive_.pathOut();
      }
    }
    archive_.pathOut();
  }

  template <class T>
  std::vector<T> values(const Element& e) {
    std::vector<T> out;
    // std::get throws std::bad_variant_access when a child's stored value is not of type T, so
    // value-array children must hold exactly the array's type.
    for (const auto& c : e.children()) out.push_back(std::get<T>(c->value()));
    return out;
  }

  void valueArray(const Element& e, std::uint8_t key, std::uint8_t type) {
    // An empty array still calls the matching write with a count of 0.
    const auto n = static_cast<std::uint32_t>(e.children().size());
    switch (type) {
      case VxArchive::TypeBool: {
        // std::vector<bool> has no contiguous storage to hand over.
        auto flags = std::make_unique<bool[]>(n);
        for (std::uint32_t i = 0; i < n; ++i) flags[i] = e.children()[i]->toBool();
        archive_.writeBoolArray(key, flags.get(), n);
        break;
      }
      case VxArchive::TypeInt8: archive_.writeInt8Array(key, values<std::int8_t>(e).data(), n); break;
      case VxArchive::TypeUint8: archive_.writeUint8Array(key, values<std::uint8_t>(e).data(), n); break;
      case VxArchive::TypeInt16: archive_.writeInt16Array(key, values<std::int16_t>(e).data(), n); break;
      case VxArchive::TypeUint16: archive_.writeUint16Array(key, values<std::uint16_t>(e).data(), n); break;
      case VxArchive::TypeInt32: archive_.writeInt32Array(key, values<std::int32_t>(e).data(), n); break;
      case VxArchive::TypeUint32: archive_.writeUint32Array(key, values<std::uint32_t>(e).data(), n); break;
      case VxArchive::TypeInt64: archive_.writeInt64Array(key, values<std::int64_t>(e).data(), n); break;
      case VxArchive::TypeUint64: archive_.writeUint64Array(key, values<std::uint64_t>(e).data(), n); break;
      case VxArchive::TypeFloat32: archive_.writeFloat32Array(key, values<float>(e).data(), n); break;
      case VxArchive::TypeFloat64: archive_.writeFloat64Array(key, values<double>(e).data(), n); break;
      default: fail(VxString::formatted(u"array %u has no binary form", static_cast<unsigned>(key)));
    }
  }

  void scalar(const Element& e, std::uint8_t key) {
    switch (e.type()) {
      case VxArchive::TypeBool: archive_.writeBool(key, e.toBool()); break;
      case VxArchive::TypeInt8: archive_.writeInt8(key, e.toInt8()); break;
      case VxArchive::TypeUint8: archive_.writeUint8(key, e.toUint8()); break;
      case VxArchive::TypeInt16: archive_.writeInt16(key, e.toInt16()); break;
      case VxArchive::TypeUint16: archive_.writeUint16(key, e.toUint16()); break;
      case VxArchive::TypeInt32: archive_.writeInt32(key, e.toInt32()); break;
      case VxArchive::TypeUint32: archive_.writeUint32(key, e.toUint32()); break;
      case VxArchive::TypeInt64: archive_.writeInt64(key, e.toInt64()); break;
      case VxArchive::TypeUint64: archive_.writeUint64(key, e.toUint64()); break;
      case VxArchive::TypeFloat32: archive_.writeFloat32(key, e.toFloat32()); break;
      case VxArchive::TypeFloat64: archive_.writeFloat64(key, e.toFloat64()); break;
      case VxArchive::TypeBinary: {
        const std::vector<std::uint8_t> bytes = VxTreedArchive::decodeBase64(e.toText().toUtf8());
        // Extra decoded bytes are dropped, and too few throw. With a data size of 3, four decoded
        // bytes write the first three, while two decoded bytes fail.
        if (bytes.size() < e.dataSize())
          fail(VxString::formatted(u"binary item %u holds fewer bytes than it claims", static_cast<unsigned>(key)));
        archive_.writeBinary(key, bytes.data(), e.dataSize());
        break;
      }
      default: fail(VxString::formatted(u"item %u has the unknown type %u", static_cast<unsigned>(key),
                                        static_cast<unsigned>(e.type())));
    }
  }

  VxArchive& archive_;
};

}  // namespace

// Appends to the tree's root as it stands, and warnings go into the given list only when the
// caller passes one.
void VxArchiveConverter::binaryToTreed(VxArchive& binary, VxTreedArchive& treed, std::vector<VxString>* warnings) {
  BinaryReader reader(binary, warnings);
  reader.convert(binary.rootItem(), treed.root(), 0);
}

void VxArchiveConverter::treedToBinary(VxTreedArchive& treed, VxArchive& binary) {
  // Moving to the root first makes the top-level elements land at top-level keys, whatever path
  // the archive was on before.
  binary.pathTo({});
  TreeWriter writer(binary);
  writer.children(treed.root());
}

}  // namespace Orvo
