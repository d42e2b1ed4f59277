// Every UTF-8 kernel the processor can run against the scalar one: the same
// units or bytes, the same result, the same stopping point, on valid text of
// every length class and on malformed input placed across block boundaries.
// Each kernel writes into a buffer of exactly the promised room followed by
// a guard that must stay untouched.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Utf8Kernels.h"

using win32::Utf8Result;
using win32::detail::Utf8Kernel;
using win32::detail::utf8Kernels;

namespace {

constexpr std::size_t Guard = 64;

struct Decoded {
  std::u16string units;
  Utf8Result result;
  bool operator==(const Decoded&) const = default;
};

struct Encoded {
  std::string bytes;
  Utf8Result result;
  bool operator==(const Encoded&) const = default;
};

Decoded decodeWith(const Utf8Kernel& k, const std::string& in, bool beforeNul = false) {
  std::vector<char16_t> room(in.size() + Guard, u'\xA5A5');
  Decoded r;
  const auto decode = beforeNul ? k.decodeBeforeNul : k.decode;
  const std::size_t n = decode(reinterpret_cast<const unsigned char*>(in.data()), in.size(), room.data(), r.result);
  EXPECT_LE(n, in.size()) << k.name;
  for (std::size_t g = in.size(); g < room.size(); ++g) {
    if (room[g] != u'\xA5A5') {
      ADD_FAILURE() << k.name << " wrote past its room at unit " << g << " of " << in.size();
      break;
    }
  }
  r.units.assign(room.data(), n);
  return r;
}

Encoded encodeWith(const Utf8Kernel& k, const std::u16string& in) {
  std::vector<unsigned char> room(in.size() * 3 + Guard, 0xA5);
  Encoded r;
  const std::size_t n = k.encode(in.data(), in.size(), room.data(), r.result);
  EXPECT_LE(n, in.size() * 3) << k.name;
  for (std::size_t g = in.size() * 3; g < room.size(); ++g) {
    if (room[g] != 0xA5) {
      ADD_FAILURE() << k.name << " wrote past its room at byte " << g << " of " << in.size() * 3;
      break;
    }
  }
  r.bytes.assign(reinterpret_cast<const char*>(room.data()), n);
  return r;
}

std::string hex(const std::string& s) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    }
  }
  return out;
}

// Decodes with every kernel and compares with the scalar one; the form that
// ends at the first zero byte must match the scalar decoding of the bytes
// before it.
void expectSameDecode(const std::string& in) {
  const auto kernels = utf8Kernels();
  const Decoded reference = decodeWith(kernels[0], in);
  const Decoded referenceBeforeNul = decodeWith(kernels[0], in.substr(0, in.find('\0')));
  for (const Utf8Kernel& k : kernels) {
    for (bool beforeNul : {false, true}) {
      const Decoded got = decodeWith(k, in, beforeNul);
      const Decoded& expected = beforeNul ? referenceBeforeNul : reference;
      if (!(got == expected)) {
        ADD_FAILURE() << k.name << (beforeNul ? " (before NUL)" : "") << " differs from scalar on " << in.size()
                      << " bytes: " << hex(in) << "\n units " << got.units.size() << " vs " << expected.units.size()
                      << ", result " << static_cast<int>(got.result) << " vs " << static_cast<int>(expected.result);
        return;
      }
    }
  }
}

void expectSameEncode(const std::u16string& in) {
  const auto kernels = utf8Kernels();
  const Encoded reference = encodeWith(kernels[0], in);
  for (const Utf8Kernel& k : kernels.subspan(1)) {
    const Encoded got = encodeWith(k, in);
    if (!(got == reference)) {
      ADD_FAILURE() << k.name << " differs from scalar on " << in.size() << " units: bytes " << got.bytes.size()
                    << " vs " << reference.bytes.size() << ", result " << static_cast<int>(got.result) << " vs "
                    << static_cast<int>(reference.result);
      return;
    }
  }
}

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Code points of one length class, with the edges of each class and of the
// surrogate gap among them.
char32_t randomCodePoint(std::mt19937& rng, int length) {
  auto pick = [&](char32_t lo, char32_t hi) { return std::uniform_int_distribution<char32_t>(lo, hi)(rng); };
  switch (length) {
    case 1: return pick(0, 4) == 0 ? pick(0, 0x7F) : pick(0x20, 0x7E);
    case 2: {
      const char32_t edges[] = {0x80, 0x7FF, 0xE9, 0x416, 0x44F};
      return pick(0, 3) == 0 ? edges[pick(0, 4)] : pick(0x80, 0x7FF);
    }
    case 3: {
      const char32_t edges[] = {0x800, 0xD7FF, 0xE000, 0xFFFD, 0xFFFF, 0x65E5};
      if (pick(0, 3) == 0) return edges[pick(0, 5)];
      const char32_t c = pick(0x800, 0xFFFF);
      return (c >= 0xD800 && c <= 0xDFFF) ? c - 0x800 : c;
    }
    default: {
      const char32_t edges[] = {0x10000, 0x10FFFF, 0x1F600};
      return pick(0, 3) == 0 ? edges[pick(0, 2)] : pick(0x10000, 0x10FFFF);
    }
  }
}

