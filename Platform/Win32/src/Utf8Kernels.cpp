// UTF-8 <-> UTF-16 kernels: scalar (the reference), SSE2 (every x86-64),
// AVX2 and AVX-512 (chosen at run time). The vector kernels convert runs of
// ASCII and blocks of one-, two- and three-byte characters; four-byte
// characters, surrogates and anything malformed go through
// decodeOne/encodeOne, one character at a time, so that results and
// stopping points never differ.
//
// Room: a decoder writes at most one unit per byte, an encoder at most three
// bytes per unit. The vector stores write whole registers past the units they
// mean to keep; each store below says why it still lands inside that room.

#include "Utf8Kernels.h"

#include <array>
#include <cstring>

#if defined(__x86_64__) && defined(__SSE2__)
#define ZORLA_UTF8_X86 1
#include <immintrin.h>
#endif

namespace win32::detail {

namespace {

// --- Scalar ---------------------------------------------------------------------

std::size_t decodeScalarFrom(const unsigned char* s, std::size_t size, std::size_t i, char16_t* d, std::size_t o,
                             Utf8Result& result) {
  result = Utf8Result::Ok;
  while (i < size) {
    result = decodeOne(s, size, i, d, o);
    if (result != Utf8Result::Ok) break;
  }
  return o;
}

std::size_t encodeScalarFrom(const char16_t* s, std::size_t size, std::size_t i, unsigned char* d, std::size_t o,
                             Utf8Result& result) {
  result = Utf8Result::Ok;
  while (i < size) {
    result = encodeOne(s, size, i, d, o);
    if (result != Utf8Result::Ok) break;
  }
  return o;
}

std::size_t decodeScalar(const unsigned char* s, std::size_t size, char16_t* d, Utf8Result& result) {
  return decodeScalarFrom(s, size, 0, d, 0, result);
}

std::size_t encodeScalar(const char16_t* s, std::size_t size, unsigned char* d, Utf8Result& result) {
  return encodeScalarFrom(s, size, 0, d, 0, result);
}

std::size_t beforeNul(const unsigned char* s, std::size_t size) {
  const void* zero = size != 0 ? std::memchr(s, 0, size) : nullptr;
  return zero != nullptr ? static_cast<std::size_t>(static_cast<const unsigned char*>(zero) - s) : size;
}

template <Utf8Decoder Decode>
std::size_t decodeBeforeNul(const unsigned char* s, std::size_t size, char16_t* d, Utf8Result& result) {
  return Decode(s, beforeNul(s, size), d, result);
}

#if defined(ZORLA_UTF8_X86)

// --- SSE2: ASCII 16 bytes at a time -----------------------------------------

// Continues a decode at s[i] / d[o]. Stores: 16 units at d + o with o <= i
// and i + 16 <= size.
std::size_t decodeSse2From(const unsigned char* s, std::size_t size, std::size_t i, char16_t* d, std::size_t o,
                           Utf8Result& result) {
  result = Utf8Result::Ok;
  const __m128i zero = _mm_setzero_si128();
  while (i + 16 <= size) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(bytes));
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
    while (i < blockEnd) {
      result = decodeOne(s, size, i, d, o);
      if (result != Utf8Result::Ok) return o;
    }
  }
  return decodeScalarFrom(s, size, i, d, o, result);
}

// Continues an encode at s[i] / d[o]. Stores: 16 bytes at d + o with
// o <= 3 * i and i + 16 <= size.
std::size_t encodeSse2From(const char16_t* s, std::size_t size, std::size_t i, unsigned char* d, std::size_t o,
                           Utf8Result& result) {
  result = Utf8Result::Ok;
  const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
  while (i < size) {
    while (i + 16 <= size) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
      const __m128i any = _mm_and_si128(_mm_or_si128(a, b), high);
      if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF) break;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm_packus_epi16(a, b));
      i += 16;
      o += 16;
    }
    for (; i < size && s[i] < 0x80; ++i) d[o++] = static_cast<unsigned char>(s[i]);
    if (i >= size) break;
    result = encodeOne(s, size, i, d, o);
    if (result != Utf8Result::Ok) break;
  }
  return o;
}

std::size_t decodeSse2(const unsigned char* s, std::size_t size, char16_t* d, Utf8Result& result) {
  return decodeSse2From(s, size, 0, d, 0, result);
}

std::size_t encodeSse2(const char16_t* s, std::size_t size, unsigned char* d, Utf8Result& result) {
  return encodeSse2From(s, size, 0, d, 0, result);
}

// --- AVX2 -----------------------------------------------------------------------

#define ZORLA_AVX2 __attribute__((target("avx2,bmi,popcnt")))

// Decoding works on chunks of 32 bytes and, inside a chunk, on groups of 8:
// a group decodes the characters that start in its 8 bytes (at most 8, one
// unit each), reading up to two bytes past them. Which bytes start a
// character (the bytes that are not 10xxxxxx) fixes where each character's
// bytes lie; a table indexed by those 11 bits of the group gives two
// shuffles that gather, into the 16-bit lane of each character, its last and
// second-to-last byte, and the lead byte of a three-byte character.
struct alignas(32) DecodeShuffle {
  std::uint8_t lastTwo[16];  // lane k: last byte, then the byte before it (or none)
  std::uint8_t lead3[16];    // lane k: the lead byte of a three-byte character (or none)
};

