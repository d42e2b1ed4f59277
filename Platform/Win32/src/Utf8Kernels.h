// The converters behind utf8ToUtf16 and utf16ToUtf8, one set per instruction
// set. Every kernel gives the same result for every input: the scalar steps
// below define it, and the vector kernels convert only blocks they have
// proved well-formed, handing every other character to those same steps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "PlatformWin32/Unicode.h"

namespace win32::detail {

// Decodes size bytes into d, which has room for size units, and returns the
// number of units written. At a malformed or cut sequence it stops before it
// and says so in result (otherwise Ok).
using Utf8Decoder = std::size_t (*)(const unsigned char* s, std::size_t size, char16_t* d, Utf8Result& result);

// Encodes size units into d, which has room for 3 * size bytes, and returns
// the number of bytes written; stops like the decoder.
using Utf16Encoder = std::size_t (*)(const char16_t* s, std::size_t size, unsigned char* d, Utf8Result& result);

struct Utf8Kernel {
  const char* name;
  Utf8Decoder decode;
  // The same on the bytes before the first zero byte, all size of them when
  // there is none.
  Utf8Decoder decodeBeforeNul;
  Utf16Encoder encode;
};

// The kernels this processor can run: the scalar reference first, the one
// the conversions use last.
std::span<const Utf8Kernel> utf8Kernels();

// The kernel the conversions use, chosen once from the processor's features.
const Utf8Kernel& utf8Kernel();

// One character of UTF-8 at s[i] into d[o], advancing both. Returns Ok,
// Invalid, or Incomplete when the input ends inside a character whose bytes
// so far are a lead and continuation bytes.
inline Utf8Result decodeOne(const unsigned char* s, std::size_t size, std::size_t& i, char16_t* d, std::size_t& o) {
  const unsigned char c = s[i];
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
  const std::size_t avail = size - i - 1;
  const std::size_t have = avail < need ? avail : need;
  for (std::size_t k = 1; k <= have; ++k) {
    const unsigned char t = s[i + k];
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

// One character of UTF-16 at s[i] (a unit, or a surrogate pair) into d[o],
// advancing both. A lone low surrogate, or a high one followed by anything
// but a low one, is Invalid; a high surrogate at the end is Incomplete.
inline Utf8Result encodeOne(const char16_t* s, std::size_t size, std::size_t& i, unsigned char* d, std::size_t& o) {
  const std::uint32_t c = s[i];
  if (c < 0x80) {
    d[o++] = static_cast<unsigned char>(c);
    ++i;
  } else if (c < 0x800) {
    d[o++] = static_cast<unsigned char>(0xC0 | (c >> 6));
    d[o++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    ++i;
  } else if (c >= 0xD800 && c <= 0xDBFF) {
    if (i + 1 >= size) return Utf8Result::Incomplete;
    const std::uint32_t lo = s[i + 1];
    if (lo < 0xDC00 || lo > 0xDFFF) return Utf8Result::Invalid;
    const std::uint32_t cp = 0x10000 + ((c - 0xD800) << 10) + (lo - 0xDC00);
    d[o++] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    d[o++] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    d[o++] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    d[o++] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    i += 2;
  } else if (c >= 0xDC00 && c <= 0xDFFF) {
    return Utf8Result::Invalid;
  } else {
    d[o++] = static_cast<unsigned char>(0xE0 | (c >> 12));
    d[o++] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
    d[o++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
    ++i;
  }
  return Utf8Result::Ok;
}

}  // namespace win32::detail
