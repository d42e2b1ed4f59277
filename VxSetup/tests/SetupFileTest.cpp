// The setup file in both forms: the bytes of the binary header and checksum,
// the XML side file, every error code, versions, round trips, and the
// setupfile tool.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxAssert.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxSetup/ConfigurationSet.h"
#include "VxSetup/VxProductInfo_Vorn_Service.h"
#include "SetupTestSupport.h"
#include "VxSetup/VxSetupFile.h"
#include "VxSetup/VxSetupFileImpl.h"

namespace {

using namespace Orvo;
using setup_test::Bytes;
namespace fs = std::filesystem;

using setup_test::readBytes;
using setup_test::writeBytes;

// Adler-32 from zlib over the bytes from offset from to the end, seeded with the value adler32(0,
// Z_NULL, 0) returns. With from = 8 it skips the 4-byte magic and the 4-byte checksum field, which
// is the range the binary header's checksum covers. from must not exceed b.size().
std::uint32_t adler(const Bytes& b, std::size_t from) {
  return static_cast<std::uint32_t>(
      ::adler32(::adler32(0L, Z_NULL, 0), b.data() + from, static_cast<uInt>(b.size() - from)));
}

// Reads four bytes at at as a little-endian unsigned value: {1, 0, 0, 0} gives 1 and {0, 1, 0, 0}
// gives 256. at + 3 must lie inside b.
std::uint32_t le32(const Bytes& b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

// A list as the administration service's setup would carry: a whole
// category, a divided one with sub-items, and an Audio alarm entry.
ConfigurationCategory sampleList() {
  ConfigurationCategory list;
  list.add(10);
  // add returns a reference to the new entry, so children can be hung under it: 5 gets the
  // sub-items 2 and 1, while 10 and 7 stay whole. The top-level order 10, 5, 7 is the order the
  // tests below expect after keys 1 and 2.
  auto& network = list.add(5);
  network.addChild(2);
  network.addChild(1);
  list.add(7);
  return list;
}

// Each test gets a fresh temporary folder made in SetUp and removed with all its contents in
// TearDown, so names like "a.dat" can be reused by every test.
class SetupFileTest : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the trailing XXXXXX in place, so pattern must be a writable buffer ending
    // in those six characters; on success it holds the new folder's name.
    std::string pattern = (fs::temp_directory_path() / "setupfile-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }

  // path gives the VxString form that VxSetupFile takes, and native gives the std::filesystem form
  // used to read and write raw bytes in the same folder.
  VxString path(const char* name) const { return VxString::fromUtf8((dir_ / name).string()); }
  fs::path native(const char* name) const { return dir_ / name; }

  // Creates, saves and closes a setup file of the sample configuration.
  void writeSample(const char* name, std::uint8_t format) {
    ConfigurationSet set(&info_);
    set.setCategories(sampleList());
    VxSetupFile file(format);
    file.setProductInfo(info_);
    // create asserts unless setProductInfo came first, as PreconditionsAreAssertions shows.
    ASSERT_TRUE(file.create(path(name), 1));
    ASSERT_TRUE(file.save(set));
    file.close();
    // lastError is checked after close, so a failure while closing also stops the helper.
    ASSERT_EQ(file.lastError(), VxSetupFile::ERROR_NONE);
  }

  // A binary setup file built by hand: header, then an archive whose top
  // level the caller fills; the checksum is correct.
  void writeHandMade(const char* name, const std::function<void(VxArchive&)>& fill) {
    VxMemoryStream s;
    s.init(1024);
    // The magic and a zero checksum placeholder come first, so the archive starts at offset 8 just
    // as in files VxSetupFile writes.
    s.writeUint32(VxSetupFile::Magic);
    s.writeUint32(0);
    VxArchive a;
    a.open(&s, true);
    fill(a);
    // The archive is closed before the bytes are taken out of the stream.
    a.close();
    Bytes b(s.data(), s.data() + s.length());
    const std::uint32_t sum = adler(b, 8);
    // The sum is stored little-endian in bytes 4 to 7: for 0x01020304, b[4] is 0x04 and b[7] is
    // 0x01, so le32(b, 4) reads it back.
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    writeBytes(native(name), b);
  }

  fs::path dir_;
  // The product information every sample file carries; tests compare it after reading back through
  // toString.
  VxProductInfo_Vorn_AdminService info_{35, VxString(u"Administration")};
};

// A format number the constructor does not know makes it throw VxException. The message is
// compared verbatim, so rewording it breaks this test.
TEST_F(SetupFileTest, UnknownFormatThrows) {
  try {
    VxSetupFile file(2);
    FAIL() << "no exception";
  } catch (const VxException& e) {
    EXPECT_EQ(e.message(), VxString(u"GVxSetupFile::createImpl(), unknown setup format!!"));
  }
}

// Ends the process with the assertion's message on standard error.
void printingAssertHandler(const char*, const VxString& message, const char* function, const char*, int) {
  // Prints "message in function" so that the EXPECT_DEATH patterns below can end with the
  // qualified function name.
  std::fprintf(stderr, "%s in %s\n", message.toUtf8().c_str(), vxQualifiedFunctionName(function).toUtf8().c_str());
  std::abort();
}

// Misuse is a programming error: the assertion handler ends the process.
TEST_F(SetupFileTest, PreconditionsAreAssertions) {
  // In the threadsafe style, gtest re-runs the test binary for each death statement and runs only
  // this test there. The handler installed next is therefore also active in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The previous handler is saved and restored at the end, so later tests in this process keep the
  // normal handler.
  const VxAssertHandler previous = vxAssertHandler;
  vxAssertHandler = printingAssertHandler;
  EXPECT_DEATH(
      {
        VxSetupFile file(VxSetupFile::Binary);
        file.create(path("x.dat"), 1);
      },
      "productInfo should be set first! in Orvo::VxSetupFile::create");
  // A second create on an object already created hits the assertion.
  EXPECT_DEATH(
      {
        VxSetupFile file(VxSetupFile::Binary);
        file.setProductInfo(info_);
        file.create(path("x.dat"), 1);
        file.create(path("y.dat"), 1);
      },
      "VxSetupFile is already initialized.");
  // Opening a missing file sets an error, and save on an object whose last error is set hits the
  // assertion; the pattern must match that message as it is spelled.
  EXPECT_DEATH(
      {
        VxSetupFile file(VxSetupFile::Binary);
        file.open(path("none.dat"));
        ConfigurationSet set;
        file.save(set);
      },
      "No Error Comfirm in Orvo::VxSetupFile::save");
  vxAssertHandler = previous;
}

TEST_F(SetupFileTest, BinaryHeaderChecksumAndTopLevelItems) {
  writeSample("a.dat", VxSetupFile::Binary);
  const Bytes b = readBytes(native("a.dat"));
  ASSERT_GT(b.size(), 30u);
  // Only the first four bytes are the fixed magic; the checksum beside them covers everything from
  // offset 8.
  EXPECT_EQ(Bytes(b.begin(), b.begin() + 4), (Bytes{0x04, 0x90, 0x49, 0x35}));
  EXPECT_EQ(le32(b, 4), adler(b, 8));
  // The first four archive bytes are pinned too, so a change in how VxArchive begins its output
  // shows up here.
  EXPECT_EQ(Bytes(b.begin() + 8, b.begin() + 12), (Bytes{0x47, 0x91, 0x56, 0x63}));

  VxSetupFile file(VxSetupFile::Binary);
  ASSERT_TRUE(file.open(path("a.dat")));
  EXPECT_EQ(file.lastError(), VxSetupFile::ERROR_NONE);
  // checksum() reports the value read from the header, which must equal bytes 4 to 7.
  EXPECT_EQ(file.impl().checksum(), le32(b, 4));
  ASSERT_NE(file.productInfo(), nullptr);
  EXPECT_EQ(file.productInfo()->toString(), info_.toString());
  // Neither version is older than the other, so the stored version equals a default SetupVersion.
  EXPECT_FALSE(file.setupVersion().isOlderThan(SetupVersion()));
  EXPECT_FALSE(SetupVersion().isOlderThan(file.setupVersion()));
  // Product information, version, then the categories in list order.
  std::vector<int> keys;
  // Only the root's direct children are listed, so the sub-items 2 and 1 under category 5 do not
  // appear.
  for (const auto& item : file.archive()->childItems(file.archive()->rootItem())) keys.push_back(item.key);
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 10, 5, 7}));
}