constexpr std::uint8_t None = 0x80;  // a shuffle index that yields 0

constexpr std::array<DecodeShuffle, 2048> makeDecodeShuffles() {
  std::array<DecodeShuffle, 2048> table{};
  for (unsigned starts = 0; starts < table.size(); ++starts) {
    DecodeShuffle& e = table[starts];
    for (int k = 0; k < 16; ++k) e.lastTwo[k] = e.lead3[k] = None;
    int lane = 0;
    for (int p = 0; p < 8; ++p) {
      if (((starts >> p) & 1u) == 0) continue;
      int length = 0;
      for (int q = p + 1; q <= 10 && length == 0; ++q) {
        if ((starts >> q) & 1u) length = q - p;
      }
      if (length == 0 || length > 3) break;  // such a chunk never passes validation
      const int last = p + length - 1;
      e.lastTwo[2 * lane] = static_cast<std::uint8_t>(last);
      if (length >= 2) e.lastTwo[2 * lane + 1] = static_cast<std::uint8_t>(last - 1);
      if (length == 3) e.lead3[2 * lane] = static_cast<std::uint8_t>(p);
      ++lane;
    }
  }
  return table;
}

constexpr std::array<DecodeShuffle, 2048> DecodeShuffles = makeDecodeShuffles();

inline std::uint64_t join(std::uint32_t lo, std::uint32_t hi) { return lo | (std::uint64_t{hi} << 32); }

// Bytes of x at least v, taken unsigned.
ZORLA_AVX2 inline __m256i atLeast(__m256i x, int v) {
  return _mm256_cmpeq_epi8(_mm256_max_epu8(x, _mm256_set1_epi8(static_cast<char>(v))), x);
}

// Two table rows as the low and high lane of one shuffle.
ZORLA_AVX2 inline __m256i bothRows(const std::uint8_t* lo, const std::uint8_t* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lo))),
                                 _mm_load_si128(reinterpret_cast<const __m128i*>(hi)), 1);
}

// Validation of 32 bytes, given the 32 before them: a vector with a byte set
// wherever the bytes are not well-formed one- to three-byte characters. A
// continuation byte must follow a lead directly or come second after a
// three-byte lead, and every byte so placed must be one; C0, C1 (overlong)
// and F0..FF (four-byte leads, left to the scalar step) are faults, as are
// E0 followed by 80..9F (overlong) and ED followed by A0..BF (surrogates).
// With BeforeNul, a zero byte counts as a fault too, so that the scalar
// step, which is told where the text ends, takes the chunk that holds it.
template <bool BeforeNul>
ZORLA_AVX2 inline __m256i faults(__m256i b, __m256i before, __m256i& cont) {
  const __m256i joined = _mm256_permute2x128_si256(before, b, 0x21);
  const __m256i prev1 = _mm256_alignr_epi8(b, joined, 15);
  const __m256i prev2 = _mm256_alignr_epi8(b, joined, 14);
  cont = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xC0)), b);  // 80..BF
  const __m256i needed = _mm256_or_si256(atLeast(prev1, 0xC0), atLeast(prev2, 0xE0));
  const __m256i lowCont = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(0xA0)), b);  // 80..9F
  const __m256i overlong2 = _mm256_cmpeq_epi8(_mm256_and_si256(b, _mm256_set1_epi8(static_cast<char>(0xFE))),
                                              _mm256_set1_epi8(static_cast<char>(0xC0)));
  const __m256i overlong3 =
      _mm256_and_si256(_mm256_cmpeq_epi8(prev1, _mm256_set1_epi8(static_cast<char>(0xE0))), lowCont);
  const __m256i surrogate =
      _mm256_andnot_si256(lowCont, _mm256_cmpeq_epi8(prev1, _mm256_set1_epi8(static_cast<char>(0xED))));
  const __m256i found = _mm256_or_si256(_mm256_or_si256(_mm256_xor_si256(cont, needed), atLeast(b, 0xF0)),
                                        _mm256_or_si256(overlong2, _mm256_or_si256(overlong3, surrogate)));
  if constexpr (BeforeNul) return _mm256_or_si256(found, _mm256_cmpeq_epi8(b, _mm256_setzero_si256()));
  return found;
}

// Decodes groups g and g + 1 of a chunk (the characters starting in
// s[8g, 8g + 16)), given the chunk's start bits, into d + o.
ZORLA_AVX2 inline void decodeGroupPair(const unsigned char* s, std::uint64_t starts, char16_t* d, std::size_t& o) {
  const DecodeShuffle& e0 = DecodeShuffles[starts & 0x7FFu];
  const DecodeShuffle& e1 = DecodeShuffles[(starts >> 8) & 0x7FFu];
  // Bytes 0..15 in the low lane, 8..23 in the high one.
  const __m256i w = _mm256_permute4x64_epi64(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s)), 0x94);
  const __m256i v = _mm256_shuffle_epi8(w, bothRows(e0.lastTwo, e1.lastTwo));
  const __m256i t = _mm256_shuffle_epi8(w, bothRows(e0.lead3, e1.lead3));
  // A continuation byte's bit 6 is clear, so v & 0x7F is the last byte's
  // payload for every length; the byte before it brings six bits (a two-byte
  // lead's bit 5 is clear too), a three-byte lead four.
  const __m256i low = _mm256_and_si256(v, _mm256_set1_epi16(0x7F));
  const __m256i mid = _mm256_and_si256(_mm256_srli_epi16(v, 2), _mm256_set1_epi16(0x0FC0));
  const __m256i units = _mm256_or_si256(_mm256_or_si256(low, mid), _mm256_slli_epi16(t, 12));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_castsi256_si128(units));
  o += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(starts) & 0xFFu));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_extracti128_si256(units, 1));
  o += static_cast<std::size_t>(__builtin_popcount(static_cast<unsigned>(starts >> 8) & 0xFFu));
}

