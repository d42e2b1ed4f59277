/*
 * Tests the value types, result set and version helpers without a database. The value types copy
 * the bytes they are given, and text length counts its terminating zero. The result set's cursor
 * stops at the end and can be rewound. Version order compares digit text, and a table's name is
 * read from its create statement.
 */
#include <gtest/gtest.h>

#include "Taleth/DBData.h"
#include "Taleth/VersionInfo.h"

using namespace Orvo;

TEST(DBDataTest, ValuesOwnCopiesOfTheirBytes) {
  std::string source = "camera";
  // The text and blob values are built from buffers that change afterwards, so the checks show the
  // values hold their own copies.
  DBText text(source);
  source[0] = 'X';
  EXPECT_EQ(text.text(), "camera");
  EXPECT_EQ(text.length(), 7u);  // with the terminating zero
  EXPECT_EQ(static_cast<const char*>(text.getValue())[6], '\0');

  std::vector<std::uint8_t> bytes = {0, 1, 2, 255};
  DBBlob blob(bytes.data(), 4);
  bytes[0] = 9;
  EXPECT_EQ(blob.bytes(), (std::vector<std::uint8_t>{0, 1, 2, 255}));
  EXPECT_EQ(blob.type(), DBData::Blob);

  DBText empty;
  // Even an empty text has length 1, for its terminating zero.
  EXPECT_EQ(empty.length(), 1u);
  EXPECT_EQ(empty.text(), "");

  std::int64_t big = 1LL << 40;
  DBInt number;
  // setValue takes a pointer and a byte count, here the eight bytes of an int64.
  number.setValue(&big, sizeof big);
  EXPECT_EQ(number.value(), big);
}

TEST(DBDataTest, ResultSetCursorWalksOnceAndRewinds) {
  DBResultSet set;
  // On an empty set, first gives null.
  EXPECT_EQ(set.first(), nullptr);
  for (int i = 0; i < 2; ++i) {
    DBRecord r;
    r.append(std::make_unique<DBInt>(i));
    set.append(std::move(r));
  }
  ASSERT_EQ(set.count(), 2u);
  const DBRecord* r = set.first();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<const DBInt&>(r->at(0)).value(), 0);
  r = set.next();
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(static_cast<const DBInt&>(r->at(0)).value(), 1);
  EXPECT_EQ(set.next(), nullptr);
  // Past the end, next keeps giving null and does not wrap around.
  EXPECT_EQ(set.next(), nullptr);
  // first rewinds to the record one before the second, so the records sit next to each other in
  // memory.
  EXPECT_EQ(set.first(), r - 1);
}

TEST(VersionInfoTest, OrderFollowsTheDigitText) {
  struct Case {
    db::VersionInfo a, b;
    bool aLower;
  } cases[] = {
      {{1, 0, 0, 0, {}}, {1, 1, 0, 0, {}}, true},
      {{2, 0, 0, 0, {}}, {1, 1, 0, 0, {}}, false},
      {{1, 10, 0, 0, {}}, {1, 9, 0, 0, {}}, true},   // "11000" before "1900"
      {{1, 9, 0, 0, {}}, {1, 10, 0, 0, {}}, false},
      {{1, 0, 0, 0, {}}, {1, 0, 0, 1, {}}, true},
      {{1, 0, 0, 0, {}}, {1, 0, 0, 0, {}}, false},
      {{0, 0, 0, 0, {}}, {1, 0, 0, 0, {}}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.a.isLowerThan(c.b), c.aLower) << c.a.dotted() << " vs " << c.b.dotted();
  }
  db::VersionInfo described{1, 1, 0, 0, {}};
  db::VersionInfo withText{1, 1, 0, 0, u"note"};
  // Equality also compares the text field, while sameNumbers looks only at the four numbers.
  EXPECT_FALSE(withText == described);
  EXPECT_TRUE(withText.sameNumbers(described));
}

TEST(VersionInfoTest, TableNameIsTheThirdTokenWithoutApostrophes) {
  TableDescription d;
  d.createStatement = u"CREATE TABLE TB_DEBUG_LOG(KEY INT PRIMARY KEY,TIME INT,DATA NVARCHAR2(128));";
  EXPECT_EQ(d.tableName(), VxString(u"TB_DEBUG_LOG"));
  // Quotes around the name are removed, and the space before '(' ends the token.
  d.createStatement = u"CREATE TABLE 'TB_QUOTED' (A INT);";
  EXPECT_EQ(d.tableName(), VxString(u"TB_QUOTED"));
}
