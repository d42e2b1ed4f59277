// The archive through which every configuration object stores itself as keyed
// items (keys 1 to 255), and at the same time the binary implementation: an
// updatable tree of typed items in a byte stream, each appended at the end and
// linked into its parent's list of children. The layout is in
// docs/archive-formats.md; other programs of the suite read it byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "VxFoundation/VxException.h"
#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class VxStream;

class VxArchive : public VxObject {
 public:
  // Item type codes; they are stored in the files.
  enum Type : std::uint8_t {
    TypeObject = 0,
    TypeBool = 1,
    TypeInt8 = 2,
    TypeUint8 = 3,
    TypeInt16 = 4,
    TypeUint16 = 5,
    TypeInt32 = 6,
    TypeUint32 = 7,
    TypeInt64 = 8,
    TypeUint64 = 9,
    TypeFloat32 = 10,
    TypeFloat64 = 11,
    TypeBinary = 12,
  };

  static constexpr std::uint32_t Magic = 0x63569147;
  static constexpr std::uint8_t Version = 1;
  static constexpr std::uint32_t HeaderSize = 20;
  static constexpr std::uint32_t ItemHeaderSize = 10;
  // Code of the VxException raised for a damaged archive: an offset or size
  // outside the stream, a cycle in the links, or a truncated item.
  static constexpr std::int32_t DamagedCode = 9;
  // The deepest nesting any reader or printer of archives follows, the same
  // in both forms (VxXmlArchiveParser::MaxDepth): deeper objects are a
  // damaged archive (DamagedCode), never a walk that grows without bound.
  static constexpr int MaxDepth = 1000;

  // One item header as stored (key, type, next, size) plus the stream
  // position of the header. For objects size is the first child's position.
  struct Item {
    std::uint8_t key = 0;
    std::uint8_t type = 0;
    std::uint32_t next = 0;
    std::uint32_t size = 0;
    std::uint32_t position = 0;
  };

  // Told about every change written through the archive.
  class ChangeObserver {
   public:
    virtual ~ChangeObserver() = default;
    virtual void objectAdded(VxArchive& archive);
    virtual void itemAdded(VxArchive& archive, std::uint8_t key);
    virtual void itemChanged(VxArchive& archive, std::uint8_t key);
  };

  // A visitor for scan: begin, root, one item call per item in tree order
  // (depth counts from 0 for the root's children), end. value points at the
  // item's value in the scanner's 8-byte buffer; it is null for objects,
  // binary items and scanners made without a buffer.
  class Scanner {
   public:
    explicit Scanner(bool withBuffer = true) : hasBuffer_(withBuffer) {}
    virtual ~Scanner() = default;
    virtual void begin() {}
    virtual void root(VxArchive& /*archive*/) {}
    virtual void item(std::uint8_t /*key*/, std::uint8_t /*type*/, const void* /*value*/) {}
    virtual void end() {}

    int depth = 0;
    bool hasBuffer() const { return hasBuffer_; }
    std::uint8_t* buffer() { return hasBuffer_ ? buffer_.data() : nullptr; }

   private:
    bool hasBuffer_;
    alignas(8) std::array<std::uint8_t, 8> buffer_{};
  };

  VxArchive();
  VxArchive(const VxArchive&) = delete;
  VxArchive& operator=(const VxArchive&) = delete;
  ~VxArchive() override;

  // slot 14: the dump, one line per item:
  // "{", "  [2:PATH]", "    [3:INT32]=1", "}".
  VxString toString() const override;