TEST_F(SetupFileTest, SaveWritesOnlyTheListedCategories) {
  ConfigurationCategory list;
  list.add(7);
  ConfigurationSet set(&info_);
  set.setCategories(list);
  VxSetupFile file(VxSetupFile::Binary);
  file.setProductInfo(info_);
  ASSERT_TRUE(file.create(path("seven.dat"), 1));
  ASSERT_TRUE(file.save(set));
  std::vector<int> keys;
  for (const auto& item : file.archive()->childItems(file.archive()->rootItem())) keys.push_back(item.key);
  // With only 7 listed, save writes no other category; product information and version are always
  // written first.
  EXPECT_EQ(keys, (std::vector<int>{1, 2, 7}));
  EXPECT_FALSE(set.audioConfig().isBound());
}

TEST_F(SetupFileTest, SetupVersionItemsInWritingOrder) {
  writeSample("a.dat", VxSetupFile::Binary);
  VxSetupFile file(VxSetupFile::Binary);
  ASSERT_TRUE(file.open(path("a.dat")));
  VxArchive& a = *file.archive();
  const auto top = a.childItems(a.rootItem());
  // The version object is the second top-level item, under key 2.
  ASSERT_EQ(top[1].key, 2);
  std::vector<int> keys;
  std::vector<std::uint32_t> values;
  for (const auto& item : a.childItems(top[1])) {
    EXPECT_EQ(item.type, VxArchive::TypeUint32);
    keys.push_back(item.key);
    const Bytes d = a.itemData(item);
    // Each item's data is read as a little-endian Uint32. Key 3 gives 17, the same pair that the
    // tool's dump prints as "3=17".
    values.push_back(le32(d, 0));
  }
  // Keys follow the order of writing, not sorted order (2 comes before 1), and 5 and 12 are
  // absent.
  EXPECT_EQ(keys, (std::vector<int>{2, 1, 3, 4, 6, 7, 8, 9, 10, 11, 13, 14}));
  EXPECT_EQ(values, (std::vector<std::uint32_t>{1, 1, 17, 1, 1, 2, 1, 1, 1, 1, 2, 1}));
}

