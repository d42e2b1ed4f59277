/*
 * Sets up the administration service's configuration and converts the older single-file format
 * into the current setup file. ConfigFile builds the old file's path and reads it under a lock
 * into an AdministrationServiceConfig, which keeps each port in two archive forms.
 * AdministrationServiceSetup picks its product information and category list by service type, and
 * its setDefaults fills the network, system and event defaults from the machine's adapters,
 * registry and time zone. convertAdministrationServiceConfig ties these together: it reads the old
 * port into a defaulted setup, writes the new file, and only then deletes the old file or moves it
 * aside as damaged.
 */
#include "VxSetup/AdministrationServiceSetup.h"

#include <memory>

#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/Registry.h"
#include "VornService/DBInfoManager.h"
#include "VornService/DdnsDefaults.h"
#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxFile.h"
#include "VxFoundation/VxFileStream.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxPath.h"
#include "VxSetup/AdministrationServiceConfig.h"
#include "VxSetup/VersionChecker.h"
#include "VxSetup/VxProductInfo_Vorn_Service.h"
#include "VxSetup/VxSetupFile.h"

namespace Orvo {

ServiceNetworkInterface::~ServiceNetworkInterface() = default;

// --- the old generation

namespace {

// Takes a drive path such as "C:\x" or a UNC path starting with two backslashes as absolute;
// anything else is resolved against the program's folder.
bool isAbsoluteFolder(const VxString& folder) {
  const std::u16string& f = folder.str();
  return (f.size() >= 3 && f[1] == u':' && f[2] == u'\\') || (f.size() >= 2 && f[0] == u'\\' && f[1] == u'\\');
}

VxString joined(const VxString& folder, const VxString& name) { return VxString::formatted(u"%@\\%@", folder, name); }

}  // namespace

// With an empty folder the path stays the bare file name. A relative folder is joined to the
// directory of modulePath(); if that path has no separator, the directory part is empty and the
// result starts with a single backslash.
ConfigFile::ConfigFile(const VxString& fileName, const VxString& folder) : fileName_(fileName), path_(fileName) {
  if (folder.str().empty()) return;
  VxString dir = folder;
  if (!isAbsoluteFolder(folder)) {
    VxString program = modulePath();
    const std::size_t slash = program.str().find_last_of(u"\\/");
    dir = joined(VxString(program.str().substr(0, slash == std::u16string::npos ? 0 : slash)), folder);
  }
  win32::createDirectory(dir.view());  // an existing folder, or one that cannot be made, shows when loading
  path_ = joined(dir, fileName);
}

ConfigFile::~ConfigFile() = default;

bool ConfigFile::load(VxObject& config) {
  // The Unlock guard releases the mutex on every return, including the early false returns.
  mutex_.lock();
  struct Unlock {
    VxMutex& m;
    ~Unlock() { m.unlock(); }
  } unlock{mutex_};

  // The whole file is copied into memory inside the inner block, so the file is closed before the
  // archive is parsed.
  VxMemoryStream memory;
  {
    VxFile file;
    if (!file.open(path_, false)) return false;
    VxFileStream in;
    in.init(&file);
    const std::uint32_t length = in.length();
    // A zero-length file still gets a one-byte buffer; the read of zero bytes then matches and an
    // empty archive is parsed.
    memory.init(length == 0 ? 1 : length);
    if (in.read(memory.data(), length) != length) return false;
    memory.advance(length);
    memory.seek(0);
  }
  VxArchive archive;
  archive.open(&memory, false);
  // The result of readObject is not checked: true means only that the file was read. Nothing here
  // catches a VxException, and convertAdministrationServiceConfig catches one around the
  // constructor that calls this.
  archive.readObject(1, config);
  archive.close();
  return true;
}

AdministrationServiceConfig::AdministrationServiceConfig(const VxString& fileName, const VxString& folder)
    : ConfigFile(fileName, folder) {
  // The result is ignored, so a missing or unreadable file leaves the members at their defaults.
  load(*this);
}

AdministrationServiceConfig::~AdministrationServiceConfig() = default;

void AdministrationServiceConfig::saveToArchive(VxArchive& archive) const {
  // Each port is stored twice: as a signed 16-bit value under 1 or 3, and unsigned under 6 or 7.
  // For example, port 50000 is written as -15536 and as 50000.
  archive.writeInt16(1, static_cast<std::int16_t>(servicePort));
  archive.writeUint16(6, servicePort);
  archive.writeObject(2, serviceAddress);
  archive.writeInt16(3, static_cast<std::int16_t>(alternateServicePort));
  archive.writeUint16(7, alternateServicePort);
  archive.writeBool(4, firstFlag);
  archive.writeBool(5, alternateServiceFlag);
  archive.writeObject(8, addressA);
  archive.writeUint16(9, portA);
  archive.writeObject(10, addressB);
  archive.writeUint16(11, portB);
}

void AdministrationServiceConfig::loadFromArchive(VxArchive& archive) {
  std::int16_t signedPort = 0;
  // The signed value is read first and cast back (-15536 becomes 50000); the unsigned item, when
  // present, then overwrites it.
  archive.readInt16(1, signedPort);
  servicePort = static_cast<std::uint16_t>(signedPort);
  archive.readUint16(6, servicePort);
  archive.readObject(2, serviceAddress);
  archive.readInt16(3, signedPort);
  alternateServicePort = static_cast<std::uint16_t>(signedPort);
  archive.readUint16(7, alternateServicePort);
  archive.readBool(4, firstFlag);
  archive.readBool(5, alternateServiceFlag);
  archive.readObject(8, addressA);
  archive.readUint16(9, portA);
  archive.readObject(10, addressB);
  archive.readUint16(11, portB);
}

// --- the current generation

AdminExtraSetup::~AdminExtraSetup() = default;

void AdminExtraSetup::copyFrom(const AdminExtraSetup& other) {
  item1 = other.item1;
  item2 = other.item2;
  item3 = other.item3;
  item4 = other.item4;
}

bool AdminExtraSetup::isEqual(const AdminExtraSetup& other) const {
  return item1 == other.item1 && item2 == other.item2 && item3 == other.item3 && item4 == other.item4;
}

bool AdminExtraSetup::isNotEqual(const AdminExtraSetup& other) const { return !isEqual(other); }

namespace {

// The services' product information as the program holds it from the start.
const VxProductInfo& productInfoFor(std::int32_t serviceType) {
  // Function-local statics, so the returned reference stays valid for the whole program;
  // ConfigurationSet copies it in any case.
  static const VxProductInfo_Vorn_AdminFailoverService failover(0, VxString());
  static const VxProductInfo_Vorn_FederationService federation(0, VxString());
  static const VxProductInfo_Vorn_AdminService admin(0, VxString());
  if (serviceType == AdministrationServiceSetup::FailoverService) return failover;
  if (serviceType == AdministrationServiceSetup::FederationService) return federation;
  // Any service type other than failover or federation gets the administration service's product
  // information.
  return admin;
}

ConfigurationCategory adminCategories(const VersionInfo* version) {
  ConfigurationCategory list;
  auto& system = list.add(CategoryType::System);
  for (std::uint8_t n : {1, 2}) system.addChild(n);
  auto& network = list.add(CategoryType::Network);
  for (std::uint8_t n : {1, 2, 4, 13, 16, 14}) network.addChild(n);
  // A null version counts as recent, so the Event category with child 6 is included.
  if (version == nullptr || VersionChecker::isBuild2004OrLater(*version)) list.add(CategoryType::Event).addChild(6);
  return list;
}

// Returns an empty string when the key cannot be opened or the value cannot be read.
std::u16string readRegistryString(const std::u16string& key, const char16_t* value) {
  win32::RegKey k;
  std::u16string text;
  if (k.open(win32::HKEY_LOCAL_MACHINE, key) != win32::ERROR_SUCCESS) return text;
  if (k.queryString(value, text) != win32::ERROR_SUCCESS) text.clear();
  return text;
}

}  // namespace

AdministrationServiceSetup::AdministrationServiceSetup(std::int32_t serviceType, const VersionInfo* version)
    : ConfigurationSet(&productInfoFor(serviceType), false), serviceType_(serviceType) {
  setCategories(adminCategories(version));
}

AdministrationServiceSetup::~AdministrationServiceSetup() = default;

std::uint16_t AdministrationServiceSetup::port() const {
  const auto& map = networkConfig().lan.portMap;
  const auto it = map.find(7);
  // The service port is entry 7 of the LAN port map; 0 when that entry is absent.
  return it == map.end() ? 0 : static_cast<std::uint16_t>(it->second);
}

VxString AdministrationServiceSetup::address() const {
  const auto& interfaces = networkConfig().lan.interfaces;
  return interfaces.empty() ? VxString() : interfaces.front().item12;
}

void AdministrationServiceSetup::setDefaults(const AdminSetupBrand& brand) {
  // Network defaults come first; system and event defaults only touch their own categories.
  setNetworkDefaults(brand);
  setSystemDefaults(brand);
  setEventDefaults();
}

std::vector<NetworkConfig::NetworkInterface> AdministrationServiceSetup::interfacesFromAdapters(
    win32::DWORD queryResult, const std::vector<win32::AdapterInfo>& adapters) {
  using Interface = NetworkConfig::NetworkInterface;
  std::vector<Interface> interfaces;
  // When the adapter query fails or finds nothing, exactly one fixed interface is returned, with
  // one empty DNS server entry.
  if (queryResult != win32::ERROR_SUCCESS || adapters.empty()) {
    Interface fallback;
    fallback.address = u"192.168.1.129";
    fallback.gateway = u"192.168.1.1";
    fallback.mask = u"255.255.255.0";
    fallback.dnsServers.emplace_back();
    interfaces.push_back(std::move(fallback));
    return interfaces;
  }

  // Every address of every adapter, with its mask; one gateway per adapter.
  std::vector<std::string> addresses, masks, gateways;
  for (const auto& adapter : adapters) {
    for (const auto& ip : adapter.ipAddresses) {
      addresses.push_back(ip.address);
      masks.push_back(ip.mask);
    }
    gateways.push_back(adapter.gateways.empty() ? std::string() : adapter.gateways.front());
  }

  // Entry n takes the gateway and the adapter at position n in their own lists, although the
  // address list is flattened over all adapters.
  for (std::size_t n = 0; n < addresses.size(); ++n) {
    Interface entry;
    if (!addresses[n].empty()) {
      entry.address = VxString::fromUtf8(addresses[n]);
      entry.mask = VxString::fromUtf8(masks[n]);
      // When there is no gateway at that position, the interface's own address is used as its
      // gateway.
      entry.gateway = n < gateways.size() && !gateways[n].empty() ? VxString::fromUtf8(gateways[n]) : entry.address;
    } else {
      // An adapter address that is empty becomes 192.168.1.(n+129): n = 0 gives 192.168.1.129.
      entry.address = VxString::formatted(u"192.168.1.%d", static_cast<int>(n + 129));
      entry.mask = u"255.255.255.0";
      entry.gateway = u"192.168.1.1";
    }
    const win32::AdapterInfo* adapter = n < adapters.size() ? &adapters[n] : nullptr;
    entry.dhcp = adapter != nullptr && adapter->dhcpEnabled ? 1 : 0;

    bool haveDns = false;
    VxString name;
    if (adapter != nullptr) {
      const std::u16string adapterName = VxString::fromUtf8(adapter->adapterName).str();
      const std::u16string servers = readRegistryString(
          u"SYSTEM\\CurrentControlSet\\Services\\Tcpip\\Parameters\\Interfaces\\" + adapterName, u"NameServer");
      // The first two of the comma-separated servers.
      const std::size_t comma = servers.find(u',');
      const std::u16string first = servers.substr(0, comma);
      std::u16string second;
      // For "a,b,c" this gives "a" and "b"; for "a" alone, second stays empty and only one server
      // is added.
      if (comma != std::u16string::npos) second = servers.substr(comma + 1, servers.find(u',', comma + 1) - comma - 1);
      for (const std::u16string& server : {first, second})
        if (!server.empty()) {
          entry.dnsServers.emplace_back(server);
          haveDns = true;
        }
      name = readRegistryString(u"SYSTEM\\CurrentControlSet\\Control\\Network\\"
                                u"{4D36E972-E325-11CE-BFC1-08002BE10318}\\" +
                                    adapterName + u"\\Connection",
                                u"Name");
    }
    // Automatic DNS is set exactly when no server was found in the registry.
    entry.automaticDns = !haveDns;
    // An empty connection name falls back to "interface" plus n+1, so the first entry becomes
    // "interface1".
    entry.name = name.str().empty() ? VxString::formatted(u"interface%d", static_cast<int>(n + 1)) : name;
    interfaces.push_back(std::move(entry));
  }
  return interfaces;
}

void AdministrationServiceSetup::setNetworkDefaults(const AdminSetupBrand& brand) {
  NetworkConfig& network = networkConfig();
  network.common = NetworkConfig::Common();

  const bool federation = serviceType_ == FederationService;
  NetworkConfig::Lan lan;
  // Entry 7, the service port read back by port(), is 11000 for the federation service and 11001
  // for any other type.
  lan.portMap = {{7, federation ? 11000u : 11001u}, {8, 11002u}, {9, 11004u}, {10, 11003u}};
  // Edition 7 gets only a loopback interface and does not query the machine's adapters.
  if (brand.edition == 7) {
    NetworkConfig::NetworkInterface loopback;
    loopback.name = u"Loopback";
    loopback.address = u"127.0.0.1";
    loopback.mask = u"255.0.0.0";
    loopback.gateway = u"0.0.0.0";
    lan.interfaces.push_back(std::move(loopback));
  } else {
    std::vector<win32::AdapterInfo> adapters;
    const win32::DWORD result = win32::getAdaptersInfo(adapters);
    lan.interfaces = interfacesFromAdapters(result, adapters);
  }
  network.lan = std::move(lan);

  const DdnsServer ddns = defaultDdnsServer(brand.oemCode);
  network.dvrns = NetworkConfig::Dvrns();
  network.dvrns.host = ddns.host;
  network.dvrns.port = ddns.port;

  network.upgradeServer = NetworkConfig::UpgradeServer();
  NetworkConfig::Host host;
  host.port = 10011;
  network.upgradeServer.hosts.push_back(std::move(host));

  network.mail = NetworkConfig::Mail();

  network.masterSlave = NetworkConfig::MasterSlave();
  // The master/slave port uses the same value as port-map entry 7.
  network.masterSlave.port = federation ? 11000 : 11001;
  network.masterSlave.host = ddns.host;
  network.masterSlave.hostPort = ddns.port;
}

VxTimeZone AdministrationServiceSetup::machineTimeZone() {
  VxTimeZone zone = VxTimeZone::current();
  // When the current zone resolves to Europe/London, it is looked up again by the zone's standard
  // name.
  if (zone == VxTimeZone(u"Europe/London", false)) zone = VxTimeZone::currentByStandardName();
  return zone;
}

void AdministrationServiceSetup::setSystemDefaults(const AdminSetupBrand& brand) {
  SystemConfig::General& general = systemConfig().general;
  general.name = brand.productDisplayName;
  general.timeZone = machineTimeZone();
}

void AdministrationServiceSetup::setEventDefaults() {
  EventConfig::System& system = eventConfig().system;
  system.item13 = 50;
  system.item16 = 50;
  // All three item numbers are in the actionOf table, so the returned pointers are not null.
  for (std::uint8_t item : {14, 23, 17}) system.actionOf(item)->item8 = 0;
}

// --- conversion

namespace {

// The first of "<path>.damaged", "<path>.damaged.2", ... that is free, so an
// earlier damaged file kept aside is never replaced.
VxString damagedName(const VxString& path) {
  VxString candidate(path.str() + u".damaged");
  // For "x.cfg" the candidates are "x.cfg.damaged", then "x.cfg.damaged.2", "x.cfg.damaged.3", and
  // so on.
  for (int n = 2; fileExists(candidate); ++n)
    candidate = VxString(path.str() + u".damaged." + VxString::formatted(u"%d", n).str());
  return candidate;
}

}  // namespace

AdminConversion convertAdministrationServiceConfig(const VxString& profileFolder,
                                                   const AdminConversionBrand& brand) {
  const VxString oldPath = joined(profileFolder, AdministrationServiceConfig::FileName);
  if (!fileExists(oldPath)) return AdminConversion::NothingToConvert;

  AdministrationServiceSetup setup(1);
  // Defaults are set first, so only the port is taken from the old file.
  setup.setDefaults(brand.defaults);
  std::uint16_t port = AdministrationServiceConfig::DefaultPort;
  bool damaged = false;
  try {
    AdministrationServiceConfig old(AdministrationServiceConfig::FileName, profileFolder);
    port = old.port();
  } catch (const VxException& e) {
    // Nothing can be carried over: the new file gets the defaults, and the
    // old one is kept aside below so that whoever looks later still has it.
    damaged = true;
    win32::outputDebugString(u"AdministrationServiceConfig: not a valid archive, defaults written: " +
                             e.toString().str());
  }
  // Overwrites the default port with the old one, or with DefaultPort when the old file could not
  // be parsed.
  setup.networkConfig().lan.portMap[7] = port;

  // The catalogue names the new file; the administration service is type 1.
  VxString fileName = AdministrationServiceSetup::FileName;
  // If several catalogue rows have type 1, the last one wins; with none, the class's default
  // FileName is kept.
  for (const ServiceBasicInfo& row : DBInfoManager::serviceRows())
    if (row.serviceType == 1) fileName = row.configurationFile;

  VxSetupFile file(VxSetupFile::Binary);
  file.setProductInfo(VxProductInfo_Vorn_AdminService(static_cast<std::uint32_t>(brand.productInfoNumber),
                                                      brand.serviceDisplayName));
  // The old file goes only once the new one holds its values.
  const VxString newPath = joined(profileFolder, fileName);
  const bool created = file.create(newPath, 1);
  bool saved = created && file.save(setup);
  file.close();
  // Checked after close, so an error raised while flushing also counts as a failure.
  saved = saved && file.lastError() == VxSetupFile::ERROR_NONE;
  if (!saved) {
    if (created) deleteFile(newPath);  // never leave a half-written setup file
    return AdminConversion::Failed;
  }
  if (!damaged) {
    // The old file is removed only after a successful save, so a failed conversion leaves it for
    // the next run.
    deleteFile(oldPath);
    return AdminConversion::Converted;
  }
  const VxString aside = damagedName(oldPath);
  if (!moveFile(oldPath, aside, false)) {
    // With the damaged file still in place the next run would convert it
    // again over whatever the service has written since: undo instead.
    win32::outputDebugString(u"AdministrationServiceConfig: cannot keep the damaged file aside as " + aside.str());
    deleteFile(newPath);
    return AdminConversion::Failed;
  }
  win32::outputDebugString(u"AdministrationServiceConfig: the damaged file is kept as " + aside.str());
  return AdminConversion::DamagedKeptAside;
}

}  // namespace Orvo