  // slot 15: attaches to the stream at its current position (the archive
  // start). create writes a new header; otherwise the header is checked
  // (readHeader). The stream is not owned and must outlive the archive.
  virtual void open(VxStream* stream, bool create);
  virtual void close();                                               // 16
  virtual void writeObjectCount(std::uint8_t key, std::uint32_t count);  // 17
  virtual bool readObjectCount(std::uint8_t key, std::uint32_t& count);  // 18: item 1
  virtual void beginReadObjects(std::uint8_t key);                    // 19
  virtual void beginWriteObjects(std::uint8_t key);                   // 20
  virtual void beginObjectGroup(std::uint8_t key);                    // 21
  virtual void endWriteObjects(std::uint8_t key);                     // 22
  // slot 23: enters the child with the key; VxException "VxArchive::pathInto"
  // code 4 when there is none. Whether it is an object is not checked.
  virtual void pathInto(std::uint8_t key);
  // slot 24: the depth before leaving (the root alone is 1); at the root
  // nothing happens and 1 is returned.
  virtual int pathOut();
  // slot 25: back to the root, then into each key up to the first 0 (the
  // 0-terminated key list of older callers, in type-safe form).
  virtual void pathTo(std::initializer_list<std::uint8_t> keys);
  // slot 26: back to the root, then into each key.
  virtual void pathTo(std::span<const std::uint8_t> keys);
  virtual void createObject(std::uint8_t key);                        // 27
  virtual bool itemInfo(std::uint8_t key, std::uint8_t& type, std::uint32_t& size);  // 28
  // slot 29: false when absent; VxException "VxArchive::findItem()" code 6
  // for another type, code 7 for a data item of another size. When true the
  // stream stands at the item's data.
  virtual bool findItem(std::uint8_t key, std::uint8_t type, std::uint32_t size);
  // slot 30: the child's header; the stream is left at its data.
  virtual bool readItem(std::uint8_t key, Item& item);
  // slot 31: links a freshly written item as the current object's last child.
  virtual void linkItem(Item& item);
  virtual void addObject(std::uint8_t key);                           // 32
  // slots 33 to 36: VxException with the operation's name, code 5, when absent.
  virtual std::uint32_t readDataSize(std::uint8_t key);
  virtual std::uint32_t readDataPosition(std::uint8_t key);
  virtual std::uint32_t readArrayCount(std::uint8_t key);
  virtual std::uint32_t readArrayDataPosition(std::uint8_t key);

  // slots 37 to 80. Reads return false for an absent item. Array reads take
  // start and count (0: to the end) and throw VxRangeException "read...Array"
  // for a range outside the array; the buffer must hold the elements read.
  virtual bool readBool(std::uint8_t key, bool& value);
  virtual bool readBoolArray(std::uint8_t key, bool* values, std::uint32_t start, std::uint32_t count);
  virtual void writeBool(std::uint8_t key, bool value);
  virtual void writeBoolArray(std::uint8_t key, const bool* values, std::uint32_t count);
  virtual bool readInt8(std::uint8_t key, std::int8_t& value);
  virtual bool readInt8Array(std::uint8_t key, std::int8_t* values, std::uint32_t start, std::uint32_t count);
  virtual void writeInt8(std::uint8_t key, std::int8_t value);
  virtual void writeInt8Array(std::uint8_t key, const std::int8_t* values, std::uint32_t count);
  virtual bool readUint8(std::uint8_t key, std::uint8_t& value);
  virtual bool readUint8Array(std::uint8_t key, std::uint8_t* values, std::uint32_t start, std::uint32_t count);
  virtual void writeUint8(std::uint8_t key, std::uint8_t value);
  virtual void writeUint8Array(std::uint8_t key, const std::uint8_t* values, std::uint32_t count);
  virtual bool readInt16(std::uint8_t key, std::int16_t& value);
  virtual bool readInt16Array(std::uint8_t key, std::int16_t* values, std::uint32_t start, std::uint32_t count);
  virtual void writeInt16(std::uint8_t key, std::int16_t value);
  virtual void writeInt16Array(std::uint8_t key, const std::int16_t* values, std::uint32_t count);
  virtual bool readUint16(std::uint8_t key, std::uint16_t& value);
  virtual bool readUint16Array(std::uint8_t key, std::uint16_t* values, std::uint32_t start, std::uint32_t count);
  virtual void writeUint16(std::uint8_t key, std::uint16_t value);
  virtual void writeUint16Array(std::uint8_t key, const std::uint16_t* values, std::uint32_t count);
  virtual bool readInt32(std::uint8_t key, std::int32_t& value);
  virtual bool readInt32Array(std::uint8_t key, std::int32_t* values, std::uint32_t start, std::uint32_t count);
  virtual void writeInt32(std::uint8_t key, std::int32_t value);
  virtual void writeInt32Array(std::uint8_t key, const std::int32_t* values, std::uint32_t count);
  virtual bool readUint32(std::uint8_t key, std::uint32_t& value);
  virtual bool readUint32Array(std::uint8_t key, std::uint32_t* values, std::uint32_t start, std::uint32_t count);
  virtual void writeUint32(std::uint8_t key, std::uint32_t value);
  virtual void writeUint32Array(std::uint8_t key, const std::uint32_t* values, std::uint32_t count);
  virtual bool readInt64(std::uint8_t key, std::int64_t& value);
  virtual bool readInt64Array(std::uint8_t key, std::int64_t* values, std::uint32_t start, std::uint32_t count);
  virtual void writeInt64(std::uint8_t key, std::int64_t value);
  virtual void writeInt64Array(std::uint8_t key, const std::int64_t* values, std::uint32_t count);
  virtual bool readUint64(std::uint8_t key, std::uint64_t& value);
  virtual bool readUint64Array(std::uint8_t key, std::uint64_t* values, std::uint32_t start, std::uint32_t count);
  virtual void writeUint64(std::uint8_t key, std::uint64_t value);
  virtual void writeUint64Array(std::uint8_t key, const std::uint64_t* values, std::uint32_t count);
  virtual bool readFloat32(std::uint8_t key, float& value);
  virtual bool readFloat32Array(std::uint8_t key, float* values, std::uint32_t start, std::uint32_t count);
  virtual void writeFloat32(std::uint8_t key, float value);
  virtual void writeFloat32Array(std::uint8_t key, const float* values, std::uint32_t count);
  virtual bool readFloat64(std::uint8_t key, double& value);
  virtual bool readFloat64Array(std::uint8_t key, double* values, std::uint32_t start, std::uint32_t count);
  virtual void writeFloat64(std::uint8_t key, double value);
  virtual void writeFloat64Array(std::uint8_t key, const double* values, std::uint32_t count);

