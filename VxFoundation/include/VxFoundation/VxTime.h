// A local date and time packed into 32 bits: year-1970 in bits 26-31, month
// 22-25, day 17-21, hour 12-16, minute 6-11, second 0-5. It covers 1970 to
// 2033 at one-second resolution and is what configuration files store.
#pragma once

#include <compare>
#include <cstdint>
#include <ctime>

#include "VxFoundation/VxString.h"

namespace Orvo {

class VxTime : public VxObject {
 public:
  // 1970, month 13, day 0, 25:61:61: what every failed construction stores.
  static constexpr std::uint32_t Invalid = 0x03419F7Du;

  // The invalid time.
  VxTime() = default;
  // The local time of the instant t (seconds since 1970, UTC). The invalid
  // time when the C library cannot convert t or its local year lies outside
  // 1970 to 2033 (the packed year has six bits).
  explicit VxTime(std::time_t t);
  // A packed value as stored, taken as it is (0 is 1970-01-00 00:00:00, not
  // the invalid time).
  static VxTime fromPacked(std::uint32_t packed);
  static VxTime now();

  // Packs the fields when year is 1970-2033, month 1-12, day 1 to the
  // month's length, hour 0-23, minute and second 0-59; otherwise stores the
  // invalid time.
  void set(int year, int month, int day, int hour, int minute, int second);
  // February has 29 days in leap years. A month outside 1-12 is a
  // programming error (VXASSERT); should the handler return, the result is 0.
  static int daysInMonth(int year, int month);

  // The fields as a local time through mktime, which normalises fields out
  // of range (the invalid time included); (time_t)-1 when mktime fails.
  std::time_t toTimeT() const;
  // The broken-down local time behind toTimeT, weekday and day of year filled.
  std::tm toTm() const;

  std::uint32_t packed() const { return packed_; }
  bool isValid() const { return packed_ != Invalid; }
  int year() const { return 1970 + static_cast<int>(packed_ >> 26); }
  int month() const { return static_cast<int>((packed_ >> 22) & 0xF); }
  int day() const { return static_cast<int>((packed_ >> 17) & 0x1F); }
  int hour() const { return static_cast<int>((packed_ >> 12) & 0x1F); }
  int minute() const { return static_cast<int>((packed_ >> 6) & 0x3F); }
  int second() const { return static_cast<int>(packed_ & 0x3F); }

  // The fields run from the most significant bits down, so the packed order
  // of two valid times is their chronological order.
  friend bool operator==(const VxTime& a, const VxTime& b) { return a.packed_ == b.packed_; }
  friend auto operator<=>(const VxTime& a, const VxTime& b) { return a.packed_ <=> b.packed_; }

  // --- VxObject
  VxObject* clone() const override;
  // The packed value as 4 bytes in the stream's byte order. A short read
  // leaves the invalid time.
  // Item 1: the packed value (unsigned 32-bit).
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;
  void saveToStream(VxStream& stream) const override;
  void loadFromStream(VxStream& stream) override;
  std::uint32_t hash() const override { return packed_; }
  // "%Y-%m-%d %H:%M:%S" through VxTimeFormatter.
  VxString toString() const override;

 private:
  std::uint32_t packed_ = Invalid;
};

}  // namespace Orvo
