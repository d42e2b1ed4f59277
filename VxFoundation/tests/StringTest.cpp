/*
 * Checks VxString's UTF-8 decoding and encoding, index and range errors, searching, case handling,
 * replacement, number parsing, hashing, its stream form, the replaceable conversion locale and
 * VxStringTokenizer. Range faults arrive as VxRangeException with low, high and value. Malformed
 * numbers arrive as VxBadCastException naming the parsing function, while 8-bit overflow surfaces
 * as boost's numeric exceptions.
 */
#include <gtest/gtest.h>

#include "CrashReports.h"

#include <boost/numeric/conversion/converter_policies.hpp>

#include <cmath>
#include <cstring>

#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxString.h"

using namespace Orvo;

namespace {

// Works like a non-fatal check: it returns the caught VxRangeException, or records a failure and
// returns a blank one.
template <class F>
VxRangeException catchRange(F f) {
  try {
    f();
  } catch (const VxRangeException& e) {
    return e;
  }
  ADD_FAILURE() << "no VxRangeException";
  return VxRangeException("", 0, 0, 0);
}

}  // namespace

TEST(String, ConstructionAndConversionOfUtf8) {
  VxString s("gr\xc3\xbc\xc3\x9f dich \xf0\x9f\x98\x80");
  EXPECT_EQ(s.length(), 12u);  // the emoji is a surrogate pair
  EXPECT_EQ(s.at(2), u'\u00fc');
  EXPECT_EQ(s.toNarrow(), "gr\xc3\xbc\xc3\x9f dich \xf0\x9f\x98\x80");
  EXPECT_TRUE(VxString().isEmpty());
  EXPECT_EQ(VxString(u"abc").c_str()[3], u'\0');
}

TEST(String, EightBitDecodingRules) {
  // Invalid input gives the empty string, a character cut at the end keeps
  // what came before it, and the text ends at the first zero.
  EXPECT_TRUE(VxString("ab\xff").isEmpty());
  EXPECT_TRUE(VxString("\xc0\x80").isEmpty());           // overlong
  EXPECT_TRUE(VxString("\xed\xa0\x80").isEmpty());       // encoded surrogate
  EXPECT_EQ(VxString("ab\xe2\x82").toUtf8(), "ab");
  EXPECT_EQ(VxString(std::string("ab\0cd", 5)).toUtf8(), "ab");
  // A lone surrogate has no 8-bit form.
  EXPECT_EQ(VxString(std::u16string(1, char16_t(0xD800))).toNarrow(), "");
}

TEST(String, AtAndSubstringRanges) {
  VxString abc(u"abc");
  VxRangeException e = catchRange([&] { abc.at(3); });
  EXPECT_EQ(e.message().toUtf8(), "VxString::at()");
  EXPECT_EQ(e.low(), 0);
  EXPECT_EQ(e.high(), 2);
  EXPECT_EQ(e.value(), 3);

  VxString four(u"abcd");
  EXPECT_EQ(four.substring(2).toUtf8(), "cd");
  EXPECT_EQ(four.substring(1, 2).toUtf8(), "bc");
  EXPECT_EQ(four.substring(0, 4).toUtf8(), "abcd");
  // A start equal to the length is refused even with count 0, so the empty string rejects
  // substring(0). An overlong count reports start plus count, here 1 + 4 = 5.
  e = catchRange([&] { four.substring(4, 0); });
  EXPECT_EQ(e.message().toUtf8(), "VxString::substring()");
  EXPECT_EQ(e.value(), 4);
  e = catchRange([&] { four.substring(1, 4); });
  EXPECT_EQ(e.value(), 5);
  EXPECT_EQ(e.low(), 0);
  EXPECT_EQ(e.high(), 3);
  EXPECT_THROW(VxString().substring(0), VxRangeException);
  EXPECT_THROW(VxString().substring(0, 0), VxRangeException);
}

TEST(String, Searching) {
  VxString s(u"one two one");
  EXPECT_EQ(s.find(u"one"), 0u);
  // In "one two one" the letter o sits at 0, 6 and 8 and t at 4. find from 1 skips the first
  // match, and findLastOf with 7 looks only at or before 7.
  EXPECT_EQ(s.find(u"one", 1), 8u);
  EXPECT_EQ(s.find(u"three"), VxString::npos);
  // An empty needle is found at the start position, whereas findIgnoreCase returns npos for it.
  EXPECT_EQ(s.find(VxString(), 4), 4u);
  EXPECT_EQ(s.findFirstOf(u"wt"), 4u);
  EXPECT_EQ(s.findLastOf(u"o"), 8u);
  EXPECT_EQ(s.findLastOf(u"o", 7), 6u);
  EXPECT_EQ(s.findLastOf(u"z"), VxString::npos);
  EXPECT_EQ(VxString(u"abcdef").findIgnoreCase(u"CD"), 2u);
  EXPECT_EQ(VxString(u"abc").findIgnoreCase(VxString()), VxString::npos);
  EXPECT_EQ(VxString(u"abc").findIgnoreCase(u"x"), VxString::npos);
}

