#include "PropertyText.h"

#include <gtest/gtest.h>

#include "PlatformWin32/Unicode.h"

namespace win32::msi {
namespace {

const Properties props = {
    {u"TARGETDIR", u"C:\\Product\\"},
    {u"SITE", u"North Gate"},
    {u"Odd", u"[SITE][~]x"},  // a value that looks like a reference and a separator
    {u"v1.2_x", u"dotted"},
};

TEST(PropertyText, ResolvesReferencesAndEscapesOnly) {
  struct Case {
    const char16_t* text;
    const char16_t* expected;
  } const cases[] = {
      {u"[TARGETDIR]Server", u"C:\\Product\\Server"},
      {u"[SITE] / [SITE]", u"North Gate / North Gate"},
      {u"[v1.2_x]", u"dotted"},
      {u"[Missing]x", u"x"},           // an unknown property is empty
      {u"[site]", u""},                // names are case-sensitive
      {u"[\\[]x]", u"[x]"},            // [\x] is x
      {u"[\\]]", u"]"},               // the closing bracket escaped too
      {u"a[\\]", u"a[\\]"},           // an escape without its character stays
      {u"[\\ab]", u"[\\ab]"},          // more than one character is no escape
      {u"[~]", u"[~]"},                // only a multi-string separator
      {u"[%PATH%] [#File] [!x]", u"[%PATH%] [#File] [!x]"},  // nothing outside the package
      {u"[]", u"[]"},
      {u"[Odd]", u"[SITE][~]x"},       // substituted text is not scanned again
      {u"open [SITE", u"open [SITE"},  // an unclosed bracket stays
      {u"[[SITE]]", u"[[SITE]]"},      // the inner text of the first pair is "[SITE": no name
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(formatText(c.text, props), c.expected) << narrow(c.text);
}

TEST(PropertyText, MultiStringsSplitBeforeResolving) {
  struct Case {
    const char16_t* text;
    std::vector<std::u16string> expected;
  } const cases[] = {
      {u"a[~]b|c[~][SITE]", {u"a", u"b|c", u"North Gate"}},
      {u"[~]a[~][~]b[~]", {u"a", u"b"}},   // empty parts are dropped
      {u"[Missing][~]x", {u"x"}},          // so are parts that resolve to nothing
      {u"[Odd]", {u"[SITE][~]x"}},         // a value holding "[~]" stays one part
      {u"[\\[]~]", {u"[~]"}},              // an escaped bracket is no separator
      {u"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(formatMultiString(c.text, props), c.expected) << narrow(c.text);
}

TEST(PropertyText, ParsesDwordsAndHex) {
  struct Dword {
    const char16_t* text;
    bool ok;
    DWORD value;
  } const dwords[] = {
      {u"8080", true, 8080},          {u"0", true, 0},
      {u"-1", true, 0xFFFFFFFFu},     {u"-2147483648", true, 0x80000000u},
      {u"4294967295", true, 0xFFFFFFFFu},
      {u"4294967296", false, 0},      {u"-2147483649", false, 0},
      {u"00000000042", true, 42},     // eleven characters: as long as "-2147483648"
      {u"000000000042", false, 0},    // longer than any number in range is refused unread
      {u"", false, 0},                {u"-", false, 0},
      {u"12a", false, 0},             {u"+1", false, 0},
      {u" 1", false, 0},              {u"0x10", false, 0},
  };
  for (const Dword& d : dwords) {
    DWORD value = 0;
    EXPECT_EQ(parseDword(d.text, value), d.ok) << narrow(d.text);
    if (d.ok) {
      EXPECT_EQ(value, d.value) << narrow(d.text);
    }
  }

  struct Hex {
    const char16_t* text;
    bool ok;
    std::vector<std::uint8_t> bytes;
  } const hexes[] = {
      {u"00fF10", true, {0x00, 0xFF, 0x10}},
      {u"", true, {}},
      {u"abc", false, {}},   // odd length
      {u"0g", false, {}},
      {u"0 ", false, {}},
  };
  for (const Hex& h : hexes) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(parseHex(h.text, bytes), h.ok) << narrow(h.text);
    if (h.ok) {
      EXPECT_EQ(bytes, h.bytes) << narrow(h.text);
    }
  }
}

TEST(PropertyText, ProductCodesAreBracedGuidsInUpperCase) {
  std::u16string code;
  ASSERT_TRUE(normalizeProductCode(u"{6f1c2b1e-0a4d-4c3b-9e7a-2d5f8c9b0a11}", code));
  EXPECT_EQ(code, u"{6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A11}");
  for (const char16_t* bad : {u"6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A11", u"{6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A1}",
                              u"{6F1C2B1E00A4D-4C3B-9E7A-2D5F8C9B0A11}", u"{6F1C2B1E-0A4D-4C3B-9E7A-2D5F8C9B0A1G}",
                              u"{..\\..\\registry.db.................}"}) {
    EXPECT_FALSE(normalizeProductCode(bad, code)) << narrow(bad);
  }
}

}  // namespace
}  // namespace win32::msi