// Each case damages a good file (or names none) and expects one error code.
TEST_F(SetupFileTest, BinaryOpenErrors) {
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;  // null: no file at all
    std::int32_t expected;
  };
  // The magic is checked before the checksum: a bad magic gives ERROR_FORMAT even though the magic
  // lies outside the checksummed range. A file shorter than the 8-byte header is also a format
  // error. Any change from offset 8 on, including an appended byte, alters the Adler-32 over the
  // rest of the file.
  const Case cases[] = {
      {"magic", [](Bytes& b) { b[0] = 0x05; }, VxSetupFile::ERROR_FORMAT},
      {"magic last byte", [](Bytes& b) { b[3] = 0x36; }, VxSetupFile::ERROR_FORMAT},
      {"checksum byte 4", [](Bytes& b) { b[4] ^= 1; }, VxSetupFile::ERROR_CHECKSUM},
      {"checksum byte 7", [](Bytes& b) { b[7] ^= 0x80; }, VxSetupFile::ERROR_CHECKSUM},
      {"archive byte 8", [](Bytes& b) { b[8] ^= 1; }, VxSetupFile::ERROR_CHECKSUM},
      {"last byte", [](Bytes& b) { b.back() ^= 1; }, VxSetupFile::ERROR_CHECKSUM},
      {"appended byte", [](Bytes& b) { b.push_back(0); }, VxSetupFile::ERROR_CHECKSUM},
      {"truncated header", [](Bytes& b) { b.resize(6); }, VxSetupFile::ERROR_FORMAT},
      {"header only", [](Bytes& b) { b.resize(8); }, VxSetupFile::ERROR_CHECKSUM},
      {"empty", [](Bytes& b) { b.clear(); }, VxSetupFile::ERROR_FORMAT},
      {"missing", nullptr, VxSetupFile::ERROR_OPEN},
  };
  writeSample("good.dat", VxSetupFile::Binary);
  const Bytes good = readBytes(native("good.dat"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // case.dat is removed each round so the "missing" case really has no file; fs::remove of an
    // absent file just returns false.
    fs::remove(native("case.dat"));
    if (c.damage) {
      Bytes b = good;
      c.damage(b);
      writeBytes(native("case.dat"), b);
    }
    // A fresh object for each case keeps an earlier case's lastError from leaking in.
    VxSetupFile file(VxSetupFile::Binary);
    EXPECT_FALSE(file.open(path("case.dat")));
    EXPECT_EQ(file.lastError(), c.expected);
    // Every failure in this table leaves no archive, unlike the missing version item below.
    EXPECT_EQ(file.archive(), nullptr);
  }
}