// Stores: 32 units at d + o for an ASCII chunk (o <= i, i + 64 <= size);
// 8 units per group at d + o + (characters before the group) <= d + i + 8g.
// With BeforeNul, size shrinks to the first zero byte once one is seen; the
// chunks before it never contained one.
template <bool BeforeNul>
ZORLA_AVX2 std::size_t decodeAvx2(const unsigned char* s, std::size_t size, char16_t* d, Utf8Result& result) {
  std::size_t i = 0;   // the chunk: s[i, i + 32)
  std::size_t at = 0;  // the next character to decode; i <= at <= i + 2
  std::size_t o = 0;
  __m256i before = _mm256_setzero_si256();  // the bytes before the chunk, as far as they matter
  // The chunk's faults and continuation bytes, when the last chunk worked them out.
  bool known = false;
  __m256i chunkFaults = _mm256_setzero_si256(), chunkCont = _mm256_setzero_si256();
  const __m256i firstThree = _mm256_setr_epi8(-1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  while (i + 64 <= size) {
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    if (_mm256_movemask_epi8(b) == 0) {
      if constexpr (BeforeNul) {
        const auto zeros = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(b, _mm256_setzero_si256())));
        if (zeros != 0) {
          size = i + static_cast<std::size_t>(__builtin_ctz(zeros));  // the tail decodes the ASCII before it
          break;
        }
      }
      // Whatever the last chunk's characters needed of this one was checked
      // with them, so an ASCII chunk starts a character: at == i.
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + o), _mm256_cvtepu8_epi16(_mm256_castsi256_si128(b)));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + o + 16), _mm256_cvtepu8_epi16(_mm256_extracti128_si256(b, 1)));
      i += 32;
      at = i;
      o += 32;
      before = b;
      known = false;
      continue;
    }
    if (!known) chunkFaults = faults<BeforeNul>(b, before, chunkCont);
    const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
    __m256i nextCont;
    const __m256i nextFaults = faults<BeforeNul>(next, b, nextCont);
    // The chunk's characters end in the next chunk's first three bytes at
    // the latest, and the byte after the last of them starts a character.
    const __m256i checked = _mm256_or_si256(chunkFaults, _mm256_and_si256(nextFaults, firstThree));
    if (!_mm256_testz_si256(checked, checked)) {
      // Character by character up to the next chunk; the scalar step finds
      // the fault, or the chunk held what the blocks leave to it.
      if constexpr (BeforeNul) {
        const std::size_t checked = i + 35 - at, text = beforeNul(s + at, checked);
        if (text < checked) size = at + text;
      }
      while (at < i + 32 && at < size) {
        result = decodeOne(s, size, at, d, o);
        if (result != Utf8Result::Ok) return o;
      }
      i = at;
      before = _mm256_setzero_si256();
      known = false;
      continue;
    }
    const std::uint64_t starts = ~join(static_cast<std::uint32_t>(_mm256_movemask_epi8(chunkCont)),
                                       static_cast<std::uint32_t>(_mm256_movemask_epi8(nextCont)));
    decodeGroupPair(s + i, starts, d, o);
    decodeGroupPair(s + i + 16, starts >> 16, d, o);
    at = i + 32 + static_cast<std::size_t>(__builtin_ctzll(starts >> 32));
    i += 32;
    before = b;
    known = true;
    chunkFaults = nextFaults;
    chunkCont = nextCont;
  }
  if constexpr (BeforeNul) size = at + beforeNul(s + at, size - at);
  return decodeSse2From(s, size, at, d, o, result);
}

// Encoding: 16 units at a time. ASCII is packed; without surrogates, units
// are widened to their UTF-8 bytes in fixed lanes (two bytes in 16 bits when
// every unit is below U+0800, else up to three in 32 bits) and a table
// indexed by the lanes' lengths packs the bytes together.
struct alignas(16) EncodeShuffle {
  std::uint8_t bytes[16];
  std::uint8_t length;
};

// 8 lanes of 16 bits; bit k of the index: lane k is one byte.
constexpr std::array<EncodeShuffle, 256> makeEncodeShuffles2() {
  std::array<EncodeShuffle, 256> table{};
  for (unsigned index = 0; index < table.size(); ++index) {
    EncodeShuffle& e = table[index];
    int n = 0;
    for (int k = 0; k < 8; ++k) {
      e.bytes[n++] = static_cast<std::uint8_t>(2 * k);
      if (((index >> k) & 1u) == 0) e.bytes[n++] = static_cast<std::uint8_t>(2 * k + 1);
    }
    e.length = static_cast<std::uint8_t>(n);
    for (; n < 16; ++n) e.bytes[n] = None;
  }
  return table;
}

