// The 8-bit side of VxString: the conversion locale and its lock, case
// conversion and number parsing.

#include <boost/lexical_cast.hpp>
#include <boost/numeric/conversion/cast.hpp>

#include <cstring>
#include <cwchar>
#include <limits>
#include <locale>
#include <mutex>

#include "PlatformWin32/Unicode.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMutex.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

namespace {

// Converts between the host's wide characters (UTF-32) and UTF-8. Installed
// in the locales whose 8-bit form must be UTF-8 whatever the user's settings.
class Utf8Codecvt : public std::codecvt<wchar_t, char, std::mbstate_t> {
 public:
  explicit Utf8Codecvt(std::size_t refs = 0) : std::codecvt<wchar_t, char, std::mbstate_t>(refs) {}

 protected:
  result do_out(std::mbstate_t&, const wchar_t* from, const wchar_t* fromEnd, const wchar_t*& fromNext, char* to,
                char* toEnd, char*& toNext) const override {
    for (; from < fromEnd; ++from) {
      char32_t c = static_cast<char32_t>(*from);
      char buf[4];
      int n;
      if (c < 0x80) { buf[0] = static_cast<char>(c); n = 1; }
      else if (c < 0x800) { buf[0] = static_cast<char>(0xC0 | (c >> 6)); buf[1] = static_cast<char>(0x80 | (c & 0x3F)); n = 2; }
      else if (c >= 0xD800 && c <= 0xDFFF) { fromNext = from; toNext = to; return error; }
      else if (c < 0x10000) {
        buf[0] = static_cast<char>(0xE0 | (c >> 12)); buf[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (c & 0x3F)); n = 3;
      } else if (c <= 0x10FFFF) {
        buf[0] = static_cast<char>(0xF0 | (c >> 18)); buf[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        buf[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F)); buf[3] = static_cast<char>(0x80 | (c & 0x3F)); n = 4;
      } else { fromNext = from; toNext = to; return error; }
      if (toEnd - to < n) { fromNext = from; toNext = to; return partial; }
      for (int k = 0; k < n; ++k) *to++ = buf[k];
    }
    fromNext = from;
    toNext = to;
    return ok;
  }

  result do_in(std::mbstate_t&, const char* from, const char* fromEnd, const char*& fromNext, wchar_t* to,
               wchar_t* toEnd, wchar_t*& toNext) const override {
    while (from < fromEnd && to < toEnd) {
      std::u16string units;
      // Decode one character at a time through the shared converter.
      auto lead = static_cast<unsigned char>(*from);
      std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
      if (static_cast<std::size_t>(fromEnd - from) < len) len = static_cast<std::size_t>(fromEnd - from);
      win32::Utf8Result r = win32::utf8ToUtf16(from, len, units);
      if (r == win32::Utf8Result::Invalid) { fromNext = from; toNext = to; return error; }
      if (r == win32::Utf8Result::Incomplete) { fromNext = from; toNext = to; return partial; }
      char32_t c = units[0];
      if (units.size() == 2) c = 0x10000 + ((units[0] - 0xD800) << 10) + (units[1] - 0xDC00);
      *to++ = static_cast<wchar_t>(c);
      from += len;
    }
    fromNext = from;
    toNext = to;
    return ok;
  }