  // slot 81: size must be the stored size (code 7 otherwise).
  virtual bool readBinary(std::uint8_t key, void* buffer, std::uint32_t size);
  virtual void writeBinary(std::uint8_t key, const void* data, std::uint32_t size);   // 82
  // slot 83: false when there is no object item with the key.
  virtual bool readObject(std::uint8_t key, VxObject& object);
  virtual void writeObject(std::uint8_t key, const VxObject& object);                  // 84
  // slot 85: copies the source's child with the key (every child of its root
  // for key 0) into the current object; with reproducePath the source's
  // current path is recreated here first. Binary archives only.
  virtual void copyFrom(VxArchive& source, std::uint8_t key, bool reproducePath);

  // Checks the header at the stream's position; VxException
  // "VxArchive::readHeader()" with code 1 (magic), 2 (version) or 3.
  void readHeader();
  // Visits every item; the stream position is put back afterwards.
  void scan(Scanner& scanner);

  // Object arrays: a count as item 1, then up to 254 objects keyed 2, 3, ...
  // or, for more, groups keyed 2, 3, ... of up to 255 objects keyed 1..255.
  template <class T>
  void writeObjects(std::uint8_t key, std::span<const T> objects);
  template <class T>
  void writeObjects(std::uint8_t key, const std::vector<T>& objects) {
    writeObjects(key, std::span<const T>(objects));
  }
  // Reads count objects (0: to the end) from start into out, which must hold
  // them; VxRangeException "VxArchive::readObjects" for a range outside.
  template <class T>
  bool readObjects(std::uint8_t key, T* out, std::uint32_t start, std::uint32_t count);

  static constexpr std::uint32_t MaxObjectsPerGroup = 255;
  static constexpr std::uint32_t MaxDirectObjects = 254;
  static constexpr std::uint32_t MaxObjects = 254 * 255;

  // --- state
  VxStream* stream() const { return stream_; }
  std::uint32_t start() const { return start_; }
  std::uint8_t version() const { return version_; }
  bool saveOnClose() const { return saveOnClose_; }
  void setSaveOnClose(bool on) { saveOnClose_ = on; }
  ChangeObserver* changeObserver() const { return observer_; }
  void setChangeObserver(ChangeObserver* observer) { observer_ = observer; }
  // The number of levels of the current path (1 at the root).
  virtual int depth() const;

  // --- inspection of a binary archive by item, for tools that walk it
  // without knowing its keys; every position is checked against the stream.
  Item rootItem() const;
  // The children of an object item in sibling order.
  std::vector<Item> childItems(const Item& object);
  // The data bytes of a data item.
  std::vector<std::uint8_t> itemData(const Item& item);

  // Size in bytes of a scalar type's value; 0 for objects and binary.
  static std::uint32_t typeSize(std::uint8_t type);
  // "PATH", "BOOL", ... "BINARY"; empty for unknown codes.
  static const char16_t* typeName(std::uint8_t type);

