// The rows of the built-in zone database, parsed once, for the parts of the
// machine that compute Windows time-zone records from them (the registry's
// Time Zones keys and the mapping of the host's zone to a Windows key name).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace win32::detail {

// A daylight-saving transition rule "week;weekday;month": week 1 to 4, or -1
// for the last week of the month; weekday 0 is Sunday.
struct ZoneRule {
  int week = 0;
  int weekday = 0;
  int month = 0;
  bool valid() const { return month >= 1 && month <= 12; }
};

struct ZoneRow {
  std::string id;
  std::string standardAbbreviation;
  std::string standardName;
  std::string daylightAbbreviation;
  std::string daylightName;
  // Minutes west of Greenwich, as the database column holds it (east negative).
  int offsetMinutesWest = 0;
  int daylightAdjustMinutes = 0;
  ZoneRule start;            // when daylight time begins
  int startTimeMinutes = 0;  // local standard time of the change
  ZoneRule end;              // when daylight time ends
  int endTimeMinutes = 0;    // local daylight time of the change
  // Daylight saving time exists exactly when the daylight abbreviation is
  // given; a few rows carry rules without one and count as without.
  bool hasDaylight() const { return !daylightAbbreviation.empty() && start.valid() && end.valid(); }
};

// Every row in database order; built on first use (thread-safe).
const std::vector<ZoneRow>& zoneRows();

// The row of a zone identifier, or nullptr.
const ZoneRow* findZoneRow(std::string_view id);

}  // namespace win32::detail