TEST(String, EqualsIgnoreCase) {
  EXPECT_TRUE(VxString(u"Tavro").equalsIgnoreCase(u"tAVRO"));
  EXPECT_FALSE(VxString(u"Tavro").equalsIgnoreCase(u"Tavr"));
  // Two empty strings do not count as equal here, while != and < compare case-sensitively.
  EXPECT_FALSE(VxString().equalsIgnoreCase(VxString()));
  EXPECT_TRUE(VxString(u"abc") != VxString(u"ABC"));
  EXPECT_TRUE(VxString(u"a") < VxString(u"b"));
}

TEST(String, ReplaceNeverSearchesInsertedText) {
  VxString s(u"a-a-a");
  // Scanning resumes after each inserted "aa", so it ends after three replacements; passing false
  // replaces only the first match.
  s.replace(u"a", u"aa", true);
  EXPECT_EQ(s.toUtf8(), "aa-aa-aa");
  VxString once(u"x.x.x");
  once.replace(u".", u"::", false);
  EXPECT_EQ(once.toUtf8(), "x::x.x");
  VxString self(u"ab");
  // The pattern may be the string itself, and the result is the whole text replaced once.
  self.replace(self, u"c");
  EXPECT_EQ(self.toUtf8(), "c");
}

TEST(String, ConcatenationTrimAndCase) {
  VxString s = VxString(u"a") + u"b" + "c" + u'd';
  s += "e";
  EXPECT_EQ(s.toUtf8(), "abcde");
  VxString t(u"  text \t\r\n");
  // trimRight removes trailing spaces, tabs, CR and LF and keeps the leading spaces.
  t.trimRight();
  EXPECT_EQ(t.toUtf8(), "  text");
  VxString c(u"MiXed 1");
  EXPECT_EQ(VxString(c).toUpper().toUtf8(), "MIXED 1");
  EXPECT_EQ(VxString(c).toLower().toUtf8(), "mixed 1");
}

TEST(String, NumberConversions) {
  EXPECT_EQ(VxString(u"-128").toInt8(), -128);
  EXPECT_EQ(VxString(u"200").toUint8(), 200);
  EXPECT_EQ(VxString(u"+17").toInt16(), 17);
  EXPECT_EQ(VxString(u"65535").toUint16(), 65535);
  EXPECT_EQ(VxString(u"-32768").toInt16(), INT16_MIN);
  // A leading plus is accepted, and "-0" parses as zero even for unsigned types.
  EXPECT_EQ(VxString(u"-0").toUint16(), 0);
  EXPECT_EQ(VxString(u"-2147483648").toInt32(), INT32_MIN);
  EXPECT_EQ(VxString(u"4294967295").toUint32(), 4294967295u);
  EXPECT_EQ(VxString(u"-9223372036854775808").toInt64(), INT64_MIN);
  EXPECT_EQ(VxString(u"18446744073709551615").toUint64(), UINT64_MAX);
  EXPECT_FLOAT_EQ(VxString(u"1.5e2").toFloat32(), 150.0f);
  EXPECT_DOUBLE_EQ(VxString(u"-0.25").toFloat64(), -0.25);
  EXPECT_TRUE(std::isinf(VxString(u"infinity").toFloat64()));
}

TEST(String, EightBitRangeErrorsPropagateAsTheyAre) {
  // The 8-bit conversions let boost's overflow exceptions escape, while 16-bit overflow becomes
  // VxBadCastException.
  EXPECT_THROW(VxString(u"200").toInt8(), boost::numeric::positive_overflow);
  EXPECT_THROW(VxString(u"-129").toInt8(), boost::numeric::negative_overflow);
  EXPECT_THROW(VxString(u"256").toUint8(), boost::numeric::positive_overflow);
  EXPECT_THROW(VxString(u"-1").toUint8(), boost::numeric::negative_overflow);
  try {
    VxString(u"200").toInt8();
  } catch (const boost::numeric::positive_overflow& e) {
    EXPECT_STREQ(e.what(), "bad numeric conversion: positive overflow");
  }
}

