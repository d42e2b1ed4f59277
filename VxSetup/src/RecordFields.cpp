/*
 * Helpers that move typed scalars and arrays between records and two persistence forms: a keyed
 * VxArchive and a plain sequential VxStream. Array writes pass straight to the archive's typed
 * writers. Array reads go through readWhole, which finds the item, reads its stored count, checks
 * that count against the stream length and only then sizes the vector. Stream reads leave the
 * target unchanged on a short read, while getCount and readObjectArrayCount throw when a stored
 * count cannot fit in what remains. Signed values travel as their unsigned bit pattern and are
 * cast back on reading.
 */
#include "VxSetup/RecordFields.h"

#include <algorithm>
#include <limits>

#include "VxFoundation/VxTreedArchive.h"

namespace Orvo::recordfields {

namespace {

// Saturates so that a huge unsigned count can still be reported through an int32_t range argument;
// for example 3000000000 becomes 2147483647.
std::int32_t clampedInt(std::uint64_t v) {
  return static_cast<std::int32_t>(std::min<std::uint64_t>(v, std::numeric_limits<std::int32_t>::max()));
}

// The binary archive reads a count from the file before it can check the
// data behind it; a count larger than the whole stream could hold would
// otherwise become an allocation of up to 16 GB. A tree's counts are the
// elements it already holds in memory.
void checkStoredCount(VxArchive& a, std::uint32_t count, std::uint32_t elementSize) {
  if (dynamic_cast<VxTreedArchive*>(&a) != nullptr || a.stream() == nullptr) return;
  // The product is taken in 64 bits so it cannot wrap; for example 0xFFFFFFFF elements of 4 bytes
  // need about 16 GB, which no real stream length reaches, so the archive is reported as damaged.
  if (static_cast<std::uint64_t>(count) * elementSize > a.stream()->length())
    throw VxException(u"VxArchive: damaged archive (array larger than the stream)", VxArchive::DamagedCode);
}

template <class T, class Read>
bool readWhole(VxArchive& a, std::uint8_t key, std::vector<T>& out, Read read) {
  // A missing item returns false and leaves out unchanged, so each caller chooses its own default.
  if (!a.findItem(key, VxArchive::TypeObject, 0)) return false;
  const std::uint32_t count = a.readArrayCount(key);
  checkStoredCount(a, count, sizeof(T));
  // Reading into a local vector and moving it in only at the end means a reader that throws leaves
  // out as it was.
  std::vector<T> values(count);
  // The call is skipped for a count of zero, because data() of an empty vector need not point
  // anywhere.
  if (count != 0) (a.*read)(key, values.data(), 0, count);
  out = std::move(values);
  return true;
}

template <class T>
void putValue(VxStream& s, T v) {
  // The writer is chosen by size at compile time; a signed value goes out as its bit pattern, so
  // an int16_t of -1 is written as 0xFFFF.
  if constexpr (sizeof(T) == 1)
    s.writeUint8(static_cast<std::uint8_t>(v));
  else if constexpr (sizeof(T) == 2)
    s.writeUint16(static_cast<std::uint16_t>(v));
  else
    s.writeUint32(static_cast<std::uint32_t>(v));
}

// A short read leaves the member as it was.
template <class T>
void getValue(VxStream& s, T& v) {
  if constexpr (sizeof(T) == 1) {
    std::uint8_t raw = 0;
    if (s.readUint8(raw) == 1) v = static_cast<T>(raw);
  } else if constexpr (sizeof(T) == 2) {
    std::uint16_t raw = 0;
    if (s.readUint16(raw) == 2) v = static_cast<T>(raw);
  } else {
    std::uint32_t raw = 0;
    // The cast restores the sign, so 0xFFFFFFFF read into an int32_t gives -1.
    if (s.readUint32(raw) == 4) v = static_cast<T>(raw);
  }
}

}  // namespace

void writeArray(VxArchive& a, std::uint8_t key, const std::uint8_t* v, std::uint32_t n) { a.writeUint8Array(key, v, n); }
void writeArray(VxArchive& a, std::uint8_t key, const std::int16_t* v, std::uint32_t n) { a.writeInt16Array(key, v, n); }
void writeArray(VxArchive& a, std::uint8_t key, const std::uint16_t* v, std::uint32_t n) {
  a.writeUint16Array(key, v, n);
}
void writeArray(VxArchive& a, std::uint8_t key, const std::int32_t* v, std::uint32_t n) { a.writeInt32Array(key, v, n); }
void writeArray(VxArchive& a, std::uint8_t key, const std::uint32_t* v, std::uint32_t n) {
  a.writeUint32Array(key, v, n);
}

bool readArray(VxArchive& a, std::uint8_t key, std::vector<std::uint8_t>& out) {
  return readWhole(a, key, out, &VxArchive::readUint8Array);
}
bool readArray(VxArchive& a, std::uint8_t key, std::vector<std::int16_t>& out) {
  return readWhole(a, key, out, &VxArchive::readInt16Array);
}
bool readArray(VxArchive& a, std::uint8_t key, std::vector<std::uint16_t>& out) {
  return readWhole(a, key, out, &VxArchive::readUint16Array);
}
bool readArray(VxArchive& a, std::uint8_t key, std::vector<std::int32_t>& out) {
  return readWhole(a, key, out, &VxArchive::readInt32Array);
}
bool readArray(VxArchive& a, std::uint8_t key, std::vector<std::uint32_t>& out) {
  return readWhole(a, key, out, &VxArchive::readUint32Array);
}

bool readObjectArrayCount(VxArchive& a, std::uint8_t key, std::uint32_t& count) {
  if (!a.findItem(key, VxArchive::TypeObject, 0)) return false;
  // The count is reset first so that a read which fails without throwing reports 0. pathInto and
  // pathOut bracket the read, and the catch restores the path before rethrowing, so the archive is
  // never left positioned inside the item.
  count = 0;
  a.pathInto(key);
  try {
    a.readObjectCount(key, count);
  } catch (...) {
    a.pathOut();
    throw;
  }
  a.pathOut();
  // The cap is checked first; after it, the count is checked against the stream, taking
  // ItemHeaderSize as the least that each stored object can occupy.
  if (count > VxArchive::MaxObjects)
    throw VxRangeException(u"VxArchive::readObjects", 0, static_cast<std::int32_t>(VxArchive::MaxObjects),
                           clampedInt(count));
  checkStoredCount(a, count, VxArchive::ItemHeaderSize);
  return true;
}

void put(VxStream& s, bool v) { s.writeUint8(v ? 1 : 0); }
void put(VxStream& s, std::uint8_t v) { putValue(s, v); }
void put(VxStream& s, std::int16_t v) { putValue(s, v); }
void put(VxStream& s, std::uint16_t v) { putValue(s, v); }
void put(VxStream& s, std::int32_t v) { putValue(s, v); }
void put(VxStream& s, std::uint32_t v) { putValue(s, v); }

void get(VxStream& s, bool& v) {
  std::uint8_t raw = 0;
  // Any non-zero byte reads as true; a short read keeps the old value.
  if (s.readUint8(raw) == 1) v = raw != 0;
}
void get(VxStream& s, std::uint8_t& v) { getValue(s, v); }
void get(VxStream& s, std::int16_t& v) { getValue(s, v); }
void get(VxStream& s, std::uint16_t& v) { getValue(s, v); }
void get(VxStream& s, std::int32_t& v) { getValue(s, v); }
void get(VxStream& s, std::uint32_t& v) { getValue(s, v); }

std::uint32_t getCount(VxStream& s, std::uint32_t minimumElementSize) {
  std::uint32_t count = 0;
  // A short read of the count itself yields 0 instead of throwing, so the caller reads an empty
  // list.
  if (s.readUint32(count) != 4) return 0;
  // These are the bytes still unread; a position past the end counts as none left.
  const std::uint32_t left = s.position() <= s.length() ? s.length() - s.position() : 0;
  // Rejects a count that could not fit even at minimumElementSize bytes each. With count 10 and
  // size 4, 40 bytes are needed; if only 30 remain, it throws with an upper bound of 30 / 4 = 7.
  if (static_cast<std::uint64_t>(count) * minimumElementSize > left)
    throw VxRangeException(u"VxProductInfoCaps::readCount", 0, clampedInt(left / minimumElementSize),
                           clampedInt(count));
  return count;
}

}  // namespace Orvo::recordfields