// 4 lanes of 32 bits; bit k of the index: lane k is one byte, bit 4 + k:
// lane k is three bytes; otherwise two.
constexpr std::array<EncodeShuffle, 256> makeEncodeShuffles3() {
  std::array<EncodeShuffle, 256> table{};
  for (unsigned index = 0; index < table.size(); ++index) {
    EncodeShuffle& e = table[index];
    int n = 0;
    for (int k = 0; k < 4; ++k) {
      const int length = ((index >> k) & 1u) ? 1 : ((index >> (4 + k)) & 1u) ? 3 : 2;
      for (int j = 0; j < length; ++j) e.bytes[n++] = static_cast<std::uint8_t>(4 * k + j);
    }
    e.length = static_cast<std::uint8_t>(n);
    for (; n < 16; ++n) e.bytes[n] = None;
  }
  return table;
}

constexpr std::array<EncodeShuffle, 256> EncodeShuffles2 = makeEncodeShuffles2();
constexpr std::array<EncodeShuffle, 256> EncodeShuffles3 = makeEncodeShuffles3();

// Packs each 128-bit half of x with its table entry and stores the two
// results one after the other at d + o.
ZORLA_AVX2 inline void packStore(__m256i x, const EncodeShuffle& lo, const EncodeShuffle& hi, unsigned char* d,
                                 std::size_t& o) {
  const __m256i shuffle = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(lo.bytes))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(hi.bytes)), 1);
  const __m256i y = _mm256_shuffle_epi8(x, shuffle);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_castsi256_si128(y));
  o += lo.length;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_extracti128_si256(y, 1));
  o += hi.length;
}

// Sixteen units below U+D800 or above U+DFFF to UTF-8 at d + o. The first
// two bytes of each unit's form are worked out in its 16-bit lane and the
// third of a three-byte form in another register; interleaving the two gives
// each unit a 32-bit lane (units 0-3 and 8-11 in one register, 4-7 and 12-15
// in the other), which the table packs four lanes at a time.
ZORLA_AVX2 inline void encode16(__m256i u, unsigned char* d, std::size_t& o) {
  const __m256i three = _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi16(u, 12), _mm256_and_si256(_mm256_slli_epi16(u, 2), _mm256_set1_epi16(0x3F00))),
      _mm256_set1_epi16(static_cast<short>(0x80E0)));
  const __m256i two = _mm256_or_si256(
      _mm256_or_si256(_mm256_srli_epi16(u, 6), _mm256_slli_epi16(_mm256_and_si256(u, _mm256_set1_epi16(0x3F)), 8)),
      _mm256_set1_epi16(static_cast<short>(0x80C0)));
  const __m256i third = _mm256_or_si256(_mm256_and_si256(u, _mm256_set1_epi16(0x3F)), _mm256_set1_epi16(0x80));
  const __m256i is1 = _mm256_cmpeq_epi16(_mm256_min_epu16(u, _mm256_set1_epi16(0x7F)), u);
  const __m256i below800 = _mm256_cmpeq_epi16(_mm256_min_epu16(u, _mm256_set1_epi16(0x7FF)), u);
  const __m256i firstTwo = _mm256_blendv_epi8(_mm256_blendv_epi8(three, two, below800), u, is1);
  const __m256i lanes0 = _mm256_unpacklo_epi16(firstTwo, third);  // units 0-3 | 8-11
  const __m256i lanes1 = _mm256_unpackhi_epi16(firstTwo, third);  // units 4-7 | 12-15
  // Bytes 0-7: one-byte units 0-7, 8-15: two-or-one-byte units 0-7; 16-31 the same for units 8-15.
  const auto m = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_packs_epi16(is1, below800)));
  // Table index of four units: bits 0-3 one byte, bits 4-7 three bytes.
  const auto index = [m](unsigned shift) { return ((m >> shift) & 0xFu) | ((~(m >> (shift + 8)) & 0xFu) << 4); };
  const EncodeShuffle& e0 = EncodeShuffles3[index(0)];
  const EncodeShuffle& e1 = EncodeShuffles3[index(4)];
  const EncodeShuffle& e2 = EncodeShuffles3[index(16)];
  const EncodeShuffle& e3 = EncodeShuffles3[index(20)];
  const __m256i y0 = _mm256_shuffle_epi8(lanes0, bothRows(e0.bytes, e2.bytes));
  const __m256i y1 = _mm256_shuffle_epi8(lanes1, bothRows(e1.bytes, e3.bytes));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_castsi256_si128(y0));
  o += e0.length;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_castsi256_si128(y1));
  o += e1.length;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_extracti128_si256(y0, 1));
  o += e2.length;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), _mm256_extracti128_si256(y1, 1));
  o += e3.length;
}