TEST(String, MalformedNumbersThrowBadCastNamingTheFunction) {
  // which selects the conversion: 8, 16, 32 and 64 for the signed types, 116, 132 and 164 for the
  // unsigned ones, and any other value for toFloat64.
  struct Case {
    const char16_t* text;
    int which;
    const char* message;
  } cases[] = {
      {u" 5", 32, "VxString::toInt32()"},   {u"5x", 32, "VxString::toInt32()"},
      {u"", 32, "VxString::toInt32()"},     {u"40000", 16, "VxString::toInt16()"},
      {u"-1", 132, "VxString::toUint32()"}, {u"-5", 164, "VxString::toUint64()"},
      {u"1.5", 64, "VxString::toInt64()"},  {u"abc", 8, "VxString::toInt8()"},
      {u"x", 1, "VxString::toFloat64()"},   {u"1e99999", 1, "VxString::toFloat64()"},
      // Long digit strings for the 16-bit types (the XML archive fuzzer's
      // input): refused, without overflowing on the way.
      {u"-32769", 16, "VxString::toInt16()"},  {u"65536", 116, "VxString::toUint16()"},
      {u"34464655230000", 116, "VxString::toUint16()"}, {u"-99999999999", 16, "VxString::toInt16()"},
  };
  // Each case must throw VxBadCastException with the function's name, code 0 and no info. Leading
  // blanks, trailing text, empty input, fractions and out-of-range values all fail.
  for (const Case& c : cases) {
    VxString s(c.text);
    try {
      switch (c.which) {
        case 8: s.toInt8(); break;
        case 16: s.toInt16(); break;
        case 116: s.toUint16(); break;
        case 32: s.toInt32(); break;
        case 64: s.toInt64(); break;
        case 132: s.toUint32(); break;
        case 164: s.toUint64(); break;
        default: s.toFloat64(); break;
      }
      ADD_FAILURE() << "no exception for " << s.toUtf8();
    } catch (const VxBadCastException& e) {
      EXPECT_EQ(e.message().toUtf8(), c.message);
      EXPECT_EQ(e.code(), 0);
      EXPECT_EQ(e.info(), nullptr);
    }
  }
}

TEST(String, HashCombinesCodeUnits) {
  EXPECT_EQ(VxString().hash(), 0u);
  // h = 0 ^ ('a' + 0x9E3779B9 + 0 + 0)
  EXPECT_EQ(VxString(u"a").hash(), 0x61u + 0x9E3779B9u);
  EXPECT_NE(VxString(u"ab").hash(), VxString(u"ba").hash());
}

TEST(String, StreamFormIsLengthAndUtf8) {
  VxMemoryStream m;
  m.init(32);
  VxString(u"h\u00e9").saveToStream(m);
  ASSERT_EQ(m.length(), 5u);
  // A 2-byte length counting UTF-8 bytes comes before the bytes; it is 3 here because the second
  // character takes two. The empty string writes only its length, so the total becomes 5 + 2 = 7.
  const std::uint8_t expected[] = {3, 0, 'h', 0xC3, 0xA9};
  EXPECT_EQ(0, std::memcmp(m.data(), expected, 5));
  VxString().saveToStream(m);
  EXPECT_EQ(m.length(), 7u);

  m.seek(0);
  VxString back(u"old");
  // Loading replaces the previous content, and the second load reads the zero-length entry.
  back.loadFromStream(m);
  EXPECT_EQ(back.toUtf8(), "h\xc3\xa9");
  back.loadFromStream(m);
  EXPECT_TRUE(back.isEmpty());

  VxMemoryStream swapped;
  swapped.init(32);
  swapped.setSwapBytes(true);
  VxString(u"ab").saveToStream(swapped);
  EXPECT_EQ(swapped.data()[0], 0);
  EXPECT_EQ(swapped.data()[1], 2);
}

TEST(String, ConversionLocaleCanBeReplaced) {
  std::locale before = VxString::conversionLocale();
  // The locale is process-wide, so the test restores the previous one at the end.
  VxString::setConversionLocale(std::locale::classic());
  // The classic locale's converter is plain ASCII.
  EXPECT_EQ(VxString("plain").toUtf8(), "plain");
  VxString::setConversionLocale(VxString::utf8Locale());
  // With the UTF-8 locale the two-byte sequence decodes to one code unit.
  EXPECT_EQ(VxString("\xc3\xa9").length(), 1u);
  VxString::setConversionLocale(before);
}

TEST(StringTokenizer, SkipsEmptyTokens) {
  VxString text(u",a,,b,");
  VxStringTokenizer tok(text, u",");
  VxString t(u"unchanged");
  ASSERT_TRUE(tok.nextToken(t));
  EXPECT_EQ(t.toUtf8(), "a");
  ASSERT_TRUE(tok.nextToken(t));
  EXPECT_EQ(t.toUtf8(), "b");
  // When no token is left, nextToken returns false and leaves the out-parameter untouched.
  EXPECT_FALSE(tok.nextToken(t));
  EXPECT_EQ(t.toUtf8(), "b");

  VxString several(u"x y;z");
  // Each character of the delimiter string splits the text, so space and semicolon give three
  // tokens.
  VxStringTokenizer tok2(several, u" ;");
  int n = 0;
  while (tok2.nextToken(t)) ++n;
  EXPECT_EQ(n, 3);
}

using StringDeathTest = testing::Test;

TEST(StringDeathTest, NullPointerIsAProgrammingError) {
  // The constructor asserts on null and the process dies. The regex escapes the parenthesis, and
  // removeCrashReports then deletes the fault report that the death left behind.
  EXPECT_DEATH(VxString(static_cast<const char16_t*>(nullptr)), "VXASSERT\\(s != nullptr");
  removeCrashReports("VXASSERT(s != nullptr");
}
