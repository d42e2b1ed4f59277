// The foundation's own objects stored into the binary and the XML archive.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxInvocation.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxTime.h"
#include "VxFoundation/VxTimeFormatter.h"
#include "VxFoundation/VxTimeZone.h"
#include "VxFoundation/VxXmlArchive.h"

using namespace Orvo;

namespace {

// Saves an object under key 1 into a fresh archive of either kind, then
// reopens the stored form and loads it into another object.
class SerialisationTest : public testing::TestWithParam<bool> {
 protected:
  // The parameter selects the kind of archive: true for XML, false for binary.
  bool xml() const { return GetParam(); }

  void roundTrip(const VxObject& in, VxObject& out) {
    VxMemoryStream s;
    s.init(32);
    {
      auto a = makeArchive();
      a->open(&s, true);
      // The writer closes with saving switched on inside its own block, so the stored form is in s
      // before the stream is rewound for a second archive.
      a->setSaveOnClose(true);
      a->writeObject(1, in);
      a->close();
    }
    s.seek(0);
    auto a = makeArchive();
    a->open(&s, false);
    ASSERT_TRUE(a->readObject(1, out));
  }

 private:
  std::unique_ptr<VxArchive> makeArchive() {
    // Both XML archives here share the fixture's parser_.
    if (xml()) return std::make_unique<VxXmlArchive>(&parser_);
    return std::make_unique<VxArchive>();
  }
  VxXmlArchiveParser parser_;
};

// The instance names end in Xml or Binary according to the parameter.
INSTANTIATE_TEST_SUITE_P(BothForms, SerialisationTest, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Xml" : "Binary"; });

}  // namespace

TEST_P(SerialisationTest, Strings) {
  for (const VxString& text : {VxString(u""), VxString(u"plain"), VxString(u"\u00e9t\u00e9 <&> \u4e2d")}) {
    // back starts as "old", so even an empty string must overwrite it when read.
    VxString back(u"old");
    roundTrip(text, back);
    EXPECT_EQ(back, text);
  }
}

TEST_P(SerialisationTest, MemoryStreams) {
  VxMemoryStream in;
  in.init(4);
  in.write("\x00\x01\xff payload", 11);
  VxMemoryStream out;
  out.init(2);
  // out starts with other content. After loading, its length of 11 and position of 0 show that the
  // load replaced the content and rewound.
  out.write("zz", 2);
  roundTrip(in, out);
  EXPECT_EQ(out.length(), 11u);
  EXPECT_EQ(out.position(), 0u);
  EXPECT_EQ(std::memcmp(out.data(), "\x00\x01\xff payload", 11), 0);
}

TEST_P(SerialisationTest, ExceptionsKeepMessageAndCode) {
  VxRangeException in(u"VxString::at()", 0, 2, 3);
  VxException out;
  // The range exception loads into the base VxException and keeps its message, with code 0.
  roundTrip(in, out);
  EXPECT_EQ(out.message(), VxString(u"VxString::at()"));
  EXPECT_EQ(out.code(), 0);
  // A code other than 0 must also survive.
  VxException coded(u"VxArchive::findItem()", 7);
  roundTrip(coded, out);
  EXPECT_EQ(out.code(), 7);
}

TEST_P(SerialisationTest, InvocationsKeepNamesAndArguments) {
  VxInvocation in(u"InstallWorker", u"installStart");
  in.arguments().writeInt32(1, -3);
  in.arguments().writeObject(2, VxString(u"C:\\Tavro"));
  VxInvocation out;
  roundTrip(in, out);
  EXPECT_EQ(out.target(), VxString(u"InstallWorker"));
  EXPECT_EQ(out.selector(), VxString(u"installStart"));
  std::int32_t v = 0;
  VxString path;
  ASSERT_TRUE(out.arguments().readInt32(1, v));
  ASSERT_TRUE(out.arguments().readObject(2, path));
  EXPECT_EQ(v, -3);
  EXPECT_EQ(path, VxString(u"C:\\Tavro"));
}

TEST(ArchiveSerialisation, EmptyStringIsOnlyAZeroLength) {
  VxMemoryStream s;
  s.init(32);
  VxArchive a;
  a.open(&s, true);
  a.writeObject(1, VxString());
  // The object item at 30, then item 1: an unsigned 16-bit 0, and nothing else.
  ASSERT_EQ(s.length(), 52u);
  const std::uint8_t expected[] = {1, 5, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0};
  EXPECT_EQ(std::memcmp(s.data() + 40, expected, sizeof expected), 0);
}

TEST(ArchiveSerialisation, StringInXmlIsOneStringElement) {
  VxXmlArchiveParser parser;
  VxXmlArchive a(&parser);
  VxMemoryStream s;
  s.init(32);
  a.open(&s, true);
  a.writeObject(3, VxString(u"a<b"));
  // The '<' is written as an entity inside a single string element under key 3.
  EXPECT_EQ(a.toString(), VxString(u"<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<root version=\"1\">\n"
                                   u"\t<string key=\"3\">a&lt;b</string>\n</root>\n"));
}

TEST(ArchiveSerialisation, MemoryStreamWithAMismatchedLengthIsRefused) {
  // A length item that item 2 does not bear out must not size any buffer.
  VxMemoryStream s;
  s.init(32);
  VxArchive a;
  a.open(&s, true);
  a.createObject(1);
  a.pathInto(1);
  a.writeUint32(1, 0xFFFFFFF0u);
  a.writeBinary(2, "abc", 3);
  a.pathOut();
  VxMemoryStream out;
  try {
    a.readObject(1, out);
    FAIL();
  } catch (const VxException& e) {
    EXPECT_EQ(e.code(), 7);
  }
  // A capacity of 0 shows that the refused read sized no buffer.
  EXPECT_EQ(out.capacity(), 0u);
}

TEST(ArchiveSerialisation, InvocationToStringShowsEachArgumentByType) {
  VxInvocation inv(u"Page", u"onProgress");
  VxArchive& args = inv.arguments();
  args.writeInt32(1, -5);
  args.writeBool(2, true);
  args.writeUint32(3, 7);
  args.writeInt64(4, -9000000000ll);
  args.writeUint64(5, 9000000000ull);
  args.writeFloat64(6, 0.25);
  args.writeObject(7, VxString(u"x"));
  args.writeBinary(8, "ab", 2);
  args.writeUint8(9, 200);
  // Objects show as [object] and binary items as [binary]; the other values show as numbers or
  // true.
  EXPECT_EQ(inv.toString(),
            VxString(u"Page.onProgress(-5, true, 7, -9000000000, 9000000000, 0.25, [object], [binary], 200)"));
  EXPECT_EQ(VxInvocation(u"a", u"b").toString(), VxString(u"a.b()"));
}

TEST(ArchiveSerialisation, InvocationCopiesAndStreamsCarryTheArguments) {
  VxInvocation inv(u"T", u"s");
  inv.arguments().writeInt16(1, 12);
  VxInvocation copy(inv);
  inv.arguments().writeInt16(1, 13);  // the copy has its own stream
  std::int16_t v = 0;
  ASSERT_TRUE(copy.arguments().readInt16(1, v));
  EXPECT_EQ(v, 12);

  VxMemoryStream s;
  s.init(32);
  inv.saveToStream(s);
  s.seek(0);
  VxInvocation loaded;
  // The loaded invocation gets the argument value that was current when saved, which is 13, not
  // the copy's 12.
  loaded.loadFromStream(s);
  EXPECT_EQ(loaded.toString(), VxString(u"T.s(13)"));
  loaded.arguments().writeInt16(2, 1);  // and stays writable
  EXPECT_EQ(loaded.toString(), VxString(u"T.s(13, 1)"));
}

TEST_P(SerialisationTest, TimesFormattersAndZones) {
  VxTime time;
  time.set(2012, 2, 29, 10, 20, 30);
  VxTime timeBack;
  roundTrip(time, timeBack);
  // The loaded time is compared as its packed number.
  EXPECT_EQ(timeBack.packed(), 0xA8BAA51Eu);

  VxTimeFormatter formatter(VxString(u"%I:%M %p"));
  formatter.setAmText(u"vorm.");
  formatter.setPmText(u"nachm.");
  // formatterBack starts with a different pattern, so equal text shows that the load replaced it.
  VxTimeFormatter formatterBack(VxString(u"x"));
  roundTrip(formatter, formatterBack);
  EXPECT_EQ(formatterBack.toString(), formatter.toString());

  VxTimeZone zone(VxString(u"Europe/Berlin"), false);
  VxTimeZone zoneBack;
  roundTrip(zone, zoneBack);
  EXPECT_TRUE(zoneBack == zone);
  // Daylight saving is off in the saved zone (false), and the loaded zone must report
  // DaylightNotUsed.
  EXPECT_EQ(zoneBack.daylightState(), VxTimeZone::DaylightNotUsed);
}
