/*
 * Implements the typed column values and the result set's cursor. Each value type copies what it
 * is given into storage of its own and records its length. The result set walks its records by
 * index.
 */
#include "Taleth/DBData.h"

#include <cstring>

namespace Orvo {

DBData::~DBData() = default;

DBInt::DBInt(std::int64_t value) : DBData(Int), value_(value) { length_ = sizeof value_; }

// Copies at most sizeof value_ (8) bytes into the zeroed value. A shorter input fills only the
// first bytes, and a null pointer leaves 0.
void DBInt::setValue(const void* data, std::uint32_t length) {
  value_ = 0;
  if (data) std::memcpy(&value_, data, length < sizeof value_ ? length : sizeof value_);
}

DBFloat::DBFloat(float value) : DBData(Float), value_(value) { length_ = sizeof value_; }

void DBFloat::setValue(const void* data, std::uint32_t length) {
  value_ = 0;
  if (data) std::memcpy(&value_, data, length < sizeof value_ ? length : sizeof value_);
}

DBText::DBText(std::string_view text) : DBData(Text) { setValue(text.data(), static_cast<std::uint32_t>(text.size())); }

// A terminating zero is kept after the bytes and counted in length_, so a 5-byte text gives
// length_ 6.
void DBText::setValue(const void* data, std::uint32_t length) {
  bytes_ = std::make_unique<char[]>(length + 1);
  if (length) std::memcpy(bytes_.get(), data, length);
  bytes_[length] = 0;
  length_ = length + 1;
}

DBBlob::DBBlob(const void* data, std::uint32_t length) : DBData(Blob) { setValue(data, length); }

// An empty blob still gets one byte of storage so that bytes_ is never null. length_ stays 0,
// however, and bytes() returns an empty vector.
void DBBlob::setValue(const void* data, std::uint32_t length) {
  bytes_ = std::make_unique<std::uint8_t[]>(length ? length : 1);
  if (length) std::memcpy(bytes_.get(), data, length);
  length_ = length;
}

std::vector<std::uint8_t> DBBlob::bytes() const { return {bytes_.get(), bytes_.get() + length_}; }

const DBRecord* DBResultSet::first() {
  cursor_ = 0;
  return records_.empty() ? nullptr : &records_[0];
}

// Past the last record the cursor is parked at size(). Every further call then returns null until
// first() rewinds it.
const DBRecord* DBResultSet::next() {
  if (cursor_ + 1 >= records_.size()) {
    cursor_ = records_.size();
    return nullptr;
  }
  return &records_[++cursor_];
}

void DBResultSet::clear() {
  records_.clear();
  cursor_ = 0;
}

}  // namespace Orvo