// Valid text mixing the classes in random runs: runs long enough to fill
// whole blocks, and single characters between them.
std::string randomText(std::mt19937& rng, std::size_t size, unsigned classes) {
  std::string out;
  while (out.size() < size) {
    int length = 0;
    do {
      length = std::uniform_int_distribution<int>(1, 4)(rng);
    } while ((classes & (1u << (length - 1))) == 0);
    const int run = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? std::uniform_int_distribution<int>(1, 60)(rng)
                                                                          : 1;
    for (int k = 0; k < run; ++k) appendUtf8(out, randomCodePoint(rng, length));
  }
  return out;
}

}  // namespace

TEST(Utf8Kernels, EveryKernelThisProcessorRunsIsListedScalarFirst) {
  std::vector<std::string> expected{"scalar"};
#if defined(__x86_64__)
  expected.push_back("sse2");
  if (__builtin_cpu_supports("avx2")) {
    expected.push_back("avx2");
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2")) {
      expected.push_back("avx512");
    }
  }
#endif
  std::vector<std::string> names;
  for (const Utf8Kernel& k : utf8Kernels()) names.push_back(k.name);
  EXPECT_EQ(names, expected);
  EXPECT_EQ(&win32::detail::utf8Kernel(), &utf8Kernels().back());
}

TEST(Utf8Kernels, ValidTextOfEveryClassDecodesAndEncodesAlike) {
  std::mt19937 rng(24);
  // Each class alone, the one- to three-byte mixes the block path takes, and
  // everything together.
  const unsigned classMixes[] = {0b0001, 0b0010, 0b0100, 0b1000, 0b0011, 0b0101, 0b0110, 0b0111, 0b1111};
  for (unsigned classes : classMixes) {
    for (int round = 0; round < 60; ++round) {
      const std::size_t size = std::uniform_int_distribution<std::size_t>(0, round < 40 ? 200 : 3000)(rng);
      const std::string text = randomText(rng, size, classes);
      SCOPED_TRACE("classes " + std::to_string(classes) + ", " + std::to_string(text.size()) + " bytes");
      expectSameDecode(text);
      const Decoded wide = decodeWith(utf8Kernels()[0], text);
      ASSERT_EQ(wide.result, Utf8Result::Ok);
      expectSameEncode(wide.units);
      for (const Utf8Kernel& k : utf8Kernels()) EXPECT_EQ(encodeWith(k, wide.units).bytes, text) << k.name;
    }
  }
}

TEST(Utf8Kernels, EveryCutOfTextEndsAlike) {
  // Cut inside every kind of character and at every offset of a block.
  std::mt19937 rng(7);
  const std::string text = randomText(rng, 400, 0b1111);
  for (std::size_t n = 0; n <= text.size(); ++n) expectSameDecode(text.substr(0, n));
  const Decoded wide = decodeWith(utf8Kernels()[0], text);
  for (std::size_t n = 0; n <= wide.units.size(); ++n) expectSameEncode(wide.units.substr(0, n));
}