 protected:
  void notifyObjectAdded();
  void notifyItemAdded(std::uint8_t key);
  void notifyItemChanged(std::uint8_t key);
  // Raises the range errors shared by array and object-array reads and
  // returns the number of elements to read.
  static std::uint32_t checkedReadCount(const char16_t* message, std::uint32_t total, std::uint32_t start,
                                        std::uint32_t count);

 private:
  // One level of the current path: the object's header and, once a lookup
  // needed it, an index of its children (first position of each key and the
  // last child), kept in step by linkItem.
  struct Level {
    Item item;
    std::unique_ptr<std::array<std::uint32_t, 256>> firstByKey;
    std::uint32_t lastChild = 0;
  };

  Level& current() { return path_.back(); }
  void requireOpen() const;
  [[noreturn]] void damaged(const char* what) const;
  void indexCurrent();
  std::uint32_t childPosition(std::uint8_t key);
  void readHeaderAt(std::uint32_t position, Item& item);
  void writeHeaderAt(const Item& item);
  void checkData(const Item& item) const;
  template <class T>
  bool readScalar(std::uint8_t key, std::uint8_t type, T& value);
  template <class T>
  void writeScalar(std::uint8_t key, std::uint8_t type, T value);
  template <class T>
  bool readArray(std::uint8_t key, std::uint8_t type, T* values, std::uint32_t start, std::uint32_t count);
  template <class T>
  void writeArray(std::uint8_t key, std::uint8_t type, const T* values, std::uint32_t count);
  void writeData(std::uint8_t key, std::uint8_t type, const void* data, std::uint32_t size, bool typed);
  void appendItem(std::uint8_t key, std::uint8_t type, std::uint32_t size, const void* data, bool typed);
  void copyItems(VxArchive& source, const std::vector<Item>& items);

  VxStream* stream_ = nullptr;
  std::uint32_t start_ = 0;
  std::uint8_t version_ = Version;
  std::uint32_t rootFirstChild_ = 0;  // as the last readHeader found it
  std::vector<Level> path_;
  ChangeObserver* observer_ = nullptr;
  bool saveOnClose_ = false;
};

template <class T>
void VxArchive::writeObjects(std::uint8_t key, std::span<const T> objects) {
  const auto n = static_cast<std::uint32_t>(objects.size());
  if (n > MaxObjects)
    throw VxRangeException(u"VxArchive::writeObjects", 0, static_cast<std::int32_t>(MaxObjects),
                           static_cast<std::int32_t>(n));
  if (!findItem(key, TypeObject, 0)) beginWriteObjects(key);
  pathInto(key);
  writeObjectCount(1, n);
  if (n <= MaxDirectObjects) {
    for (std::uint32_t i = 0; i < n; ++i) writeObject(static_cast<std::uint8_t>(i + 2), objects[i]);
  } else {
    std::uint32_t i = 0;
    for (std::uint8_t group = 2; i < n; ++group) {
      beginObjectGroup(group);
      pathInto(group);
      for (std::uint32_t k = 1; k <= MaxObjectsPerGroup && i < n; ++k, ++i)
        writeObject(static_cast<std::uint8_t>(k), objects[i]);
      pathOut();
    }
  }
  endWriteObjects(key);
  pathOut();
}

template <class T>
bool VxArchive::readObjects(std::uint8_t key, T* out, std::uint32_t start, std::uint32_t count) {
  if (!findItem(key, TypeObject, 0)) return false;
  pathInto(key);
  std::uint32_t total = 0;
  readObjectCount(key, total);  // the binary form reads item 1; a tree asks the array by its key
  const std::uint32_t n = checkedReadCount(u"VxArchive::readObjects", total, start, count);
  if (total <= MaxDirectObjects) {
    for (std::uint32_t i = 0; i < n; ++i) readObject(static_cast<std::uint8_t>(start + 2 + i), out[i]);
  } else {
    beginReadObjects(key);
    std::uint32_t i = 0;
    std::uint32_t k = start + 1;
    for (std::uint32_t group = 2; i < n && group <= 255; ++group) {
      if (!findItem(static_cast<std::uint8_t>(group), TypeObject, 0)) break;
      pathInto(static_cast<std::uint8_t>(group));
      for (; k <= MaxObjectsPerGroup && i < n; ++k, ++i) readObject(static_cast<std::uint8_t>(k), out[i]);
      pathOut();
      k = 1;
    }
  }
  pathOut();
  return true;
}

}  // namespace Orvo
