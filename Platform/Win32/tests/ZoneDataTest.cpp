#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "PlatformWin32/ZoneData.h"

TEST(ZoneData, DatabaseHas386RowsOfElevenFields) {
  std::istringstream in{std::string(win32::zoneSpecCsv())};
  std::string line;
  int rows = 0, daylight = 0;
  while (std::getline(in, line)) {
    ++rows;
    int quotes = 0;
    for (char c : line) quotes += c == '"';
    EXPECT_EQ(quotes, 22) << line;
    // The fourth field is the daylight abbreviation.
    std::size_t p = 0;
    for (int f = 0; f < 3; ++f) p = line.find("\",\"", p) + 3;
    if (line[p] != '"') ++daylight;
  }
  EXPECT_EQ(rows, 386);
  EXPECT_EQ(daylight, 155);
  EXPECT_NE(win32::zoneSpecCsv().find(
                "\"Europe/Berlin\",\"CET\",\"CET\",\"CEST\",\"CEST\",\"-01:00:00\",\"+01:00:00\",\"-1;0;3\",\"+02:00:00\","
                "\"-1;0;10\",\"+03:00:00\""),
            std::string_view::npos);
}

TEST(ZoneData, WindowsNamesAreUniqueAndKnownToTheDatabase) {
  std::set<std::u16string> names;
  for (const auto& z : win32::windowsZoneNames()) {
    EXPECT_TRUE(names.insert(z.windowsName).second);
    std::string key = std::string("\"") + z.zoneId + "\",";
    EXPECT_NE(win32::zoneSpecCsv().find(key), std::string_view::npos) << z.zoneId;
  }
  EXPECT_EQ(names.size(), 96u);
  EXPECT_TRUE(names.count(u"Morocco Standad Time"));
  EXPECT_TRUE(names.count(u"Korea Standard Time"));
}
