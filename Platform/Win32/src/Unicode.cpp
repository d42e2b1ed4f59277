#include "PlatformWin32/Unicode.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace win32 {

namespace {

inline std::size_t asciiRun8(const char16_t* src, std::size_t n, unsigned char* dst) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  while (i + 16 <= n) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i + 8));
    __m128i any = _mm_and_si128(_mm_or_si128(a, b), high);
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packus_epi16(a, b));
    i += 16;
  }
#endif
  for (; i < n && src[i] < 0x80; ++i) dst[i] = static_cast<unsigned char>(src[i]);
  return i;
}

}  // namespace

namespace {

// Decodes the character at s[i] into d[o], advancing both. Returns Ok,
// Invalid, or Incomplete when the input ends inside a character that could
// still be valid.
inline Utf8Result decodeOne(const unsigned char* s, std::size_t size, std::size_t& i, char16_t* d, std::size_t& o) {
  unsigned char c = s[i];
  if (c < 0x80) {
    d[o++] = c;
    ++i;
    return Utf8Result::Ok;
  }
  std::size_t need;
  std::uint32_t cp, min;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1; cp = c & 0x1Fu; min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2; cp = c & 0x0Fu; min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3; cp = c & 0x07u; min = 0x10000;
  } else {
    return Utf8Result::Invalid;
  }
  std::size_t avail = size - i - 1;
  std::size_t have = avail < need ? avail : need;
  for (std::size_t k = 1; k <= have; ++k) {
    unsigned char t = s[i + k];
    if ((t & 0xC0u) != 0x80u) return Utf8Result::Invalid;
    cp = (cp << 6) | (t & 0x3Fu);
  }
  if (have < need) return Utf8Result::Incomplete;
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return Utf8Result::Invalid;
  if (cp >= 0x10000) {
    cp -= 0x10000;
    d[o++] = static_cast<char16_t>(0xD800 + (cp >> 10));
    d[o++] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    d[o++] = static_cast<char16_t>(cp);
  }
  i += need + 1;
  return Utf8Result::Ok;
}

}  // namespace

namespace {

// Decodes size bytes into d, which has room for size units, and returns the
// number of units written. The block stores (16 units at d + o while
// i + 16 <= size, with o <= i) stay inside that room.
std::size_t decodeUtf8(const unsigned char* s, std::size_t size, char16_t* d, Utf8Result& result) {
  std::size_t i = 0, o = 0;
  result = Utf8Result::Ok;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= size) {
    __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_unpacklo_epi8(bytes, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o + 8), _mm_unpackhi_epi8(bytes, zero));
    if (mask == 0) {
      i += 16;
      o += 16;
      continue;
    }
    // Keep the ASCII prefix just stored and decode the rest of the block one
    // character at a time (its stored units are overwritten as it goes).
    const std::size_t blockEnd = i + 16;
    const unsigned prefix = static_cast<unsigned>(__builtin_ctz(mask));
    i += prefix;
    o += prefix;
    while (i < blockEnd && result == Utf8Result::Ok) result = decodeOne(s, size, i, d, o);
    if (result != Utf8Result::Ok) return o;
  }
#endif
  while (i < size && result == Utf8Result::Ok) result = decodeOne(s, size, i, d, o);
  return o;
}

}  // namespace

Utf8Result utf8ToUtf16(const char* data, std::size_t size, std::u16string& out) {
  const auto* s = reinterpret_cast<const unsigned char*>(data);
  const std::size_t base = out.size();
  Utf8Result result = Utf8Result::Ok;
  // UTF-16 never needs more units than UTF-8 has bytes.
#if defined(__cpp_lib_string_resize_and_overwrite)
  // Decoded straight into the string's storage, without filling it first.
  out.resize_and_overwrite(base + size, [&](char16_t* p, std::size_t) {
    return base + decodeUtf8(s, size, p + base, result);
  });
#else
  out.resize(base + size);
  out.resize(base + decodeUtf8(s, size, out.data() + base, result));
#endif
  return result;
}

Utf8Result utf16ToUtf8(const char16_t* data, std::size_t size, std::string& out) {
  const std::size_t base = out.size();
  // At most three bytes per unit (a pair of four bytes is two units).
  out.resize(base + size * 3);
  auto* d = reinterpret_cast<unsigned char*>(out.data() + base);
  std::size_t i = 0, o = 0;
  Utf8Result result = Utf8Result::Ok;
  while (i < size) {
    std::size_t run = asciiRun8(data + i, size - i, d + o);
    i += run;
    o += run;
    if (i >= size) break;
    std::uint32_t c = data[i];
    if (c < 0x800) {
      d[o++] = static_cast<unsigned char>(0xC0 | (c >> 6));
      d[o++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      ++i;
    } else if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= size) { result = Utf8Result::Incomplete; break; }
      std::uint32_t lo = data[i + 1];
      if (lo < 0xDC00 || lo > 0xDFFF) { result = Utf8Result::Invalid; break; }
      std::uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
      d[o++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
      d[o++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
      d[o++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
      d[o++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
      i += 2;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      result = Utf8Result::Invalid;
      break;
    } else {
      d[o++] = static_cast<unsigned char>(0xE0 | (c >> 12));
      d[o++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      d[o++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
      ++i;
    }
  }
  out.resize(base + o);
  return result;
}

std::wstring utf16ToWide(std::u16string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

void appendWideAsUtf16(std::u16string& out, const wchar_t* s, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<std::uint32_t>(s[i]);
    if (c < 0x10000) {
      out.push_back(c >= 0xD800 && c <= 0xDFFF ? u'\uFFFD' : static_cast<char16_t>(c));
    } else if (c <= 0x10FFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(u'\uFFFD');
    }
  }
}

std::u16string widen(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  while (!utf8.empty()) {
    std::size_t before = out.size();
    Utf8Result r = utf8ToUtf16(utf8.data(), utf8.size(), out);
    if (r == Utf8Result::Ok) break;
    // Find how much input the good part consumed by re-encoding it; cheaper:
    // advance past one bad byte and continue with the replacement character.
    std::string good;
    utf16ToUtf8(out.data() + before, out.size() - before, good);
    out.push_back(u'\uFFFD');
    std::size_t skip = good.size() + 1;
    if (skip > utf8.size()) skip = utf8.size();
    utf8.remove_prefix(skip);
  }
  return out;
}

std::string narrow(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  while (!utf16.empty()) {
    std::size_t before = out.size();
    Utf8Result r = utf16ToUtf8(utf16.data(), utf16.size(), out);
    if (r == Utf8Result::Ok) break;
    std::u16string good;
    utf8ToUtf16(out.data() + before, out.size() - before, good);
    out += "\xEF\xBF\xBD";
    utf16.remove_prefix(good.size() + 1 > utf16.size() ? utf16.size() : good.size() + 1);
  }
  return out;
}

}  // namespace win32
