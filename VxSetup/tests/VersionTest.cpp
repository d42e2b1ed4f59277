// Version records: parsing a build's display text, the build threshold, and
// the stored forms of the three classes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"
#include "VxSetup/VersionChecker.h"

using namespace Orvo;

namespace {

// Converts to a UTF-8 std::string so EXPECT_EQ can compare with char literals and print readable
// values.
std::string u8(const VxString& s) { return s.toUtf8(); }

// When parse fails, all three parts are expected empty and preRelease false.
struct ParseCase {
  const char* text;
  bool result;
  const char* type;
  const char* digits;
  const char* suffix;
  bool preRelease;
};

// The token after the first run of blanks splits into a 3-letter type, the digits and a suffix.
// "BETA" and "RC1" mark a pre-release and are not kept as a suffix, while "a" is kept.
const ParseCase parseCases[] = {
    {"2.3.0 QVS2300BETA 20130923", true, "QVS", "2300", "", true},
    {"3.4.3 TVO34315 20131125", true, "TVO", "34315", "", false},
    {"3.4.3 TVO34315a 20131125", true, "TVO", "34315", "a", false},
    {"3.4.3 TVO34315RC1 20131125", true, "TVO", "34315", "", true},
    {"3.4.3 TVO3431 20131125", true, "TVO", "3431", "", false},  // short TVO build: fewer digits
    {"2.1.0 QVB2101a 20120101", true, "QVB", "2101", "a", false},
    {"2.1.0 QVB2101BETA 20120101", true, "QVB", "2101", "", true},
    {"2.1.0 QVB2101 20120101", true, "QVB", "2101", "", false},
    {"2.1.0   QVB2101   20120101", true, "QVB", "2101", "", false},  // runs of blanks
    {"2.1.0 QVB210 20120101", false, "", "", "", false},              // 6 characters: not split
    {"2.1.0", false, "", "", "", false},
    {"", false, "", "", "", false},
};

}  // namespace

TEST(VersionStringTest, ParsesTypeAndBuildToken) {
  for (const ParseCase& c : parseCases) {
    SCOPED_TRACE(c.text);
    VersionString v;
    // A different text is parsed first, so the expectations also prove that a failed parse clears
    // the earlier parts.
    v.parse(VxString(u"XXX9999zz"));  // leftovers of an earlier parse must go
    EXPECT_EQ(v.parse(VxString(c.text)), c.result);
    EXPECT_EQ(u8(v.productType()), c.type);
    EXPECT_EQ(u8(v.buildDigits()), c.digits);
    EXPECT_EQ(u8(v.buildSuffix()), c.suffix);
    EXPECT_EQ(v.isPreRelease(), c.preRelease);
  }
}

