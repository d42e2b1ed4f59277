/*
 * Converts archives between the binary and the XML form through VxArchiveConverter and checks the
 * results byte for byte or by reading items back by key. Test archives come from the archive
 * writer, or are built byte by byte when they must be damaged. toXml reads a binary stream and
 * fills an XML archive with binaryToTreed; toBinary parses XML text and writes a fresh binary
 * archive with treedToBinary. When VXARCHIVE_PATH is defined, the command-line tool is run through
 * the shell, and its exit status and the first line of its output are checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "VxFoundation/VxArchiveConverter.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"
#include "ZorlaTesting/Files.h"

using namespace Orvo;

namespace {

using Bytes = std::vector<std::uint8_t>;

// A binary archive of objects nested depth levels deep (key 1 in key 1 ...),
// written byte by byte as a damaged file would be.
Bytes nestedArchive(int depth) {
  // Appends v lowest byte first, so 30 becomes the bytes 30, 0, 0, 0.
  auto put32 = [](Bytes& b, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
  };
  Bytes b;
  put32(b, VxArchive::Magic);
  b.push_back(1);
  // Pads the header to 20 bytes, where the root item starts. Each item takes ten bytes: a key
  // byte, a type byte, a 32-bit next position and a 32-bit first-child position, so the root ends
  // at 30.
  b.resize(20, 0);
  b.push_back(0);  // the root: key 0, type 0, next 0, first child at 30
  b.push_back(0);
  put32(b, 0);
  put32(b, 30);
  for (int i = 0; i < depth; ++i) {
    b.push_back(1);
    b.push_back(VxArchive::TypeObject);
    put32(b, 0);
    // Item i sits at 30 + 10*i and points to its one child at the next ten bytes; the innermost
    // item gets 0. For depth 2, the item at 30 points to 40 and the item at 40 points to 0.
    put32(b, i + 1 < depth ? 30 + 10 * static_cast<std::uint32_t>(i + 1) : 0);
  }
  return b;
}

// A binary archive holding every item type, nested objects, strings, a
// value array and an object array of more than 254 strings.
// Positions in the archive are absolute, so a prefix is written first.
Bytes everyType(const std::string& prefix = "") {
  VxMemoryStream s;
  s.init(32);
  // The prefix is in the stream before the archive opens on it, so every position the archive
  // writes counts the prefix's bytes.
  s.write(prefix.data(), static_cast<std::uint32_t>(prefix.size()));
  VxArchive a;
  a.open(&s, true);
  a.writeBool(1, true);
  a.writeInt8(2, -8);
  a.writeUint8(3, 200);
  a.writeInt16(4, -1600);
  a.writeUint16(5, 60000);
  a.writeInt32(6, INT32_MIN);
  a.writeUint32(7, UINT32_MAX);
  a.writeInt64(8, INT64_MIN);
  a.writeUint64(9, UINT64_MAX);
  a.writeFloat32(10, -0.75f);
  a.writeFloat64(11, 1234.5);
  a.writeBinary(12, "\x00\x01\x02\xfe\xff", 5);
  a.createObject(13);
  a.pathInto(13);
  a.writeObject(1, VxString(u"s\u00fcr <&> la mer"));
  a.writeObject(2, VxString());
  a.writeObject(3, VxString(u"   "));    // blanks only: kept as an object with bytes
  a.writeObject(4, VxString(u"a&lt;b"));  // would be decoded twice: kept as bytes
  const std::int16_t values[] = {1, -2, 3};
  a.writeInt16Array(5, values, 3);
  a.pathOut();
  std::vector<VxString> names;
  // Three hundred names make the object array larger than 254 strings.
  for (int i = 0; i < 300; ++i) names.push_back(VxString::formatted(u"camera %d", i));
  a.writeObjects(14, names);
  return Bytes(s.data(), s.data() + s.length());
}

std::string toXml(const Bytes& binary) {
  VxMemoryStream in;
  in.setBuffer(const_cast<std::uint8_t*>(binary.data()), static_cast<std::uint32_t>(binary.size()));
  in.advance(static_cast<std::uint32_t>(binary.size()));
  // The wrapped buffer is advanced over its whole size and then rewound, so the archive reads its
  // header from byte 0.
  in.seek(0);
  VxArchive b;
  b.open(&in, false);
  VxXmlArchiveParser parser;
  VxXmlArchive x(&parser);
  x.open(nullptr, true);
  std::vector<VxString> warnings;
  VxArchiveConverter::binaryToTreed(b, x, &warnings);
  // No item of everyType may need a warning to become XML.
  EXPECT_TRUE(warnings.empty());
  return x.toString().toUtf8();
}

Bytes toBinary(const std::string& xml) {
  VxMemoryStream in;
  in.init(32);
  in.write(xml.data(), static_cast<std::uint32_t>(xml.size()));
  // The stream is rewound after the text is written, so the parser reads the text from its start.
  in.seek(0);
  VxXmlArchiveParser parser;
  VxXmlArchive x(&parser);
  x.open(&in, false);
  VxMemoryStream out;
  out.init(32);
  VxArchive b;
  b.open(&out, true);
  VxArchiveConverter::treedToBinary(x, b);
  return Bytes(out.data(), out.data() + out.length());
}

}  // namespace

TEST(ArchiveConverterTest, BinaryToXmlAndBackGivesTheSameBytes) {
  const Bytes original = everyType();
  const std::string xml = toXml(original);
  // Markup characters come out as entities, and the non-ASCII letter comes out as its UTF-8 bytes.
  EXPECT_NE(xml.find("<string key=\"1\">s\xC3\xBCr &lt;&amp;&gt; la mer</string>"), std::string::npos);
  EXPECT_NE(xml.find("<string key=\"2\"></string>"), std::string::npos);
  // The empty string stays a string element with no text, while the string of blanks (key 3) turns
  // into an object element.
  EXPECT_NE(xml.find("<object key=\"3\">"), std::string::npos);
  // The 255th name is written with key 255, the top of the key range.
  EXPECT_NE(xml.find("<string key=\"255\">camera 254</string>"), std::string::npos);
  // The round trip must reproduce every byte, positions included.
  EXPECT_EQ(toBinary(xml), original);
}

TEST(ArchiveConverterTest, XmlArraysTakeTheBinaryArrayForms) {
  // Arrays as the XML archive writes them: values with the array's key,
  // large object arrays flat with key 0.
  VxXmlArchiveParser parser;
  VxXmlArchive x(&parser);
  x.open(nullptr, true);
  const float values[] = {0.5f, 1.5f};
  x.writeFloat32Array(1, values, 2);
  std::vector<VxString> names(260, VxString(u"n"));
  x.writeObjects(2, names);
  // The XML here is the XML archive's own output, so the binary side must read back the array
  // forms that the XML archive writes.
  const Bytes binary = toBinary(x.toString().toUtf8());

  VxMemoryStream in;
  in.init(32);
  in.write(binary.data(), static_cast<std::uint32_t>(binary.size()));
  in.seek(0);
  VxArchive b;
  b.open(&in, false);
  float back[2] = {};
  ASSERT_TRUE(b.readFloat32Array(1, back, 0, 0));
  EXPECT_EQ(back[1], 1.5f);
  std::vector<VxString> readNames(260);
  ASSERT_TRUE(b.readObjects(2, readNames.data(), 0, 0));
  EXPECT_EQ(readNames[259], VxString(u"n"));
}

TEST(ArchiveConverterTest, TreesWithoutABinaryFormAreRefused) {
  // Key 1 appears twice under one parent with two types, once at the top and once inside an array,
  // and both conversions must throw VxException.
  EXPECT_THROW(toBinary("<root><int32 key=\"1\">1</int32><int8 key=\"1\">1</int8></root>"), VxException);
  EXPECT_THROW(toBinary("<root><array key=\"1\"><int32 key=\"1\">1</int32><int8 key=\"1\">1</int8></array></root>"),
               VxException);
}

#ifdef VXARCHIVE_PATH
TEST(ArchiveConverterTest, ToolConvertsDumpsAndReportsDamage) {
  namespace fs = std::filesystem;
  // The directory name carries the process id, so runs at the same time do not share files.
  const fs::path dir = fs::temp_directory_path() / ("vxarchive-test-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const Bytes original = everyType();
  const Bytes withHead = everyType("HEAD");  // the archive at offset 4, as in a setup file
  win32::testing::writeFile((dir / "a.bin").string(), std::string(withHead.begin(), withHead.end()));
  const std::string tool = VXARCHIVE_PATH;
  auto run = [&](const std::string& args) {
    const int status = std::system((tool + " " + args + " >" + (dir / "out.txt").string() + " 2>&1").c_str());
    // The shell status is reduced to the tool's exit code. Each run overwrites out.txt with both
    // output streams.
    return WEXITSTATUS(status);
  };
  EXPECT_EQ(run("to-xml " + (dir / "a.bin").string() + " " + (dir / "a.xml").string() + " --offset 4"), 0);
  EXPECT_EQ(run("to-binary " + (dir / "a.xml").string() + " " + (dir / "b.bin").string()), 0);
  const std::string back = win32::testing::readFile((dir / "b.bin").string());
  // The tool reads the archive at offset 4, and the binary written back must equal the archive
  // written without a prefix.
  EXPECT_EQ(Bytes(back.begin(), back.end()), original);
  EXPECT_EQ(run("dump " + (dir / "a.xml").string()), 0);
  EXPECT_EQ(run("dump " + (dir / "a.bin").string() + " --offset 4"), 0);
  std::ifstream dumped(dir / "out.txt");
  std::string first;
  std::getline(dumped, first);
  // out.txt holds only the last dump, the binary one read at offset 4; it opens with a brace and
  // then item 1, the bool.
  EXPECT_EQ(first, "{");
  std::getline(dumped, first);
  EXPECT_EQ(first, "  [1:BOOL]=true");

  // Byte 0 of a.bin is the prefix, so there is no header there and the exit code is 1.
  EXPECT_EQ(run("dump " + (dir / "a.bin").string()), 1);  // offset 0: no header there
  std::ifstream error(dir / "out.txt");
  std::string line;
  std::getline(error, line);
  EXPECT_EQ(line, "vxarchive: " + (dir / "a.bin").string() + ": not an archive (no archive header)");
  // Each help form prints the usage and exits with 0. "/?" is quoted so that the shell passes it
  // through as written.
  for (const char* help : {"--help", "-h", "'/?'", "dump /?"}) {
    EXPECT_EQ(run(help), 0) << help;
    std::ifstream usage(dir / "out.txt");
    std::getline(usage, line);
    EXPECT_EQ(line, "usage: vxarchive dump FILE [--offset N]") << help;
  }
  EXPECT_EQ(run("--version"), 0);
  std::ifstream version(dir / "out.txt");
  std::getline(version, line);
  EXPECT_EQ(line, "vxarchive " ZORLA_VERSION);
  fs::remove_all(dir);
}

// Every failure names the file and says what is wrong with it, in words.
TEST(ArchiveConverterTest, ToolFailuresNameTheFileAndTheReason) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("vxarchive-fail-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& bytes) {
    win32::testing::writeFile((dir / name).string(), bytes);
    return (dir / name).string();
  };
  // The file is nested a hundred times deeper than the limit given in the first reason.
  const Bytes deep = nestedArchive(100000);
  const Bytes sound = everyType();
  const std::string xmlHead = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n<root version=\"1\">\n";
  struct Case {
    std::string command;
    std::string file;
    std::string reason;
  };
  // Each case holds the command, the file, and the start of the reason expected after the file
  // name.
  const Case cases[] = {
      {"dump", write("deep.bin", std::string(deep.begin(), deep.end())),
       "damaged archive (objects nested deeper than 1000 levels)"},
      {"to-xml", (dir / "deep.bin").string(), "objects nested too deeply for the XML form"},
      {"dump", write("text.txt", "hello\n"), "not an archive (no archive header)"},
      {"dump", write("cut.bin", std::string(sound.begin(), sound.begin() + 40)), "truncated archive ("},
      {"dump", dir.string(), "is a folder, not an archive"},
      {"dump", (dir / "missing.bin").string(), "cannot read: No such file or directory"},
      {"dump", write("key.xml", xmlHead + "\t<int32 key=\"300\">5</int32>\n</root>\n"),
       "not an archive document: key \"300\" out of range (1 to 255) at line 3"},
      {"to-binary", write("broken.xml", xmlHead + "\t<int32 key=\"1\">5</int32"), "not well-formed XML"},
      {"dump", write("tag.xml", xmlHead + "<foo key=\"1\">1</foo></root>"),
       "not an archive document: an element that is not an archive item"},
  };
  for (const Case& c : cases) {
    const std::string out = (dir / "out.txt").string();
    std::string command = std::string(VXARCHIVE_PATH) + " " + c.command + " '" + c.file + "'";
    // Every command except dump takes an output path.
    if (c.command != "dump") command += " '" + (dir / "result").string() + "'";
    const int status = std::system((command + " >/dev/null 2>'" + out + "'").c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1) << c.file;
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    // rfind starting at 0 matches only at the line's start, so a reason such as "truncated archive
    // (" acts as a prefix.
    EXPECT_EQ(line.rfind("vxarchive: " + c.file + ": " + c.reason, 0), 0u) << line;
  }
  fs::remove_all(dir);
}
#endif

// A damaged file nested far deeper than any writer nests is refused at the
// depth the XML form allows, in time linear in the file, by every reader.
TEST(ArchiveConverterTest, NestingDeeperThanTheLimitIsADamagedArchive) {
  // The depths are one inside the limit, the first one past it, and far past it.
  for (int depth : {VxArchive::MaxDepth - 2, VxArchive::MaxDepth - 1, 100000}) {
    Bytes bytes = nestedArchive(depth);
    VxMemoryStream s(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    s.advance(static_cast<std::uint32_t>(bytes.size()));
    s.seek(0);
    VxArchive a;
    a.open(&s, false);
    VxMemoryStream target;
    target.init(1024);
    VxArchive copy;
    copy.open(&target, true);
    // The shallowest depth must still read and copy.
    if (depth <= VxArchive::MaxDepth - 2) {
      EXPECT_NO_THROW(a.toString()) << depth;
      EXPECT_NO_THROW(copy.copyFrom(a, 0, false)) << depth;
      continue;
    }
    try {
      a.toString();
      ADD_FAILURE() << depth;
    } catch (const VxException& e) {
      // Both readers must refuse with the damaged-archive code and message, and not run out of
      // stack.
      EXPECT_EQ(e.code(), VxArchive::DamagedCode);
      EXPECT_EQ(e.message().toUtf8(), "VxArchive: damaged archive (objects nested deeper than 1000 levels)");
    }
    EXPECT_THROW(copy.copyFrom(a, 0, false), VxException) << depth;
  }
}