TEST(Utf8Kernels, MalformedUtf8StopsAtTheSamePlace) {
  // Each piece is put at every offset of a text long enough for the widest
  // blocks, between ASCII, accented, Cyrillic and CJK neighbours.
  const std::string pieces[] = {
      "\x80",              // stray continuation
      "\xbf\xbf",          // continuation run
      "\xc3",              // two-byte lead, then a start
      "\xe6\x97",          // three-byte lead with one continuation, then a start
      "\xc0\x80",          // overlong NUL
      "\xc1\xbf",          // overlong two-byte
      "\xe0\x80\x80",      // overlong three-byte
      "\xe0\x9f\xbf",      // overlong, just below U+0800
      "\xf0\x8f\xbf\xbf",  // overlong four-byte
      "\xed\xa0\x80",      // high surrogate
      "\xed\xbf\xbf",      // low surrogate
      "\xed\x9f\xbf",      // U+D7FF, valid next to the surrogates
      "\xf4\x90\x80\x80",  // above U+10FFFF
      "\xf5\x80\x80\x80",  // lead beyond the range
      "\xf8\x88\x80\x80\x80",
      "\xfe",
      "\xff",
      "\xc3\xa9\x80",      // one continuation too many
      "\xe6\x97\xa5\xa5",
      "\xf0\x9f\x98\x80",  // valid four-byte, among the blocks
      std::string(1, '\0'),           // the end of a C string
      std::string("\xc3\0", 2),        // a character cut by it
      std::string("\xe6\x97\0", 3),
      std::string("\0\x80", 2),        // a fault after it that must not count
  };
  const std::string neighbours[] = {"abcdefgh", "caf\xc3\xa9 \xd0\x9f\xd1\x80", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"};
  for (const std::string& piece : pieces) {
    for (const std::string& around : neighbours) {
      std::string filler;
      while (filler.size() < 140) filler += around;
      for (std::size_t at = 0; at < 80; ++at) {
        // Cut the filler at a character boundary before the piece.
        std::size_t cut = at;
        while (cut > 0 && (static_cast<unsigned char>(filler[cut]) & 0xC0) == 0x80) --cut;
        const std::string text = filler.substr(0, cut) + piece + filler;
        expectSameDecode(text);
        expectSameDecode(text.substr(0, cut + piece.size()));  // the piece at the very end
      }
    }
  }
}

TEST(Utf8Kernels, RandomBytesDecodeAlike) {
  // Mostly valid text with a few bytes overwritten: faults land anywhere,
  // inside and across characters and blocks.
  std::mt19937 rng(2024);
  for (int round = 0; round < 3000; ++round) {
    std::string text = randomText(rng, std::uniform_int_distribution<std::size_t>(0, 300)(rng), 0b1111);
    const int hits = std::uniform_int_distribution<int>(0, 3)(rng);
    for (int h = 0; h < hits && !text.empty(); ++h) {
      const int byte = std::uniform_int_distribution<int>(-60, 255)(rng);  // a zero byte one time in four
      text[std::uniform_int_distribution<std::size_t>(0, text.size() - 1)(rng)] = static_cast<char>(byte < 0 ? 0 : byte);
    }
    expectSameDecode(text);
  }
}

TEST(Utf8Kernels, MalformedUtf16StopsAtTheSamePlace) {
  // Lone and misordered surrogates at every offset, among units of every
  // length class, and random units with surrogates mixed in.
  const std::u16string pieces[] = {
      u"\xDC00", u"\xD800", u"\xDBFF\x0041", u"\xDFFF\xD800", u"\xD83D\xDE00", u"\xD800\xD800\xDC00",
  };
  const std::u16string neighbours[] = {u"abcdefgh", u"caf\u00e9 \u041f\u0440", u"\u65e5\u672c\u8a9e\uffff", u"a\u00e9\u65e5"};
  for (const std::u16string& piece : pieces) {
    for (const std::u16string& around : neighbours) {
      std::u16string filler;
      while (filler.size() < 80) filler += around;
      for (std::size_t at = 0; at < 40; ++at) {
        const std::u16string text = filler.substr(0, at) + piece + filler;
        expectSameEncode(text);
        expectSameEncode(text.substr(0, at + piece.size()));
      }
    }
  }
  std::mt19937 rng(16);
  for (int round = 0; round < 3000; ++round) {
    std::u16string text(std::uniform_int_distribution<std::size_t>(0, 200)(rng), u'\0');
    const int surrogateOdds = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 8 : 400;
    const int widest = std::uniform_int_distribution<int>(1, 3)(rng);
    for (char16_t& c : text) {
      c = std::uniform_int_distribution<int>(0, surrogateOdds)(rng) == 0
              ? static_cast<char16_t>(std::uniform_int_distribution<int>(0xD800, 0xDFFF)(rng))
              : static_cast<char16_t>(randomCodePoint(rng, std::uniform_int_distribution<int>(1, widest)(rng)));
    }
    expectSameEncode(text);
  }
}