// The build digits are compared as text with "2004": "2004" and "3000" count as later, "2003" does
// not, and texts that do not parse give false.
TEST(VersionCheckerTest, BuildThresholdComparesDigitsAsText) {
  const struct {
    const char* text;
    bool later;
  } cases[] = {
      {"2.0.0 QVS2004 20120101", true},   {"2.0.0 QVS2003a 20120101", false},
      {"3.0.0 QVS3000BETA 20130101", true}, {"3.4.3 TVO34315 20131125", true},
      {"4.0.0 TVO10015 20150101", false},   // "10015" < "2004" as text
      {"garbage", false},                   {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(VersionChecker::isBuild2004OrLater(VersionInfo(1, 2, VxString(c.text), 3)), c.later);
  }
}

TEST(VersionInfoTest, TextForm) {
  // toString joins the four fields with single blanks and keeps a negative first number.
  EXPECT_EQ(u8(VersionInfo(-1, 2, VxString(u"3.4.3 TVO34315 20131125"), 7).toString()),
            "-1 2 3.4.3 TVO34315 20131125 7");
}

TEST(VersionInfoTest, BinaryItemsAndTypes) {
  VxMemoryStream s;
  s.init(64);
  VxArchive a;
  a.open(&s, true);
  a.writeObject(1, VersionChecker(VersionInfo(5, 6, VxString(u"1.0 QVB2101a 2012"), 8)));
  // The text is stored as a UINT16 length and the bytes: "1.0 QVB2101a 2012" has 17 characters.
  // The parsed parts follow in the same form with lengths 3, 4 and 1 for "QVB", "2101" and "a",
  // then a UINT8 0 because this build is not a pre-release.
  EXPECT_EQ(u8(a.toString()),
            "{\n  [1:PATH]\n    [1:PATH]\n      [1:INT32]=5\n      [2:INT32]=6\n      [3:PATH]\n"
            "        [1:UINT16]=17\n        [2:BINARY]=...\n      [4:INT32]=8\n    [2:PATH]\n"
            "      [1:PATH]\n        [1:UINT16]=3\n        [2:BINARY]=...\n      [2:PATH]\n"
            "        [1:UINT16]=4\n        [2:BINARY]=...\n      [3:PATH]\n        [1:UINT16]=1\n"
            "        [2:BINARY]=...\n      [4:UINT8]=0\n}");
}

TEST(VersionCheckerTest, RoundTripsThroughBothArchives) {
  const VersionChecker in(VersionInfo(5, 6, VxString(u"2.3.0 QVS2300BETA 20130923"), 8));
  // Each kind is written with save-on-close set and closed in the inner scope. The stream is then
  // rewound to 0 and read by a fresh archive of the same kind.
  for (bool xml : {false, true}) {
    SCOPED_TRACE(xml ? "xml" : "binary");
    VxXmlArchiveParser parser;
    VxMemoryStream s;
    s.init(64);
    {
      std::unique_ptr<VxArchive> a = xml ? std::make_unique<VxXmlArchive>(&parser) : std::make_unique<VxArchive>();
      a->open(&s, true);
      a->setSaveOnClose(true);
      a->writeObject(2, in);
      a->close();
    }
    s.seek(0);
    std::unique_ptr<VxArchive> a = xml ? std::make_unique<VxXmlArchive>(&parser) : std::make_unique<VxArchive>();
    a->open(&s, false);
    VersionChecker out;
    ASSERT_TRUE(a->readObject(2, out));
    EXPECT_EQ(u8(out.info().toString()), "5 6 2.3.0 QVS2300BETA 20130923 8");
    EXPECT_EQ(u8(out.parsed().productType()), "QVS");
    EXPECT_EQ(u8(out.parsed().buildDigits()), "2300");
    EXPECT_TRUE(out.parsed().isPreRelease());
    // The parsed parts come back too, not only the text: the digits "2300" compare as later than
    // "2004".
    EXPECT_TRUE(out.isBuild2004OrLater());
  }
}

TEST(VersionCheckerTest, StreamFormKeepsMemberOrder) {
  const VersionChecker in(VersionInfo(1, 2, VxString(u"v QVB2101a d"), 3));
  VxMemoryStream s;
  s.init(16);
  in.saveToStream(s);
  // Four-byte little-endian 1 and 2, then a two-byte length 12 and the 12 text bytes, then 3. The
  // parsed parts follow as length 3 "QVB", length 4 "2101", length 1 "a", and a final 0 byte for
  // not a pre-release, 41 bytes in all.
  const std::uint8_t expected[] = {1, 0, 0, 0, 2, 0, 0, 0, 12, 0, 'v', ' ', 'Q', 'V', 'B', '2', '1', '0', '1', 'a', ' ',
                                   'd', 3, 0, 0, 0, 3, 0, 'Q', 'V', 'B', 4, 0, '2', '1', '0', '1', 1, 0, 'a', 0};
  ASSERT_EQ(s.length(), sizeof expected);
  EXPECT_EQ(std::memcmp(s.data(), expected, sizeof expected), 0);
  s.seek(0);
  VersionChecker out;
  out.loadFromStream(s);
  EXPECT_EQ(u8(out.info().toString()), "1 2 v QVB2101a d 3");
  EXPECT_EQ(u8(out.parsed().buildSuffix()), "a");
}

TEST(VersionInfoTest, DamagedStreamKeepsWhatWasRead) {
  // Two numbers and a text that claims 200 bytes in a buffer that ends early:
  // the borrowed stream throws past its end, and the record keeps the numbers.
  std::vector<std::uint8_t> bytes = {9, 0, 0, 0, 8, 0, 0, 0, 200, 0, 'a', 'b'};
  VxMemoryStream s(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  // Advancing over all 12 bytes and seeking back to 0 makes reading start at the first byte of the
  // borrowed buffer.
  s.advance(static_cast<std::uint32_t>(bytes.size()));
  s.seek(0);
  VersionInfo v(1, 1, VxString(u"old"), 7);
  // loadFromStream handles the overrun itself. The numbers 9 and 8 read before the text are kept,
  // and the last field keeps its earlier 7.
  EXPECT_NO_THROW(v.loadFromStream(s));
  EXPECT_EQ(v.first(), 9);
  EXPECT_EQ(v.second(), 8);
  EXPECT_EQ(v.third(), 7);
}
