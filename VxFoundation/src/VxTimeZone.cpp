#include "VxFoundation/VxTimeZone.h"
#include "VxFoundation/VxArchive.h"

#include <boost/date_time/local_time/tz_database.hpp>
#include <array>
#include <map>
#include <sstream>
#include <string>

#include "PlatformWin32/Registry.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/TimeZone.h"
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

namespace {

// A display name as the registry holds it: at most 32 UTF-16 units with the
// terminating zero, read into a buffer of that size.
std::u16string readDisplayName(win32::HKEY key, const char16_t* value) {
  char16_t buffer[32] = {};
  win32::DWORD type = 0;
  win32::DWORD size = sizeof buffer;
  if (win32::regQueryValueEx(key, value, &type, buffer, &size) != win32::ERROR_SUCCESS) return std::u16string();
  std::u16string name(buffer, size / sizeof(char16_t));
  if (std::size_t zero = name.find(u'\0'); zero != std::u16string::npos) name.resize(zero);
  return name;
}

std::u16string nameOf(const std::array<char16_t, 32>& name) {
  std::u16string s(name.data(), name.size());
  if (std::size_t zero = s.find(u'\0'); zero != std::u16string::npos) s.resize(zero);
  return s;
}

// Whether the machine uses daylight saving time: the switch that Windows
// Vista and later keep under one name and older versions under another.
bool daylightSavingEnabled() {
  win32::OsVersionInfo version;
  if (!win32::getVersionEx(version)) return false;
  win32::HKEY key{};
  if (win32::regOpenKeyEx(win32::HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\TimeZoneInformation", 0,
                          win32::KEY_READ, &key) != win32::ERROR_SUCCESS) {
    return false;
  }
  const char16_t* valueName =
      version.majorVersion >= 6 ? u"DynamicDaylightTimeDisabled" : u"DisableAutoDaylightTimeSet";
  win32::DWORD type = 0, value = 0, size = sizeof value;
  const win32::DWORD err = win32::regQueryValueEx(key, valueName, &type, &value, &size);
  win32::regCloseKey(key);
  return err != win32::ERROR_SUCCESS || value == 0;
}

}  // namespace

VxTimeZone VxTimeZone::current() { return fromRegistry(false); }

VxTimeZone VxTimeZone::currentByStandardName() { return fromRegistry(true); }

VxTimeZone VxTimeZone::fromRegistry(bool byStandardNameOnly) {
  win32::TimeZoneInformation now;
  win32::getTimeZoneInformation(now);  // a failed query leaves zeros, which match nothing real
  const std::u16string standardName = nameOf(now.standardName);
  const std::u16string daylightName = nameOf(now.daylightName);

  win32::HKEY zones{};
  if (win32::regOpenKeyEx(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Time Zones", 0,
                          win32::KEY_READ, &zones) == win32::ERROR_SUCCESS) {
    for (win32::DWORD index = 0;; ++index) {
      char16_t name[1025];
      win32::DWORD length = 1025;
      if (win32::regEnumKeyEx(zones, index, name, &length) != win32::ERROR_SUCCESS) break;
      win32::HKEY zone{};
      if (win32::regOpenKeyEx(zones, std::u16string_view(name, length), 0, win32::KEY_READ, &zone) !=
          win32::ERROR_SUCCESS) {
        continue;
      }
      std::uint8_t bytes[win32::RegTimeZoneInformation::Size] = {};
      win32::DWORD type = 0, size = sizeof bytes;
      win32::RegTimeZoneInformation tzi;
      const bool haveTzi = win32::regQueryValueEx(zone, u"TZI", &type, bytes, &size) == win32::ERROR_SUCCESS &&
                           win32::RegTimeZoneInformation::fromBytes(bytes, size, tzi);
      const std::u16string dlt = readDisplayName(zone, u"Dlt");
      const std::u16string std_ = readDisplayName(zone, u"Std");
      win32::regCloseKey(zone);
      const bool matches =
          haveTzi && std_ == standardName && tzi.bias == now.bias &&
          (byStandardNameOnly ||
           (dlt == daylightName && (tzi.standardDate == now.standardDate || tzi.standardBias == now.standardBias) &&
            (tzi.daylightDate == now.daylightDate || tzi.daylightBias == now.daylightBias)));
      if (!matches) continue;
      // A matching key the table does not know (such as the correctly spelt
      // Morocco key) does not end the search.
      if (std::optional<VxString> id = zoneIdForWindowsName(VxString(std::u16string(name, length)))) {
        win32::regCloseKey(zones);
        return VxTimeZone(*id, daylightSavingEnabled());
      }
    }
    win32::regCloseKey(zones);
  }
  return VxTimeZone(VxString(u"Europe/London"), false);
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

void VxTimeZone::saveToArchive(VxArchive& archive) const {
  archive.writeObject(1, identifier_);
  archive.writeUint8(2, state_);
}

void VxTimeZone::loadFromArchive(VxArchive& archive) {
  archive.readObject(1, identifier_);
  archive.readUint8(2, state_);
}

}  // namespace Orvo
