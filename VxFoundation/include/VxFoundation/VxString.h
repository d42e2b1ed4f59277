// The system's string outside the dialog code: 16-bit code units (UTF-16),
// UTF-8 in every stream, archive and XML form, with its own printf-like
// formatting language in which "%@" prints any VxObject through toString,
// "%s" takes an 8-bit string and "%S" a wide one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <locale>
#include <string>
#include <string_view>

#include "VxFoundation/VxFormat.h"
#include "VxFoundation/VxObject.h"

namespace Orvo {

class VxMutex;

// The format text of a formatting call: a wide or an 8-bit (UTF-8) literal, a
// standard wide string or a VxString.
class VxFormatString {
 public:
  VxFormatString(const char16_t* s) : text_(s) {}                // NOLINT
  VxFormatString(std::u16string_view s) : text_(s) {}            // NOLINT
  VxFormatString(const std::u16string& s) : text_(s) {}          // NOLINT
  VxFormatString(const VxString& s);                             // NOLINT
  VxFormatString(const char* s);                                 // NOLINT
  VxFormatString(const std::string& s) : VxFormatString(s.c_str()) {}  // NOLINT
  VxFormatString(const VxFormatString&) = delete;
  VxFormatString& operator=(const VxFormatString&) = delete;
  std::u16string_view view() const { return text_; }

 private:
  std::u16string_view text_;
  std::u16string owned_;  // the widened form of an 8-bit format
};

class VxString : public VxObject {
 public:
  using size_type = std::size_t;
  // All ones: "not found", or "the rest of the string" as a length.
  static constexpr size_type npos = static_cast<size_type>(-1);

  VxString() = default;
  VxString(const VxString& other) = default;
  VxString(VxString&& other) noexcept = default;
  VxString(const std::u16string& s) : s_(s) {}             // NOLINT
  VxString(std::u16string&& s) noexcept : s_(std::move(s)) {}  // NOLINT
  VxString(std::u16string_view s) : s_(s) {}               // NOLINT
  // A zero-terminated wide C string; a null pointer is a programming error.
  VxString(const char16_t* s);                             // NOLINT
  VxString(const char16_t* s, size_type length) : s_(s, length) {}
  // 8-bit text, decoded with the conversion locale under the conversion lock.
  VxString(const char* s);                                 // NOLINT
  VxString(const std::string& s);                          // NOLINT
  explicit VxString(std::string_view s);
  ~VxString() override;

  VxString& operator=(const VxString& other) = default;
  VxString& operator=(VxString&& other) noexcept = default;
  VxString& operator=(const std::u16string& s) { s_ = s; return *this; }
  VxString& operator=(const char16_t* s);
  VxString& operator=(const char* s);
  VxString& operator=(const std::string& s);

  // --- VxObject
  VxObject* clone() const override;
  // Into a treed archive the text becomes the current element's value; into
  // the binary archive item 1 holds the UTF-8 length (16 bits) and item 2,
  // when that is not 0, the UTF-8 bytes.
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;
  void saveToStream(VxStream& stream) const override;
  void loadFromStream(VxStream& stream) override;
  std::uint32_t hash() const override;
  VxString toString() const override;

  // --- queries
  size_type length() const { return s_.size(); }
  bool isEmpty() const { return s_.empty(); }
  const char16_t* c_str() const { return s_.c_str(); }
  const std::u16string& str() const { return s_; }
  std::u16string_view view() const { return s_; }

  // Throws VxRangeException "VxString::at()" (low 0, high length-1, value index).
  char16_t& at(size_type index);
  char16_t at(size_type index) const;

  // Throws VxRangeException "VxString::substring()" when start is not below the
  // length, or when length is not npos and start+length passes the end.
  VxString substring(size_type start, size_type length = npos) const;

  // First occurrence at or after start; an empty pattern is found at start.
  size_type find(const VxString& pattern, size_type start = 0) const;
  size_type findFirstOf(const VxString& set, size_type position = 0) const;
  // Last position at or before position (npos: from the end).
  size_type findLastOf(const VxString& set, size_type position = npos) const;
  // Case-insensitive search with the conversion locale; npos (all ones, -1)
  // when not found; an empty pattern is never found.
  size_type findIgnoreCase(const VxString& pattern) const;
  // Same length and a case-insensitive match at 0; false for two empty strings.
  bool equalsIgnoreCase(const VxString& other) const;