TEST_F(SetupFileTest, HeaderOnlyWithCorrectChecksumIsAFormatError) {
  // Adler-32 of nothing is 1: the checksum passes and the archive header fails.
  writeBytes(native("h.dat"), Bytes{0x04, 0x90, 0x49, 0x35, 1, 0, 0, 0});
  // The stored 1 matches the Adler-32 of the empty tail. Unlike the "header only" case, which
  // keeps the good file's checksum, open gets past the checksum here and fails on the archive.
  VxSetupFile file(VxSetupFile::Binary);
  EXPECT_FALSE(file.open(path("h.dat")));
  EXPECT_EQ(file.lastError(), VxSetupFile::ERROR_FORMAT);
}

TEST_F(SetupFileTest, CreateWithoutSaveKeepsPlaceholderChecksum) {
  {
    VxSetupFile file(VxSetupFile::Binary);
    file.setProductInfo(info_);
    ASSERT_TRUE(file.create(path("p.dat"), 1));
  }  // destruction closes
  const Bytes b = readBytes(native("p.dat"));
  // create leaves the zero placeholder, and even the destructor's close does not replace it
  // without a save.
  EXPECT_EQ(le32(b, 4), 0u);
  VxSetupFile file(VxSetupFile::Binary);
  // The zero does not match the Adler-32 of the bytes create wrote, so reopening reports
  // ERROR_CHECKSUM.
  EXPECT_FALSE(file.open(path("p.dat")));
  EXPECT_EQ(file.lastError(), VxSetupFile::ERROR_CHECKSUM);
}

TEST_F(SetupFileTest, CreateInMissingFolderFails) {
  for (std::uint8_t format : {VxSetupFile::Binary, VxSetupFile::Xml}) {
    VxSetupFile file(format);
    file.setProductInfo(info_);
    // create does not make missing parent folders; both formats report ERROR_CREATE and keep no
    // archive.
    EXPECT_FALSE(file.create(path("no/such/folder/x.dat"), 1));
    EXPECT_EQ(file.lastError(), VxSetupFile::ERROR_CREATE);
    EXPECT_EQ(file.archive(), nullptr);
  }
}

TEST_F(SetupFileTest, FileWithoutVersionItemIsAFormatError) {
  // The hand-made file has product information under key 1 but no version item under key 2.
  writeHandMade("nv.dat", [&](VxArchive& a) { a.writeObject(1, info_); });
  VxSetupFile file(VxSetupFile::Binary);
  EXPECT_FALSE(file.open(path("nv.dat")));
  EXPECT_EQ(file.lastError(), VxSetupFile::ERROR_FORMAT);
  EXPECT_NE(file.archive(), nullptr) << "left open for the owner to close";
}

