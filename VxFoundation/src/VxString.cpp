/*
 * Implements the UTF-16 string type: construction and assignment from 16-bit or narrow text,
 * bounds-checked access, search and replace, right trimming, hashing, archiving and concatenation.
 * Each narrow input goes through assignNarrow, which decodes with the shared conversion locale.
 * For persistence the text is written as UTF-8 behind a 16-bit byte count, except that a treed
 * archive takes the whole string as text.
 */
#include "VxFoundation/VxString.h"

#include <cstring>
#include <locale>

#include "VxFoundation/VxAssert.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxStream.h"
#include "VxFoundation/VxTreedArchive.h"

namespace Orvo {

namespace {

std::int32_t asInt32(std::size_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

VxString::VxString(const char16_t* s) {
  VXASSERT(s != nullptr, "VxString does not accept a null pointer");
  s_.assign(s);
}

VxString::VxString(const char* s) {
  VXASSERT(s != nullptr, "VxString does not accept a null pointer");
  assignNarrow(s, std::strlen(s));
}

// The full size is passed, but decoding stops at the first zero byte, so text after an embedded
// zero is dropped.
VxString::VxString(const std::string& s) { assignNarrow(s.data(), s.size()); }

VxString::VxString(std::string_view s) { assignNarrow(s.data(), s.size()); }

VxString::~VxString() = default;

VxString& VxString::operator=(const char16_t* s) {
  VXASSERT(s != nullptr, "VxString does not accept a null pointer");
  s_.assign(s);
  return *this;
}

VxString& VxString::operator=(const char* s) {
  VXASSERT(s != nullptr, "VxString does not accept a null pointer");
  assignNarrow(s, std::strlen(s));
  return *this;
}

VxString& VxString::operator=(const std::string& s) {
  assignNarrow(s.data(), s.size());
  return *this;
}

VxObject* VxString::clone() const { return new VxString(*this); }

std::uint32_t VxString::hash() const {
  std::uint32_t h = 0;
  // Each code unit is mixed into the running value with shifted copies of it; the empty string
  // hashes to 0.
  for (char16_t c : s_) h ^= static_cast<std::uint32_t>(c) + 0x9E3779B9u + (h << 6) + (h >> 2);
  return h;
}

VxString VxString::toString() const { return *this; }

char16_t& VxString::at(size_type index) {
  // The reported range is 0 to size-1, so on an empty string the upper bound reads -1; for example
  // size 3 and index 5 report 0..2 with 5.
  if (index >= s_.size()) throw VxRangeException("VxString::at()", 0, asInt32(s_.size()) - 1, asInt32(index));
  return s_[index];
}

// Reuses the bounds check of the non-const overload and returns a copy, so the object is not
// written.
char16_t VxString::at(size_type index) const { return const_cast<VxString*>(this)->at(index); }

VxString VxString::substring(size_type start, size_type length) const {
  // An empty string throws here for any start, including substring(0).
  if (start >= s_.size())
    throw VxRangeException("VxString::substring()", 0, asInt32(s_.size()) - 1, asInt32(start));
  // npos means up to the end; the separate length test stops start+length from wrapping. For size
  // 5 and start 3, length 2 passes, while length 3 throws and reports 6.
  if (length != npos && (length > s_.size() || start + length > s_.size()))
    throw VxRangeException("VxString::substring()", 0, asInt32(s_.size()) - 1, asInt32(start + length));
  return VxString(s_.substr(start, length));
}

VxString::size_type VxString::find(const VxString& pattern, size_type start) const {
  std::size_t p = s_.find(pattern.s_, start);
  return p == std::u16string::npos ? npos : p;
}

VxString::size_type VxString::findFirstOf(const VxString& set, size_type position) const {
  std::size_t p = s_.find_first_of(set.s_, position);
  return p == std::u16string::npos ? npos : p;
}

VxString::size_type VxString::findLastOf(const VxString& set, size_type position) const {
  std::size_t p = s_.find_last_of(set.s_, position);
  return p == std::u16string::npos ? npos : p;
}

VxString& VxString::replace(const VxString& pattern, const VxString& replacement, bool all) {
  // An empty pattern would match everywhere and never end; nothing to do.
  if (pattern.s_.empty()) return *this;
  const std::u16string pat = pattern.s_;  // either argument may be this string
  const std::u16string rep = replacement.s_;
  std::size_t pos = 0;
  while ((pos = s_.find(pat, pos)) != std::u16string::npos) {
    s_.replace(pos, pat.size(), rep);
    // Searching resumes after the inserted text, so a replacement containing the pattern is not
    // matched again: replacing "a" by "aa" in "aaa" gives "aaaaaa".
    pos += rep.size();
    if (!all) break;
  }
  return *this;
}

VxString& VxString::operator+=(const char16_t* s) {
  VXASSERT(s != nullptr, "VxString does not accept a null pointer");
  s_ += s;
  return *this;
}

// Goes through the narrow constructor, so the conversion locale decides how the bytes are read.
VxString& VxString::operator+=(const char* s) { return *this += VxString(s); }

VxString& VxString::trimRight() {
  // Uses the global locale rather than the conversion locale; each code unit, including a lone
  // surrogate half, is tested on its own.
  const std::locale global;
  const auto& ct = std::use_facet<std::ctype<wchar_t>>(global);
  std::size_t end = s_.size();
  while (end > 0 && ct.is(std::ctype_base::space, static_cast<wchar_t>(s_[end - 1]))) --end;
  s_.resize(end);
  return *this;
}

namespace {

// The UTF-8 form as the 16-bit length fields can carry it: a longer text is
// cut at the last whole character that fits.
std::string storableUtf8(const VxString& s) {
  std::string utf8 = s.toUtf8();
  if (utf8.size() > 0xFFFF) {
    // The byte at the cut is the first one dropped; while it is a continuation byte, the character
    // straddles the limit and the cut moves back to its lead byte.
    std::size_t cut = 0xFFFF;
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.resize(cut);
  }
  return utf8;
}

}  // namespace

void VxString::saveToArchive(VxArchive& archive) const {
  // A treed archive stores the whole string under key 0; other archives get the byte count under
  // key 1 and the bytes under key 2.
  if (auto* treed = dynamic_cast<VxTreedArchive*>(&archive)) {
    treed->writeString(0, *this);
    return;
  }
  const std::string utf8 = storableUtf8(*this);
  archive.writeUint16(1, static_cast<std::uint16_t>(utf8.size()));
  if (!utf8.empty()) archive.writeBinary(2, utf8.data(), static_cast<std::uint32_t>(utf8.size()));
}

void VxString::loadFromArchive(VxArchive& archive) {
  // Cleared first, so a failed or zero-length read leaves the empty string.
  s_.clear();
  if (auto* treed = dynamic_cast<VxTreedArchive*>(&archive)) {
    *this = treed->currentText();
    return;
  }
  std::uint16_t length = 0;
  if (!archive.readUint16(1, length) || length == 0) return;
  std::string utf8(length, '\0');
  if (archive.readBinary(2, utf8.data(), length)) *this = fromUtf8(utf8);
}

void VxString::saveToStream(VxStream& stream) const {
  // A 16-bit byte count and the UTF-8 bytes; what is read back of an
  // overlong text is its longest valid prefix rather than garbage.
  const std::string utf8 = storableUtf8(*this);
  stream.writeUint16(static_cast<std::uint16_t>(utf8.size()));
  if (!utf8.empty()) stream.write(utf8.data(), static_cast<std::uint32_t>(utf8.size()));
}

void VxString::loadFromStream(VxStream& stream) {
  s_.clear();
  std::uint16_t length = 0;
  // readUint16 returns the number of bytes read; anything but 2 is a short read and gives the
  // empty string.
  if (stream.readUint16(length) != 2 || length == 0) return;
  std::string utf8(length, '\0');
  std::uint32_t got = stream.read(utf8.data(), length);
  // A short read keeps only the bytes received, which are then decoded.
  utf8.resize(got);
  *this = fromUtf8(utf8);
}

VxString operator+(const VxString& a, const VxString& b) {
  VxString r(a);
  r += b;
  return r;
}
VxString operator+(const VxString& a, const char16_t* b) {
  VxString r(a);
  r += b;
  return r;
}
VxString operator+(const char16_t* a, const VxString& b) {
  VxString r(a);
  r += b;
  return r;
}
VxString operator+(const VxString& a, const char* b) {
  VxString r(a);
  r += b;
  return r;
}
VxString operator+(const char* a, const VxString& b) {
  VxString r(a);
  r += b;
  return r;
}
VxString operator+(const VxString& a, char16_t c) {
  VxString r(a);
  r += c;
  return r;
}

}  // namespace Orvo
