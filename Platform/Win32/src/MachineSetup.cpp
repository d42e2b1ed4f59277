/*
 * Seeds a fresh machine's registry and system folder. It fills in the time-zone database, the
 * current zone, the TCP/IP and connection keys of each adapter, and the two software roots,
 * writing only values that are not there yet, so a rerun keeps anything already set. Filler
 * carries the first registry error for one key, and each seed helper gathers the first error of
 * its own steps. seedRegistry runs all of them inside one regTransact call, and initializeMachine
 * folds every step into one success flag.
 */
#include "PlatformWin32/MachineSetup.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "PlatformWin32/Adapters.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/WinPath.h"
#include "PlatformWin32/SystemTools.h"
#include "PlatformWin32/TimeZone.h"
#include "PlatformWin32/Unicode.h"
#include "RegistryInternal.h"

namespace win32 {

namespace {

// Each helper writes a value only when the key lacks it.
class Filler {
 public:
  // Filler holds a reference, so the RegKey must outlive it.
  explicit Filler(RegKey& key) : key_(key) {}
  DWORD result() const { return result_; }

  void string(std::u16string_view name, std::u16string_view value) {
    if (missing(name)) note(key_.setString(name, value));
  }
  void dword(std::u16string_view name, DWORD value) {
    if (missing(name)) note(key_.setDword(name, value));
  }
  void binary(std::u16string_view name, const void* data, std::size_t size) {
    if (missing(name)) note(key_.setBinary(name, data, size));
  }
  void multi(std::u16string_view name, const std::vector<std::u16string>& values) {
    if (missing(name)) note(key_.setMultiString(name, values));
  }

