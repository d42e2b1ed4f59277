// The administration service's configuration of the current generation: a
// configuration set with the service's System, Network and Event categories,
// stored in the setup file "AdministrationServiceRegistry.dat". The setup
// program builds it with its defaults and converts the old generation's file
// into it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PlatformWin32/Adapters.h"
#include "VxSetup/ConfigurationSet.h"
#include "VxSetup/ServiceNetworkInterface.h"
#include "VxSetup/VersionInfo.h"

namespace Orvo {

// Four settings that live beside the setup and are not stored with it.
class AdminExtraSetup : public VxObject {
 public:
  ~AdminExtraSetup() override;
  virtual void copyFrom(const AdminExtraSetup& other);
  virtual bool isEqual(const AdminExtraSetup& other) const;
  virtual bool isNotEqual(const AdminExtraSetup& other) const;

  bool item1 = false;
  std::uint32_t item2 = 0;
  bool item3 = true;
  bool item4 = false;
};

// What the brand and edition of the running setup decide for the defaults.
struct AdminSetupBrand {
  std::uint32_t edition = 7;
  VxString productDisplayName{u"Tavro"};
  std::int32_t oemCode = 35;
};

class AdministrationServiceSetup : public ConfigurationSet, public ServiceNetworkInterface {
 public:
  static constexpr std::int32_t FailoverService = 2;
  static constexpr std::int32_t FederationService = 11;
  static constexpr const char16_t* FileName = u"AdministrationServiceRegistry.dat";

  // The product information follows the service type (2 failover, 11
  // federation, anything else the administration service). The Event
  // category is carried unless a version is given whose build is older
  // than 2004.
  explicit AdministrationServiceSetup(std::int32_t serviceType, const VersionInfo* version = nullptr);
  ~AdministrationServiceSetup() override;

  // The network, then the system, then the event defaults.
  void setDefaults(const AdminSetupBrand& brand = {});
  void setNetworkDefaults(const AdminSetupBrand& brand);
  void setSystemDefaults(const AdminSetupBrand& brand);
  void setEventDefaults();

  // The interfaces of the defaults for editions other than 7, from the
  // adapter query's result and list: one per IPv4 address, with the
  // adapter's DHCP flag, DNS servers and connection name from the registry;
  // one fallback interface when the query failed or found no adapter.
  static std::vector<NetworkConfig::NetworkInterface> interfacesFromAdapters(
      win32::DWORD queryResult, const std::vector<win32::AdapterInfo>& adapters);
  // The machine's zone; when that is the fallback ("Europe/London" without
  // daylight saving), the registry's zone by standard name and bias.
  static VxTimeZone machineTimeZone();

  // Port-map entry 7 (0 without one) for both ports; the first interface's
  // item 12 as the address.
  std::uint16_t port() const override;
  VxString address() const override;
  std::uint16_t alternatePort() const override { return port(); }
  bool alternateFlag() const override { return false; }

  std::int32_t serviceType() const { return serviceType_; }
  AdminExtraSetup& extra() { return extra_; }
  std::uint32_t reserved() const { return reserved_; }

 private:
  std::int32_t serviceType_;
  AdminExtraSetup extra_;
  std::uint32_t reserved_ = 0;
};

// What the brand gives the converted file's product information.
struct AdminConversionBrand {
  AdminSetupBrand defaults;
  std::int32_t productInfoNumber = 0;                       // the OEM number
  VxString serviceDisplayName{u"Administration Service"};  // the localized name
};

enum class AdminConversion {
  NothingToConvert,  // no old file
  Converted,
  // The old file was not a valid archive: the new file holds the defaults
  // and the old one is kept beside it as "<name>.damaged".
  DamagedKeptAside,
  Failed,  // the new file could not be written; the old one is kept
};

// Converts the old "AdministrationServiceConfig.conf" of profileFolder (a
// Windows path) into the setup file named by the service catalogue: the
// defaults with the old file's port as port-map entry 7. The old file is
// deleted once the new one is saved. An old file that is not a valid
// archive is never deleted: the new file gets the defaults and the old one is
// renamed "AdministrationServiceConfig.conf.damaged" (".damaged.2" and on
// when that name is taken), with a debug line.
AdminConversion convertAdministrationServiceConfig(const VxString& profileFolder,
                                                   const AdminConversionBrand& brand = {});

}  // namespace Orvo
