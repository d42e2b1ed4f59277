/*
 * Saves and loads valid-value records through a keyed archive. A Value holds a type byte, a text
 * and an optional block of bytes. A VxSetupValidValue holds two kind bytes, three objects, a name,
 * three numbers and three lists of shared entries; two of those lists hold further
 * VxSetupValidValue objects, so loading recurses through them. Save and load use the same keys,
 * and loading fills each list with fresh objects made by the given lambdas.
 */
#include "VxSetup/VxSetupValidValue.h"

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxStream.h"
#include "VxSetup/ArchiveLists.h"

namespace Orvo {

VxSetupValidValue::Value::Value(std::uint8_t type, const VxString& text) : type_(type), text_(text) {
  data_.init(64);
}

VxSetupValidValue::Value::~Value() = default;

VxObject* VxSetupValidValue::Value::clone() const { return new Value(*this); }  // caller owns

std::vector<std::uint8_t> VxSetupValidValue::Value::bytes() const {
  return {data_.data(), data_.data() + data_.length()};
}

// Replaces the bytes and marks the value non-empty, even for size 0, so an empty block is still
// saved as item 3.
void VxSetupValidValue::Value::setBytes(const void* data, std::uint32_t size) {
  data_.reset();
  data_.write(data, size);
  empty_ = false;
}

void VxSetupValidValue::Value::saveToArchive(VxArchive& archive) const {
  archive.writeUint8(1, type_);
  archive.writeObject(2, text_);
  // Item 3 is written only after setBytes, so a value whose bytes were never set saves none.
  if (!empty_) archive.writeBinary(3, data_.data(), data_.length());
}

void VxSetupValidValue::Value::loadFromArchive(VxArchive& archive) {
  archive.readUint8(1, type_);
  archive.readObject(2, text_);
  std::uint8_t type = 0;
  std::uint32_t size = 0;
  // Without item 3, the bytes and the empty flag stay as they were.
  if (archive.itemInfo(3, type, size)) {
    // A size from a damaged file must not decide how much memory is taken.
    if (type == VxArchive::TypeBinary && archive.stream() && size > archive.stream()->length())
      throw VxException(u"VxArchive: damaged archive (value size)", VxArchive::DamagedCode);
    std::vector<std::uint8_t> buffer(size);
    // The bytes replace the old ones only when readBinary succeeds.
    if (archive.readBinary(3, buffer.data(), size)) setBytes(buffer.data(), size);
  }
}

VxSetupValidValue::VxSetupValidValue() = default;

VxSetupValidValue::~VxSetupValidValue() = default;

VxObject* VxSetupValidValue::clone() const { return new VxSetupValidValue(*this); }  // caller owns

void VxSetupValidValue::saveToArchive(VxArchive& archive) const {
  archive.writeUint8(1, kind);
  archive.writeUint8(2, secondKind);
  archive.writeObject(3, firstValue);
  archive.writeObject(4, secondValue);
  archive.writeObject(5, thirdValue);
  archive.writeObject(6, name);
  archive.writeUint32(7, number7);
  writeSharedObjects(archive, 8, values);
  writeSharedObjects(archive, 9, firstChildren);
  writeSharedObjects(archive, 10, secondChildren);
  archive.writeUint32(11, number11);
  archive.writeUint32(12, number12);
}

void VxSetupValidValue::loadFromArchive(VxArchive& archive) {
  NestingGuard guard(u"VxArchive: damaged archive (valid value nesting)");
  archive.readUint8(1, kind);
  archive.readUint8(2, secondKind);
  archive.readObject(3, firstValue);
  archive.readObject(4, secondValue);
  archive.readObject(5, thirdValue);
  archive.readObject(6, name);
  archive.readUint32(7, number7);
  readSharedObjects(archive, 8, values, [] { return std::make_shared<Value>(); });
  readSharedObjects(archive, 9, firstChildren, [] { return std::make_shared<VxSetupValidValue>(); });
  readSharedObjects(archive, 10, secondChildren, [] { return std::make_shared<VxSetupValidValue>(); });
  archive.readUint32(11, number11);
  archive.readUint32(12, number12);
}

}  // namespace Orvo
