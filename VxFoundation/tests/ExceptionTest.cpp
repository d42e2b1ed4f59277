/*
 * Checks the exception types: their text forms, that copies and clones own separate detail blocks,
 * that the stream form carries only message and code, and that a thrown subclass is still caught
 * through the base class.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"

using namespace Orvo;

TEST(Exception, ToStringForms) {
  // Forms without their own details print the quoted message, the code and a hex field, 0x0 here.
  // The range form prints the value, then the bounds: the arguments (0, 2, 3) become "3 in [0,
  // 2]".
  EXPECT_EQ(VxException(u"VxArchive::findItem()", 6).toString().toUtf8(), "\"VxArchive::findItem()\", 6, 0x0");
  EXPECT_EQ(VxRangeException(u"VxString::at()", 0, 2, 3).toString().toUtf8(), "\"VxString::at()\", 3 in [0, 2]");
  EXPECT_EQ(VxBadAllocException(u"VxMemoryStream::init()", 64).toString().toUtf8(),
            "\"VxMemoryStream::init()\", allocSize=64");
  EXPECT_EQ(VxBadCastException(u"VxString::toInt32()").toString().toUtf8(), "\"VxString::toInt32()\", 0, 0x0");
}

TEST(Exception, CopiesDesignateTheirOwnDetails) {
  auto original = std::make_unique<VxRangeException>(u"m", 1, 2, 3);
  VxRangeException copy(*original);
  ASSERT_NE(copy.info(), nullptr);
  EXPECT_NE(copy.info(), original->info());
  // The original is freed before the copy's details are read, so a copy sharing the original's
  // block would read freed memory here.
  original.reset();
  auto* r = static_cast<VxRangeException::Range*>(copy.info());
  EXPECT_EQ(r->low, 1);
  EXPECT_EQ(r->high, 2);
  EXPECT_EQ(r->value, 3);

  VxBadAllocException a(u"x", 99);
  VxBadAllocException b = a;
  EXPECT_EQ(*static_cast<std::uint32_t*>(b.info()), 99u);
  EXPECT_NE(a.info(), b.info());
  std::unique_ptr<VxObject> clone(a.clone());
  EXPECT_EQ(clone->toString().toUtf8(), "\"x\", allocSize=99");
}

TEST(Exception, StreamFormKeepsMessageAndCodeOnly) {
  VxMemoryStream m;
  m.init(32);
  VxException(u"boom", -2).saveToStream(m);
  // Expected bytes: a count of 4 in two bytes, low byte first, then one byte per character of
  // "boom", then -2 as four bytes, low byte first.
  const std::uint8_t expected[] = {4, 0, 'b', 'o', 'o', 'm', 0xFE, 0xFF, 0xFF, 0xFF};
  ASSERT_EQ(m.length(), sizeof expected);
  EXPECT_EQ(0, std::memcmp(m.data(), expected, sizeof expected));

  m.reset();
  VxRangeException(u"VxString::at()", 0, 2, 3).saveToStream(m);
  m.seek(0);
  VxException back;
  back.loadFromStream(m);
  EXPECT_EQ(back.message().toUtf8(), "VxString::at()");
  // Loading into a plain VxException restores message and code only; no range details were
  // written, so info stays null.
  EXPECT_EQ(back.code(), 0);
  EXPECT_EQ(back.info(), nullptr);
}

TEST(Exception, ThrownByValueCaughtByBase) {
  try {
    throw VxRangeException(u"r", 0, 1, 5);
  } catch (const VxException& e) {
    // Caught through the base reference, toString still gives the range form, so the thrown object
    // keeps its own type.
    EXPECT_EQ(e.toString().toUtf8(), "\"r\", 5 in [0, 1]");
  }
}
