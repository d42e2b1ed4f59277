// The archive interface over an element tree held in memory: objects save and
// load themselves with the same calls as on the binary archive, and a parser
// supplied by the subclass reads the tree on open and writes it on close.
// Lookups take the first child with a key; keys need not be unique here.
#pragma once

#include <cstdint>
#include <memory>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxTreedArchiveElement.h"
#include "VxFoundation/VxTreedArchiveParser.h"

namespace Orvo {

class VxTreedArchive : public VxArchive, public VxTreedArchiveParserDelegate {
 public:
  // The parser must outlive the archive; it gets the archive as delegate.
  VxTreedArchive(VxTreedArchiveParser* parser, bool parserFlag);
  ~VxTreedArchive() override;

  VxString toString() const override = 0;

  // Without create the parser fills the tree from the stream; a failure is
  // VxException with the parser's result text and code 8.
  void open(VxStream* stream, bool create) override;
  // Writes the tree through the parser when saveOnClose is set, then empties it.
  void close() override;
  // Sets the current array's count; rewriting an object array replaces its
  // elements rather than adding to them.
  void writeObjectCount(std::uint8_t key, std::uint32_t count) override;
  bool readObjectCount(std::uint8_t key, std::uint32_t& count) override;
  // Regroups a large array's objects into groups of 255 for reading; they
  // are put back in one flat list when the array is left.
  void beginReadObjects(std::uint8_t key) override;
  void beginWriteObjects(std::uint8_t key) override;
  void beginObjectGroup(std::uint8_t key) override;
  // Flattens the groups of a large array into its direct children (key 0).
  void endWriteObjects(std::uint8_t key) override;
  // Enters the first object child with the key; code 4 when there is none.
  void pathInto(std::uint8_t key) override;
  int pathOut() override;
  using VxArchive::pathTo;
  // Missing levels are created.
  void pathTo(std::span<const std::uint8_t> keys) override;
  void createObject(std::uint8_t key) override;
  bool itemInfo(std::uint8_t key, std::uint8_t& type, std::uint32_t& size) override;
  // The size is not checked on a tree.
  bool findItem(std::uint8_t key, std::uint8_t type, std::uint32_t size) override;
  bool readItem(std::uint8_t key, Item& item) override;
  void linkItem(Item& item) override;
  std::uint32_t readDataSize(std::uint8_t key) override;
  // Always VxException "VxTreedArchive::readDataPosition() not supported", code 3.
  std::uint32_t readDataPosition(std::uint8_t key) override;
  std::uint32_t readArrayCount(std::uint8_t key) override;
  // Not supported on a tree: a programming error.
  std::uint32_t readArrayDataPosition(std::uint8_t key) override;

  bool readBool(std::uint8_t key, bool& value) override;
  bool readBoolArray(std::uint8_t key, bool* values, std::uint32_t start, std::uint32_t count) override;
  void writeBool(std::uint8_t key, bool value) override;
  void writeBoolArray(std::uint8_t key, const bool* values, std::uint32_t count) override;
  bool readInt8(std::uint8_t key, std::int8_t& value) override;
  bool readInt8Array(std::uint8_t key, std::int8_t* values, std::uint32_t start, std::uint32_t count) override;
  void writeInt8(std::uint8_t key, std::int8_t value) override;
  void writeInt8Array(std::uint8_t key, const std::int8_t* values, std::uint32_t count) override;
  bool readUint8(std::uint8_t key, std::uint8_t& value) override;
  bool readUint8Array(std::uint8_t key, std::uint8_t* values, std::uint32_t start, std::uint32_t count) override;
  void writeUint8(std::uint8_t key, std::uint8_t value) override;
  void writeUint8Array(std::uint8_t key, const std::uint8_t* values, std::uint32_t count) override;
  bool readInt16(std::uint8_t key, std::int16_t& value) override;
  bool readInt16Array(std::uint8_t key, std::int16_t* values, std::uint32_t start, std::uint32_t count) override;
  void writeInt16(std::uint8_t key, std::int16_t value) override;
  void writeInt16Array(std::uint8_t key, const std::int16_t* values, std::uint32_t count) override;
  bool readUint16(std::uint8_t key, std::uint16_t& value) override;
  bool readUint16Array(std::uint8_t key, std::uint16_t* values, std::uint32_t start, std::uint32_t count) override;
  void writeUint16(std::uint8_t key, std::uint16_t value) override;
  void writeUint16Array(std::uint8_t key, const std::uint16_t* values, std::uint32_t count) override;
  bool readInt32(std::uint8_t key, std::int32_t& value) override;
  bool readInt32Array(std::uint8_t key, std::int32_t* values, std::uint32_t start, std::uint32_t count) override;
  void writeInt32(std::uint8_t key, std::int32_t value) override;
  void writeInt32Array(std::uint8_t key, const std::int32_t* values, std::uint32_t count) override;
  bool readUint32(std::uint8_t key, std::uint32_t& value) override;
  bool readUint32Array(std::uint8_t key, std::uint32_t* values, std::uint32_t start, std::uint32_t count) override;
  void writeUint32(std::uint8_t key, std::uint32_t value) override;
  void writeUint32Array(std::uint8_t key, const std::uint32_t* values, std::uint32_t count) override;
  bool readInt64(std::uint8_t key, std::int64_t& value) override;
  bool readInt64Array(std::uint8_t key, std::int64_t* values, std::uint32_t start, std::uint32_t count) override;
  void writeInt64(std::uint8_t key, std::int64_t value) override;
  void writeInt64Array(std::uint8_t key, const std::int64_t* values, std::uint32_t count) override;
  bool readUint64(std::uint8_t key, std::uint64_t& value) override;
  bool readUint64Array(std::uint8_t key, std::uint64_t* values, std::uint32_t start, std::uint32_t count) override;
  void writeUint64(std::uint8_t key, std::uint64_t value) override;
  void writeUint64Array(std::uint8_t key, const std::uint64_t* values, std::uint32_t count) override;
  bool readFloat32(std::uint8_t key, float& value) override;
  bool readFloat32Array(std::uint8_t key, float* values, std::uint32_t start, std::uint32_t count) override;
  void writeFloat32(std::uint8_t key, float value) override;
  void writeFloat32Array(std::uint8_t key, const float* values, std::uint32_t count) override;
  bool readFloat64(std::uint8_t key, double& value) override;
  bool readFloat64Array(std::uint8_t key, double* values, std::uint32_t start, std::uint32_t count) override;
  void writeFloat64(std::uint8_t key, double value) override;
  void writeFloat64Array(std::uint8_t key, const double* values, std::uint32_t count) override;

