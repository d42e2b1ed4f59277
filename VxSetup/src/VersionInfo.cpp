/*
 * Three serialisable records describing a product version. VersionInfo holds three integers and a
 * version text. VersionString splits such a text into a product type, build digits, a suffix and a
 * pre-release flag. VersionChecker keeps a VersionInfo together with the VersionString parsed from
 * its text. Each record has a keyed archive form and a sequential stream form that write the same
 * fields in the same order, and the stream forms nest the members' own forms, so save and load
 * must keep the member order identical.
 */
#include "VxSetup/VersionInfo.h"

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxStream.h"
#include "VxSetup/VersionChecker.h"
#include "VxSetup/VersionString.h"

namespace Orvo {

namespace {

// A signed 32-bit value from the stream; false on a short read, which ends
// the record as a damaged one.
bool readInt32(VxStream& stream, std::int32_t& value) {
  std::uint32_t raw = 0;
  if (stream.readUint32(raw) != 4) return false;
  // The cast reinterprets the bit pattern, so 0xFFFFFFFF becomes -1.
  value = static_cast<std::int32_t>(raw);
  return true;
}

}  // namespace

// --- VersionInfo -----------------------------------------------------------

VersionInfo::VersionInfo(std::int32_t first, std::int32_t second, const VxString& version, std::int32_t third)
    : first_(first), second_(second), version_(version), third_(third) {}

VersionInfo::~VersionInfo() = default;

VxObject* VersionInfo::clone() const { return new VersionInfo(*this); }

void VersionInfo::saveToArchive(VxArchive& archive) const {
  archive.writeInt32(1, first_);
  archive.writeInt32(2, second_);
  archive.writeObject(3, version_);
  archive.writeInt32(4, third_);
}

void VersionInfo::loadFromArchive(VxArchive& archive) {
  archive.readInt32(1, first_);
  archive.readInt32(2, second_);
  archive.readObject(3, version_);
  archive.readInt32(4, third_);
}

void VersionInfo::saveToStream(VxStream& stream) const {
  stream.writeUint32(static_cast<std::uint32_t>(first_));
  stream.writeUint32(static_cast<std::uint32_t>(second_));
  version_.saveToStream(stream);
  stream.writeUint32(static_cast<std::uint32_t>(third_));
}

void VersionInfo::loadFromStream(VxStream& stream) {
  try {
    // If either of the first two integers is cut short, the version text and the third value keep
    // their previous contents.
    if (!readInt32(stream, first_) || !readInt32(stream, second_)) return;
    // If this read throws, the load stops here, and the fields read so far stay set.
    version_.loadFromStream(stream);
    readInt32(stream, third_);
  } catch (const VxException&) {
    // Deliberately swallowed: see the header.
  }
}

VxString VersionInfo::toString() const {
  return VxString::formatted(u"%d %d %@ %d", first_, second_, version_, third_);
}

// --- VersionString -----------------------------------------------------------

VersionString::VersionString(const VxString& text) { parse(text); }

VersionString::~VersionString() = default;

bool VersionString::parse(const VxString& text) {
  // Every field is cleared first, so a failed parse leaves an empty object rather than the
  // previous values.
  productType_ = VxString();
  buildDigits_ = VxString();
  buildSuffix_ = VxString();
  preRelease_ = 0;
  if (text.isEmpty()) return false;

  VxStringTokenizer tokens(text, u" ");
  VxString token;
  // Only the second space-separated token is parsed; a text with fewer than two tokens fails.
  if (!tokens.nextToken(token) || !tokens.nextToken(token)) return false;
  if (token.length() < 7) return false;

  productType_ = token.substring(0, 3);
  const VxString build = token.substring(3);
  // A TVO type has five build digits, any other type four. For " TVO12345ab" style tokens:
  // "TVO12345ab" gives digits "12345", and its build length of 7 is greater than 6, so there is no
  // suffix and preRelease_ is 1. "ABC2004b" gives digits "2004", suffix "b" and preRelease_ 0.
  const std::size_t digits = productType_ == VxString(u"TVO") ? 5 : 4;
  buildDigits_ = build.length() <= digits ? build : build.substring(0, digits);
  if (build.length() == digits + 1) buildSuffix_ = build.substring(digits, 1);
  preRelease_ = build.length() > digits + 1 ? 1 : 0;
  return true;
}

VxObject* VersionString::clone() const { return new VersionString(*this); }

void VersionString::saveToArchive(VxArchive& archive) const {
  archive.writeObject(1, productType_);
  archive.writeObject(2, buildDigits_);
  archive.writeObject(3, buildSuffix_);
  archive.writeUint8(4, preRelease_);
}

void VersionString::loadFromArchive(VxArchive& archive) {
  archive.readObject(1, productType_);
  archive.readObject(2, buildDigits_);
  archive.readObject(3, buildSuffix_);
  archive.readUint8(4, preRelease_);
}

void VersionString::saveToStream(VxStream& stream) const {
  productType_.saveToStream(stream);
  buildDigits_.saveToStream(stream);
  buildSuffix_.saveToStream(stream);
  stream.writeUint8(preRelease_);
}

void VersionString::loadFromStream(VxStream& stream) {
  productType_.loadFromStream(stream);
  buildDigits_.loadFromStream(stream);
  buildSuffix_.loadFromStream(stream);
  stream.readUint8(preRelease_);
}

// --- VersionChecker ----------------------------------------------------------

VersionChecker::VersionChecker(const VersionInfo& info) : info_(info), parsed_(info.version()) {}

VersionChecker::~VersionChecker() = default;

VxObject* VersionChecker::clone() const { return new VersionChecker(*this); }

void VersionChecker::saveToArchive(VxArchive& archive) const {
  archive.writeObject(1, info_);
  archive.writeObject(2, parsed_);
}

void VersionChecker::loadFromArchive(VxArchive& archive) {
  archive.readObject(1, info_);
  archive.readObject(2, parsed_);
}

void VersionChecker::saveToStream(VxStream& stream) const {
  info_.saveToStream(stream);
  // The parsed form is stored as well as the text it came from; a load restores both as written
  // and does not re-parse.
  parsed_.saveToStream(stream);
}

void VersionChecker::loadFromStream(VxStream& stream) {
  info_.loadFromStream(stream);
  parsed_.loadFromStream(stream);
}

// The build digits are compared as text with VxString's operator<, not as a number.
bool VersionChecker::isBuild2004OrLater() const { return !(parsed_.buildDigits() < VxString(u"2004")); }

bool VersionChecker::isBuild2004OrLater(const VersionInfo& info) {
  // Builds a temporary checker, so the text in info is parsed by the same rules as the constructor
  // uses.
  return VersionChecker(info).isBuild2004OrLater();
}

}  // namespace Orvo