// Stores: 16 bytes at d + o for ASCII; below U+0800, 16 bytes at d + o and
// at most 16 further on; otherwise four stores 12 bytes apart at most, the
// last ending at most 52 bytes past d + o (36 + 16). With o <= 3 * i that
// stays inside the room while i + 18 <= size.
ZORLA_AVX2 std::size_t encodeAvx2(const char16_t* s, std::size_t size, unsigned char* d, Utf8Result& result) {
  std::size_t i = 0, o = 0;
  result = Utf8Result::Ok;
  const __m256i nonAscii = _mm256_set1_epi16(static_cast<short>(0xFF80));
  while (i + 18 <= size) {
    // Runs of ASCII 32 units at a time (the store ends at d + 3i + 32).
    while (i + 32 <= size) {
      const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 16));
      if (!_mm256_testz_si256(_mm256_or_si256(a, b), nonAscii)) break;
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + o),
                          _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8));
      i += 32;
      o += 32;
    }
    if (i + 18 > size) break;
    const __m256i u = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
    if (_mm256_testz_si256(u, nonAscii)) {
      const __m128i packed = _mm_packus_epi16(_mm256_castsi256_si128(u), _mm256_extracti128_si256(u, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o), packed);
      i += 16;
      o += 16;
      continue;
    }
    const __m256i surrogate = _mm256_cmpeq_epi16(_mm256_and_si256(u, _mm256_set1_epi16(static_cast<short>(0xF800))),
                                                 _mm256_set1_epi16(static_cast<short>(0xD800)));
    if (!_mm256_testz_si256(surrogate, surrogate)) {
      const std::size_t end = i + 16;
      while (i < end) {
        result = encodeOne(s, size, i, d, o);
        if (result != Utf8Result::Ok) return o;
      }
      continue;
    }
    if (_mm256_testz_si256(u, _mm256_set1_epi16(static_cast<short>(0xF800)))) {
      const __m256i is1 = _mm256_cmpgt_epi16(_mm256_set1_epi16(0x80), u);
      const __m256i two = _mm256_or_si256(
          _mm256_or_si256(_mm256_srli_epi16(u, 6), _mm256_slli_epi16(_mm256_and_si256(u, _mm256_set1_epi16(0x3F)), 8)),
          _mm256_set1_epi16(static_cast<short>(0x80C0)));
      const __m256i x = _mm256_blendv_epi8(two, u, is1);
      const auto one = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_packs_epi16(is1, _mm256_setzero_si256())));
      packStore(x, EncodeShuffles2[one & 0xFFu], EncodeShuffles2[(one >> 16) & 0xFFu], d, o);
    } else {
      encode16(u, d, o);
    }
    i += 16;
  }
  return encodeSse2From(s, size, i, d, o, result);
}

#undef ZORLA_AVX2

// --- AVX-512 --------------------------------------------------------------------

#define ZORLA_AVX512 __attribute__((target("avx2,bmi,popcnt,avx512f,avx512bw,avx512vbmi,avx512vbmi2")))

struct alignas(64) ByteIndex {
  std::uint8_t v[64];
};

// Lane k takes byte k - back (lanes below back take byte 0; they never use it).
constexpr ByteIndex makeBackIndex(int back) {
  ByteIndex x{};
  for (int k = 0; k < 64; ++k) x.v[k] = static_cast<std::uint8_t>(k >= back ? k - back : 0);
  return x;
}

// Sixteen-bit lane j takes byte first + j of one register as its low byte
// and the same byte of a second register (indexes 64 and up) as its high one.
constexpr ByteIndex makeJoinIndex(int first) {
  ByteIndex x{};
  for (int j = 0; j < 32; ++j) {
    x.v[2 * j] = static_cast<std::uint8_t>(first + j);
    x.v[2 * j + 1] = static_cast<std::uint8_t>(64 + first + j);
  }
  return x;
}

constexpr ByteIndex Back1 = makeBackIndex(1), Back2 = makeBackIndex(2);
constexpr ByteIndex JoinFirst = makeJoinIndex(0), JoinSecond = makeJoinIndex(32);

ZORLA_AVX512 inline __m512i load64(const ByteIndex& x) { return _mm512_load_si512(x.v); }

ZORLA_AVX512 inline __m512i byte(int v) { return _mm512_set1_epi8(static_cast<char>(v)); }

// Stores the first count units of lo and hi (32 each) at d: whole registers
// when the room allows it, else only those units.
ZORLA_AVX512 inline void storeUnits(char16_t* d, __m512i lo, __m512i hi, std::size_t count, bool whole) {
  if (whole) {
    _mm512_storeu_si512(d, lo);
    _mm512_storeu_si512(d + 32, hi);
    return;
  }
  const std::uint64_t keep = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  _mm512_mask_storeu_epi16(d, static_cast<__mmask32>(keep), lo);
  _mm512_mask_storeu_epi16(d + 32, static_cast<__mmask32>(keep >> 32), hi);
}

