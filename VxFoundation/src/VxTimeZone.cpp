#include "VxFoundation/VxTimeZone.h"

#include <boost/date_time/local_time/tz_database.hpp>
#include <map>
#include <sstream>
#include <string>

#include "PlatformWin32/ZoneData.h"
#include "VxFoundation/VxStream.h"

namespace Orvo {

namespace {

// Both tables are built on first use and kept to the end of the process. A
// function-local static is initialised exactly once even when the first uses
// race, so callers need no ordering among themselves.
const boost::local_time::tz_database& zoneDatabase() {
  static const boost::local_time::tz_database database = [] {
    boost::local_time::tz_database db;
    // load_from_stream takes every line as a row (only load_from_file skips a
    // header line), which suits the built-in rows: they have none.
    std::istringstream rows{std::string(win32::zoneSpecCsv())};
    db.load_from_stream(rows);
    return db;
  }();
  return database;
}

using ZonePtr = boost::shared_ptr<boost::local_time::tz_database::time_zone_base_type>;

// Identifiers are plain ASCII; the 8-bit form follows the conversion locale.
ZonePtr findZone(const VxString& identifier) {
  return zoneDatabase().time_zone_from_region(identifier.toNarrow());
}

const std::map<std::u16string, VxString>& windowsZoneTable() {
  static const std::map<std::u16string, VxString> table = [] {
    std::map<std::u16string, VxString> t;
    for (const win32::WindowsZoneName& entry : win32::windowsZoneNames())
      t.emplace(entry.windowsName, VxString(entry.zoneId));
    return t;
  }();
  return table;
}

}  // namespace

VxTimeZone::VxTimeZone(const VxString& identifier, bool useDaylightSaving) : identifier_(identifier) {
  // A zone has daylight saving time exactly when its row names a daylight
  // abbreviation; Boost's own has_dst() follows the rules columns instead.
  ZonePtr zone = findZone(identifier_);
  if (!zone || zone->dst_zone_abbrev().empty()) state_ = NoDaylight;
  else state_ = useDaylightSaving ? DaylightUsed : DaylightNotUsed;
}

int VxTimeZone::minutesFromGmt() const {
  ZonePtr zone = findZone(identifier_);
  if (!zone) return 0;
  // The offset column counts west of Greenwich as positive.
  return -static_cast<int>(zone->base_utc_offset().total_seconds() / 60);
}

std::optional<VxString> VxTimeZone::zoneIdForWindowsName(const VxString& windowsName) {
  const auto& table = windowsZoneTable();
  auto it = table.find(windowsName.str());
  if (it == table.end()) return std::nullopt;
  return it->second;
}

VxObject* VxTimeZone::clone() const { return new VxTimeZone(*this); }

void VxTimeZone::saveToStream(VxStream& stream) const {
  identifier_.saveToStream(stream);
  stream.writeUint8(state_);
}

void VxTimeZone::loadFromStream(VxStream& stream) {
  identifier_.loadFromStream(stream);
  std::uint8_t state = NoDaylight;
  state_ = stream.readUint8(state) == 1 ? state : NoDaylight;
}

std::uint32_t VxTimeZone::hash() const {
  std::uint32_t h = identifier_.hash();
  return h ^ (state_ + 0x9E3779B9u + (h << 6) + (h >> 2));
}

VxString VxTimeZone::toString() const {
  return VxString::formatted(u"id=%@ (min-from-gmt=%d), dst=%@", identifier_, minutesFromGmt(),
                             VxString(state_ == DaylightUsed ? u"used" : u"not-used"));
}

}  // namespace Orvo
