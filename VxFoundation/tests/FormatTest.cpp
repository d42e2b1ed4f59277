/*
 * Pins down VxString::formatted, appendFormat and format: a printf-like directive language over
 * typed arguments that produces a VxString. Integer directives are checked against snprintf,
 * 64-bit values need ll or I64, %s and %S take narrow and wide strings, %@ prints any VxObject
 * through toString, and a single directive's output is cut at 255 characters. An unknown directive
 * or an argument of the wrong kind ends the process with a message that names the directive.
 */
#include <gtest/gtest.h>

#include <string>

#include "VxFoundation/VxException.h"
#include "VxFoundation/VxString.h"

using namespace Orvo;

namespace {

// Compares in UTF-8 so the expectations can be plain narrow literals.
std::string u8(const VxString& s) { return s.toUtf8(); }

// Plain keeps the root toString, which gives an empty string, so %@ prints nothing for it.
class Plain : public VxObject {};

class Named : public VxObject {
 public:
  VxString toString() const override { return VxString(u"named"); }
};

}  // namespace

TEST(Format, PercentSignsAndIntegers) {
  EXPECT_EQ(u8(VxString::formatted("%d%%", 5)), "5%");
  EXPECT_EQ(u8(VxString::formatted("%%%d", 7)), "%7");
  EXPECT_EQ(u8(VxString::formatted("100%%")), "100%");
  EXPECT_EQ(u8(VxString::formatted("no directives")), "no directives");
  // The format string may also be wide. Here 4000000000 is printed through %u, above the signed
  // 32-bit range.
  EXPECT_EQ(u8(VxString::formatted(u"%d|%i|%u|%x|%X|%o", -12, 34, 4000000000u, 255, 255, 8)),
            "-12|34|4000000000|ff|FF|10");
}

TEST(Format, FlagsWidthAndPrecisionFollowPrintf) {
  struct Case {
    const char* fmt;
    long long value;
    const char* expected;
  } cases[] = {
      {"%5d", 42, "   42"},    {"%-5d|", 42, "42   |"}, {"%05d", -42, "-0042"}, {"%+d", 42, "+42"},
      {"% d", 42, " 42"},      {"%.3d", 7, "007"},      {"%08X", 0xBEEF, "0000BEEF"}, {"%#x", 255, "0xff"},
      {"%#o", 8, "010"},       {"%.0d", 0, ""},         {"%5.3d", 7, "  007"}, {"%hd", 70000, "4464"},
  };
  // Each case is checked twice, against snprintf with the same format and value and against the
  // literal, so a drift on either side shows. %hd keeps 16 bits: 70000 - 65536 = 4464.
  for (const Case& c : cases) {
    char expected[64];
    // The directive language agrees with the C library for integers.
    std::snprintf(expected, sizeof expected, c.fmt, static_cast<int>(c.value));
    EXPECT_EQ(u8(VxString::formatted(c.fmt, static_cast<int>(c.value))), expected) << c.fmt;
    EXPECT_EQ(u8(VxString::formatted(c.fmt, static_cast<int>(c.value))), c.expected) << c.fmt;
  }
}

TEST(Format, SixtyFourBitOnlyWithLlOrI64) {
  long long big = 0x1234567890LL;
  // 0x1234567890 is 78187493520; its low 32 bits, 0x34567890, are 878082192, which is what %d and
  // %ld show below.
  EXPECT_EQ(u8(VxString::formatted("%lld", big)), "78187493520");
  EXPECT_EQ(u8(VxString::formatted("%I64d", big)), "78187493520");
  EXPECT_EQ(u8(VxString::formatted("%I64x", big)), "1234567890");
  EXPECT_EQ(u8(VxString::formatted("%llu", ~0ULL)), "18446744073709551615");
  // "%d" and "%ld" take 32 bits: a wider value shows its low 32 bits.
  EXPECT_EQ(u8(VxString::formatted("%d", big)), "878082192");
  EXPECT_EQ(u8(VxString::formatted("%ld", big)), "878082192");
  // Arguments are consumed left to right, one per directive.
  EXPECT_EQ(u8(VxString::formatted("%d %lld %d", 1, big, 3)), "1 78187493520 3");
}

TEST(Format, Floats) {
  EXPECT_EQ(u8(VxString::formatted("%f", 1.5)), "1.500000");
  EXPECT_EQ(u8(VxString::formatted("%.2f|%8.3f|%-8.1f|", 3.14159, 2.5, 1.25)), "3.14|   2.500|1.2     |");
  EXPECT_EQ(u8(VxString::formatted("%g %e", 0.0001, 12345.0)), "0.0001 1.234500e+04");
  // An integer passed to %f still prints as 2.0, so the argument is converted rather than read as
  // raw bits.
  EXPECT_EQ(u8(VxString::formatted("%.1f", 2)), "2.0");
}

