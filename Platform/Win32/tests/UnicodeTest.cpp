#include <gtest/gtest.h>

#include <string>

#include "PlatformWin32/Unicode.h"

using win32::Utf8Result;

namespace {

Utf8Result decode(std::string_view in, std::u16string& out) {
  out.clear();
  return win32::utf8ToUtf16(in.data(), in.size(), out);
}

}  // namespace

TEST(Unicode, RoundTripAcrossAllLengthsAndBlockBoundaries) {
  // Long ASCII runs go through the block path; put multi-byte characters at
  // every offset around a 16-byte block boundary.
  const std::string pieces[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
  for (int offset = 0; offset < 40; ++offset) {
    for (const std::string& p : pieces) {
      std::string text = std::string(static_cast<std::size_t>(offset), 'x') + p + std::string(20, 'y');
      std::u16string wide;
      ASSERT_EQ(decode(text, wide), Utf8Result::Ok);
      std::string back;
      ASSERT_EQ(win32::utf16ToUtf8(wide.data(), wide.size(), back), Utf8Result::Ok);
      EXPECT_EQ(back, text);
    }
  }
}

TEST(Unicode, DecodesToTheExpectedUnits) {
  std::u16string out;
  ASSERT_EQ(decode("A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", out), Utf8Result::Ok);
  EXPECT_EQ(out, std::u16string(u"A\u00e9\u20ac\U0001F600"));
}

TEST(Unicode, RejectsMalformedInput) {
  struct Case {
    std::string text;
    Utf8Result result;
    std::size_t kept;
  } cases[] = {
      {"ab\x80", Utf8Result::Invalid, 2},                  // stray continuation
      {"\xc0\xaf", Utf8Result::Invalid, 0},                // overlong
      {"\xe0\x80\xaf", Utf8Result::Invalid, 0},            // overlong
      {"\xed\xa0\x80", Utf8Result::Invalid, 0},            // surrogate
      {"\xf4\x90\x80\x80", Utf8Result::Invalid, 0},        // above U+10FFFF
      {"\xff", Utf8Result::Invalid, 0},
      {"ok\xc3", Utf8Result::Incomplete, 2},
      {"ok\xf0\x9f\x98", Utf8Result::Incomplete, 2},
      {"\xc3(", Utf8Result::Invalid, 0},
  };
  for (const Case& c : cases) {
    std::u16string out;
    EXPECT_EQ(decode(c.text, out), c.result) << c.text;
    EXPECT_EQ(out.size(), c.kept) << c.text;
  }
  std::string narrow;
  const char16_t lone[] = {u'a', char16_t(0xDC00)};
  EXPECT_EQ(win32::utf16ToUtf8(lone, 2, narrow), Utf8Result::Invalid);
  const char16_t cut[] = {u'a', char16_t(0xD83D)};
  EXPECT_EQ(win32::utf16ToUtf8(cut, 2, narrow), Utf8Result::Incomplete);
}

TEST(Unicode, LenientFormsReplaceBadInput) {
  EXPECT_EQ(win32::widen("a\xff" "b"), std::u16string(u"a\uFFFDb"));
  const char16_t lone[] = {u'a', char16_t(0xDC00), u'b'};
  EXPECT_EQ(win32::narrow(std::u16string_view(lone, 3)), "a\xef\xbf\xbd" "b");
}