TEST_F(SetupFileTest, NewerModelRefusedOlderModelKept) {
  struct Case {
    std::uint32_t network;
    std::int32_t expected;
  };
  // The current writer stores 17 under key 3 (see SetupVersionItemsInWritingOrder). A larger
  // stored value, such as 18, is refused with ERROR_VERSION, while 16 and 17 open normally.
  for (const Case c : {Case{18, VxSetupFile::ERROR_VERSION}, Case{16, VxSetupFile::ERROR_NONE},
                       Case{17, VxSetupFile::ERROR_NONE}}) {
    SCOPED_TRACE(c.network);
    SetupVersion stored;
    stored.setValue(3, c.network);
    stored.setValue(SetupVersion::EventNumber, 99);  // not stored: reading keeps 2
    writeHandMade("v.dat", [&](VxArchive& a) {
      a.writeObject(1, info_);
      a.writeObject(2, stored);
    });
    VxSetupFile file(VxSetupFile::Binary);
    // open returns true exactly when no error is expected.
    EXPECT_EQ(file.open(path("v.dat")), c.expected == VxSetupFile::ERROR_NONE);
    EXPECT_EQ(file.lastError(), c.expected);
    // Even a refused file reports its stored value 3 through setupVersion().
    EXPECT_EQ(file.setupVersion().value(3), c.network);
    EXPECT_EQ(file.setupVersion().value(SetupVersion::EventNumber), 2u);
  }
}

TEST_F(SetupFileTest, InMemoryRoundTripAndDamage) {
  ConfigurationSet set(&info_);
  set.setCategories(sampleList());
  VxSetupFile writer(VxSetupFile::Binary);
  writer.setProductInfo(info_);
  // The bytes are copied out of the writer's memory stream before close, and only the copy is used
  // afterwards.
  ASSERT_TRUE(writer.createInMemory(16, 16));
  ASSERT_TRUE(writer.save(set));
  const VxMemoryStream* ms = writer.impl().memoryStream();
  ASSERT_NE(ms, nullptr);
  Bytes b(ms->data(), ms->data() + ms->length());
  writer.close();
  // The memory form has the same header as a file: an Adler-32 over everything from offset 8.
  EXPECT_EQ(le32(b, 4), adler(b, 8));

  VxSetupFile reader(VxSetupFile::Binary);
  ASSERT_TRUE(reader.openInMemory(b.data(), static_cast<std::uint32_t>(b.size())));
  EXPECT_EQ(reader.productInfo()->toString(), info_.toString());
  reader.close();

  // Half the size lies past the 8-byte header for any file this size, so the flip falls inside the
  // checksummed range.
  b[b.size() / 2] ^= 1;
  VxSetupFile damaged(VxSetupFile::Binary);
  EXPECT_FALSE(damaged.openInMemory(b.data(), static_cast<std::uint32_t>(b.size())));
  EXPECT_EQ(damaged.lastError(), VxSetupFile::ERROR_CHECKSUM);
}

// --- XML -----------------------------------------------------------------------------------

TEST_F(SetupFileTest, XmlDocumentAndSideFile) {
  // The XML form has no header. A 4-byte side file named after the document with ".checksum"
  // appended holds the little-endian Adler-32 of the whole document from offset 0.
  writeSample("a.xml", VxSetupFile::Xml);
  const Bytes doc = readBytes(native("a.xml"));
  const Bytes side = readBytes(native("a.xml.checksum"));
  ASSERT_EQ(side.size(), 4u);
  EXPECT_EQ(le32(side, 0), adler(doc, 0));
  const std::string text(doc.begin(), doc.end());
  // Only the categories, in list order; no product information or version.
  const auto at10 = text.find("<object key=\"10\"");
  const auto at5 = text.find("<object key=\"5\"");
  const auto at7 = text.find("<object key=\"7\"");
  ASSERT_NE(at10, std::string::npos);
  EXPECT_LT(at10, at5);
  EXPECT_LT(at5, at7);
  // No key attribute appears before the first category, so no product information or version item
  // precedes it.
  EXPECT_EQ(text.substr(0, at10).find("key="), std::string::npos) << "the first item is the first category";

  VxSetupFile file(VxSetupFile::Xml);
  ASSERT_TRUE(file.open(path("a.xml")));
  EXPECT_NE(file.archive(), nullptr);
}