// Decoding works on blocks of 64 bytes that begin at a character; the last
// block of the text is loaded with a mask and reads as zero bytes past its
// end. Bit masks of the block's continuation bytes and leads check its
// structure as a whole: a continuation byte is where a lead makes one due
// and nowhere else, and C0, C1 (overlong) and F0..FF (four-byte leads, left
// to the scalar step) are faults. The block takes the characters before its
// last start byte (the next block begins there), so its end is the start
// byte e, at most three bytes from the block's end for well-formed text.
//
// Every byte's lane then works out the unit of a character ending there: its
// own payload, two bits of the byte before it in the low byte and four bits
// of that byte and of the one before it in the high byte, each taken only
// where the lane's byte, or both it and the byte before it, are continuation
// bytes. The high byte of a three-byte character's lane is the top of its
// code point, which also finds overlong forms (below 08) and surrogates
// (D8..DF). The lanes of the bytes that end a character are compressed to
// the front and joined into units.
//
// A block with a fault keeps the characters before the one the first fault
// belongs to; when that is its first character, the scalar step decodes up
// to the block's end, finding the fault or taking the four-byte character.
//
// Stores: a whole block stores 64 units at d + o with o <= i and
// i + 64 <= size; the last block stores only the units it keeps. With
// BeforeNul, size shrinks to the first zero byte once a block sees one.
template <bool BeforeNul>
ZORLA_AVX512 std::size_t decodeAvx512(const unsigned char* s, std::size_t size, char16_t* d, Utf8Result& result) {
  result = Utf8Result::Ok;
  std::size_t i = 0, o = 0;  // s[i] starts a character
  const __m512i back1 = load64(Back1), back2 = load64(Back2);
  const __m512i joinFirst = load64(JoinFirst), joinSecond = load64(JoinSecond);
  const __m512i c0 = byte(0xC0), e0 = byte(0xE0), c2 = byte(0xC2), leads = byte(0xF0 - 0xC2), payload = byte(0x3F),
                nibble = byte(0x0F), d8 = byte(0xD8), eight = byte(0x08);
  while (i < size) {
    const std::size_t n = size - i;
    const bool whole = n >= 64;
    const __mmask64 present = whole ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
    const __m512i b = whole ? _mm512_loadu_si512(s + i) : _mm512_maskz_loadu_epi8(present, s + i);
    if constexpr (BeforeNul) {
      const __mmask64 zeros = _mm512_testn_epi8_mask(b, b) & present;
      if (zeros != 0) {
        size = i + static_cast<std::size_t>(__builtin_ctzll(zeros));
        continue;
      }
    }
    const __mmask64 nonAscii = _mm512_movepi8_mask(b);
    if (nonAscii == 0) {
      const __m512i zero = _mm512_setzero_si512();
      storeUnits(d + o, _mm512_permutex2var_epi8(b, joinFirst, zero), _mm512_permutex2var_epi8(b, joinSecond, zero), n,
                 whole);
      const std::size_t taken = whole ? 64 : n;
      i += taken;
      o += taken;
      continue;
    }
    const __mmask64 cont = _mm512_cmplt_epi8_mask(b, c0);  // 80..BF
    const __mmask64 lead = nonAscii & ~cont;
    const __mmask64 lead3 = _mm512_cmpge_epu8_mask(b, e0);
    const __mmask64 cont3 = cont & (cont << 1);  // the last byte of a three-byte character
    const __mmask64 due = (lead << 1) | (lead3 << 2);
    const __m512i prev1 = _mm512_maskz_permutexvar_epi8(cont, back1, b);
    const __m512i prev2 = _mm512_maskz_permutexvar_epi8(cont3, back2, b);
    const __m512i low = _mm512_mask_mov_epi8(
        b, cont, _mm512_ternarylogic_epi32(b, _mm512_slli_epi16(prev1, 6), payload, 0xE4));
    const __m512i high =
        _mm512_ternarylogic_epi32(_mm512_srli_epi16(prev1, 2), _mm512_slli_epi16(prev2, 4), nibble, 0xE4);
    // Leads outside C2..EF; three-byte characters whose top byte is below 08
    // or, the same test after flipping it with D8, in D8..DF.
    const __mmask64 bad =
        _mm512_mask_cmpge_epu8_mask(lead, _mm512_sub_epi8(b, c2), leads) |
        _mm512_mask_cmplt_epu8_mask(cont3, _mm512_min_epu8(high, _mm512_xor_si512(high, d8)), eight);
    // Start bytes that may end the block: 1..63, or 1..n for the last block,
    // whose byte n (a zero read past the end) counts as one. The last of
    // them is e (0: none). Where the next block begins decides when the next
    // load may start, so a whole block finds it from its last four bytes read
    // on their own, a shorter wait than for the masks.
    __mmask64 ends = ~cont & (whole ? ~__mmask64{1} : ((__mmask64{2} << n) - 1) & ~__mmask64{1});
    std::uint32_t tail = 0;
    if (whole) {
      std::memcpy(&tail, s + i + 60, 4);
      tail = (tail ^ 0x80808080u) & 0xC0C0C0C0u;  // non-zero in the bytes that start a character
    }
    std::size_t e = tail != 0 ? 60 + static_cast<std::size_t>(31 - __builtin_clz(tail)) / 8
                              : ends == 0 ? 0 : static_cast<std::size_t>(63 - __builtin_clzll(ends));
    std::uint64_t upToEnd = (std::uint64_t{2} << e) - 1;
    const __mmask64 faults = ((cont ^ due) & upToEnd) | (bad & (upToEnd >> 1));
    if (faults != 0) {
      // The first fault's own start byte, or, when a continuation byte was due
      // there, the one before it, ends the block.
      const std::uint64_t first = faults & (0 - faults);
      ends &= (first & (cont | due)) != 0 ? first - 1 : (first << 1) - 1;
      e = ends == 0 ? 0 : static_cast<std::size_t>(63 - __builtin_clzll(ends));
      upToEnd = (std::uint64_t{2} << e) - 1;
    }
    if (e == 0) {
      if constexpr (BeforeNul) {
        // The block had no zero byte; the last character may reach three
        // bytes into the next one, which the scalar step must see ended.
        const std::size_t reach = n < 67 ? n : 67, text = beforeNul(s + i, reach);
        if (text < reach) size = i + text;
      }
      const std::size_t end = whole ? i + 64 : size;
      while (i < end) {
        result = decodeOne(s, size, i, d, o);
        if (result != Utf8Result::Ok) return o;
      }
      continue;
    }
    // The bytes before the end byte that a start byte follows end a character.
    const __mmask64 last = (~cont >> 1) & (upToEnd >> 1);
    const __m512i lows = _mm512_maskz_compress_epi8(last, low);
    const __m512i highs = _mm512_maskz_compress_epi8(last, high);
    const auto count = static_cast<std::size_t>(__builtin_popcountll(last));
    storeUnits(d + o, _mm512_permutex2var_epi8(lows, joinFirst, highs),
               _mm512_permutex2var_epi8(lows, joinSecond, highs), count, whole);
    o += count;
    i += e;
  }
  return o;
}

