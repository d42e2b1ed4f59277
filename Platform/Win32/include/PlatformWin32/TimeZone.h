// Time-zone information of the machine, as Windows keeps it: one registry key
// per Windows zone under the Time Zones key of HKLM (values "Index", "TZI",
// "Std", "Dlt"), computed here from the built-in zone database, and the
// machine's current zone (machine.ini).
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformWin32/Win32Error.h"

namespace win32 {

using LONG = std::int32_t;
using WORD = std::uint16_t;

// A date and time as Windows passes it. In a time-zone rule wYear is 0 and
// wDay is the week of the month (1 to 4, 5 for the last), wDayOfWeek the
// weekday (0 Sunday).
struct SystemTime {
  WORD wYear = 0;
  WORD wMonth = 0;
  WORD wDayOfWeek = 0;
  WORD wDay = 0;
  WORD wHour = 0;
  WORD wMinute = 0;
  WORD wSecond = 0;
  WORD wMilliseconds = 0;
  bool operator==(const SystemTime&) const = default;
};

// The 44-byte "TZI" registry record. Biases are minutes to add to local time
// to get UTC (west of Greenwich positive); the daylight bias is added to the
// bias while daylight time is in effect. standardDate is when daylight time
// ends (in local daylight time), daylightDate when it begins (in local
// standard time); both are zero for a zone without daylight saving time.
struct RegTimeZoneInformation {
  LONG bias = 0;
  LONG standardBias = 0;
  LONG daylightBias = 0;
  SystemTime standardDate;
  SystemTime daylightDate;

  static constexpr std::size_t Size = 44;
  std::array<std::uint8_t, Size> toBytes() const;  // little-endian, in field order
  static bool fromBytes(const void* data, std::size_t size, RegTimeZoneInformation& out);
};

// What the Windows time-zone query returns.
struct TimeZoneInformation {
  LONG bias = 0;
  std::array<char16_t, 32> standardName{};
  SystemTime standardDate;
  LONG standardBias = 0;
  std::array<char16_t, 32> daylightName{};
  SystemTime daylightDate;
  LONG daylightBias = 0;
};

inline constexpr DWORD TIME_ZONE_ID_UNKNOWN = 0;   // the zone has no daylight saving time
inline constexpr DWORD TIME_ZONE_ID_STANDARD = 1;
inline constexpr DWORD TIME_ZONE_ID_DAYLIGHT = 2;
inline constexpr DWORD TIME_ZONE_ID_INVALID = 0xFFFFFFFFu;

// One Windows zone as the machine's registry describes it.
struct WindowsTimeZone {
  std::u16string keyName;       // the subkey under Time Zones
  std::u16string standardName;  // "Std"
  std::u16string daylightName;  // "Dlt"
  DWORD index = 0;              // "Index": the zone's position in the zone-name table
  std::string zoneId;           // the zone database identifier it was computed from
  RegTimeZoneInformation tzi;   // "TZI"
};

// Every Windows zone of the zone-name table, in table order. The key names are
// the names Windows uses; the table's misspelt Morocco entry appears with the
// correct spelling "Morocco Standard Time", as on a real system.
const std::vector<WindowsTimeZone>& windowsTimeZones();

// The zone of a key name (exact, then case-insensitive), or nullptr.
const WindowsTimeZone* findWindowsTimeZone(std::u16string_view keyName);

// The host's zone (TZ, else /etc/localtime, else /etc/timezone) as a Windows
// key name: the zone-name table's entry for it, else the first entry whose
// zone has the same offset and daylight rules, else "GMT Standard Time".
std::string hostTimeZoneKeyName();

// The machine's current zone from its registry entry under Time Zones (the
// zone machine.ini names). Returns TIME_ZONE_ID_UNKNOWN for a zone without
// daylight saving time, else TIME_ZONE_ID_STANDARD or TIME_ZONE_ID_DAYLIGHT
// for the present moment; TIME_ZONE_ID_INVALID with the last error set when
// the zone's key cannot be read.
DWORD getTimeZoneInformation(TimeZoneInformation& out);

// Whether daylight time is in effect at a UTC instant under a TZI record.
bool isDaylightTime(const RegTimeZoneInformation& tzi, std::time_t utc);

}  // namespace win32