TEST_F(SetupFileTest, XmlOpenErrors) {
  struct Case {
    const char* what;
    std::function<void(Bytes& doc, Bytes& side)> damage;
    bool keepSide;
    std::int32_t expected;
  };
  // A missing, short, wrong or mismatched side file gives ERROR_CHECKSUM. Only a document whose
  // checksum matches and which still cannot be parsed gives ERROR_FORMAT, so the checksum is
  // checked before parsing.
  const Case cases[] = {
      {"no side file", [](Bytes&, Bytes&) {}, false, VxSetupFile::ERROR_CHECKSUM},
      {"empty side file", [](Bytes&, Bytes& s) { s.clear(); }, true, VxSetupFile::ERROR_CHECKSUM},
      {"short side file", [](Bytes&, Bytes& s) { s.resize(2); }, true, VxSetupFile::ERROR_CHECKSUM},
      {"wrong checksum", [](Bytes&, Bytes& s) { s[0] ^= 1; }, true, VxSetupFile::ERROR_CHECKSUM},
      {"changed document", [](Bytes& d, Bytes&) { d[d.size() / 2] ^= 1; }, true, VxSetupFile::ERROR_CHECKSUM},
      {"not a document with its checksum",
       [](Bytes& d, Bytes& s) {
         // "<ro" is no complete XML document; its checksum is recomputed and stored little-endian
         // so that only the parse can fail.
         d = Bytes{'<', 'r', 'o'};
         const std::uint32_t sum = adler(d, 0);
         s = Bytes{static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8),
                   static_cast<std::uint8_t>(sum >> 16), static_cast<std::uint8_t>(sum >> 24)};
       },
       true, VxSetupFile::ERROR_FORMAT},
  };
  writeSample("good.xml", VxSetupFile::Xml);
  const Bytes goodDoc = readBytes(native("good.xml"));
  const Bytes goodSide = readBytes(native("good.xml.checksum"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes doc = goodDoc, side = goodSide;
    c.damage(doc, side);
    writeBytes(native("case.xml"), doc);
    // A stale side file from the previous case is removed, so keepSide false really means none.
    fs::remove(native("case.xml.checksum"));
    if (c.keepSide) writeBytes(native("case.xml.checksum"), side);
    {
      VxSetupFile file(VxSetupFile::Xml);
      EXPECT_FALSE(file.open(path("case.xml")));
      EXPECT_EQ(file.lastError(), c.expected);
    }
    // A failed open never vouches for the file with a new side file.
    EXPECT_EQ(fs::exists(native("case.xml.checksum")), c.keepSide);
    if (c.keepSide) {
      EXPECT_EQ(readBytes(native("case.xml.checksum")), side);
    }
    EXPECT_EQ(readBytes(native("case.xml")), doc);
  }
  // A missing document gives ERROR_OPEN, whereas a missing side file gives ERROR_CHECKSUM.
  VxSetupFile missing(VxSetupFile::Xml);
  EXPECT_FALSE(missing.open(path("none.xml")));
  EXPECT_EQ(missing.lastError(), VxSetupFile::ERROR_OPEN);
}

TEST_F(SetupFileTest, ClosingAReadXmlFileRewritesItsSideFile) {
  writeSample("a.xml", VxSetupFile::Xml);
  const Bytes doc = readBytes(native("a.xml"));
  Bytes side = readBytes(native("a.xml.checksum"));
  side.insert(side.end(), {9, 9, 9, 9});  // trailing bytes are not read
  writeBytes(native("a.xml.checksum"), side);
  {
    VxSetupFile file(VxSetupFile::Xml);
    ASSERT_TRUE(file.open(path("a.xml")));
    // Closing a successfully opened XML file writes the side file anew with just the four checksum
    // bytes, so the appended 9s disappear while the document stays byte for byte the same.
    file.close();
  }
  EXPECT_EQ(readBytes(native("a.xml")), doc);
  EXPECT_EQ(readBytes(native("a.xml.checksum")), Bytes(side.begin(), side.begin() + 4));
}