  // Replaces the first (or, with all, every) occurrence; the search resumes
  // after the inserted text, which is never searched again.
  VxString& replace(const VxString& pattern, const VxString& replacement, bool all = true);

  VxString& operator+=(const VxString& s) { s_ += s.s_; return *this; }
  VxString& operator+=(const char16_t* s);
  VxString& operator+=(const char* s);
  VxString& operator+=(char16_t c) { s_ += c; return *this; }
  VxString& append(const char16_t* s, size_type length) { s_.append(s, length); return *this; }

  // The 8-bit form, with the conversion locale under the conversion lock.
  std::string toNarrow() const;
  // The UTF-8 form, whatever the conversion locale.
  std::string toUtf8() const;
  static VxString fromUtf8(std::string_view utf8);

  // Removes trailing white space as the process's global locale classifies it.
  VxString& trimRight();
  // In place, code unit by code unit, with the conversion locale.
  VxString& toUpper();
  VxString& toLower();

  // The whole string must be the number; see the source for the failures.
  std::int8_t toInt8() const;
  std::uint8_t toUint8() const;
  std::int16_t toInt16() const;
  std::uint16_t toUint16() const;
  std::int32_t toInt32() const;
  std::uint32_t toUint32() const;
  std::int64_t toInt64() const;
  std::uint64_t toUint64() const;
  float toFloat32() const;
  double toFloat64() const;

  // Replaces the content by the formatted text.
  template <class... Args>
  VxString& format(const VxFormatString& fmt, const Args&... args) {
    const VxFormatArg captured[sizeof...(Args) + 1] = {VxFormatArg(args)..., VxFormatArg(0)};
    return vformat(fmt, VxFormatArgs{captured, sizeof...(Args)});
  }
  // Appends the formatted text.
  template <class... Args>
  VxString& appendFormat(const VxFormatString& fmt, const Args&... args) {
    const VxFormatArg captured[sizeof...(Args) + 1] = {VxFormatArg(args)..., VxFormatArg(0)};
    return vappendFormat(fmt, VxFormatArgs{captured, sizeof...(Args)});
  }
  // A new string holding the formatted text.
  template <class... Args>
  static VxString formatted(const VxFormatString& fmt, const Args&... args) {
    VxString s;
    s.format(fmt, args...);
    return s;
  }
  VxString& vformat(const VxFormatString& fmt, VxFormatArgs args);
  VxString& vappendFormat(const VxFormatString& fmt, VxFormatArgs args);

  friend bool operator==(const VxString& a, const VxString& b) { return a.s_ == b.s_; }
  friend auto operator<=>(const VxString& a, const VxString& b) { return a.s_ <=> b.s_; }

  // --- the process-wide conversion state
  // Guards the conversion locale; held around every 8-bit conversion.
  static VxMutex& conversionLock();
  // Replaces the conversion locale (takes the conversion lock). A locale whose
  // character set is UTF-8 converts with the built-in UTF-8 converter.
  static void setConversionLocale(const std::locale& locale);
  static std::locale conversionLocale();
  // The locale the process starts with: the user's default locale with a
  // UTF-8 converter.
  static std::locale utf8Locale();

 private:
  void assignNarrow(const char* s, size_type length);
  std::u16string s_;
};

VxString operator+(const VxString& a, const VxString& b);
VxString operator+(const VxString& a, const char16_t* b);
VxString operator+(const char16_t* a, const VxString& b);
VxString operator+(const VxString& a, const char* b);
VxString operator+(const char* a, const VxString& b);
VxString operator+(const VxString& a, char16_t c);

// Splits a string into the maximal runs of characters not in the separator
// set. It keeps a position into the string it was made on, which must
// outlive it.
class VxStringTokenizer : public VxObject {
 public:
  VxStringTokenizer(const VxString& text, const VxString& separators);
  ~VxStringTokenizer() override;
  // Stores the next token and returns true, or returns false and leaves
  // token unchanged when none is left.
  bool nextToken(VxString& token);

 private:
  const VxString& text_;
  VxString separators_;
  VxString::size_type position_ = 0;
};

}  // namespace Orvo

template <>
struct std::hash<Orvo::VxString> {
  std::size_t operator()(const Orvo::VxString& s) const noexcept { return s.hash(); }
};
