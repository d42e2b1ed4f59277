/*
 * Tests a keyed tree of typed items that VxArchive keeps in a stream, using in-memory streams so
 * that the raw bytes can be checked. NewArchive opens a fresh archive for writing, and ReadArchive
 * copies bytes into a new stream and reopens them for reading. bytesOf and le32 let tests look at
 * the stored layout directly. The tests cover the header, item linking, rewriting in place, path
 * moves, scalar, array and object-array items, byte order, observers, scanners and copyFrom. They
 * also check that damaged bytes end in a VxException.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"

using namespace Orvo;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Copies everything from the stream's start up to its length, whatever the current position is.
Bytes bytesOf(const VxMemoryStream& s) { return Bytes(s.data(), s.data() + s.length()); }

std::uint32_t le32(const Bytes& b, std::size_t at) {
  // Reads four bytes as little-endian; the top byte is widened to uint32 before its shift of 24,
  // so that it does not land in the sign bit of int. Example: 1E 00 00 00 gives 30.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// A fresh archive in its own growable memory stream.
struct NewArchive {
  VxMemoryStream stream;
  VxArchive archive;
  NewArchive() {
    stream.init(32);
    // Opening for writing stores the 30-byte header at once, as the first test checks.
    archive.open(&stream, true);
  }
};

// Reopens bytes for reading.
struct ReadArchive {
  Bytes bytes;
  VxMemoryStream stream;
  VxArchive archive;
  explicit ReadArchive(Bytes b) : bytes(std::move(b)) {
    stream.init(32);
    stream.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // The stream is rewound so that open reads the header from the copied bytes; a bad header
    // throws from this constructor, which HeaderErrors relies on.
    stream.seek(0);
    archive.open(&stream, false);
  }
};

// An object holding one int32 item, as configuration objects store themselves.
struct Point : VxObject {
  std::int32_t x = 0;
  // Key 1 is looked up inside the object's own path; a read of an absent key returns false and
  // leaves x unchanged.
  void saveToArchive(VxArchive& a) const override { a.writeInt32(1, x); }
  void loadFromArchive(VxArchive& a) override { a.readInt32(1, x); }
};

// Counts the root's children whatever the current path is.
int countChildren(VxArchive& a) { return static_cast<int>(a.childItems(a.rootItem()).size()); }

}  // namespace

// Expects four magic bytes, then 0x01, then zeros up to 30 bytes; the root's first-child link lies
// at offset 26 in these zeros.
TEST(ArchiveTest, NewArchiveIsTheThirtyByteHeader) {
  NewArchive a;
  Bytes expected = {0x47, 0x91, 0x56, 0x63, 0x01};
  expected.resize(30, 0);
  EXPECT_EQ(bytesOf(a.stream), expected);
}

// An int32 item takes 14 bytes: key, type 6, a 4-byte next link, a 4-byte size of 4, then the
// value. The first item lands at 30, and the second at 30 + 14 = 44.
TEST(ArchiveTest, ItemsAreAppendedAndLinked) {
  NewArchive a;
  a.archive.writeInt32(3, 1);
  Bytes b = bytesOf(a.stream);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(le32(b, 26), 30u);  // the root's first child
  EXPECT_EQ(Bytes(b.begin() + 30, b.end()), (Bytes{3, 6, 0, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0}));

  a.archive.writeInt32(5, 2);
  b = bytesOf(a.stream);
  ASSERT_EQ(b.size(), 58u);
  EXPECT_EQ(le32(b, 32), 44u);  // the first item's next
  EXPECT_EQ(b[44], 5);
}

// A rewrite with the same key, type and size overwrites the data in place. A different type throws
// code 6, a different size throws code 7, and neither appends anything.
TEST(ArchiveTest, RewritingOverwritesInPlaceAndNeverChangesTypeOrSize) {
  NewArchive a;
  a.archive.writeInt32(3, 1);
  a.archive.writeBinary(4, "abc", 3);
  const std::uint32_t length = a.stream.length();
  a.archive.writeInt32(3, -7);
  EXPECT_EQ(a.stream.length(), length);
  std::int32_t v = 0;
  ASSERT_TRUE(a.archive.readInt32(3, v));
  EXPECT_EQ(v, -7);

  try {
    a.archive.writeInt16(3, 1);
    FAIL();
  } catch (const VxException& e) {
    EXPECT_EQ(e.message(), VxString(u"VxArchive::findItem()"));
    EXPECT_EQ(e.code(), 6);
  }
  try {
    a.archive.writeBinary(4, "abcd", 4);
    FAIL();
  } catch (const VxException& e) {
    EXPECT_EQ(e.message(), VxString(u"VxArchive::findItem()"));
    EXPECT_EQ(e.code(), 7);
  }
  EXPECT_EQ(a.stream.length(), length);
}

// A missing item makes read calls return false, but size and position queries throw code 5 and
// pathInto throws code 4.
TEST(ArchiveTest, AbsentItemsReadFalseButSizeQueriesThrow) {
  NewArchive a;
  std::int32_t v = 42;
  EXPECT_FALSE(a.archive.readInt32(9, v));
  EXPECT_EQ(v, 42);
  for (auto query : {&VxArchive::readDataSize, &VxArchive::readDataPosition, &VxArchive::readArrayCount,
                     &VxArchive::readArrayDataPosition}) {
    try {
      (a.archive.*query)(9);
      FAIL();
    } catch (const VxException& e) {
      EXPECT_EQ(e.code(), 5);
    }
  }
  // This call was already shown to throw, so only its message is checked: the bare name, without
  // the class prefix.
  try {
    a.archive.readDataSize(9);
  } catch (const VxException& e) {
    EXPECT_EQ(e.message(), VxString(u"readDataSize"));
  }
  try {
    a.archive.pathInto(9);
    FAIL();
  } catch (const VxException& e) {
    EXPECT_EQ(e.message(), VxString(u"VxArchive::pathInto"));
    EXPECT_EQ(e.code(), 4);
  }
}

// The archive starts after an 8-byte prefix. The uint8 value is the last byte written, so its
// position is length - 8 - 1.
TEST(ArchiveTest, PositionsAreRelativeToTheArchiveStart) {
  VxMemoryStream s;
  s.init(32);
  s.write("PREFIX!!", 8);
  VxArchive a;
  a.open(&s, true);
  a.writeInt32Array(2, std::vector<std::int32_t>{1, 2}.data(), 2);
  a.writeUint8(3, 9);
  EXPECT_EQ(a.readDataPosition(3), s.length() - 8 - 1);
  EXPECT_EQ(a.readArrayCount(2), 2u);
  // The first element of an array written at once lies 34 bytes after its header.
  std::int32_t first = 0;
  // Adding 8 turns the archive-relative position into a stream offset.
  std::memcpy(&first, s.data() + 8 + a.readArrayDataPosition(2), 4);
  EXPECT_EQ(first, 1);

  // The reader must start at the archive's own header, not at the stream's start.
  s.seek(8);
  VxArchive again;
  again.open(&s, false);
  std::uint8_t v = 0;
  ASSERT_TRUE(again.readUint8(3, v));
  EXPECT_EQ(v, 9);
}

// readInt32Array takes a start index and a count, where count 0 means the rest of the array. With
// 4 elements, start 2 with count 3 gives low 1, high 2, value 3, since only 2 elements remain.
// Start 4 gives low 0, high 3, value 4, since the last index is 3.
TEST(ArchiveTest, ArrayReadRanges) {
  NewArchive a;
  const std::int32_t values[] = {10, 20, 30, 40};
  a.archive.writeInt32Array(7, values, 4);
  std::int32_t out[4] = {};

  struct Case {
    std::uint32_t start, count;
    std::int32_t low, high, value;
  };
  for (const Case& c : {Case{2, 3, 1, 2, 3}, Case{4, 1, 0, 3, 4}}) {
    try {
      a.archive.readInt32Array(7, out, c.start, c.count);
      FAIL() << c.start;
    } catch (const VxRangeException& e) {
      EXPECT_EQ(e.message(), VxString(u"read...Array"));
      EXPECT_EQ(e.low(), c.low);
      EXPECT_EQ(e.high(), c.high);
      EXPECT_EQ(e.value(), c.value);
    }
    EXPECT_EQ(a.archive.depth(), 1);  // a failed read leaves the path as it was
  }
  // Start 1 with count 0 reads the three elements 20, 30 and 40.
  ASSERT_TRUE(a.archive.readInt32Array(7, out, 1, 0));
  EXPECT_EQ(std::vector<std::int32_t>(out, out + 3), (std::vector<std::int32_t>{20, 30, 40}));
  // An absent array returns false instead of throwing.
  EXPECT_FALSE(a.archive.readInt32Array(8, out, 0, 0));
}

// A rewrite with another count throws and leaves both the stored array and the path as they were;
// a rewrite with the same count reuses the same bytes.
TEST(ArchiveTest, RewritingAnArrayWithAnotherCountKeepsTheStoredArray) {
  NewArchive a;
  const std::uint16_t three[] = {1, 2, 3};
  a.archive.writeUint16Array(4, three, 3);
  const std::uint16_t two[] = {8, 9};
  EXPECT_THROW(a.archive.writeUint16Array(4, two, 2), VxException);
  EXPECT_EQ(a.archive.depth(), 1);
  EXPECT_EQ(a.archive.readArrayCount(4), 3u);
  std::uint16_t out[3] = {};
  ASSERT_TRUE(a.archive.readUint16Array(4, out, 0, 0));
  EXPECT_EQ(out[2], 3);
  const std::uint16_t again[] = {7, 8, 9};
  const std::uint32_t length = a.stream.length();
  a.archive.writeUint16Array(4, again, 3);
  EXPECT_EQ(a.stream.length(), length);
  a.archive.readUint16Array(4, out, 0, 0);
  EXPECT_EQ(out[0], 7);
}

// Depth counts the root as 1, and pathOut at the root returns 1 without moving.
TEST(ArchiveTest, PathOutAtTheRootStays) {
  NewArchive a;
  EXPECT_EQ(a.archive.pathOut(), 1);
  a.archive.createObject(2);
  a.archive.pathInto(2);
  a.archive.createObject(3);
  a.archive.pathTo({2, 3, 0, 9});  // the list ends at its first 0
  EXPECT_EQ(a.archive.depth(), 3);
  EXPECT_EQ(a.archive.pathOut(), 3);
  // pathTo starts from the root, and key 1 does not exist there, so it throws.
  EXPECT_THROW(a.archive.pathTo({1, 2}), VxException);
}

// The count is stored as a uint32 under key 1 inside object 5. For n = 3, key 4 holds the third
// element, and its type is 0. For n = 300, the elements are split into groups under keys 2 and 3.
// The first group reaches key 255, the second stops at key 45 (255 + 45 = 300), and key 4 does not
// exist.
TEST(ArchiveTest, ObjectArraysAboveTwoHundredFiftyFourAreGrouped) {
  for (std::size_t n : {std::size_t{0}, std::size_t{3}, std::size_t{254}, std::size_t{300}}) {
    NewArchive a;
    std::vector<Point> points(n);
    for (std::size_t i = 0; i < n; ++i) points[i].x = static_cast<std::int32_t>(i * 3);
    a.archive.writeObjects(5, points);

    // Reading through reopened bytes checks what was stored, not what the writer still holds.
    ReadArchive r(bytesOf(a.stream));
    r.archive.pathInto(5);
    std::uint32_t count = 0;
    ASSERT_TRUE(r.archive.readUint32(1, count));
    EXPECT_EQ(count, n);
    if (n == 300) {
      std::uint8_t type = 0;
      std::uint32_t size = 0;
      r.archive.pathInto(2);
      EXPECT_TRUE(r.archive.itemInfo(255, type, size));
      r.archive.pathOut();
      r.archive.pathInto(3);
      EXPECT_TRUE(r.archive.itemInfo(45, type, size));
      EXPECT_FALSE(r.archive.itemInfo(46, type, size));
      r.archive.pathOut();
      EXPECT_FALSE(r.archive.itemInfo(4, type, size));
    } else if (n == 3) {
      std::uint8_t type = 9;
      std::uint32_t size = 0;
      EXPECT_TRUE(r.archive.itemInfo(4, type, size));
      EXPECT_EQ(type, 0);
    }
    r.archive.pathOut();

    std::vector<Point> back(n);
    // Start 0 with count 0 reads every element; with n = 0 this still returns true.
    ASSERT_TRUE(r.archive.readObjects(5, back.data(), 0, 0));
    for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(back[i].x, points[i].x) << i;
  }
}

// With 4 elements, start 2 with count 3 reports a high of 2, as the int32 array case does.
TEST(ArchiveTest, ObjectArrayRangeErrors) {
  NewArchive a;
  std::vector<Point> points(4);
  a.archive.writeObjects(5, points);
  Point out[4];
  try {
    a.archive.readObjects(5, out, 2, 3);
    FAIL();
  } catch (const VxRangeException& e) {
    EXPECT_EQ(e.message(), VxString(u"VxArchive::readObjects"));
    EXPECT_EQ(e.high(), 2);
  }
}

// Each case changes one byte: a magic byte gives code 1, byte 4 gives code 2, and bytes 10, 20 and
// 21 give code 3.
TEST(ArchiveTest, HeaderErrors) {
  NewArchive a;
  const Bytes good = bytesOf(a.stream);
  struct Case {
    std::size_t offset;
    std::uint8_t byte;
    std::int32_t code;
  };
  for (const Case& c : {Case{0, 0x48, 1}, Case{4, 2, 2}, Case{10, 1, 3}, Case{20, 1, 3}, Case{21, 5, 3}}) {
    Bytes b = good;
    b[c.offset] = c.byte;
    try {
      ReadArchive r(b);
      FAIL() << c.offset;
    } catch (const VxException& e) {
      EXPECT_EQ(e.message(), VxString(u"VxArchive::readHeader()"));
      EXPECT_EQ(e.code(), c.code) << c.offset;
    }
  }
}

// The dump puts each item on its own line with two spaces per depth. It shows objects as PATH,
// floats with six decimals and binary data as "...".
TEST(ArchiveTest, DumpShowsOneLinePerItem) {
  NewArchive a;
  a.archive.createObject(2);
  a.archive.pathInto(2);
  a.archive.writeInt32(3, 1);
  EXPECT_EQ(a.archive.toString(), VxString(u"{\n  [2:PATH]\n    [3:INT32]=1\n}"));

  NewArchive all;
  all.archive.writeBool(1, true);
  all.archive.writeInt8(2, -2);
  all.archive.writeUint64(3, 18446744073709551615ull);
  all.archive.writeFloat32(4, 0.5f);
  all.archive.writeBinary(5, "xy", 2);
  // The position is moved on purpose, so that the later check shows that toString restores it.
  all.stream.seek(3);
  EXPECT_EQ(all.archive.toString(),
            VxString(u"{\n  [1:BOOL]=true\n  [2:INT8]=-2\n  [3:UINT64]=18446744073709551615\n"
                     u"  [4:FLOAT32]=0.500000\n  [5:BINARY]=...\n}"));
  EXPECT_EQ(all.stream.position(), 3u);  // the dump puts the position back
}

TEST(ArchiveTest, ByteOrderFlags) {
  // Item headers follow swapBytes only when written field by field; values
  // and the magic number always follow it.
  struct Case {
    bool fieldWise, swap;
    std::uint8_t sizeByte;  // first byte of an int32 header's size field
  };
  // Only with both flags set does the first size byte become 0, since 4 is then stored big-endian
  // as 00 00 00 04.
  for (const Case& c : {Case{false, false, 4}, Case{true, false, 4}, Case{false, true, 4}, Case{true, true, 0}}) {
    VxMemoryStream s;
    s.init(32);
    s.setFieldWise(c.fieldWise);
    s.setSwapBytes(c.swap);
    VxArchive a;
    a.open(&s, true);
    a.writeInt32(1, 0x01020304);
    a.writeFloat64(2, 2.5);
    const std::int64_t many[] = {-1, 0x0102030405060708};
    a.writeInt64Array(3, many, 2);
    EXPECT_EQ(s.data()[0], c.swap ? 0x63 : 0x47);
    // Offset 36 is the first byte of the first item's size field, and offset 40 is the first byte
    // of its value.
    EXPECT_EQ(s.data()[30 + 6], c.sizeByte);
    EXPECT_EQ(s.data()[40], c.swap ? 0x01 : 0x04);

    s.seek(0);
    VxArchive r;
    r.open(&s, false);
    std::int32_t i = 0;
    double d = 0;
    std::int64_t back[2] = {};
    ASSERT_TRUE(r.readInt32(1, i));
    ASSERT_TRUE(r.readFloat64(2, d));
    ASSERT_TRUE(r.readInt64Array(3, back, 0, 0));
    EXPECT_EQ(i, 0x01020304);
    EXPECT_EQ(d, 2.5);
    EXPECT_EQ(back[1], many[1]);
  }
}

// Stores each scalar type at its extreme values, plus a bool array, and reads them back from
// reopened bytes.
TEST(ArchiveTest, EveryScalarTypeRoundTrips) {
  NewArchive a;
  a.archive.writeBool(1, true);
  a.archive.writeInt8(2, -128);
  a.archive.writeUint8(3, 255);
  a.archive.writeInt16(4, -32768);
  a.archive.writeUint16(5, 65535);
  a.archive.writeInt32(6, -2147483647 - 1);
  a.archive.writeUint32(7, 4294967295u);
  a.archive.writeInt64(8, INT64_MIN);
  a.archive.writeUint64(9, UINT64_MAX);
  a.archive.writeFloat32(10, -1.25f);
  a.archive.writeFloat64(11, 1e300);
  const bool flags[] = {true, false, true};
  a.archive.writeBoolArray(12, flags, 3);

  ReadArchive r(bytesOf(a.stream));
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
  bool back[3] = {};
  EXPECT_TRUE(r.archive.readBool(1, b) && b);
  EXPECT_TRUE(r.archive.readInt8(2, i8) && i8 == -128);
  EXPECT_TRUE(r.archive.readUint8(3, u8) && u8 == 255);
  EXPECT_TRUE(r.archive.readInt16(4, i16) && i16 == -32768);
  EXPECT_TRUE(r.archive.readUint16(5, u16) && u16 == 65535);
  EXPECT_TRUE(r.archive.readInt32(6, i32) && i32 == -2147483647 - 1);
  EXPECT_TRUE(r.archive.readUint32(7, u32) && u32 == 4294967295u);
  EXPECT_TRUE(r.archive.readInt64(8, i64) && i64 == INT64_MIN);
  EXPECT_TRUE(r.archive.readUint64(9, u64) && u64 == UINT64_MAX);
  EXPECT_TRUE(r.archive.readFloat32(10, f) && f == -1.25f);
  EXPECT_TRUE(r.archive.readFloat64(11, d) && d == 1e300);
  EXPECT_TRUE(r.archive.readBoolArray(12, back, 0, 0));
  EXPECT_TRUE(back[0] && !back[1] && back[2]);
}

TEST(ArchiveTest, LookupsStayCorrectAsChildrenAreAdded) {
  // Lookups use an index of the current object's children; it must follow
  // every append, also of objects created with a key that already exists.
  NewArchive a;
  // Keys are added out of order (odd keys first, then even keys), so the lookup index must stay
  // correct for keys that arrive between existing ones.
  for (int k = 1; k <= 255; k += 2) a.archive.writeUint8(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k));
  std::uint8_t v = 0;
  EXPECT_TRUE(a.archive.readUint8(101, v) && v == 101);
  EXPECT_FALSE(a.archive.readUint8(100, v));
  for (int k = 2; k <= 254; k += 2) a.archive.writeUint8(static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(k));
  for (int k = 1; k <= 255; ++k) {
    ASSERT_TRUE(a.archive.readUint8(static_cast<std::uint8_t>(k), v)) << k;
    ASSERT_EQ(v, k);
  }
  a.archive.pathInto(7);  // entering a data item is the caller's business
  a.archive.pathOut();
  a.archive.createObject(7);  // a second item with key 7: lookups keep the first
  EXPECT_TRUE(a.archive.readUint8(7, v) && v == 7);
  // 255 uint8 items plus the second key-7 object make 256 children.
  EXPECT_EQ(countChildren(a.archive), 256);
}

namespace {

// Records observer calls in the order they arrive.
struct Recorder : VxArchive::ChangeObserver {
  std::vector<std::string> events;
  void objectAdded(VxArchive&) override { events.push_back("object"); }
  void itemAdded(VxArchive&, std::uint8_t key) override { events.push_back("added " + std::to_string(key)); }
  void itemChanged(VxArchive&, std::uint8_t key) override { events.push_back("changed " + std::to_string(key)); }
};

}  // namespace

// A new object is reported by objectAdded, not itemAdded. writeObject reports the items inside the
// object before the object's own key: added on the first write, changed on the second.
TEST(ArchiveTest, ObserverHearsAddsAndChanges) {
  NewArchive a;
  Recorder r;
  a.archive.setChangeObserver(&r);
  a.archive.writeInt32(1, 1);
  a.archive.writeInt32(1, 2);
  a.archive.addObject(2);
  Point p;
  a.archive.writeObject(3, p);
  a.archive.writeObject(3, p);
  EXPECT_EQ(r.events, (std::vector<std::string>{"added 1", "changed 1", "object", "added 1", "added 3",
                                                "changed 1", "changed 3"}));
}

TEST(ArchiveTest, ScannerWithoutBufferGetsNoValues) {
  NewArchive a;
  a.archive.writeInt32(1, 5);
  // Scanner(false) passes a null value pointer to item for every item.
  struct Probe : VxArchive::Scanner {
    Probe() : Scanner(false) {}
    std::vector<const void*> values;
    int rootCalls = 0;
    void root(VxArchive&) override { ++rootCalls; }
    void item(std::uint8_t, std::uint8_t, const void* v) override { values.push_back(v); }
  } probe;
  a.archive.scan(probe);
  EXPECT_EQ(probe.rootCalls, 1);
  EXPECT_EQ(probe.values, std::vector<const void*>{nullptr});
  NewArchive empty;
  // An archive with no items dumps as just the braces.
  EXPECT_EQ(empty.archive.toString(), VxString(u"{\n}"));
}

// The source's current path is 4/6. Copying into dst creates the missing object 6 under 4 and then
// puts dst back at depth 1. Copying key 2 brings along its child binary item.
TEST(ArchiveTest, CopyFromReproducesPathAndOverwrites) {
  NewArchive src;
  src.archive.createObject(4);
  src.archive.pathInto(4);
  src.archive.createObject(6);
  src.archive.pathInto(6);
  src.archive.writeInt32(1, 11);
  src.archive.createObject(2);
  src.archive.pathInto(2);
  src.archive.writeBinary(3, "hello", 5);
  src.archive.pathOut();

  NewArchive dst;
  dst.archive.createObject(4);
  dst.archive.copyFrom(src.archive, 1, true);
  dst.archive.copyFrom(src.archive, 2, true);
  EXPECT_EQ(dst.archive.depth(), 1);
  EXPECT_EQ(dst.archive.toString(), src.archive.toString());
  const std::uint32_t length = dst.stream.length();
  dst.archive.copyFrom(src.archive, 1, true);  // same key, type and size: in place
  EXPECT_EQ(dst.stream.length(), length);

  NewArchive whole;
  // Key 0 with false copies the whole source tree.
  whole.archive.copyFrom(src.archive, 0, false);
  EXPECT_EQ(whole.archive.toString(), src.archive.toString());

  try {
    // A missing source key throws "copyFrom" with code 5.
    dst.archive.copyFrom(src.archive, 9, false);
    FAIL();
  } catch (const VxException& e) {
    EXPECT_EQ(e.message(), VxString(u"copyFrom"));
    EXPECT_EQ(e.code(), 5);
  }
  NewArchive clash;
  clash.archive.writeInt8(4, 1);
  try {
    // dst needs an object at key 4 but finds an int8 there, so it throws code 4.
    clash.archive.copyFrom(src.archive, 1, true);
    FAIL();
  } catch (const VxException& e) {
    EXPECT_EQ(e.message(), VxString(u"VxArchive::copyFrom"));
    EXPECT_EQ(e.code(), 4);
  }
}

// --- damaged archives end in a VxException, never in a crash or a hang --------

namespace {

// The item bytes start at 30: item 1 takes 14 bytes, object 2 takes 10, and item 3 follows at 54.
Bytes twoItems() {
  NewArchive a;
  a.archive.writeInt32(1, 1);
  a.archive.createObject(2);
  a.archive.pathInto(2);
  a.archive.writeInt32(3, 3);
  return bytesOf(a.stream);
}

// Tries reads, a dump and a path move in turn; if none of them throws, the test fails.
void expectDamaged(const Bytes& b) {
  try {
    ReadArchive r(b);
    std::int32_t v = 0;
    r.archive.readInt32(9, v);
    r.archive.toString();
    if (r.archive.findItem(2, VxArchive::TypeObject, 0)) {
      r.archive.pathInto(2);
      r.archive.readInt32(9, v);
    }
    FAIL() << "no exception";
  } catch (const VxException&) {
  }
}

}  // namespace

TEST(ArchiveTest, DamagedArchivesThrow) {
  const Bytes good = twoItems();
  // Layout: item 1 at 30 (14 bytes), object 2 at 44, item 3 at 54.
  {
    Bytes b = good;
    // Offset 32 is the low byte of item 1's next link.
    b[32] = 30;  // item 1 points at itself
    expectDamaged(b);
  }
  {
    Bytes b = good;
    // Offset 50 starts object 2's first-child link.
    b[50] = 30;  // object 2's first child is item 1: a cycle through the parent
    b[51] = 0;
    expectDamaged(b);
  }
  {
    Bytes b = good;
    // Offset 36 is the low byte of item 1's size field.
    b[36] = 0xFF;  // item 1 claims more data than the stream holds
    expectDamaged(b);
  }
  {
    Bytes b = good;
    // 0xF0 is 240, past the 58-byte stream.
    b[26] = 0xF0;  // the root's first child lies beyond the end
    expectDamaged(b);
  }
  // The cut at 50 falls inside object 2's 10-byte header, which spans offsets 44 to 53.
  expectDamaged(Bytes(good.begin(), good.begin() + 50));  // truncated
  // All of these lengths are shorter than the 30-byte header, so opening throws.
  for (std::size_t n : {0u, 3u, 12u, 29u}) {
    Bytes b(good.begin(), good.begin() + n);
    EXPECT_THROW(ReadArchive r(b), VxException) << n;
  }
}

TEST(ArchiveTest, DamagedArrayCountThrowsInsteadOfOverrunning) {
  NewArchive a;
  const std::int32_t values[] = {1};
  a.archive.writeInt32Array(1, values, 1);
  Bytes b = bytesOf(a.stream);
  // The array object lies at 30, its count item at 40 with the value at 50.
  ASSERT_EQ(b[50], 1);
  // Offset 53 is the top byte of the count, which turns 1 into 0x40000001.
  b[53] = 0x40;  // 0x40000001 elements of 4 bytes wrap to 4 bytes in 32 bits
  ReadArchive r(b);
  std::int32_t out[1];
  EXPECT_THROW(r.archive.readInt32Array(1, out, 0, 0), VxException);
}