  // Binary elements hold their bytes as Base64 text. readBinary copies the
  // stored bytes; a buffer smaller than them is code 7.
  bool readBinary(std::uint8_t key, void* buffer, std::uint32_t size) override;
  void writeBinary(std::uint8_t key, const void* data, std::uint32_t size) override;
  bool readObject(std::uint8_t key, VxObject& object) override;
  void writeObject(std::uint8_t key, const VxObject& object) override;
  // Binary archives only: a programming error here.
  void copyFrom(VxArchive& source, std::uint8_t key, bool reproducePath) override;

  virtual VxString currentText();                                           // 86
  // Stores the value in the current element and marks it a string element.
  virtual void setCurrentValue(std::uint8_t key, const VxTreedArchiveElement::Value& value, std::uint8_t type,
                               std::uint32_t size);                          // 87
  virtual void writeString(std::uint8_t key, const VxString& text);         // 88
  // Removes the first child with the key; false only when there are no children.
  virtual bool removeItem(std::uint8_t key);                                // 89
  virtual void scanLevel(Scanner& scanner);                                 // 90
  virtual void createElement(std::uint8_t key, bool isArray);               // 91
  // Copies the element and its subtree into the current element.
  virtual void copyElement(const VxTreedArchiveElement& element);           // 92
  // Visits the whole tree from the root; the current element is kept.
  virtual void scan(Scanner& scanner);                                       // 93

  // Appends the child. Final: a parser may append to an archive's tree
  // directly, knowing that this is all the archive does.
  void addChild(VxTreedArchiveElement& parent, std::unique_ptr<VxTreedArchiveElement> child) final;

  int depth() const override;
  VxTreedArchiveElement& root() { return *root_; }
  const VxTreedArchiveElement& root() const { return *root_; }
  VxTreedArchiveElement& currentElement() { return *current_; }
  std::uint8_t lastWrittenKey() const { return lastWrittenKey_; }
  bool parserFlag() const { return parserFlag_; }

  // RFC 4648 Base64 with "=" padding and no line breaks, and its reverse,
  // which skips a leading "+ " and stops at a carriage return or at the
  // first character outside the alphabet.
  static std::string encodeBase64(const void* data, std::size_t size);
  static std::vector<std::uint8_t> decodeBase64(std::string_view text);

 protected:
  VxTreedArchiveParser* parser() const { return parser_; }
  VxStream* treeStream() const { return treeStream_; }

 private:
  template <class T>
  bool readScalarElement(std::uint8_t key, std::uint8_t type, T& value);
  template <class T>
  void writeScalarElement(std::uint8_t key, std::uint8_t type, T value);
  template <class T>
  bool readArrayElements(std::uint8_t key, std::uint8_t type, T* values, std::uint32_t start, std::uint32_t count);
  template <class T>
  void writeArrayElements(std::uint8_t key, std::uint8_t type, const T* values, std::uint32_t count);
  void enter(VxTreedArchiveElement* element);
  static void flatten(VxTreedArchiveElement& array);

  std::unique_ptr<VxTreedArchiveElement> root_;
  VxTreedArchiveParser* parser_;
  bool parserFlag_;
  std::uint8_t lastWrittenKey_ = 0;
  VxTreedArchiveElement* current_;
  VxStream* treeStream_ = nullptr;
};

}  // namespace Orvo