// --- round trips: open, read the categories back, save anew, same bytes -------------------

TEST_F(SetupFileTest, RoundTripGivesTheSameBytes) {
  // Both formats reuse the names "first" and "second"; writeSample overwrites the previous round's
  // file.
  for (std::uint8_t format : {VxSetupFile::Binary, VxSetupFile::Xml}) {
    SCOPED_TRACE(format == VxSetupFile::Binary ? "binary" : "xml");
    writeSample("first", format);
    VxSetupFile in(format);
    ASSERT_TRUE(in.open(path("first")));
    ConfigurationSet set(in.productInfo());
    // The category list is set before readCategories, matching the list the file was written with.
    set.setCategories(sampleList());
    set.readCategories(*in.archive());

    VxSetupFile out(format);
    // When productInfo() is null, the fixture's info_ is used. The cast gives both branches of ?:
    // the common base type.
    out.setProductInfo(in.productInfo() ? *in.productInfo() : static_cast<const VxProductInfo&>(info_));
    ASSERT_TRUE(out.create(path("second"), 1));
    ASSERT_TRUE(out.save(set));
    out.close();
    in.close();
    // The files must be byte-identical, checksum included; for XML the side files must match as
    // well.
    EXPECT_EQ(readBytes(native("second")), readBytes(native("first")));
    if (format == VxSetupFile::Xml) {
      EXPECT_EQ(readBytes(native("second.checksum")), readBytes(native("first.checksum")));
    }
  }
}

// --- the tool ------------------------------------------------------------------------------

