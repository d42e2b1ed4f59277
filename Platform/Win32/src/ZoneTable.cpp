#include "ZoneTable.h"

#include <cstdlib>

#include "PlatformWin32/ZoneData.h"

namespace win32::detail {

namespace {

std::vector<std::string> splitQuoted(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t pos = 0;
  while (pos < line.size()) {
    if (line[pos] != '"') break;
    const std::size_t close = line.find('"', pos + 1);
    if (close == std::string_view::npos) break;
    fields.emplace_back(line.substr(pos + 1, close - pos - 1));
    pos = close + 1;
    if (pos < line.size() && line[pos] == ',') ++pos;
  }
  return fields;
}

// "+HH:MM:SS" or "-HH:MM:SS" in whole minutes; empty is 0.
int parseDuration(const std::string& text) {
  if (text.empty()) return 0;
  int sign = 1;
  std::size_t pos = 0;
  if (text[0] == '+' || text[0] == '-') {
    sign = text[0] == '-' ? -1 : 1;
    pos = 1;
  }
  const int hours = std::atoi(text.c_str() + pos);
  int minutes = 0;
  const std::size_t colon = text.find(':', pos);
  if (colon != std::string::npos) minutes = std::atoi(text.c_str() + colon + 1);
  return sign * (hours * 60 + minutes);
}

ZoneRule parseRule(const std::string& text) {
  ZoneRule rule;
  const std::size_t a = text.find(';');
  if (a == std::string::npos) return rule;
  const std::size_t b = text.find(';', a + 1);
  if (b == std::string::npos) return rule;
  rule.week = std::atoi(text.c_str());
  rule.weekday = std::atoi(text.c_str() + a + 1);
  rule.month = std::atoi(text.c_str() + b + 1);
  return rule;
}

std::vector<ZoneRow> parseAll() {
  std::vector<ZoneRow> rows;
  const std::string_view csv = zoneSpecCsv();
  std::size_t pos = 0;
  while (pos < csv.size()) {
    std::size_t eol = csv.find('\n', pos);
    if (eol == std::string_view::npos) eol = csv.size();
    std::string_view line = csv.substr(pos, eol - pos);
    pos = eol + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::vector<std::string> f = splitQuoted(line);
    if (f.size() != 11) continue;
    ZoneRow row;
    row.id = f[0];
    row.standardAbbreviation = f[1];
    row.standardName = f[2];
    row.daylightAbbreviation = f[3];
    row.daylightName = f[4];
    row.offsetMinutesWest = parseDuration(f[5]);
    row.daylightAdjustMinutes = parseDuration(f[6]);
    row.start = parseRule(f[7]);
    row.startTimeMinutes = parseDuration(f[8]);
    row.end = parseRule(f[9]);
    row.endTimeMinutes = parseDuration(f[10]);
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

const std::vector<ZoneRow>& zoneRows() {
  static const std::vector<ZoneRow> rows = parseAll();
  return rows;
}

const ZoneRow* findZoneRow(std::string_view id) {
  for (const ZoneRow& row : zoneRows()) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

}  // namespace win32::detail
