/*
 * Checks VxTime's packed 32-bit date and time, its conversion to and from time_t in the local
 * zone, and its text and stream forms, then VxTimeFormatter and VxTimeZone. Local conversions are
 * pinned by ScopedTz, which sets the POSIX TZ variable for one block. Windows zone lookups use
 * ZoneMachine, which stands up a test machine whose registry names a Windows zone. Stream tests
 * write into a VxMemoryStream, compare the raw bytes in both byte orders, seek back to 0 and read
 * the value again. The truncation test uses a VxFileStream so that a short read can be seen.
 */
#include <gtest/gtest.h>

#include "CrashReports.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "PlatformWin32/Registry.h"
#include "PlatformWin32/ZoneData.h"
#include "ZorlaTesting/TempMachine.h"
#include "VxFoundation/VxFileStream.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxTime.h"
#include "VxFoundation/VxTimeFormatter.h"
#include "VxFoundation/VxTimeZone.h"

using namespace Orvo;

namespace {

// Sets TZ for the life of the object and puts the previous value back.
class ScopedTz {
 public:
  // tzset must follow setenv so that the C library's local-time conversions used by VxTime pick up
  // the new zone; without it they may keep the zone read earlier.
  explicit ScopedTz(const char* tz) {
    // The old value is copied into a string, since the pointer getenv returns need not stay valid
    // after setenv; an unset TZ leaves old_ empty.
    if (const char* old = std::getenv("TZ")) old_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~ScopedTz() {
    // An unset TZ is put back as unset, not as an empty string, which tzset would not treat as
    // unset; tzset then runs again so later tests see the restored zone.
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

// Builds a VxTime through set(); out-of-range fields give the invalid time rather than a
// normalised one, as the packing test shows.
VxTime timeOf(int year, int month, int day, int hour, int minute, int second) {
  VxTime t;
  t.set(year, month, day, hour, minute, second);
  return t;
}

// Copies the bytes written so far, from data() for length() bytes, so a stream can be compared
// with an expected byte list.
std::vector<std::uint8_t> bytesOf(const VxMemoryStream& m) { return {m.data(), m.data() + m.length()}; }

}  // namespace

// ---------------------------------------------------------------------------
// VxTime

TEST(TimePacking, SetPacksValidFieldsAndRejectsTheRest) {
  struct Case {
    int y, mo, d, h, mi, s;
    std::uint32_t packed;
  };
  // The packed word holds year-1970 from bit 26, month from bit 22, day from bit 17, hour from bit
  // 12, minute from bit 6 and second in the low six bits. For 1970-01-01 00:00:00 that is (1 <<
  // 22) | (1 << 17) = 0x00420000. Six year bits end at 1970 + 63 = 2033, so 2034 and 1969 are
  // refused, as are days the month lacks and fields past 23, 59 or 59.
  const Case cases[] = {
      {2012, 2, 29, 10, 20, 30, 0xA8BAA51Eu},
      {1970, 1, 1, 0, 0, 0, 0x00420000u},
      {2033, 12, 31, 23, 59, 59, 0xFF3F7EFBu},
      {2000, 2, 29, 0, 0, 0, (30u << 26) | (2u << 22) | (29u << 17)},  // divisible by 400: leap
      {2011, 2, 29, 0, 0, 0, VxTime::Invalid},
      {2034, 1, 1, 0, 0, 0, VxTime::Invalid},
      {1969, 12, 31, 23, 59, 59, VxTime::Invalid},
      {2012, 4, 31, 0, 0, 0, VxTime::Invalid},
      {2012, 0, 1, 0, 0, 0, VxTime::Invalid},
      {2012, 13, 1, 0, 0, 0, VxTime::Invalid},
      {2012, 1, 0, 0, 0, 0, VxTime::Invalid},
      {2012, 1, 1, 24, 0, 0, VxTime::Invalid},
      {2012, 1, 1, 0, 60, 0, VxTime::Invalid},
      {2012, 1, 1, 0, 0, 60, VxTime::Invalid},
      {2012, 1, 1, -1, 0, 0, VxTime::Invalid},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.y << "-" << c.mo << "-" << c.d << " " << c.h << ":" << c.mi << ":" << c.s);
    VxTime t = timeOf(c.y, c.mo, c.d, c.h, c.mi, c.s);
    EXPECT_EQ(t.packed(), c.packed);
    // Fields are compared only for valid cases; an invalid time decodes to the fixed invalid
    // fields checked in the next test.
    if (c.packed != VxTime::Invalid) {
      EXPECT_EQ(t.year(), c.y);
      EXPECT_EQ(t.month(), c.mo);
      EXPECT_EQ(t.day(), c.d);
      EXPECT_EQ(t.hour(), c.h);
      EXPECT_EQ(t.minute(), c.mi);
      EXPECT_EQ(t.second(), c.s);
    }
  }
  // A failed set also replaces an earlier valid value.
  VxTime t = timeOf(2012, 2, 29, 10, 20, 30);
  t.set(2011, 2, 29, 10, 20, 30);
  EXPECT_FALSE(t.isValid());
}

TEST(TimePacking, InvalidAndZeroDecodeAsStored) {
  VxTime invalid;
  EXPECT_FALSE(invalid.isValid());
  // The invalid value is itself a packing: year offset 0, month 13, day 0, hour 25, minute 61,
  // second 61, fields that set() rejects, so isValid can tell it apart from a real time.
  EXPECT_EQ(invalid.packed(), 0x03419F7Du);
  EXPECT_EQ(invalid.year(), 1970);
  EXPECT_EQ(invalid.month(), 13);
  EXPECT_EQ(invalid.day(), 0);
  EXPECT_EQ(invalid.hour(), 25);
  EXPECT_EQ(invalid.minute(), 61);
  EXPECT_EQ(invalid.second(), 61);

  // Every field of 0 is at its lowest, month and day included: a real stored
  // value, distinct from the invalid time.
  VxTime zero = VxTime::fromPacked(0);
  EXPECT_TRUE(zero.isValid());
  EXPECT_NE(zero, invalid);
  EXPECT_EQ(zero.year(), 1970);
  // Month and day decode as 0 here; set() would reject both, but fromPacked keeps the word as
  // given.
  EXPECT_EQ(zero.month(), 0);
  EXPECT_EQ(zero.day(), 0);
  EXPECT_EQ(zero.hour() + zero.minute() + zero.second(), 0);
}

TEST(TimePacking, DaysInMonth) {
  struct Case {
    int year, month, days;
  };
  // Covers the leap rule in full (every fourth year, except centuries, except multiples of 400:
  // 2000 has 29 days, 1900 and 2100 have 28) plus 30- and 31-day months.
  const Case cases[] = {{2012, 2, 29}, {2011, 2, 28}, {2000, 2, 29}, {1900, 2, 28}, {2100, 2, 28},
                        {2013, 1, 31}, {2013, 4, 30}, {2013, 11, 30}, {2013, 12, 31}};
  for (const Case& c : cases) EXPECT_EQ(VxTime::daysInMonth(c.year, c.month), c.days) << c.year << "-" << c.month;
}

TEST(TimePackingDeathTest, DaysInMonthOutsideTheYearAsserts) {
  // A month outside 1..12 trips a VXASSERT whose condition text appears in the death message; each
  // death runs in a child process.
  EXPECT_DEATH(VxTime::daysInMonth(2013, 13), "1 <= month && month <= 12");
  EXPECT_DEATH(VxTime::daysInMonth(2013, 0), "1 <= month && month <= 12");
  removeCrashReports("VXASSERT(1 <= month && month <= 12");
}

TEST(TimeLocal, FromTimeTUsesTheLocalZone) {
  const std::time_t instant = 1330510830;  // 2012-02-29 10:20:30 UTC
  {
    ScopedTz tz("UTC0");
    // Under UTC0 the local fields equal UTC, giving the same packed word as set(2012, 2, 29, 10,
    // 20, 30), and toTimeT inverts it exactly.
    EXPECT_EQ(VxTime(instant).packed(), 0xA8BAA51Eu);
    EXPECT_EQ(timeOf(2012, 2, 29, 10, 20, 30).toTimeT(), instant);
  }
  {
    // POSIX TZ offsets count west as positive, so KST-9 is nine hours east: 10:20:30 UTC becomes
    // 19:20:30 local, and toTimeT reads the fields as local time to return the same instant.
    ScopedTz tz("KST-9");
    VxTime t(instant);
    EXPECT_EQ(t.hour(), 19);
    EXPECT_EQ(t.toTimeT(), instant);
  }
  {
    // Central European summer time: two hours east.
    ScopedTz tz("CET-1CEST,M3.5.0,M10.5.0/3");
    const std::time_t summer = 1340965230;  // 2012-06-29 10:20:30 UTC
    VxTime t(summer);
    // Late June lies between the last Sundays of March and October named by the rule, so summer
    // time applies and 10 becomes 12.
    EXPECT_EQ(t.hour(), 12);
    EXPECT_EQ(t.toTimeT(), summer);
  }
}

TEST(TimeLocal, InstantsOutsideThePackedYearsAreInvalid) {
  ScopedTz tz("UTC0");
  // An instant whose local year falls after 2033 or before 1970 cannot be packed and yields the
  // invalid time rather than a clipped one.
  EXPECT_FALSE(VxTime(std::time_t{2208988800}).isValid());  // 2040-01-01
  EXPECT_FALSE(VxTime(std::time_t{-1}).isValid());          // 1969-12-31 23:59:59
  EXPECT_TRUE(VxTime(std::time_t{0}).isValid());
  // The epoch is the lowest packable instant and packs to the same word as set(1970, 1, 1, 0, 0,
  // 0).
  EXPECT_EQ(VxTime(std::time_t{0}).packed(), 0x00420000u);
}

// toTimeT does not reject out-of-range fields but lets them carry over, so both the invalid time
// and the all-zero word map to real instants. For the zero word, month 0 is December 1969 and day
// 0 is the day before it, 32 days before the epoch: -32 × 86400 = -2764800.
TEST(TimeLocal, ToTimeTNormalisesFieldsOutOfRange) {
  ScopedTz tz("UTC0");
  // 1970, month 13, day 0, 25:61:61 is 1971-01-01 02:02:01.
  EXPECT_EQ(VxTime().toTimeT(), 31543321);
  // 1970, month 0, day 0 is 1969-11-30.
  EXPECT_EQ(VxTime::fromPacked(0).toTimeT(), -2764800);
}

TEST(TimeText, ToStringIsIsoLike) {
  // Every field is zero-padded to a fixed width, as 08:05:09 shows.
  EXPECT_EQ(timeOf(2013, 11, 25, 8, 5, 9).toString().toUtf8(), "2013-11-25 08:05:09");
  EXPECT_EQ(timeOf(2012, 2, 29, 23, 59, 0).toString().toUtf8(), "2012-02-29 23:59:00");
}

TEST(TimeStream, PackedValueInTheStreamsByteOrder) {
  const VxTime t = timeOf(2012, 2, 29, 10, 20, 30);
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swapped" : "as is");
    VxMemoryStream m;
    m.init(16);
    m.setSwapBytes(swap);
    t.saveToStream(m);
    // These are the packed word 0xA8BAA51E low byte first when the stream does not swap, and high
    // byte first when it does.
    const std::vector<std::uint8_t> little = {0x1E, 0xA5, 0xBA, 0xA8};
    const std::vector<std::uint8_t> big = {0xA8, 0xBA, 0xA5, 0x1E};
    EXPECT_EQ(bytesOf(m), swap ? big : little);
    // Reading starts again from position 0, and loadFromStream applies the same swap, so the value
    // equals t in both orders.
    m.seek(0);
    VxTime back;
    back.loadFromStream(m);
    EXPECT_EQ(back, t);
  }
}

// ---------------------------------------------------------------------------
// VxTimeFormatter

TEST(TimeFormatter, Directives) {
  struct Case {
    const char16_t* format;
    const char16_t* am;
    const char16_t* pm;
    int hour;
    const char* expected;
  };
  // Each case formats 2012-02-29 at the given hour and minute 15. An empty AM or PM text leaves
  // the C library's own %p text for that half of the day. %% yields one percent sign, and weekday
  // and day of year are derived from the date (29 February is day 060, a Wednesday). Non-ASCII
  // text comes out as UTF-8.
  const Case cases[] = {
      {u"%I:%M %p", u"AM", u"", 9, "09:15 AM"},
      {u"%I:%M %p", u"vorm.", u"nachm.", 21, "09:15 nachm."},
      {u"%I:%M %p", u"", u"", 9, "09:15 AM"},     // the C library's own text
      {u"%I:%M %p", u"AM", u"", 15, "03:15 PM"},  // only the AM text is replaced
      {u"%H %p", u"\u5348\u524D", u"\u5348\u5F8C", 0, "00 \xE5\x8D\x88\xE5\x89\x8D"},
      {u"%H %p", u"am", u"pm", 12, "12 pm"},
      {u"100%% at %H", u"", u"", 10, "100% at 10"},
      {u"%%H%%", u"", u"", 10, "%H%"},
      {u"%Y-%j %A %b", u"", u"", 10, "2012-060 Wednesday Feb"},  // weekday and day of year filled in
      {u"\u00FCber %H\U0001F552", u"", u"", 10, "\xC3\xBC" "ber 10\xF0\x9F\x95\x92"},
      {u"a%300Yb", u"", u"", 10, "ab"},  // a directive longer than the buffer prints nothing
      {u"", u"", u"", 10, ""},
  };
  // TZ is pinned so the formatted fields do not depend on the machine's zone.
  ScopedTz tz("UTC0");
  for (const Case& c : cases) {
    SCOPED_TRACE(VxString(c.format).toUtf8());
    VxTimeFormatter f{VxString(c.format)};
    f.setAmText(VxString(c.am));
    f.setPmText(VxString(c.pm));
    EXPECT_EQ(f.formatTime(timeOf(2012, 2, 29, c.hour, 15, 0)).toUtf8(), c.expected);
  }
}

TEST(TimeFormatter, WideOutputKeepsCharactersBeyondTheBasicPlane) {
  // glibc copies a directive it does not know as it is, which carries the
  // text through both wide conversions.
  ScopedTz tz("UTC0");
  VxTimeFormatter f{VxString(u"[%\U0001F552\u00E9H]")};
  // view() compares the UTF-16 text, so a code point outside the basic plane must come back as the
  // same surrogate pair.
  EXPECT_EQ(f.formatTime(timeOf(2012, 2, 29, 10, 0, 0)).view(), u"[%\U0001F552\u00E9H]");
}

TEST(TimeFormatterDeathTest, PercentWithoutLetterAborts) {
  VxTime t = timeOf(2012, 2, 29, 10, 0, 0);
  // A '%' at the end of the text, or one followed by a digit, ends the process; the message names
  // formatTime and quotes the percent with what follows it.
  EXPECT_DEATH(VxTimeFormatter(VxString(u"abc%")).formatTime(t),
               "Orvo::VxTimeFormatter::formatTime\\(\\): Unknown type \"%\"");
  EXPECT_DEATH(VxTimeFormatter(VxString(u"%H:%5")).formatTime(t), "Unknown type \"%5\"");
}

TEST(TimeFormatter, StreamAndText) {
  VxTimeFormatter f{VxString(u"%I:%M %p")};
  f.setAmText(VxString(u"AM"));
  f.setPmText(VxString(u"PM"));
  // toString quotes the format and both texts as stored.
  EXPECT_EQ(f.toString().toUtf8(), "format=\"%I:%M %p\", am=\"AM\", pm=\"PM\"");

  VxMemoryStream m;
  m.init(64);
  f.saveToStream(m);
  // Each string is a 16-bit length, low byte first in this unswapped stream, then its characters
  // one byte each; format, AM and PM follow one another with nothing between.
  const std::vector<std::uint8_t> expected = {8, 0, '%', 'I', ':', '%', 'M', ' ', '%', 'p',
                                              2, 0, 'A', 'M', 2,   0,   'P', 'M'};
  EXPECT_EQ(bytesOf(m), expected);
  m.seek(0);
  VxTimeFormatter back;
  back.loadFromStream(m);
  // The loaded formatter is compared through toString, which covers all three strings.
  EXPECT_EQ(back.toString(), f.toString());
}

// ---------------------------------------------------------------------------
// VxTimeZone

TEST(TimeZone, StateOffsetAndText) {
  struct Case {
    const char* id;
    bool useDst;
    std::uint8_t state;
    int minutes;
    const char* text;
  };
  // daylightState is 1 when the zone has daylight saving and useDst asks for it, 0 when the zone
  // has it but useDst is false, and 2 when the zone has none, whatever useDst says. Offsets are
  // standard time in minutes east of GMT, so half and quarter hours show as 345 and -210. An
  // identifier the table lacks keeps its text but gets offset 0 and state 2.
  const Case cases[] = {
      {"Asia/Seoul", true, 2, 540, "id=Asia/Seoul (min-from-gmt=540), dst=not-used"},
      {"Europe/Berlin", true, 1, 60, "id=Europe/Berlin (min-from-gmt=60), dst=used"},
      {"Europe/Berlin", false, 0, 60, "id=Europe/Berlin (min-from-gmt=60), dst=not-used"},
      {"America/Chicago", true, 1, -360, "id=America/Chicago (min-from-gmt=-360), dst=used"},
      {"Asia/Katmandu", true, 2, 345, "id=Asia/Katmandu (min-from-gmt=345), dst=not-used"},
      {"America/St_Johns", true, 1, -210, "id=America/St_Johns (min-from-gmt=-210), dst=used"},
      {"UTC+12", true, 2, 720, "id=UTC+12 (min-from-gmt=720), dst=not-used"},
      {"UTC-12", true, 2, -720, "id=UTC-12 (min-from-gmt=-720), dst=not-used"},
      // Daylight rules without a daylight abbreviation count as none.
      {"America/Indiana/Indianapolis", true, 2, -300,
       "id=America/Indiana/Indianapolis (min-from-gmt=-300), dst=not-used"},
      // Unknown (identifiers match exactly): no daylight saving, offset 0.
      {"Mars/Olympus", true, 2, 0, "id=Mars/Olympus (min-from-gmt=0), dst=not-used"},
      {"europe/berlin", true, 2, 0, "id=europe/berlin (min-from-gmt=0), dst=not-used"},
      {"", true, 2, 0, "id= (min-from-gmt=0), dst=not-used"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.id << " " << c.useDst);
    VxTimeZone zone(VxString(c.id), c.useDst);
    EXPECT_EQ(zone.identifier().toUtf8(), c.id);
    EXPECT_EQ(zone.daylightState(), c.state);
    EXPECT_EQ(zone.minutesFromGmt(), c.minutes);
    EXPECT_EQ(zone.toString().toUtf8(), c.text);
  }
}

TEST(TimeZone, DaylightSavingFollowsTheDaylightAbbreviationOfEveryRow) {
  int rows = 0, withDst = 0;
  const std::string_view csv = win32::zoneSpecCsv();
  // Rows are split on '\n'; a last row without a newline runs to the end of the text, and empty
  // rows, such as the one after a trailing newline, are skipped.
  for (std::size_t start = 0; start < csv.size();) {
    std::size_t end = csv.find('\n', start);
    if (end == std::string_view::npos) end = csv.size();
    const std::string_view row = csv.substr(start, end - start);
    start = end + 1;
    if (row.empty()) continue;
    // Each row starts with its quoted identifier: the text between the quote at position 0 and the
    // next quote.
    const std::string id(row.substr(1, row.find('"', 1) - 1));
    ++rows;
    VxTimeZone zone(VxString(id), true);
    // With useDst true every row must come out as either DaylightUsed or NoDaylight, never
    // DaylightNotUsed.
    if (zone.daylightState() == VxTimeZone::DaylightUsed) {
      ++withDst;
    } else {
      EXPECT_EQ(zone.daylightState(), VxTimeZone::NoDaylight) << id;
    }
  }
  // A change to the table's rows changes these counts and has to be matched here.
  EXPECT_EQ(rows, 386);
  EXPECT_EQ(withDst, 155);
}

TEST(TimeZone, WindowsNames) {
  struct Case {
    const char16_t* windowsName;
    const char* zoneId;  // null: not in the table
  };
  // Lookup matches the Windows name exactly: a name in other case finds nothing, and it is the
  // table's spelling "Morocco Standad Time" that finds Casablanca while "Morocco Standard Time"
  // finds nothing.
  const Case cases[] = {
      {u"Korea Standard Time", "Asia/Seoul"},
      {u"W. Europe Standard Time", "Europe/Berlin"},
      {u"Morocco Standad Time", "Africa/Casablanca"},
      {u"Morocco Standard Time", nullptr},
      {u"korea standard time", nullptr},
      {u"UTC", "UTC"},
      {u"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(VxString(c.windowsName).toUtf8());
    std::optional<VxString> id = VxTimeZone::zoneIdForWindowsName(VxString(c.windowsName));
    // ASSERT ends the test when found and expected differ, so the dereference below only runs on a
    // found id.
    ASSERT_EQ(id.has_value(), c.zoneId != nullptr);
    if (id) {
      EXPECT_EQ(id->toUtf8(), c.zoneId);
    }
  }
  // Every pair of the table is found, and every identifier it names is a zone
  // the database knows: an unknown one would have offset 0 and no daylight
  // saving time, which only these two known zones share.
  for (const win32::WindowsZoneName& pair : win32::windowsZoneNames()) {
    std::optional<VxString> id = VxTimeZone::zoneIdForWindowsName(VxString(pair.windowsName));
    ASSERT_TRUE(id.has_value()) << pair.zoneId;
    EXPECT_EQ(id->toUtf8(), pair.zoneId);
    const VxTimeZone zone(*id, true);
    const bool zeroOffsetWithoutDst = zone.minutesFromGmt() == 0 && zone.daylightState() == VxTimeZone::NoDaylight;
    if (zeroOffsetWithoutDst) {
      EXPECT_TRUE(*id == VxString(u"UTC") || *id == VxString(u"Africa/Casablanca")) << pair.zoneId;
    }
  }
}

TEST(TimeZone, StreamForm) {
  const VxTimeZone zone(VxString(u"Europe/Berlin"), false);
  for (bool swap : {false, true}) {
    SCOPED_TRACE(swap ? "swapped" : "as is");
    VxMemoryStream m;
    m.init(32);
    m.setSwapBytes(swap);
    zone.saveToStream(m);
    // The identifier is written as a 16-bit length, 13 for "Europe/Berlin", in the stream's byte
    // order, then its characters, then one state byte, 0 here because the zone was built with
    // useDst false.
    std::vector<std::uint8_t> expected = {0, 0, 'E', 'u', 'r', 'o', 'p', 'e', '/', 'B', 'e', 'r', 'l', 'i', 'n', 0};
    // The length's low byte lands first unless the stream swaps.
    expected[swap ? 1 : 0] = 13;
    EXPECT_EQ(bytesOf(m), expected);
    m.seek(0);
    VxTimeZone back;
    back.loadFromStream(m);
    EXPECT_EQ(back, zone);
    // The stored state comes back: loading does not turn Berlin's daylight saving back on.
    EXPECT_EQ(back.daylightState(), VxTimeZone::DaylightNotUsed);
  }
}

// A file stream reports a short read instead of throwing: a value cut off at
// the end of a file must not be taken for a stored one.
TEST(TimeStream, TruncatedValuesReadAsInvalidOrWithoutDaylightSaving) {
  VxFile file;
  ASSERT_TRUE(file.create(u"C:\\truncated.bin"));
  VxFileStream stream;
  stream.init(&file);

  VxString(u"Europe/Berlin").saveToStream(stream);  // no state byte after it
  stream.seek(0);
  // The zone starts as Seoul with another identifier and state, so both fields show what loading
  // replaced.
  VxTimeZone zone(VxString(u"Asia/Seoul"), false);
  zone.loadFromStream(stream);
  EXPECT_EQ(zone.identifier().toUtf8(), "Europe/Berlin");
  // With the state byte missing, the identifier read is kept and the state becomes NoDaylight
  // rather than staying at Seoul's.
  EXPECT_EQ(zone.daylightState(), VxTimeZone::NoDaylight);

  // reset is needed so that only the two bytes written next are there to read.
  stream.reset();
  stream.writeUint16(0xA51E);  // half of a packed time
  stream.seek(0);
  // Starting from a valid time shows that a short read overwrites it with the invalid time rather
  // than leaving the old value.
  VxTime time = VxTime::fromPacked(0);
  time.loadFromStream(stream);
  EXPECT_FALSE(time.isValid());
}

namespace {

// A machine whose Windows time zone is the given key; the zone registry is
// built when the machine is first used.
class ZoneMachine {
 public:
  explicit ZoneMachine(const std::string& keyName, const std::string& version = "10.0.19045") {
    machine_.setSystem(keyName, version);
  }

 private:
  win32::testing::TempMachine machine_;
};

}  // namespace

TEST(TimeZoneCurrent, FollowsTheMachinesWindowsZone) {
  struct Case {
    const char* keyName;
    const char* identifier;
    std::uint8_t state;
  } cases[] = {
      {"Korea Standard Time", "Asia/Seoul", VxTimeZone::NoDaylight},
      {"W. Europe Standard Time", "Europe/Berlin", VxTimeZone::DaylightUsed},
      {"Pacific Standard Time", "America/Los_Angeles", VxTimeZone::DaylightUsed},
      {"Tokyo Standard Time", "Asia/Tokyo", VxTimeZone::NoDaylight},
      // The table spells this key "Morocco Standad Time": the machine's
      // correctly spelt key is found in the registry but not in the table.
      {"Morocco Standard Time", "Europe/London", VxTimeZone::DaylightNotUsed},
  };
  for (const Case& c : cases) {
    // A fresh machine per case, destroyed at the end of the iteration, so each current() call sees
    // that case's key.
    ZoneMachine machine(c.keyName);
    VxTimeZone zone = VxTimeZone::current();
    EXPECT_EQ(zone.identifier().toUtf8(), c.identifier) << c.keyName;
    EXPECT_EQ(zone.daylightState(), c.state) << c.keyName;
  }
}

TEST(TimeZoneCurrent, DaylightSavingSwitchedOffInTheRegistry) {
  ZoneMachine machine("W. Europe Standard Time");
  win32::RegKey key;
  ASSERT_EQ(key.create(win32::HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation",
                       win32::KEY_ALL_ACCESS),
            win32::ERROR_SUCCESS);
  win32::DWORD one = 1;
  // DynamicDaylightTimeDisabled set to 1 under TimeZoneInformation makes current() report the
  // zone's daylight saving as switched off, giving DaylightNotUsed instead of DaylightUsed.
  ASSERT_EQ(win32::regSetValueEx(key.get(), u"DynamicDaylightTimeDisabled", win32::REG_DWORD, &one, sizeof one),
            win32::ERROR_SUCCESS);
  EXPECT_EQ(VxTimeZone::current().daylightState(), VxTimeZone::DaylightNotUsed);
  // Windows before version 6 keeps the switch under another name, which is absent here.
  ZoneMachine older("W. Europe Standard Time", "5.1.2600");
  EXPECT_EQ(VxTimeZone::current().daylightState(), VxTimeZone::DaylightUsed);
}
