/*
 * Exercises VxXmlArchive, a keyed tree of typed elements held in memory and turned into XML text,
 * together with its VxXmlArchiveParser. Tests write through the archive, take the text from
 * toString, then open a second archive on that text and read the values back by key, so each value
 * travels from writer to document, parser, tree and reader. The Xml helper ties a parser, a memory
 * stream and an archive together, and openFailure and outcome turn an open that throws into the
 * exception's message and code so failures can be compared as text. Later tests cover tree
 * editing, nesting limits, element lifetime, scanning, and agreement between the parser's direct
 * and general readers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "CrashReports.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"

using namespace Orvo;

namespace {

// The header and root line the writer emits; document() wraps a body between this and the closing
// root tag, matching the writer's layout.
const std::string Head = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<root version=\"1\">";

// An XML archive over its own stream: either new, or opened on a document.
struct Xml {
  // Declared before archive because archive's initialiser takes parser's address, and members are
  // built in declaration order.
  VxXmlArchiveParser parser;
  VxMemoryStream stream;
  VxXmlArchive archive{&parser};

  // Opens on an empty stream with true, starting a new document rather than parsing one.
  Xml() {
    stream.init(32);
    archive.open(&stream, true);
  }
  // Writes the text into the stream and rewinds before opening with false, so the parser reads the
  // whole document from its start; a parse failure throws out of this constructor.
  explicit Xml(const std::string& document) {
    stream.init(32);
    stream.write(document.data(), static_cast<std::uint32_t>(document.size()));
    stream.seek(0);
    archive.open(&stream, false);
  }
  // The whole document as the archive would write it, built from the current tree.
  std::string text() const { return archive.toString().toUtf8(); }
};

std::string document(const std::string& body) { return Head + body + "\n</root>\n"; }

// The result text of a document that fails to open, or "" when it opens.
std::string openFailure(const std::string& doc) {
  // The throw leaves the constructor, so only a successful open reaches the empty result.
  try {
    Xml x(doc);
    return "";
  } catch (const VxException& e) {
    // Code 0 marks malformed XML; code 8 marks a rejected element whose parser result leads the
    // message, as ParseFailures shows.
    return e.message().toUtf8() + "/" + std::to_string(e.code());
  }
}

// A one-field object that stores x as an int32 under key 1, for object arrays.
struct Point : VxObject {
  std::int32_t x = 0;
  void saveToArchive(VxArchive& a) const override { a.writeInt32(1, x); }
  void loadFromArchive(VxArchive& a) override { a.readInt32(1, x); }
};

}  // namespace

TEST(XmlArchiveTest, EmptyTreeDocument) {
  Xml x;
  // A new archive already holds the header and an empty root.
  EXPECT_EQ(x.text(), "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<root version=\"1\">\n</root>\n");
  // close writes the same document into the stream
  x.archive.setSaveOnClose(true);
  x.archive.close();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(x.stream.data()), x.stream.length()),
            "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<root version=\"1\">\n</root>\n");
}

TEST(XmlArchiveTest, DocumentLayout) {
  Xml x;
  // pathTo creates object 1 and makes it the current node, so the writes that follow nest one tab
  // deeper inside it.
  x.archive.pathTo({1});
  x.archive.writeInt32(2, 5);
  x.archive.writeObject(3, VxString(u"hi"));
  x.archive.writeBinary(4, "abcd", 4);
  x.archive.writeFloat64(5, 0.1);
  x.archive.writeInt64(6, -5);
  x.archive.writeUint64(7, 1ull << 40);
  x.archive.writeBool(8, true);
  x.archive.createObject(9);
  // Binary is base64 with its byte count in datasize, float64 prints six decimals so 0.1 reads
  // 0.100000, bool prints 1, and an object without children closes on the same line.
  EXPECT_EQ(x.text(), document("\n\t<object key=\"1\">"
                               "\n\t\t<int32 key=\"2\">5</int32>"
                               "\n\t\t<string key=\"3\">hi</string>"
                               "\n\t\t<binary key=\"4\" datasize=\"4\">YWJjZA==</binary>"
                               "\n\t\t<float64 key=\"5\">0.100000</float64>"
                               "\n\t\t<int64 key=\"6\">-5</int64>"
                               "\n\t\t<uint64 key=\"7\">1099511627776</uint64>"
                               "\n\t\t<bool key=\"8\">1</bool>"
                               "\n\t\t<object key=\"9\"></object>"
                               "\n\t</object>"));
}

TEST(XmlArchiveTest, EveryTypeSurvivesTheDocument) {
  Xml x;
  x.archive.writeBool(1, true);
  x.archive.writeInt8(2, -128);
  x.archive.writeUint8(3, 255);
  x.archive.writeInt16(4, -32768);
  x.archive.writeUint16(5, 65535);
  x.archive.writeInt32(6, INT32_MIN);
  x.archive.writeUint32(7, UINT32_MAX);
  x.archive.writeInt64(8, INT64_MIN);
  x.archive.writeUint64(9, UINT64_MAX);
  x.archive.writeFloat32(10, 0.5f);
  x.archive.writeFloat64(11, -2.25);
  x.archive.writeBinary(12, "\x00\xff\x10", 3);
  const std::int32_t values[] = {7, 8, 9};
  x.archive.writeInt32Array(13, values, 3);

  // Reading the writer's text back checks that every value, each type's extremes included, parses
  // to the same value.
  Xml r(x.text());
  bool b = false;
  std::int8_t i8 = 0;
  std::uint8_t u8 = 0;
  std::int16_t i16 = 0;
  std::uint16_t u16 = 0;
  std::int32_t i32 = 0;
  std::uint32_t u32 = 0;
  std::int64_t i64 = 0;
  std::uint64_t u64 = 0;
  float f = 0;
  double d = 0;
  char bin[3] = {};
  std::int32_t arr[3] = {};
  EXPECT_TRUE(r.archive.readBool(1, b) && b);
  EXPECT_TRUE(r.archive.readInt8(2, i8) && i8 == -128);
  EXPECT_TRUE(r.archive.readUint8(3, u8) && u8 == 255);
  EXPECT_TRUE(r.archive.readInt16(4, i16) && i16 == -32768);
  EXPECT_TRUE(r.archive.readUint16(5, u16) && u16 == 65535);
  EXPECT_TRUE(r.archive.readInt32(6, i32) && i32 == INT32_MIN);
  EXPECT_TRUE(r.archive.readUint32(7, u32) && u32 == UINT32_MAX);
  EXPECT_TRUE(r.archive.readInt64(8, i64) && i64 == INT64_MIN);
  EXPECT_TRUE(r.archive.readUint64(9, u64) && u64 == UINT64_MAX);
  EXPECT_TRUE(r.archive.readFloat32(10, f) && f == 0.5f);
  EXPECT_TRUE(r.archive.readFloat64(11, d) && d == -2.25);
  EXPECT_TRUE(r.archive.readBinary(12, bin, 3));
  EXPECT_EQ(std::memcmp(bin, "\x00\xff\x10", 3), 0);
  EXPECT_EQ(r.archive.readArrayCount(13), 3u);
  // The array holds the three elements readArrayCount reported, and the last shows that the values
  // come back in order.
  EXPECT_TRUE(r.archive.readInt32Array(13, arr, 0, 0));
  EXPECT_EQ(arr[2], 9);
  // Reading leaves the tree unchanged: writing it out again gives the same text.
  EXPECT_EQ(r.text(), x.text());
}

TEST(XmlArchiveTest, StringEscapingBothWays) {
  struct Case {
    std::u16string value;
    std::string written;
    std::u16string readBack;
  };
  // All three markup characters are escaped; text that already looks like a reference is escaped
  // once but decoded twice on reading, so it comes back as '<'; blanks survive writing but not
  // reading.
  for (const Case& c : {Case{u"<&>", "&lt;&amp;&gt;", u"<&>"},
                        Case{u"&lt;", "&amp;lt;", u"<"},  // both decodings apply
                        Case{u"   ", "   ", u""}}) {     // blanks only read as empty
    Xml x;
    x.archive.writeObject(1, VxString(c.value));
    const std::string doc = x.text();
    // The search covers the whole element, so its key and tags are checked along with the escaped
    // text.
    EXPECT_NE(doc.find("<string key=\"1\">" + c.written + "</string>"), std::string::npos) << doc;
    Xml r(doc);
    VxString back;
    ASSERT_TRUE(r.archive.readObject(1, back));
    EXPECT_EQ(back.str(), c.readBack);
  }
}

TEST(XmlArchiveTest, StringDecodingOrderInHandWrittenDocuments) {
  // After the document's entities, the archive replaces every "&gt;", then
  // every "&lt;", then every "&amp;", each exactly once over the text.
  struct Case {
    const char* text;  // as it stands in the document
    std::u16string value;
  };
  // For "&amp;&amp;lt;amp;" the XML decoding gives "&&lt;amp;", the "&lt;" pass gives "&<amp;",
  // and the "&amp;" pass finds no match because "amp;" now follows '<'.
  for (const Case& c : {Case{"&amp;gt;", u">"},
                        Case{"&amp;amp;lt;", u"&lt;"},  // the last pass makes a reference it leaves alone
                        Case{"a&amp;lt;b&amp;gt;c&amp;amp;d", u"a<b>c&d"},
                        Case{"&amp;&amp;gt;", u"&>"},
                        Case{"&amp;&amp;lt;amp;", u"&<amp;"},
                        Case{"x&amp;g", u"x&g"},
                        Case{"plain text", u"plain text"}}) {
    // The document has no XML declaration; the root element alone is enough to open.
    Xml x(std::string("<root version=\"1\"><string key=\"1\">") + c.text + "</string></root>");
    VxString back;
    ASSERT_TRUE(x.archive.readObject(1, back)) << c.text;
    EXPECT_EQ(back.str(), c.value) << c.text;
  }
}

TEST(XmlArchiveTest, ReaderIsLenient) {
  // Tags and attribute names in any case, a byte order mark, comments, and
  // array children whatever their own keys.
  Xml x("\xEF\xBB\xBF<?xml version=\"1.0\"?><!-- made by hand -->\n<ROOT Version=\"1\">"
        "<INT32 KEY=\"4\">12</INT32><Bool key=\"5\">2</Bool>"
        "<array key=\"6\"><int32 key=\"1\">1</int32><int32 key=\"9\">2</int32><int32 key=\"6\">3</int32></array>"
        "</ROOT>");
  std::int32_t v = 0;
  bool b = false;
  EXPECT_TRUE(x.archive.readInt32(4, v));
  EXPECT_EQ(v, 12);
  // A bool holding 2 reads as true.
  EXPECT_TRUE(x.archive.readBool(5, b));
  EXPECT_TRUE(b);
  std::int32_t arr[3] = {};
  // The children's own keys 1, 9 and 6 do not matter; all three values are read, as their sum
  // shows.
  EXPECT_TRUE(x.archive.readInt32Array(6, arr, 0, 0));
  EXPECT_EQ(arr[0] + arr[1] + arr[2], 6);
}

TEST(XmlArchiveTest, ParseFailures) {
  struct Case {
    std::string body;
    std::string failure;
  };
  // Failures with this prefix carry more text after the parenthesis, so every case compares only
  // the start of the message.
  const std::string unknown = "ParserResult::PARSE_FAIL_UNKNOWN(";
  for (const Case& c : {
           // Code 8 marks a rejected element: a missing key, a key past the 8-bit range or not a
           // number, a value its type cannot hold, an unknown attribute or tag, or a binary whose
           // datasize disagrees with its content. Code 0 comes from the XML layer, as with a
           // mismatched or unclosed tag.
           Case{"<int32>1</int32>", "ParserResult::PARSE_FAILED_NO_KEY_ATTRIBUTE/8"},
           Case{"<int32 key=\"256\">1</int32>", unknown},
           Case{"<int32 key=\"x1\">1</int32>", "ParserResult::PARSE_FAIL_INVALID_TAG_DATATYPE/8"},
           Case{"<bool key=\"1\">true</bool>", "ParserResult::PARSE_FAIL_INVALID_TAG_DATATYPE/8"},
           Case{"<int8 key=\"1\">200</int8>", unknown},
           Case{"<int32 key=\"1\" colour=\"red\">1</int32>", "ParserResult::PARSE_FAIL_INVALID_ATTRIBUTE/8"},
           Case{"<integer key=\"1\">1</integer>", "ParserResult::PARSE_FAIL_INVALID_TAG/8"},
           Case{"<binary key=\"1\" datasize=\"900\">YWJj</binary>",
                "ParserResult::PARSE_FAIL_INVALID_TAG_DATATYPE/8"},
           Case{"<int32 key=\"1\">1</int64>", "VxXmlArchiveParser::parse/0"},
           Case{"<int32 key=\"1\">1", "VxXmlArchiveParser::parse/0"},
       }) {
    const std::string got = openFailure(document(c.body));
    EXPECT_EQ(got.substr(0, c.failure.size()), c.failure) << c.body;
  }
  // Text before the root element and an empty input both fail in the XML layer.
  EXPECT_EQ(openFailure("text before <root/>"), "VxXmlArchiveParser::parse/0");
  EXPECT_EQ(openFailure(""), "VxXmlArchiveParser::parse/0");
  std::string deep = "<root>";
  for (int i = 0; i < 100000; ++i) deep += "<object key=\"1\">";
  // Far past the 1000-level limit tested next, and unclosed too; the parser reports code 0.
  EXPECT_EQ(openFailure(deep), "VxXmlArchiveParser::parse/0");
}

TEST(XmlArchiveTest, NestingLimit) {
  // The root and levels-1 objects inside each other, then the innermost text.
  const auto nested = [](int levels, const std::string& attributes, const std::string& innermost) {
    std::string doc = "<root>";
    for (int i = 1; i < levels; ++i) doc += "<object key=\"1\"" + attributes + ">";
    doc += innermost;
    for (int i = 1; i < levels; ++i) doc += "</object>";
    return doc + "</root>";
  };
  struct Case {
    int levels;
    std::string attributes, innermost, failure;
  };
  // Going past the depth limit is reported like malformed XML, with code 0.
  const std::string tooDeep = "VxXmlArchiveParser::parse/0";
  // A self-closing element is no level of its own; a quoted value's '<', '>'
  // and quotes of the other kind are no markup.
  for (const Case& c : {Case{1000, "", "", ""}, Case{1001, "", "", tooDeep},
                        Case{1000, "", "<object key=\"2\"/>", ""},
                        Case{1000, " version=\"<a>\"", "", ""},
                        Case{1001, " version=\"</a>\"", "", tooDeep},
                        Case{1000, " version='\"<b>'", "", ""}}) {
    // 1000 levels counting the root open and 1001 fail. The attribute cases put markup-like
    // characters inside quoted values and meet exactly the same limit, so those characters neither
    // open nor close levels.
    EXPECT_EQ(openFailure(nested(c.levels, c.attributes, c.innermost)), c.failure)
        << c.levels << c.attributes << c.innermost;
  }
}

TEST(XmlArchiveTest, TreeOperations) {
  Xml x;
  x.archive.pathTo({1, 2});  // missing levels are created
  // depth counts the root: root, 1 and 2 make 3.
  EXPECT_EQ(x.archive.depth(), 3);
  // An empty path returns to the root, so the next writes land there.
  x.archive.pathTo({});

  const std::int32_t three[] = {1, 2, 3};
  x.archive.writeInt32Array(7, three, 3);
  const std::int32_t two[] = {4, 5};
  // A second array under the same key replaces the first one's elements instead of adding another
  // array, so two children remain.
  x.archive.writeInt32Array(7, two, 2);
  const VxTreedArchiveElement* array = x.archive.root().firstChild(7);
  ASSERT_NE(array, nullptr);
  ASSERT_EQ(array->children().size(), 2u);
  // Array elements carry the array's key and their element type.
  for (const auto& c : array->children()) {
    EXPECT_EQ(c->key(), 7);
    EXPECT_EQ(c->type(), VxArchive::TypeInt32);
  }

  x.archive.writeBool(4, true);
  try {
    // Key 4 already holds a bool, so writing an int32 there throws from findItem with code 6
    // rather than replacing it.
    x.archive.writeInt32(4, 1);
    FAIL();
  } catch (const VxException& e) {
    EXPECT_EQ(e.message(), VxString(u"VxTreedArchive::findItem()"));
    EXPECT_EQ(e.code(), 6);
  }

  x.archive.writeBinary(5, "aaaaa", 5);
  // Unlike a type clash, a second binary under the same key replaces the first, leaving one
  // element with the new bytes.
  x.archive.writeBinary(5, "bbbbb", 5);
  int binaries = 0;
  for (const auto& c : x.archive.root().children()) binaries += c->key() == 5;
  EXPECT_EQ(binaries, 1);
  EXPECT_EQ(x.archive.readDataSize(5), 5u);
  char small[4];
  char large[8] = {};
  try {
    // A buffer shorter than the stored 5 bytes throws with code 7.
    x.archive.readBinary(5, small, 4);
    FAIL();
  } catch (const VxException& e) {
    EXPECT_EQ(e.code(), 7);
  }
  EXPECT_TRUE(x.archive.readBinary(5, large, 8));
  // large was zeroed, so the five copied bytes are followed by a terminator and read as a C
  // string.
  EXPECT_EQ(std::string(large), "bbbbb");

  try {
    // The tree archive has no data positions and throws with code 3.
    x.archive.readDataPosition(5);
    FAIL();
  } catch (const VxException& e) {
    EXPECT_EQ(e.message(), VxString(u"VxTreedArchive::readDataPosition() not supported"));
    EXPECT_EQ(e.code(), 3);
  }
  // removeItem reports success, and the element is gone from the root.
  EXPECT_TRUE(x.archive.removeItem(5));
  EXPECT_EQ(x.archive.root().firstChild(5), nullptr);

  try {
    // Converting an array element to a scalar throws VxBadCastException.
    x.archive.root().firstChild(7)->toInt32();
    FAIL();
  } catch (const VxBadCastException& e) {
    EXPECT_EQ(e.message(), VxString(u"VxTreedArchiveElement::to##funcname()"));
  }
}

TEST(XmlArchiveTest, LargeObjectArraysAreFlatInTheDocument) {
  Xml x;
  std::vector<Point> points(300);
  for (int i = 0; i < 300; ++i) points[i].x = i;
  // writeObjects stores all 300 points as one array element with a child per point.
  x.archive.writeObjects(2, points);
  const VxTreedArchiveElement* array = x.archive.root().firstChild(2);
  ASSERT_NE(array, nullptr);
  EXPECT_TRUE(array->isArray());
  ASSERT_EQ(array->children().size(), 300u);
  // The last element's key is 0, not the array's key 2.
  EXPECT_EQ(array->children()[299]->key(), 0);

  Xml r(x.text());
  for (int pass = 0; pass < 2; ++pass) {  // reading regroups; leaving flattens again
    std::vector<Point> back(300);
    ASSERT_TRUE(r.archive.readObjects(2, back.data(), 0, 0));
    for (int i = 0; i < 300; ++i) ASSERT_EQ(back[i].x, i);
  }
  // After both reads the text is unchanged, so whatever reading did to the tree is undone.
  EXPECT_EQ(r.text(), x.text());

  // Writing the array again replaces its elements.
  points.resize(10);
  r.archive.writeObjects(2, points);
  EXPECT_EQ(r.archive.readArrayCount(2), 10u);
  // The count and the tree agree, so none of the 300 old children remain.
  EXPECT_EQ(r.archive.root().firstChild(2)->children().size(), 10u);
}

TEST(XmlArchiveTest, ReadElementsOutliveTheirArchive) {
  // Read elements share storage; elements taken out of a tree must keep
  // theirs while the archive goes and later documents are read.
  const auto numbers = [](int first, int count) {
    std::string body;
    for (int i = 0; i < count; ++i)
      body += "<object key=\"1\"><int32 key=\"2\">" + std::to_string(first + i) + "</int32></object>";
    return document(body);
  };
  VxTreedArchiveElement::Children taken;
  {
    Xml x(numbers(0, 400));
    // takeChildren moves the 400 objects out of the tree; the archive and its parser are destroyed
    // at the end of this block.
    taken = x.archive.root().takeChildren();
  }
  for (int round = 1; round <= 2; ++round) {
    // Each later archive reads 400 elements of its own while taken is checked against 0..399.
    Xml later(numbers(1000 * round, 400));
    ASSERT_EQ(taken.size(), 400u);
    for (int i = 0; i < 400; ++i) ASSERT_EQ(taken[i]->firstChild(2)->toInt32(), i);
  }
  taken.erase(taken.begin(), taken.begin() + 200);  // some freed on their own
  Xml last(numbers(5000, 400));
  // After the erase the remaining elements hold the old values 200..399, also while another
  // document is read.
  for (int i = 0; i < 200; ++i) ASSERT_EQ(taken[i]->firstChild(2)->toInt32(), 200 + i);
}

TEST(XmlArchiveTest, ScanVisitsTheTree) {
  Xml x;
  x.archive.pathTo({1});
  x.archive.writeUint16(2, 513);
  x.archive.pathTo({});
  x.archive.writeBinary(3, "z", 1);
  // Scanner calls item once per element, parents before children, with depth set to the element's
  // nesting level; v is null for the object and the binary here.
  struct Probe : VxArchive::Scanner {
    std::string seen;
    void item(std::uint8_t key, std::uint8_t type, const void* v) override {
      seen += std::to_string(depth) + ":" + std::to_string(key) + ":" + std::to_string(type);
      if (v) {
        std::uint16_t u;
        std::memcpy(&u, v, 2);
        seen += "=" + std::to_string(u);
      }
      seen += " ";
    }
  } probe;
  VxArchive& any = x.archive;
  any.scan(probe);  // through the base class too
  // Object 1 (type 0) at depth 0, its uint16 2 (type 5) holding 513 at depth 1, then binary 3
  // (type 12) back at depth 0.
  EXPECT_EQ(probe.seen, "0:1:0 1:2:5=513 0:3:12 ");
}

using XmlArchiveDeathTest = testing::Test;

TEST(XmlArchiveDeathTest, UnsupportedOperationsAreProgrammingErrors) {
  Xml x;
  x.archive.createObject(1);
  // Both calls abort through an assertion rather than throwing, so they run as death tests.
  EXPECT_DEATH(x.archive.readArrayDataPosition(1), "VxTreedArchive::readArrayDataPosition is not supported!!");
  VxArchive binary;
  // copyFrom requires a source of the same data format; a default VxArchive does not match the XML
  // archive's.
  EXPECT_DEATH(x.archive.copyFrom(binary, 1, false), "Different data format");
  removeCrashReports("VxTreedArchive__readArrayDataPosition is not supported");
  removeCrashReports("VXASSERT(false, Different data format)");
}

namespace {

// How a document opens, and the whole tree it leaves behind (also after a
// failure), read with or without the direct reader.
std::string outcome(const std::string& doc, bool direct, bool plainMemoryStream = true) {
  // A type that differs from VxMemoryStream only by name, so a third reading shows whether the
  // stream's exact type changes the outcome.
  struct OtherStream : VxMemoryStream {};
  VxMemoryStream plain;
  OtherStream other;
  VxMemoryStream& stream = plainMemoryStream ? plain : other;
  stream.init(32);
  stream.write(doc.data(), static_cast<std::uint32_t>(doc.size()));
  stream.seek(0);
  VxXmlArchiveParser parser;
  // The reader is chosen before open; the same document is read once each way.
  parser.setDirectReading(direct);
  VxXmlArchive archive(&parser);
  std::string result;
  try {
    archive.open(&stream, false);
    result = "opened";
  } catch (const VxException& e) {
    result = e.message().toUtf8() + "/" + std::to_string(e.code());
  }
  // The position after open and the whole root tree are appended, so the two readers must agree on
  // how far they read and on any partial tree a failure leaves, not just on the verdict.
  return result + " at " + std::to_string(stream.position()) + "\n" + archive.root().toString().toUtf8();
}

}  // namespace

TEST(XmlArchiveTest, DirectAndGeneralReadersAgree) {
  // Documents in the writer's layout are read straight from the text; any
  // other is left to the general reader. Either way the result, the failure
  // and the tree (also the partial tree of a failure) are the same.
  Xml written;
  const std::int32_t values[] = {-1, 0, 7};
  written.archive.writeInt32Array(9, values, 3);
  written.archive.pathTo({1});
  written.archive.writeBool(1, true);
  written.archive.writeInt8(2, -128);
  written.archive.writeUint8(3, 255);
  written.archive.writeInt16(4, -32768);
  written.archive.writeUint16(5, 65535);
  written.archive.writeInt32(6, -2147483647 - 1);
  written.archive.writeUint32(7, 4294967295u);
  written.archive.writeInt64(8, INT64_MIN);
  written.archive.writeUint64(9, UINT64_MAX);
  written.archive.writeFloat32(10, 0.5f);
  written.archive.writeFloat64(11, -1.25);
  written.archive.writeBinary(12, "\x01\x02\x03\x04", 4);
  written.archive.writeObject(13, VxString(u"<a & b> \u00e9"));
  written.archive.writeObject(14, VxString(u"   "));
  written.archive.createObject(15);
  std::vector<Point> many(300);
  written.archive.writeObjects(16, many);
  // The text as the writer lays it out, holding every type, an escaped string, a blank string, an
  // empty object and a 300-element object array; the documents below vary it.
  const std::string canonical = written.text();

  // Nesting exactly at the 1000-level limit and one past it, this time properly closed.
  std::string deep1000 = "<root>", deep1001 = "<root>";
  for (int i = 1; i < 1000; ++i) deep1000 += "<object key=\"1\">";
  for (int i = 1; i < 1000; ++i) deep1000 += "</object>";
  deep1000 += "</root>";
  for (int i = 1; i < 1001; ++i) deep1001 += "<object key=\"1\">";
  for (int i = 1; i < 1001; ++i) deep1001 += "</object>";
  deep1001 += "</root>";

  // A single NUL character, placed below inside a value, a key and a comment, and after a complete
  // document.
  const std::string zero(1, '\0');
  const std::vector<std::string> documents = {
      canonical,
      "\xEF\xBB\xBF" + canonical,
      "<!-- before -->" + canonical + "<!-- after --><?pi after?>\n",
      canonical + "<root/>",
      canonical + "x",
      canonical + zero + "garbage",
      document("<int32  key = '5' >7</int32 >"),
      document("<object key=\"1\"/><object key=\"2\" /><array key=\"3\"></array>"),
      document("<binary datasize=\"3\" key=\"1\">YWJj</binary><binary key=\"2\"datasize=\"3\">YWJj</binary>"),
      document("<binary key=\"1\" datasize=\"900\">YWJj</binary>"),
      document("<binary key=\"1\" datasize=\"4294967296\">YWJj</binary>"),
      document("<int32 key=\"1\" key=\"2\">5</int32><int32 key=\"3\" version=\"x\" xml=\"\" encoding=\"q\">6</int32>"),
      document("<INT32 KEY=\"1\">5</INT32><Int32 key=\"2\">5</int32>"),
      document("<int32 key=\"1\">&#53;</int32>"),
      document("<int32 key=\"&#49;\">5</int32><int32 key=\"2&amp;\">5</int32>"),
      document("<string key=\"1\">a&amp;lt;b &quot;&apos; &foo; & end</string>"),
      document("<string key=\"1\">  padded  </string><string key=\"2\">\n\t </string>"),
      document("<object key=\"1\">abc<int32 key=\"2\">5</int32>def</object>"),
      document("<int32 key=\"1\">5<object key=\"2\"/></int32>"),
      document("<object key=\"1\"><!-- c --><int32 key=\"2\">5</int32></object>"),
      document("<string key=\"1\"><![CDATA[x]]>y</string>"),
      document("<object key=\"1\"><?pi x?></object>"),
      "<!DOCTYPE root><root/>",
      document("<int32 key=\"1\">5" + zero + "</int32>"),
      document("<int32 key=\"1" + zero + "\">5</int32>"),
      "<!-- " + zero + " --><root/>",
      document("<int32 key=\"256\">1</int32><int32 key=\" 5\">1</int32>"),
      document("<int32 key=\"+5\">1</int32><int32 key=\"-0\">1</int32><int32 key=\"0005\">1</int32>"),
      document("<int32 key=\"x1\">1</int32>"),
      document("<int32 key=\"1\"/>"),
      document("<int32 key=\"1\">12345678901</int32><uint64 key=\"2\">18446744073709551616</uint64>"),
      document("<bool key=\"1\">2</bool><bool key=\"2\">true</bool><bool key=\"3\">-5</bool>"),
      document("<uint8 key=\"1\">-0</uint8><int8 key=\"2\">-0</int8><int8 key=\"3\">-129</int8>"),
      document("<int8 key=\"1\">-128</int8><uint16 key=\"2\">65536</uint16><int16 key=\"3\">-32769</int16>"),
      document("<int64 key=\"1\">-999999999999999999</int64><int64 key=\"2\">9223372036854775807</int64>"),
      document("<uint64 key=\"1\">999999999999999999</uint64><uint32 key=\"2\">4294967296</uint32>"),
      document("<int32 key=\"1\">--5</int32><int32 key=\"2\">5 </int32><int32 key=\"3\"> 5</int32>"),
      document("<int32 key=\"1\">5</int32 ><int32 key=\"2\">5</int32\t><int32 key=\"3\">5</INT32>"),
      document("<float32 key=\"1\">1e3</float32><float64 key=\"2\"> 0.1</float64>"),
      document("<int32x key=\"1\">1</int32x>"),
      document("<int32 key=\"1\" colour=\"red\">1</int32>"),
      document("<int32 key=\"1\">1</int64>"),
      document("<int32 key=\"1\">1"),
      document("<int32>1</int32>"),
      "<ROOT version=\"1\"><int32 key=\"1\">5</int32></ROOT>",
      "<object key=\"4\"><int32 key=\"1\">5</int32></object>",
      "<int32 key=\"4\">5</int32>",
      deep1000,
      deep1001,
      "",
      " \n",
      "\xEF\xBB\xBF",
      "text before <root/>",
      "<root",
      "<root version=\"1\"></root",
  };
  for (const std::string& doc : documents) {
    // The general reader's outcome is the reference; the direct reader is checked against it on a
    // plain stream and on the derived stream type.
    const std::string general = outcome(doc, false);
    EXPECT_EQ(outcome(doc, true), general) << doc.substr(0, 300);
    EXPECT_EQ(outcome(doc, true, false), general) << doc.substr(0, 300);
  }
  // The canonical document itself opens, with every value.
  EXPECT_EQ(outcome(canonical, true).substr(0, 6), "opened");
}