// Sixteen-bit lane 2j takes unit first + j (the odd lanes are masked off),
// which gives units first..first + 15 in 32-bit lanes.
constexpr ByteIndex makeWidenIndex(int first) {
  ByteIndex x{};
  for (int j = 0; j < 16; ++j) x.v[4 * j] = static_cast<std::uint8_t>(first + j);
  return x;
}

constexpr ByteIndex WidenFirst = makeWidenIndex(0), WidenSecond = makeWidenIndex(16);

// The low count bits of a mask, up to all 64.
inline std::uint64_t lowBits(std::size_t count) {
  return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// The UTF-8 forms of sixteen units in 32-bit lanes, none a surrogate, the
// bytes each form uses set in keep; one and two are the units below U+0080
// and U+0800 that are not below U+0080. (The masked forms of the shifts,
// with every lane on, say the same as the plain ones without tripping the
// compiler's warning about the undefined register those are written with.)
ZORLA_AVX512 inline __m512i utf8Forms(__m512i c, __mmask16 one, __mmask16 two, __mmask64& keep) {
  const auto all = static_cast<__mmask16>(0xFFFF);
  // 1110xxxx 10xxxxxx 10xxxxxx in the lane's first three bytes.
  const __m512i fields =
      _mm512_ternarylogic_epi32(_mm512_ternarylogic_epi32(_mm512_maskz_srli_epi32(all, c, 12),
                                                          _mm512_maskz_slli_epi32(all, c, 2),
                                                          _mm512_set1_epi32(0x3F00), 0xF8),
                                _mm512_maskz_slli_epi32(all, c, 16), _mm512_set1_epi32(0x3F0000), 0xF8);
  __m512i x = _mm512_or_si512(fields, _mm512_set1_epi32(0x8080E0));
  x = _mm512_mask_xor_epi32(x, two, x, _mm512_set1_epi32(0x40E0));  // no first byte; 10 -> 110
  x = _mm512_mask_slli_epi32(x, one, c, 16);
  keep = _mm512_movepi8_mask(_mm512_mask_or_epi32(x, one, x, _mm512_set1_epi32(0x800000)));
  return x;
}

// Encoding: 32 units at a time. ASCII is narrowed; without surrogates, each
// unit's UTF-8 form is built in a lane of its own, 16 bits wide when every
// unit is below U+0800 and 32 bits otherwise, and vpcompressb keeps the
// bytes the form uses. A three-byte form is built for every unit of a 32-bit
// lane: a two-byte unit drops its first byte and turns the second into a
// lead, a one-byte unit is its own third byte; the bytes kept are those
// with their top bit set, and a one-byte unit's.
//
// Stores, with o <= 3 * i and i + 32 <= size: 32 bytes for ASCII, 64 for
// the two-byte forms, 64 for each half of the three-byte ones while
// i + 38 <= size (the second starts at most 48 bytes past d + o), else 48.
// The last units, fewer than 32, store only the bytes they keep.
ZORLA_AVX512 std::size_t encodeAvx512(const char16_t* s, std::size_t size, unsigned char* d, Utf8Result& result) {
  std::size_t i = 0, o = 0;
  result = Utf8Result::Ok;
  const auto all = static_cast<__mmask16>(0xFFFF);  // masked forms with every lane on, as in utf8Forms
  while (i + 32 <= size) {
    const __m512i u = _mm512_loadu_si512(s + i);
    const __mmask32 ge80 = _mm512_cmpge_epu16_mask(u, _mm512_set1_epi16(0x80));
    if (ge80 == 0) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + o), _mm512_maskz_cvtepi16_epi8(~__mmask32{0}, u));
      i += 32;
      o += 32;
      continue;
    }
    const __mmask32 surrogate =
        _mm512_cmpeq_epi16_mask(_mm512_and_si512(u, _mm512_set1_epi16(static_cast<short>(0xF800))),
                                _mm512_set1_epi16(static_cast<short>(0xD800)));
    if (surrogate != 0) {
      const std::size_t end = i + 32;
      while (i < end) {
        result = encodeOne(s, size, i, d, o);
        if (result != Utf8Result::Ok) return o;
      }
      continue;
    }
    const __mmask32 ge800 = _mm512_cmpge_epu16_mask(u, _mm512_set1_epi16(0x800));
    if (ge800 == 0) {
      // 110xxxxx 10xxxxxx, the lead in the lane's first byte.
      const __m512i two = _mm512_or_si512(
          _mm512_ternarylogic_epi32(_mm512_srli_epi16(u, 6), _mm512_slli_epi16(u, 8), _mm512_set1_epi16(0x3F00), 0xF8),
          _mm512_set1_epi16(static_cast<short>(0x80C0)));
      const __m512i x = _mm512_mask_mov_epi16(u, ge80, two);
      const __mmask64 keep = _mm512_movepi8_mask(
          _mm512_mask_mov_epi16(_mm512_set1_epi16(0x0080), ge80, _mm512_set1_epi16(static_cast<short>(0x8080))));
      _mm512_storeu_si512(d + o, _mm512_maskz_compress_epi8(keep, x));
      o += static_cast<std::size_t>(__builtin_popcountll(keep));
      i += 32;
      continue;
    }
    for (int half = 0; half < 2; ++half) {
      const __m512i c =
          _mm512_maskz_cvtepu16_epi32(all, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 16 * half)));
      const auto one = static_cast<__mmask16>(~(ge80 >> (16 * half)));
      const auto two = static_cast<__mmask16>((ge80 & ~ge800) >> (16 * half));
      __mmask64 keep;
      const __m512i x = utf8Forms(c, one, two, keep);
      const __m512i y = _mm512_maskz_compress_epi8(keep, x);
      if (i + 38 <= size) {
        _mm512_storeu_si512(d + o, y);
      } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + o), _mm512_maskz_extracti64x4_epi64(0xF, y, 0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + o + 32), _mm512_maskz_extracti32x4_epi32(0xF, y, 2));
      }
      o += static_cast<std::size_t>(__builtin_popcountll(keep));
    }
    i += 32;
  }
  if (i == size) return o;
  // Fewer than 32 units are left: loaded with a mask, they read as zero
  // units past the end, whose bytes are not kept, and only the bytes kept are
  // stored.
  const std::size_t n = size - i;
  const __m512i u = _mm512_maskz_loadu_epi16(static_cast<__mmask32>(lowBits(n)), s + i);
  if (_mm512_cmpeq_epi16_mask(_mm512_and_si512(u, _mm512_set1_epi16(static_cast<short>(0xF800))),
                              _mm512_set1_epi16(static_cast<short>(0xD800))) != 0) {
    return encodeSse2From(s, size, i, d, o, result);
  }
  const __mmask32 ge80 = _mm512_cmpge_epu16_mask(u, _mm512_set1_epi16(0x80));
  const __mmask32 ge800 = _mm512_cmpge_epu16_mask(u, _mm512_set1_epi16(0x800));
  const __m512i widen[2] = {load64(WidenFirst), load64(WidenSecond)};
  for (std::size_t half = 0; half < 2 && 16 * half < n; ++half) {
    const __m512i c = _mm512_maskz_permutexvar_epi16(0x55555555, widen[half], u);
    __mmask64 keep;
    const __m512i x = utf8Forms(c, static_cast<__mmask16>(~(ge80 >> (16 * half))),
                                static_cast<__mmask16>((ge80 & ~ge800) >> (16 * half)), keep);
    keep &= lowBits(4 * (n - 16 * half));
    const std::uint64_t count = static_cast<std::uint64_t>(__builtin_popcountll(keep));
    _mm512_mask_storeu_epi8(d + o, lowBits(count), _mm512_maskz_compress_epi8(keep, x));
    o += count;
  }
  return o;
}

