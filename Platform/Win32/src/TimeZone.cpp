#include "PlatformWin32/TimeZone.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "PathInternal.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/ZoneData.h"
#include "ZoneTable.h"

namespace win32 {

namespace {

constexpr char16_t TimeZonesKey[] = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones";

void put16(std::uint8_t*& p, WORD v) {
  *p++ = static_cast<std::uint8_t>(v);
  *p++ = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t*& p, LONG v) {
  const auto u = static_cast<std::uint32_t>(v);
  for (int i = 0; i < 4; ++i) *p++ = static_cast<std::uint8_t>(u >> (8 * i));
}
WORD get16(const std::uint8_t*& p) {
  const WORD v = static_cast<WORD>(p[0] | (p[1] << 8));
  p += 2;
  return v;
}
LONG get32(const std::uint8_t*& p) {
  const std::uint32_t u = p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
  p += 4;
  return static_cast<LONG>(u);
}
void putTime(std::uint8_t*& p, const SystemTime& t) {
  for (WORD v : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}) put16(p, v);
}
SystemTime getTime(const std::uint8_t*& p) {
  SystemTime t;
  t.wYear = get16(p);
  t.wMonth = get16(p);
  t.wDayOfWeek = get16(p);
  t.wDay = get16(p);
  t.wHour = get16(p);
  t.wMinute = get16(p);
  t.wSecond = get16(p);
  t.wMilliseconds = get16(p);
  return t;
}

// The key name Windows itself uses for a zone-name table entry.
std::u16string registryKeyName(std::u16string_view tableName) {
  if (tableName == u"Morocco Standad Time") return u"Morocco Standard Time";
  return std::u16string(tableName);
}

std::u16string daylightNameFor(const std::u16string& standardName) {
  if (standardName == u"UTC") return u"Coordinated Universal Time";
  const std::u16string_view from = u"Standard Time";
  const std::size_t pos = standardName.find(from);
  if (pos == std::u16string::npos) return standardName;
  std::u16string name = standardName;
  name.replace(pos, from.size(), u"Daylight Time");
  return name;
}

SystemTime ruleTime(const detail::ZoneRule& rule, int minutes) {
  SystemTime t;
  t.wMonth = static_cast<WORD>(rule.month);
  t.wDayOfWeek = static_cast<WORD>(rule.weekday);
  t.wDay = static_cast<WORD>(rule.week < 0 || rule.week > 5 ? 5 : rule.week);
  // A change at 24:00 or later (none in the database today) would not fit a
  // SYSTEMTIME; it is kept within the day.
  const int m = ((minutes % 1440) + 1440) % 1440;
  t.wHour = static_cast<WORD>(m / 60);
  t.wMinute = static_cast<WORD>(m % 60);
  return t;
}

std::vector<WindowsTimeZone> buildZones() {
  std::vector<WindowsTimeZone> zones;
  DWORD index = 0;
  for (const WindowsZoneName& entry : windowsZoneNames()) {
    WindowsTimeZone zone;
    zone.keyName = registryKeyName(entry.windowsName);
    zone.standardName = zone.keyName == u"UTC" ? u"Coordinated Universal Time" : zone.keyName;
    zone.daylightName = daylightNameFor(zone.keyName);
    zone.index = index++;
    zone.zoneId = entry.zoneId;
    if (const detail::ZoneRow* row = detail::findZoneRow(entry.zoneId)) {
      zone.tzi.bias = row->offsetMinutesWest;
      if (row->hasDaylight()) {
        zone.tzi.daylightBias = -(row->daylightAdjustMinutes != 0 ? row->daylightAdjustMinutes : 60);
        zone.tzi.daylightDate = ruleTime(row->start, row->startTimeMinutes);
        zone.tzi.standardDate = ruleTime(row->end, row->endTimeMinutes);
      }
    }
    zones.push_back(std::move(zone));
  }
  return zones;
}

// Days since 1970-01-01 of a civil date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

int daysInMonth(std::int64_t y, unsigned m) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return (m == 2 && leap) ? 29 : days[m - 1];
}