  int do_encoding() const noexcept override { return 0; }
  int do_max_length() const noexcept override { return 4; }
  bool do_always_noconv() const noexcept override { return false; }
};

std::locale userDefaultLocale() {
  try {
    return std::locale("");
  } catch (const std::runtime_error&) {
    // An unusable LANG or LC_* setting; the classic locale is what the C
    // library falls back to as well.
    return std::locale::classic();
  }
}

bool nameSaysUtf8(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

struct ConversionState {
  VxMutex lock;
  std::locale locale;
  bool utf8 = true;  // decode and encode with the built-in UTF-8 converter
  ConversionState() : locale(VxString::utf8Locale()) {}
};

ConversionState& conversion() {
  // Built on first use, which covers strings made during static
  // initialisation in other translation units.
  static ConversionState state;
  return state;
}

bool usesUtf8(const std::locale& loc) {
  const auto& facet = std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(loc);
  return dynamic_cast<const Utf8Codecvt*>(&facet) != nullptr || nameSaysUtf8(loc.name());
}

// Decodes with the locale's own converter (a non-UTF-8 code page).
bool decodeWithLocale(const std::locale& loc, const char* s, std::size_t n, std::u16string& out) {
  const auto& cvt = std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(loc);
  std::wstring wide(n + 1, L'\0');
  std::mbstate_t state{};
  const char* fromNext = s;
  wchar_t* toNext = wide.data();
  auto r = cvt.in(state, s, s + n, fromNext, wide.data(), wide.data() + wide.size(), toNext);
  if (r == std::codecvt_base::error) return false;
  win32::appendWideAsUtf16(out, wide.data(), static_cast<std::size_t>(toNext - wide.data()));
  return true;
}

bool encodeWithLocale(const std::locale& loc, const std::u16string& s, std::string& out) {
  const auto& cvt = std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(loc);
  // A lone surrogate has no 8-bit form in any code page.
  std::string probe;
  if (win32::utf16ToUtf8(s.data(), s.size(), probe) != win32::Utf8Result::Ok) return false;
  const std::wstring wide = win32::utf16ToWide(s);
  std::string buf(static_cast<std::size_t>(cvt.max_length()) * (wide.size() + 1), '\0');
  std::mbstate_t state{};
  const wchar_t* fromNext = wide.data();
  char* toNext = buf.data();
  auto r = cvt.out(state, wide.data(), wide.data() + wide.size(), fromNext, buf.data(), buf.data() + buf.size(), toNext);
  if (r == std::codecvt_base::error || r == std::codecvt_base::partial) return false;
  out.assign(buf.data(), toNext);
  return true;
}

}  // namespace

std::locale VxString::utf8Locale() {
  static const std::locale loc(userDefaultLocale(), new Utf8Codecvt());  // the locale owns its facets
  return loc;
}

VxMutex& VxString::conversionLock() { return conversion().lock; }

void VxString::setConversionLocale(const std::locale& locale) {
  ConversionState& c = conversion();
  VxScopedLock<VxMutex> guard(c.lock);
  c.locale = locale;
  c.utf8 = usesUtf8(locale);
}

std::locale VxString::conversionLocale() {
  ConversionState& c = conversion();
  VxScopedLock<VxMutex> guard(c.lock);
  return c.locale;
}

void VxString::assignNarrow(const char* s, size_type length) {
  ConversionState& c = conversion();
  VxScopedLock<VxMutex> guard(c.lock);
  if (c.utf8) {
    // Decoded straight into the string, reusing its storage; the result ends
    // at the first zero character, which the decoder looks for as it goes.
    // Invalid input gives the empty string; input cut inside a character
    // keeps what was decoded before it.
    s_.clear();
    if (win32::utf8ToUtf16BeforeNul(s, length, s_) == win32::Utf8Result::Invalid) s_.clear();
    return;
  }
  // The result ends at the first zero character.
  const void* zero = std::memchr(s, 0, length);
  if (zero) length = static_cast<size_type>(static_cast<const char*>(zero) - s);
  std::u16string out;
  if (!decodeWithLocale(c.locale, s, length, out)) out.clear();
  s_ = std::move(out);
}

std::string VxString::toNarrow() const {
  std::string out;
  ConversionState& c = conversion();
  VxScopedLock<VxMutex> guard(c.lock);
  if (c.utf8) {
    if (win32::utf16ToUtf8(s_.data(), s_.size(), out) != win32::Utf8Result::Ok) out.clear();
  } else if (!encodeWithLocale(c.locale, s_, out)) {
    out.clear();
  }
  return out;
}

std::string VxString::toUtf8() const {
  std::string out;
  if (win32::utf16ToUtf8(s_.data(), s_.size(), out) != win32::Utf8Result::Ok) out.clear();
  return out;
}

VxString VxString::fromUtf8(std::string_view utf8) {
  std::u16string out;
  if (win32::utf8ToUtf16BeforeNul(utf8.data(), utf8.size(), out) == win32::Utf8Result::Invalid) out.clear();
  return VxString(std::move(out));
}

VxString& VxString::toUpper() {
  ConversionState& c = conversion();
  VxScopedLock<VxMutex> guard(c.lock);
  const auto& ct = std::use_facet<std::ctype<wchar_t>>(c.locale);
  for (char16_t& ch : s_) ch = static_cast<char16_t>(ct.toupper(static_cast<wchar_t>(ch)));
  return *this;
}

VxString& VxString::toLower() {
  ConversionState& c = conversion();
  VxScopedLock<VxMutex> guard(c.lock);
  const auto& ct = std::use_facet<std::ctype<wchar_t>>(c.locale);
  for (char16_t& ch : s_) ch = static_cast<char16_t>(ct.tolower(static_cast<wchar_t>(ch)));
  return *this;
}

namespace {

// Upper-cases code units with the conversion locale for the case-insensitive
// comparisons; the result keeps positions unchanged.
std::u16string upperCopy(std::u16string_view s) {
  std::u16string out(s);
  ConversionState& c = conversion();
  VxScopedLock<VxMutex> guard(c.lock);
  const auto& ct = std::use_facet<std::ctype<wchar_t>>(c.locale);
  for (char16_t& ch : out) ch = static_cast<char16_t>(ct.toupper(static_cast<wchar_t>(ch)));
  return out;
}

template <class T>
T parseNumber(const std::u16string& s, const char* function) {
  std::string narrow;
  if (win32::utf16ToUtf8(s.data(), s.size(), narrow) != win32::Utf8Result::Ok) throw VxBadCastException(function);
  if constexpr (std::is_unsigned_v<T>) {
    // The stream conversion would wrap "-1" around to the largest value; a
    // negative number does not fit an unsigned type.
    if (!narrow.empty() && narrow[0] == '-') {
      bool allZero = narrow.size() > 1 && narrow.find_first_not_of('0', 1) == std::string::npos;
      if (!allZero) throw VxBadCastException(function);
    }
  }
  try {
    if constexpr (std::is_integral_v<T> && sizeof(T) < sizeof(int)) {
      // Boost converts types narrower than int with arithmetic in int, which
      // overflows (undefined behaviour) on long digit strings: these are read
      // as 32 bits and range-checked, with the same result.
      using Wide = std::conditional_t<std::is_signed_v<T>, std::int32_t, std::uint32_t>;
      const Wide wide = boost::lexical_cast<Wide>(narrow);
      if (wide > static_cast<Wide>(std::numeric_limits<T>::max())) throw VxBadCastException(function);
      if constexpr (std::is_signed_v<T>) {
        if (wide < static_cast<Wide>(std::numeric_limits<T>::min())) throw VxBadCastException(function);
      }
      return static_cast<T>(wide);
    } else {
      return boost::lexical_cast<T>(narrow);
    }
  } catch (const boost::bad_lexical_cast&) {
    throw VxBadCastException(function);
  }
}

}  // namespace

VxString::size_type VxString::findIgnoreCase(const VxString& pattern) const {
  if (pattern.s_.empty() || pattern.s_.size() > s_.size()) return npos;
  std::u16string hay = upperCopy(s_);
  std::u16string needle = upperCopy(pattern.s_);
  std::size_t p = hay.find(needle);
  return p == std::u16string::npos ? npos : p;
}

bool VxString::equalsIgnoreCase(const VxString& other) const {
  return s_.size() == other.s_.size() && findIgnoreCase(other) == 0;
}

std::int8_t VxString::toInt8() const {
  std::int32_t v = parseNumber<std::int32_t>(s_, "VxString::toInt8()");
  // Range errors of the narrowing are reported as they are.
  return boost::numeric_cast<std::int8_t>(v);
}

std::uint8_t VxString::toUint8() const {
  const char* fn = "VxString::toUint8()";
  std::string narrow = toUtf8();
  if (!narrow.empty() && narrow[0] == '-') {
    // A negative value is below the range, not a malformed number.
    std::int64_t v = parseNumber<std::int64_t>(s_, fn);
    if (v < 0) throw boost::numeric::negative_overflow();
    return 0;
  }
  std::uint32_t v = parseNumber<std::uint32_t>(s_, fn);
  return boost::numeric_cast<std::uint8_t>(v);
}

std::int16_t VxString::toInt16() const { return parseNumber<std::int16_t>(s_, "VxString::toInt16()"); }
std::uint16_t VxString::toUint16() const { return parseNumber<std::uint16_t>(s_, "VxString::toUint16()"); }
std::int32_t VxString::toInt32() const { return parseNumber<std::int32_t>(s_, "VxString::toInt32()"); }
std::uint32_t VxString::toUint32() const { return parseNumber<std::uint32_t>(s_, "VxString::toUint32()"); }
std::int64_t VxString::toInt64() const { return parseNumber<std::int64_t>(s_, "VxString::toInt64()"); }
std::uint64_t VxString::toUint64() const { return parseNumber<std::uint64_t>(s_, "VxString::toUint64()"); }
float VxString::toFloat32() const { return parseNumber<float>(s_, "VxString::toFloat32()"); }
double VxString::toFloat64() const { return parseNumber<double>(s_, "VxString::toFloat64()"); }

}  // namespace Orvo
