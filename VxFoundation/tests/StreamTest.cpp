/*
 * Checks VxMemoryStream through its public calls: growth and capacity limits, bounds-checked
 * reads, byte swapping, copying, its stream form and allocation hooks. init takes a start size, a
 * growth flag and a maximum capacity, and a maximum of 0 imposes no limit in these tests. A stream
 * built over a caller's buffer borrows that buffer and never grows. Failures arrive as
 * VxRangeException, carrying the bad value and the highest valid index, or as VxBadAllocException,
 * carrying the refused size.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"

using namespace Orvo;

namespace {

// Returns the VxRangeException that f throws; if nothing is thrown it records a non-fatal failure
// and returns a blank one so the caller's checks still run.
VxRangeException rangeOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const VxRangeException& e) {
    return e;
  }
  ADD_FAILURE() << "no VxRangeException";
  return VxRangeException("", 0, 0, 0);
}

}  // namespace

// New capacity is the smallest multiple of the step strictly above the need: growing from 32 to
// fit 40 gives 64, but a need of exactly 64 from 32 gives 96.
TEST(MemoryStream, GrowsToTheNextMultipleOfTheStepAboveTheNeed) {
  std::vector<std::uint8_t> bytes(64, 0xAB);
  VxMemoryStream m;
  m.init(32, true, 0);
  m.write(bytes.data(), 40);
  EXPECT_EQ(m.capacity(), 64u);
  m.write(bytes.data(), 24);  // exactly full: no growth
  EXPECT_EQ(m.capacity(), 64u);
  EXPECT_EQ(m.length(), 64u);

  VxMemoryStream fresh;
  fresh.init(32, true, 0);
  fresh.write(bytes.data(), 64);  // strictly greater than the 64 required
  EXPECT_EQ(fresh.capacity(), 96u);
  EXPECT_EQ(fresh.position(), 64u);
  EXPECT_EQ(0, std::memcmp(fresh.data(), bytes.data(), 64));
}

TEST(MemoryStream, MaximumCapacity) {
  VxMemoryStream m;
  m.init(32, true, 50);
  // The next step above 40, which is 64, exceeds the maximum of 50, so growth stops at 50. Past
  // it, high is 49 and the capacity does not change.
  m.reallocIfNeeded(40);
  EXPECT_EQ(m.capacity(), 50u);
  VxRangeException e = rangeOf([&] { m.reallocIfNeeded(51); });
  EXPECT_EQ(e.message().toUtf8(), "MemoryStream::reallocIfNeeded()");
  EXPECT_EQ(e.high(), 49);
  EXPECT_EQ(e.value(), 51);
  EXPECT_EQ(m.capacity(), 50u);
}

TEST(MemoryStream, FixedBuffersDoNotGrow) {
  VxMemoryStream m;
  m.init(16, false, 0);
  std::uint8_t bytes[17] = {};
  m.write(bytes, 16);
  // Without growth the capacity stays 16, so the error has high 15 and value 17, and the failed
  // write leaves length and position alone.
  VxRangeException e = rangeOf([&] { m.write(bytes, 1); });
  EXPECT_EQ(e.message().toUtf8(), "MemoryStream::reallocIfNeeded()");
  EXPECT_EQ(e.high(), 15);
  EXPECT_EQ(e.value(), 17);
  EXPECT_EQ(m.length(), 16u);
  EXPECT_EQ(m.position(), 16u);

  std::uint8_t borrowed[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  VxMemoryStream b(borrowed, sizeof borrowed);
  EXPECT_EQ(b.growthStep(), 0u);
  EXPECT_THROW(b.reallocIfNeeded(9), VxRangeException);
}

TEST(MemoryStream, ReadsAreBoundedByCapacityNotLength) {
  VxMemoryStream m;
  m.init(32);
  m.writeUint8(7);
  m.seek(30);
  // Reads check capacity, not length: bytes 30 to 33 run past a capacity of 32, giving value 34
  // (position plus 4), and the position is kept.
  VxRangeException e = rangeOf([&] {
    std::uint32_t v;
    m.readUint32(v);
  });
  EXPECT_EQ(e.message().toUtf8(), "MemoryStream");
  EXPECT_EQ(e.high(), 31);
  EXPECT_EQ(e.value(), 34);
  EXPECT_EQ(m.position(), 30u);

  // Past the data but within the capacity: zeros, never stale memory.
  m.seek(1);
  std::uint8_t rest[31];
  std::memset(rest, 0xEE, sizeof rest);
  m.read(rest, sizeof rest);
  for (std::uint8_t b : rest) EXPECT_EQ(b, 0);

  std::uint8_t borrowed[4] = {9, 8, 7, 6};
  // Borrowed memory starts with length 0 yet can be read; unswapped, the bytes 9, 8, 7, 6 come
  // back least significant first.
  VxMemoryStream over(borrowed, 4);
  EXPECT_EQ(over.length(), 0u);
  std::uint32_t v = 0;
  over.readUint32(v);
  EXPECT_EQ(v, 0x06070809u);
}

TEST(MemoryStream, SeekPastTheEndThenWrite) {
  VxMemoryStream m;
  m.init(32);
  m.fill(0x11, 4);
  m.seek(10);
  m.writeUint8(0x22);
  EXPECT_EQ(m.length(), 11u);
  EXPECT_EQ(m.data()[5], 0);  // the gap keeps what the buffer held
  EXPECT_EQ(m.data()[10], 0x22);
  m.reset();
  EXPECT_EQ(m.length(), 0u);
  EXPECT_EQ(m.position(), 0u);
}

TEST(MemoryStream, ByteOrder) {
  VxMemoryStream plain;
  plain.init(32);
  plain.writeUint32(1);
  const std::uint8_t le[] = {1, 0, 0, 0};
  EXPECT_EQ(0, std::memcmp(plain.data(), le, 4));

  VxMemoryStream swapped;
  swapped.init(32);
  swapped.setSwapBytes(true);
  swapped.writeUint32(1);
  const std::uint8_t be[] = {0, 0, 0, 1};
  EXPECT_EQ(0, std::memcmp(swapped.data(), be, 4));

  const std::uint16_t shorts[] = {0x0102, 0x0304};
  // Swapping is done per element: 0x0102 lands at offset 4 high byte first, and reading back with
  // swapping still on restores each value.
  swapped.writeUint16Array(shorts, 2);
  swapped.writeFloat64(1.0);
  swapped.writeUint64(0x0102030405060708ull);
  swapped.seek(0);
  std::uint32_t v32;
  std::uint16_t back[2];
  double d;
  std::uint64_t v64;
  swapped.readUint32(v32);
  swapped.readUint16Array(back, 2);
  swapped.readFloat64(d);
  swapped.readUint64(v64);
  EXPECT_EQ(v32, 1u);
  EXPECT_EQ(back[0], 0x0102);
  EXPECT_EQ(back[1], 0x0304);
  EXPECT_EQ(swapped.data()[4], 0x01);
  EXPECT_EQ(d, 1.0);
  EXPECT_EQ(v64, 0x0102030405060708ull);
}

TEST(MemoryStream, CopyOwnsOrSharesLikeItsSource) {
  VxMemoryStream owner;
  owner.init(32);
  owner.writeUint32(0xCAFEu);
  {
    // A copy of an owning stream gets its own buffer at position 0, so the copy's write leaves the
    // owner's data intact.
    VxMemoryStream copy(owner);
    EXPECT_NE(copy.data(), owner.data());
    EXPECT_EQ(copy.length(), 4u);
    EXPECT_EQ(copy.position(), 0u);
    EXPECT_EQ(copy.capacity(), 32u);
    copy.writeUint32(1);
  }
  std::uint32_t v = 0;
  owner.seek(0);
  owner.readUint32(v);
  EXPECT_EQ(v, 0xCAFEu);

  std::uint8_t memory[16] = {};
  auto borrower = std::make_unique<VxMemoryStream>(memory, 16);
  {
    // Copying a borrowing stream shares the caller's array instead of allocating a new one.
    VxMemoryStream shared(*borrower);
    EXPECT_EQ(shared.data(), memory);
  }
  borrower.reset();  // neither frees the borrowed memory (checked by the sanitizers)
  memory[0] = 1;
}

TEST(MemoryStream, StreamFormRoundTrip) {
  VxMemoryStream payload;
  payload.init(32);
  payload.write("abcdef", 6);

  VxMemoryStream carrier;
  carrier.init(32);
  carrier.setSwapBytes(true);
  // The length goes first, as 4 bytes in the carrier's byte order (0, 0, 0, 6 here), followed by
  // the raw bytes.
  payload.saveToStream(carrier);
  const std::uint8_t head[] = {0, 0, 0, 6, 'a'};
  EXPECT_EQ(0, std::memcmp(carrier.data(), head, 5));

  carrier.seek(0);
  VxMemoryStream back;
  back.loadFromStream(carrier);
  EXPECT_EQ(back.length(), 6u);
  EXPECT_EQ(back.position(), 0u);
  EXPECT_EQ(0, std::memcmp(back.data(), "abcdef", 6));
}

TEST(MemoryStream, AllocationHooksAreUsed) {
  // The counters are static so the lambdas reach them without captures, and they are reset because
  // statics survive repeated test runs.
  static int allocs = 0, releases = 0;
  allocs = releases = 0;
  {
    VxMemoryStream m;
    m.setHooks([](std::uint32_t n) -> void* { ++allocs; return std::malloc(n); },
               [](void* p) { ++releases; std::free(p); });
    m.init(8);
    m.fill(1, 20);
    // 24 is the next multiple of 8 above 20. The two releases are the replaced buffer and the
    // final one.
    EXPECT_EQ(m.capacity(), 24u);
  }
  EXPECT_EQ(allocs, 2);
  EXPECT_EQ(releases, 2);
}

TEST(MemoryStream, FailedAllocationLeavesTheStreamUnchanged) {
  VxMemoryStream m;
  m.setHooks([](std::uint32_t n) -> void* { return n > 64 ? nullptr : std::malloc(n); }, [](void* p) { std::free(p); });
  m.init(64);
  m.fill(3, 64);
  try {
    // A 65th byte asks for 128 bytes, which the hook refuses; capacity and length stay at 64.
    m.writeUint8(1);
    FAIL() << "no exception";
  } catch (const VxBadAllocException& e) {
    EXPECT_EQ(e.message().toUtf8(), "VxMemoryStream::reallocIfNeeded()");
    EXPECT_EQ(e.allocSize(), 128u);
  }
  EXPECT_EQ(m.capacity(), 64u);
  EXPECT_EQ(m.length(), 64u);
  try {
    VxMemoryStream big;
    big.setHooks([](std::uint32_t) -> void* { return nullptr; }, [](void*) {});
    big.init(100);
    FAIL() << "no exception";
  } catch (const VxBadAllocException& e) {
    EXPECT_EQ(e.message().toUtf8(), "VxMemoryStream::init()");
    EXPECT_EQ(e.allocSize(), 100u);
  }
}