// The moment a rule names in a year, as seconds of the local clock it is
// given in (counted like UTC seconds since 1970).
std::int64_t ruleMoment(const SystemTime& rule, std::int64_t year) {
  const std::int64_t first = daysFromCivil(year, rule.wMonth, 1);
  const int firstWeekday = static_cast<int>(((first % 7) + 11) % 7);  // 1970-01-01 was a Thursday
  int day = 1 + (rule.wDayOfWeek - firstWeekday + 7) % 7 + (rule.wDay - 1) * 7;
  while (day > daysInMonth(year, rule.wMonth)) day -= 7;
  return (first + day - 1) * 86400 + rule.wHour * 3600 + rule.wMinute * 60 + rule.wSecond;
}

std::int64_t yearOf(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm parts{};
  gmtime_r(&t, &parts);
  return parts.tm_year + 1900;
}

std::string readFirstLine(const char* path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
  return line;
}

// The host's zone identifier, or empty when it cannot be told.
std::string hostZoneId() {
  std::string id;
  if (const char* tz = std::getenv("TZ"); tz != nullptr && tz[0] != '\0') {
    id = tz[0] == ':' ? tz + 1 : tz;
  } else {
    char target[PATH_MAX];
    const ssize_t n = ::readlink("/etc/localtime", target, sizeof target - 1);
    if (n > 0) {
      target[n] = '\0';
      id = target;
    } else {
      id = readFirstLine("/etc/timezone");
    }
  }
  const std::size_t zoneinfo = id.find("zoneinfo/");
  if (zoneinfo != std::string::npos) id = id.substr(zoneinfo + 9);
  for (const char* prefix : {"posix/", "right/"}) {
    if (id.rfind(prefix, 0) == 0) id = id.substr(std::strlen(prefix));
  }
  for (const char* utc : {"Etc/UTC", "Etc/UCT", "Etc/Universal", "Etc/Zulu", "Etc/GMT", "Etc/GMT0", "Etc/GMT+0",
                          "Etc/GMT-0", "GMT", "UCT", "Universal", "Zulu", "UTC0"}) {
    if (id == utc) return "UTC";
  }
  return id;
}

bool sameRules(const detail::ZoneRow& a, const detail::ZoneRow& b) {
  if (a.offsetMinutesWest != b.offsetMinutesWest || a.hasDaylight() != b.hasDaylight()) return false;
  if (!a.hasDaylight()) return true;
  return a.daylightAdjustMinutes == b.daylightAdjustMinutes && a.start.week == b.start.week &&
         a.start.weekday == b.start.weekday && a.start.month == b.start.month && a.end.week == b.end.week &&
         a.end.weekday == b.end.weekday && a.end.month == b.end.month && a.startTimeMinutes == b.startTimeMinutes &&
         a.endTimeMinutes == b.endTimeMinutes;
}

void copyName(std::array<char16_t, 32>& out, const std::u16string& name) {
  out.fill(u'\0');
  std::memcpy(out.data(), name.data(), std::min<std::size_t>(name.size(), 31) * sizeof(char16_t));
}

}  // namespace

std::array<std::uint8_t, RegTimeZoneInformation::Size> RegTimeZoneInformation::toBytes() const {
  std::array<std::uint8_t, Size> bytes{};
  std::uint8_t* p = bytes.data();
  put32(p, bias);
  put32(p, standardBias);
  put32(p, daylightBias);
  putTime(p, standardDate);
  putTime(p, daylightDate);
  return bytes;
}

bool RegTimeZoneInformation::fromBytes(const void* data, std::size_t size, RegTimeZoneInformation& out) {
  if (data == nullptr || size != Size) return false;
  const auto* p = static_cast<const std::uint8_t*>(data);
  out.bias = get32(p);
  out.standardBias = get32(p);
  out.daylightBias = get32(p);
  out.standardDate = getTime(p);
  out.daylightDate = getTime(p);
  return true;
}