TEST(Format, StringsAndCharacters) {
  const char* narrow = "abc";
  const char16_t* wide = u"abc";
  EXPECT_EQ(u8(VxString::formatted("%s", narrow)), "abc");
  EXPECT_EQ(u8(VxString::formatted("%S", wide)), "abc");
  EXPECT_EQ(u8(VxString::formatted("%5s", narrow)), "  abc");
  EXPECT_EQ(u8(VxString::formatted("%-5S|", wide)), "abc  |");
  EXPECT_EQ(u8(VxString::formatted("%.2s", narrow)), "ab");
  // VxString and std::string arguments are accepted as well; é comes out as its two UTF-8 bytes.
  EXPECT_EQ(u8(VxString::formatted("%S", VxString(u"v\u00e9"))), "v\xc3\xa9");
  EXPECT_EQ(u8(VxString::formatted("%s", std::string("x\xc3\xa9"))), "x\xc3\xa9");
  EXPECT_EQ(u8(VxString::formatted("%c%C", 'a', u'\u00e9')), "a\xc3\xa9");
  // A null narrow pointer prints "(null)" instead of being read.
  EXPECT_EQ(u8(VxString::formatted("%s", static_cast<const char*>(nullptr))), "(null)");
}

TEST(Format, ObjectsThroughToString) {
  VxString text(u"hello");
  Plain plain;
  Named named;
  EXPECT_EQ(u8(VxString::formatted("[%@]", &text)), "[hello]");
  EXPECT_EQ(u8(VxString::formatted("[%@]", text)), "[hello]");
  EXPECT_EQ(u8(VxString::formatted("[%@]", static_cast<VxObject*>(nullptr))), "[(null)]");
  // Both a null VxObject pointer and a bare nullptr print "(null)".
  EXPECT_EQ(u8(VxString::formatted("[%@]", nullptr)), "[(null)]");
  EXPECT_EQ(u8(VxString::formatted("[%@]", &plain)), "[]");
  EXPECT_EQ(u8(VxString::formatted("[%@]", named)), "[named]");
  // Width and precision mean nothing to "%@".
  EXPECT_EQ(u8(VxString::formatted("[%10.1@]", text)), "[hello]");
  // Exceptions are VxObjects, so %@ gives their toString form.
  VxRangeException e("VxString::at()", 0, 2, 3);
  EXPECT_EQ(u8(VxString::formatted("%@", &e)), "\"VxString::at()\", 3 in [0, 2]");
}

TEST(Format, OutputOfOneDirectiveIsCutAt255ButLongStringsAreKept) {
  std::u16string longText(300, u'w');
  // The %S argument is kept whole, 300 characters plus "!" making 301, while a width of 300 is cut
  // to 255 characters of output.
  VxString out = VxString::formatted("%S!", longText.c_str());
  EXPECT_EQ(out.length(), 301u);
  EXPECT_EQ(VxString::formatted("%300d", 1).length(), 255u);
  EXPECT_EQ(VxString::formatted("%300s", "x").length(), 255u);
  std::string longNarrow(400, 'n');
  // A 400-character std::string through %s is not cut either.
  EXPECT_EQ(VxString::formatted("%s", longNarrow).length(), 400u);
}

TEST(Format, AppendFormatKeepsContentAndMayUseItself) {
  VxString s(u"ab");
  s.appendFormat("-%d", 1);
  EXPECT_EQ(u8(s), "ab-1");
  // s is read as an argument while being appended to; the result shows the old content "ab-1" was
  // used.
  s.appendFormat("+%S", s);
  EXPECT_EQ(u8(s), "ab-1+ab-1");
  // format replaces the content, yet both arguments still see the value s held before the call.
  s.format("%S%S", s, s);
  EXPECT_EQ(u8(s), "ab-1+ab-1ab-1+ab-1");
}

TEST(Format, LettersWithoutDefinedOutputTakeNoArgument) {
  // %n and %D print nothing and consume no argument, so 5 goes to the final %d.
  EXPECT_EQ(u8(VxString::formatted("a%nb%Dc%d", 5)), "abc5");
}

TEST(Format, PointerPrintsItsFullWidthInHex) {
  const void* p = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(0xABCDEF));
  // The pointer is padded with zeros to two upper-case hex digits per byte; with 8-byte pointers
  // that is ten zeros, then ABCDEF.
  EXPECT_EQ(u8(VxString::formatted("%p", p)), std::string(2 * sizeof(void*) - 6, '0') + "ABCDEF");
}

using FormatDeathTest = testing::Test;

TEST(FormatDeathTest, UnknownDirectiveEndsTheProcess) {
  // The message quotes the unparsed directive: a lone trailing % here, and below a width with no
  // type letter.
  EXPECT_DEATH(VxString::formatted("abc%"), "Orvo::_vx_wstring_vformat\\(\\): Unknown type \"%\"");
  EXPECT_DEATH(VxString::formatted("%5", 1), "Unknown type \"%5\"");
}

TEST(FormatDeathTest, ArgumentOfTheWrongKindEndsTheProcess) {
  EXPECT_DEATH(VxString::formatted("%d", "text"), "Bad argument for \"d\"");
  EXPECT_DEATH(VxString::formatted("%s", 5), "expected a string");
  // Too few arguments is reported the same way as a wrong kind.
  EXPECT_DEATH(VxString::formatted("%d %d", 5), "missing argument");
}