#undef ZORLA_AVX512

bool avx2Usable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("popcnt");
}

// Both directions use compares into masks and byte permutes and compresses
// (AVX-512 F, BW, VBMI and VBMI2) besides what the AVX2 kernel needs. The
// checks include the operating system's saving of the 512-bit registers.
bool avx512Usable() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2");
}

constexpr Utf8Kernel Kernels[] = {
    {"scalar", decodeScalar, decodeBeforeNul<decodeScalar>, encodeScalar},
    {"sse2", decodeSse2, decodeBeforeNul<decodeSse2>, encodeSse2},
    {"avx2", decodeAvx2<false>, decodeAvx2<true>, encodeAvx2},
    {"avx512", decodeAvx512<false>, decodeAvx512<true>, encodeAvx512},
};

std::size_t usableKernels() {
  if (!avx2Usable()) return 2;
  return avx512Usable() ? 4 : 3;
}

#else

constexpr Utf8Kernel Kernels[] = {{"scalar", decodeScalar, decodeBeforeNul<decodeScalar>, encodeScalar}};

std::size_t usableKernels() { return 1; }

#endif

}  // namespace

std::span<const Utf8Kernel> utf8Kernels() {
  static const std::size_t count = usableKernels();
  return {Kernels, count};
}

const Utf8Kernel& utf8Kernel() {
  static const Utf8Kernel& chosen = utf8Kernels().back();
  return chosen;
}

}  // namespace win32::detail