TEST_F(SetupFileTest, ToolVerifiesBothForms) {
  writeSample("a.dat", VxSetupFile::Binary);
  writeSample("a.xml", VxSetupFile::Xml);
  Bytes bad = readBytes(native("a.dat"));
  bad[bad.size() - 1] ^= 1;
  writeBytes(native("bad.dat"), bad);
  writeBytes(native("b.xml"), readBytes(native("a.xml")));  // no side file
  Bytes badMagic = readBytes(native("a.dat"));
  badMagic[0] ^= 0x40;
  writeBytes(native("magic.dat"), badMagic);
  Bytes bom = {0xEF, 0xBB, 0xBF, ' ', '\n'};
  const Bytes xml = readBytes(native("a.xml"));
  bom.insert(bom.end(), xml.begin(), xml.end());
  writeBytes(native("bom.xml"), bom);

  // d ends in "/" so that file names can be appended directly.
  const std::string d = dir_.string() + "/";
  struct Case {
    std::string args;
    int status;
    std::string firstLine;
  };
  const Case cases[] = {
      {"verify " + d + "a.dat", 0, "ERROR_NONE"},
      {"verify " + d + "a.xml", 0, "ERROR_NONE"},
      {"verify " + d + "bad.dat", 1, "ERROR_CHECKSUM"},
      {"verify " + d + "b.xml", 1, "ERROR_CHECKSUM"},
      {"verify " + d + "none.dat", 1, "ERROR_OPEN"},
      // A damaged magic is the binary form's format error, not an XML checksum error.
      {"verify " + d + "magic.dat", 1, "ERROR_FORMAT"},
      // Blanks after a byte order mark still announce XML (its side file no longer matches).
      {"verify " + d + "bom.xml", 1, "ERROR_CHECKSUM"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // runSetupfile runs the tool through popen with standard error merged into out. It returns the
    // exit code, or -1 when the tool did not exit normally. The first output line is the error
    // code's name.
    const setup_test::ToolRun r = setup_test::runSetupfile(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.firstLine);
  }
  // An unknown command exits with 2, distinct from 1 for a bad file.
  EXPECT_EQ(setup_test::runSetupfile("frobnicate x").status, 2);
  for (const char* help : {"--help", "-h", "'/?'", "verify /?"}) {
    const setup_test::ToolRun r = setup_test::runSetupfile(help);
    EXPECT_EQ(r.status, 0) << help;
    // rfind with position 0 matches only at the start, so the output must begin with the usage
    // line.
    EXPECT_EQ(r.out.rfind("usage: setupfile verify FILE\n", 0), 0u) << r.out;
  }
  EXPECT_EQ(setup_test::runSetupfile("--version").out, "setupfile " ZORLA_VERSION "\n");

  const setup_test::ToolRun dump = setup_test::runSetupfile("dump " + d + "a.dat");
  EXPECT_EQ(dump.status, 0);
  EXPECT_NE(dump.out.find("product: " + info_.toString().toUtf8()), std::string::npos) << dump.out;
  // Dump lists the version values in key order with their stored numbers, and [5:PATH] shows
  // category 5 as an object item with children.
  EXPECT_NE(dump.out.find("version: 1=1 2=1 3=17"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find("[5:PATH]"), std::string::npos) << dump.out;
}

// The tool as a newcomer meets it: verifying writes nothing, every failure
// says in words what is wrong with which file, and a dump that cannot show
// everything fails.
TEST_F(SetupFileTest, ToolWritesNothingAndSaysWhatIsWrong) {
  writeSample("a.xml", VxSetupFile::Xml);
  Bytes side = readBytes(native("a.xml.checksum"));
  side.insert(side.end(), {9, 9, 9, 9});  // a rewrite would drop these
  writeBytes(native("a.xml.checksum"), side);
  // The side file is made read-only and its time is recorded. Together with the extra bytes, which
  // a rewrite would drop, the checks at the end show that verify wrote nothing to it.
  fs::permissions(native("a.xml.checksum"), fs::perms::owner_read);
  const auto stamp = fs::last_write_time(native("a.xml.checksum"));
  writeBytes(native("text.txt"), Bytes{'h', 'i', '\n'});
  writeBytes(native("b.xml"), readBytes(native("a.xml")));
  writeHandMade("deep.dat", [&](VxArchive& a) {
    a.writeObject(1, info_);
    a.writeObject(2, SetupVersion());
    a.createObject(3);
    // pathInto enters each new object, so the 100000 objects nest one inside another, far past the
    // 1000 levels that dump accepts.
    a.pathInto(3);
    for (int i = 0; i < 100000; ++i) {
      a.createObject(1);
      a.pathInto(1);
    }
  });
  // A category whose items have other types than the category reads.
  writeHandMade("wrong.dat", [&](VxArchive& a) {
    a.writeObject(1, info_);
    a.writeObject(2, SetupVersion());
    a.createObject(10);
    a.pathInto(10);
    // Category 10 gets binary items under keys 1 to 39, each holding 3 bytes.
    for (std::uint8_t key = 1; key < 40; ++key) a.writeBinary(key, "abc", 3);
  });

  const std::string d = dir_.string() + "/";
  struct Case {
    std::string args;
    int status;
    std::string message;
  };
  // For b.xml, which has no side file, only the start of the message is checked.
  const Case cases[] = {
      {"verify " + d + "a.xml", 0, "ERROR_NONE\n"},
      {"verify " + d, 1, "setupfile: " + d + ": is a folder, not a setup file\n"},
      {"verify " + d + "text.txt", 1, "setupfile: " + d + "text.txt: not a setup file\n"},
      {"verify " + d + "b.xml", 1, "setupfile: " + d + "b.xml: not a setup file: an XML setup file has its checksum in "},
      {"dump " + d + "deep.dat", 1, "damaged archive (objects nested deeper than 1000 levels)\n"},
      {"dump " + d + "wrong.dat", 1, "setupfile: " + d + "wrong.dat: a category cannot be read: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const setup_test::ToolRun r = setup_test::runSetupfile(c.args);
    EXPECT_EQ(r.status, c.status);
    // The message may appear anywhere in the output. On failure only the first 2000 characters are
    // printed, since the deep dump can be long.
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out.substr(0, 2000);
  }
  fs::permissions(native("a.xml.checksum"), fs::perms::owner_all);
  // The same bytes and the same modification time show that the tool left the side file untouched.
  EXPECT_EQ(readBytes(native("a.xml.checksum")), side);
  EXPECT_EQ(fs::last_write_time(native("a.xml.checksum")), stamp);
}

}  // namespace
