/*
 * Packs a local calendar time, to the second, into one 32-bit value and converts it to and from
 * time_t, std::tm, text, streams and archives. set() is where values are checked and packed; the
 * time_t constructor and now() go through it, while fromPacked() and the load methods store raw
 * values unchecked. brokenDown() reads the fields through the accessors into a std::tm that
 * toTimeT() and toTm() pass to mktime, and toString() renders through VxTimeFormatter.
 */
#include "VxFoundation/VxTime.h"
#include "VxFoundation/VxArchive.h"

#include "VxFoundation/VxAssert.h"
#include "VxFoundation/VxStream.h"
#include "VxFoundation/VxTimeFormatter.h"

namespace Orvo {

namespace {

// Fills only the calendar fields; weekday and day of year stay zero until mktime fills them.
std::tm brokenDown(const VxTime& time) {
  std::tm t{};
  t.tm_year = time.year() - 1900;
  t.tm_mon = time.month() - 1;
  t.tm_mday = time.day();
  t.tm_hour = time.hour();
  t.tm_min = time.minute();
  t.tm_sec = time.second();
  t.tm_isdst = -1;  // let the zone rules decide
  return t;
}

}  // namespace

VxTime::VxTime(std::time_t t) {
  std::tm local{};
  // On failure nothing is assigned, so packed_ keeps the value it was initialised with.
  if (localtime_r(&t, &local) == nullptr) return;
  // set() rejects years the six-bit field cannot hold instead of wrapping.
  set(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

VxTime VxTime::fromPacked(std::uint32_t packed) {
  VxTime time;
  time.packed_ = packed;
  return time;
}

VxTime VxTime::now() { return VxTime(std::time(nullptr)); }

void VxTime::set(int year, int month, int day, int hour, int minute, int second) {
  // Years 1970 to 2033 are offsets 0 to 63, all that six bits hold; the day is checked against the
  // real month length, so 2023-02-29 is rejected.
  const bool valid = 1970 <= year && year <= 2033 && 1 <= month && month <= 12 && 1 <= day &&
                     day <= daysInMonth(year, month) && 0 <= hour && hour <= 23 && 0 <= minute && minute <= 59 &&
                     0 <= second && second <= 59;
  if (!valid) {
    packed_ = Invalid;
    return;
  }
  // From the top: six bits year-1970, four month, five day, five hour, six minute, six second;
  // 2024-03-15 10:30:45 packs as 54<<26 | 3<<22 | 15<<17 | 10<<12 | 30<<6 | 45.
  packed_ = static_cast<std::uint32_t>(year - 1970) << 26 | static_cast<std::uint32_t>(month) << 22 |
            static_cast<std::uint32_t>(day) << 17 | static_cast<std::uint32_t>(hour) << 12 |
            static_cast<std::uint32_t>(minute) << 6 | static_cast<std::uint32_t>(second);
}

int VxTime::daysInMonth(int year, int month) {
  VXASSERT(1 <= month && month <= 12, u"VxTime::daysInMonth(): month out of range");
  if (month < 1 || month > 12) return 0;
  static constexpr int Lengths[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : Lengths[month - 1];
}

std::time_t VxTime::toTimeT() const {
  std::tm t = brokenDown(*this);
  return std::mktime(&t);
}

std::tm VxTime::toTm() const {
  std::tm t = brokenDown(*this);
  // The return value is ignored; the call normalises t and fills tm_wday, tm_yday and tm_isdst for
  // the formatter.
  std::mktime(&t);
  return t;
}

VxObject* VxTime::clone() const { return new VxTime(*this); }

void VxTime::saveToStream(VxStream& stream) const { stream.writeUint32(packed_); }

void VxTime::loadFromStream(VxStream& stream) {
  std::uint32_t value = 0;
  // readUint32 reports the bytes it read; anything short of four leaves the time Invalid.
  packed_ = stream.readUint32(value) == 4 ? value : Invalid;
}

VxString VxTime::toString() const {
  // Built once; each %@ takes one strftime directive in turn, giving a year-month-day
  // hour:minute:second pattern.
  static const VxString format = VxString::formatted(u"%@-%@-%@ %@:%@:%@", VxString(u"%Y"), VxString(u"%m"),
                                                     VxString(u"%d"), VxString(u"%H"), VxString(u"%M"),
                                                     VxString(u"%S"));
  return VxTimeFormatter(format).formatTime(*this);
}

void VxTime::saveToArchive(VxArchive& archive) const { archive.writeUint32(1, packed_); }

void VxTime::loadFromArchive(VxArchive& archive) { archive.readUint32(1, packed_); }

}  // namespace Orvo
