// The time-zone data the machine and the foundation share: the zone database
// in the CSV layout of Boost's date_time zone specifications (386 rows, GMT
// offsets with the sign inverted: east of Greenwich negative), and the table
// that maps Windows time-zone key names to zone identifiers.
#pragma once

#include <span>
#include <string_view>

namespace win32 {

// The 386 rows, one per line, eleven quoted fields each, no header line.
std::string_view zoneSpecCsv();

struct WindowsZoneName {
  const char16_t* windowsName;  // the subkey name under the Time Zones key
  const char* zoneId;           // the identifier in the zone database
};

// The 96 pairs in table order. The Morocco entry is spelt "Morocco Standad
// Time", as programs that read this table expect.
std::span<const WindowsZoneName> windowsZoneNames();

}  // namespace win32