const std::vector<WindowsTimeZone>& windowsTimeZones() {
  static const std::vector<WindowsTimeZone> zones = buildZones();
  return zones;
}

const WindowsTimeZone* findWindowsTimeZone(std::u16string_view keyName) {
  for (const WindowsTimeZone& z : windowsTimeZones()) {
    if (z.keyName == keyName) return &z;
  }
  for (const WindowsTimeZone& z : windowsTimeZones()) {
    if (equalNoCase(z.keyName, keyName)) return &z;
  }
  return nullptr;
}

std::string hostTimeZoneKeyName() {
  const std::string id = hostZoneId();
  for (const WindowsZoneName& entry : windowsZoneNames()) {
    if (id == entry.zoneId) return narrow(registryKeyName(entry.windowsName));
  }
  if (const detail::ZoneRow* host = detail::findZoneRow(id)) {
    for (const WindowsZoneName& entry : windowsZoneNames()) {
      const detail::ZoneRow* row = detail::findZoneRow(entry.zoneId);
      if (row != nullptr && sameRules(*host, *row)) return narrow(registryKeyName(entry.windowsName));
    }
  }
  return "GMT Standard Time";
}

bool isDaylightTime(const RegTimeZoneInformation& tzi, std::time_t utc) {
  if (tzi.standardDate.wMonth == 0 || tzi.daylightDate.wMonth == 0) return false;
  if (tzi.standardDate.wMonth > 12 || tzi.daylightDate.wMonth > 12) return false;
  const std::int64_t localStandard = static_cast<std::int64_t>(utc) - std::int64_t(tzi.bias + tzi.standardBias) * 60;
  const std::int64_t year = yearOf(localStandard);
  const std::int64_t start = ruleMoment(tzi.daylightDate, year);
  // The end is given on the daylight clock.
  const std::int64_t end =
      ruleMoment(tzi.standardDate, year) + std::int64_t(tzi.daylightBias - tzi.standardBias) * 60;
  if (start < end) return localStandard >= start && localStandard < end;
  return localStandard >= start || localStandard < end;  // southern hemisphere: the summer spans the new year
}

DWORD getTimeZoneInformation(TimeZoneInformation& out) {
  out = TimeZoneInformation{};
  const std::u16string name = widen(systemSettings().timeZone);
  RegKey key;
  DWORD err = key.open(HKEY_LOCAL_MACHINE, std::u16string(TimeZonesKey) + u"\\" + name, KEY_READ);
  RegKey::Value tziValue;
  std::u16string standardName, daylightName;
  if (err == ERROR_SUCCESS) err = key.queryValue(u"TZI", tziValue);
  if (err == ERROR_SUCCESS) err = key.queryString(u"Std", standardName);
  if (err == ERROR_SUCCESS) err = key.queryString(u"Dlt", daylightName);
  RegTimeZoneInformation tzi;
  if (err == ERROR_SUCCESS && !RegTimeZoneInformation::fromBytes(tziValue.data.data(), tziValue.data.size(), tzi)) {
    err = ERROR_BADKEY;
  }
  if (err != ERROR_SUCCESS) {
    setLastError(err);
    return TIME_ZONE_ID_INVALID;
  }
  out.bias = tzi.bias;
  out.standardBias = tzi.standardBias;
  out.daylightBias = tzi.daylightBias;
  out.standardDate = tzi.standardDate;
  out.daylightDate = tzi.daylightDate;
  copyName(out.standardName, standardName);
  copyName(out.daylightName, daylightName);
  if (tzi.standardDate.wMonth == 0) return TIME_ZONE_ID_UNKNOWN;
  return isDaylightTime(tzi, std::time(nullptr)) ? TIME_ZONE_ID_DAYLIGHT : TIME_ZONE_ID_STANDARD;
}

}  // namespace win32