 private:
  // Queries the value with no buffers only to learn whether it exists. ERROR_FILE_NOT_FOUND means
  // absent; any other failure is recorded and the value is left unwritten.
  bool missing(std::u16string_view name) {
    const DWORD err = regQueryValueEx(key_.get(), name, nullptr, nullptr, nullptr);
    if (err == ERROR_FILE_NOT_FOUND) return true;
    note(err);
    return false;
  }
  // Keeps only the first error, so result() reports the earliest failure while later values are
  // still attempted.
  void note(DWORD err) {
    if (err != ERROR_SUCCESS && result_ == ERROR_SUCCESS) result_ = err;
  }
  RegKey& key_;
  DWORD result_ = ERROR_SUCCESS;
};

// Serialises the eight WORD fields in declaration order, low byte first, into 16 bytes; e.g.
// wMonth 3 becomes bytes 03 00 at offset 2.
std::array<std::uint8_t, 16> systemTimeBytes(const SystemTime& t) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t i = 0;
  for (WORD v : {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds}) {
    bytes[i++] = static_cast<std::uint8_t>(v);
    bytes[i++] = static_cast<std::uint8_t>(v >> 8);
  }
  return bytes;
}

// e.g. {"a", "b"} with u',' gives u"a,b"; an empty list gives an empty string.
std::u16string joined(const std::vector<std::string>& parts, char16_t separator) {
  std::u16string text;
  for (const auto& p : parts) {
    if (!text.empty()) text.push_back(separator);
    text += widen(p);
  }
  return text;
}

DWORD seedTimeZones() {
  DWORD result = ERROR_SUCCESS;
  auto note = [&result](DWORD err) {
    if (err != ERROR_SUCCESS && result == ERROR_SUCCESS) result = err;
  };
  for (const WindowsTimeZone& zone : windowsTimeZones()) {
    RegKey key;
    // A zone whose key cannot be created is noted and skipped, and the remaining zones are still
    // written.
    DWORD err = key.create(HKEY_LOCAL_MACHINE, std::u16string(TimeZonesKeyPath) + u"\\" + zone.keyName);
    if (err != ERROR_SUCCESS) {
      note(err);
      continue;
    }
    Filler fill(key);
    fill.dword(u"Index", zone.index);
    const auto tzi = zone.tzi.toBytes();
    fill.binary(u"TZI", tzi.data(), tzi.size());
    fill.string(u"Std", zone.standardName);
    fill.string(u"Dlt", zone.daylightName);
    note(fill.result());
  }

  RegKey current;
  DWORD err = current.create(HKEY_LOCAL_MACHINE, TimeZoneInformationKeyPath);
  // A failure to open the current-zone key returns at once, in place of any error already gathered
  // from the zone keys.
  if (err != ERROR_SUCCESS) return err;
  const std::u16string name = widen(systemSettings().timeZone);
  const WindowsTimeZone* zone = findWindowsTimeZone(name);
  // An unknown or empty configured zone name falls back to this entry.
  if (zone == nullptr) zone = findWindowsTimeZone(u"GMT Standard Time");
  Filler fill(current);
  fill.string(u"TimeZoneKeyName", zone->keyName);
  // Negative biases are stored as their two's-complement DWORD; e.g. -60 becomes 0xFFFFFFC4.
  fill.dword(u"Bias", static_cast<DWORD>(zone->tzi.bias));
  fill.string(u"StandardName", zone->standardName);
  fill.dword(u"StandardBias", static_cast<DWORD>(zone->tzi.standardBias));
  const auto standardStart = systemTimeBytes(zone->tzi.standardDate);
  fill.binary(u"StandardStart", standardStart.data(), standardStart.size());
  fill.string(u"DaylightName", zone->daylightName);
  fill.dword(u"DaylightBias", static_cast<DWORD>(zone->tzi.daylightBias));
  const auto daylightStart = systemTimeBytes(zone->tzi.daylightDate);
  fill.binary(u"DaylightStart", daylightStart.data(), daylightStart.size());
  fill.dword(u"DynamicDaylightTimeDisabled", 0);
  note(fill.result());
  return result;
}

DWORD seedAdapters() {
  std::vector<AdapterInfo> adapters;
  // Returning success here means seedRegistry records nothing for a failed adapter query.
  if (getAdaptersInfo(adapters) != ERROR_SUCCESS) return ERROR_SUCCESS;  // nothing to describe
  const std::u16string nameServers = joined(hostNameServers(), u',');
  DWORD result = ERROR_SUCCESS;
  auto note = [&result](DWORD err) {
    if (err != ERROR_SUCCESS && result == ERROR_SUCCESS) result = err;
  };
  for (const AdapterInfo& adapter : adapters) {
    const std::u16string name = widen(adapter.adapterName);
    RegKey tcpip;
    DWORD err = tcpip.create(HKEY_LOCAL_MACHINE, std::u16string(TcpipInterfacesKeyPath) + u"\\" + name);
    if (err == ERROR_SUCCESS) {
      Filler fill(tcpip);
      fill.string(u"NameServer", nameServers);
      fill.dword(u"EnableDHCP", adapter.dhcpEnabled ? 1 : 0);
      // Addresses and masks are pushed together, so the IPAddress and SubnetMask lists pair up by
      // index.
      std::vector<std::u16string> addresses, masks, gateways;
      for (const auto& a : adapter.ipAddresses) {
        addresses.push_back(widen(a.address));
        masks.push_back(widen(a.mask));
      }
      for (const auto& g : adapter.gateways) gateways.push_back(widen(g));
      fill.multi(u"IPAddress", addresses);
      fill.multi(u"SubnetMask", masks);
      fill.multi(u"DefaultGateway", gateways);
      err = fill.result();
    }
    // A create failure and a value failure are noted alike, and the Connection key is still
    // attempted.
    note(err);
    RegKey connection;
    err = connection.create(HKEY_LOCAL_MACHINE, std::u16string(NetworkClassKeyPath) + u"\\" + name + u"\\Connection");
    if (err == ERROR_SUCCESS) {
      Filler fill(connection);
      fill.string(u"Name", widen(adapter.description));
      err = fill.result();
    }
    note(err);
  }
  return result;
}

// Creates each prefix that ends before a '/', then the whole path; e.g. "/a/b" makes "/a", then
// "/a/b". The search starts at index 1, so a leading '/' yields no empty prefix, and a folder that
// already exists (EEXIST) is not an error.
bool makeFolder(const std::string& path) {
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (!part.empty() && ::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

namespace detail {

DWORD seedRegistry() {
  // Every step runs even after one fails. result keeps the first error, in this order: time zones,
  // adapters, the HKLM software key, then the HKCU one.
  return regTransact([]() -> DWORD {
    DWORD result = seedTimeZones();
    const DWORD adapters = seedAdapters();
    if (result == ERROR_SUCCESS) result = adapters;
    RegKey software;
    DWORD err = software.create(HKEY_LOCAL_MACHINE, u"SOFTWARE");
    if (result == ERROR_SUCCESS) result = err;
    err = software.create(HKEY_CURRENT_USER, u"Software");
    if (result == ERROR_SUCCESS) result = err;
    return result;
  });
}

}  // namespace detail

bool initializeMachine() {
  bool ok = completeMachineIni();
  std::string system32;
  // installSystemTools runs only if the folder was made. If the system directory has no native
  // path, both are skipped and ok is left unchanged.
  if (toNativePath(getSystemDirectory(), system32)) ok = makeFolder(system32) && installSystemTools() && ok;
  // Each call stands before "&& ok" so it runs even when an earlier step failed;
  // markRegistrySeeded runs whatever seedRegistry returned.
  ok = detail::seedRegistry() == ERROR_SUCCESS && ok;
  ok = detail::markRegistrySeeded() == ERROR_SUCCESS && ok;
  return ok;
}

}  // namespace win32
