// The fixed text metrics that layouts are checked against, and the wrapping
// every backend shares.
#include <gtest/gtest.h>

#include "PlatformDialog/TextMetrics.h"

namespace win32 {
namespace {

const Font Body = Font::ofPoints(u"MS Shell Dlg 2", 8);      // height -11
const Font Headline = Font::ofPoints(u"MS Shell Dlg 2", 9);  // height -12

TEST(FixedTextMetricsTest, WidthsAndHeightsFollowTheDocumentedRule) {
  const FixedTextMetrics m;
  struct Case {
    Font font;
    std::u16string text;
    int width;
  };
  const Case cases[] = {
      {Body, u"OK", 10},
      {Body, u"Cancel", 30},
      {Headline, u"Cancel", 36},
      {Body, u"\uD55C\uAD6D\uC5B4", 30},        // Hangul: twice as wide
      {Body, u"e\u0301", 5},                     // a combining accent takes no room
      {Body, u"\U00020000", 10},                 // a pair of surrogates is one wide character
      {Font{u"MS Sans Serif", 8}, u"abcd", 16},   // a positive height counts the same
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.textExtent(c.font, c.text).cx, c.width) << c.font.height;
  }
  EXPECT_EQ(m.lineHeight(Body), 13);
  EXPECT_EQ(m.lineHeight(Headline), 15);
  EXPECT_EQ(m.averageCharWidth(Body), 5);
}

TEST(TextMetricsTest, WrapsAtSpacesAndLineBreaksWithinTheWidth) {
  const FixedTextMetrics m;
  struct Case {
    std::u16string text;
    int maxWidth;
    std::vector<std::u16string> lines;
  };
  const Case cases[] = {
      {u"", 100, {}},
      {u"one two three", 1000, {u"one two three"}},
      {u"one two three", 35, {u"one two", u"three"}},  // "one two" is exactly 35
      {u"one two three", 34, {u"one", u"two", u"three"}},
      {u"first\r\nsecond\nthird", 1000, {u"first", u"second", u"third"}},
      {u"a\r\n\r\nb", 1000, {u"a", u"", u"b"}},
      // A word wider than the line is broken between characters.
      {u"abcdefghij", 20, {u"abcd", u"efgh", u"ij"}},
      {u"x abcdefghij", 20, {u"x", u"abcd", u"efgh", u"ij"}},
      // Trailing spaces take no room.
      {u"one   ", 15, {u"one"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(m.wrapLines(Body, c.text, c.maxWidth), c.lines) << c.maxWidth;
  }
  const Size size = m.wrappedExtent(Body, u"one two three", 35);
  EXPECT_EQ(size, (Size{35, 26}));
}

}  // namespace
}  // namespace win32
