// The administration service's configuration of the old generation, kept in
// "AdministrationServiceConfig.conf": the ports and addresses it listens on.
#pragma once

#include <cstdint>

#include "VxSetup/ConfigFile.h"
#include "VxSetup/ServiceNetworkInterface.h"

namespace Orvo {

class AdministrationServiceConfig : public VxObject, public ConfigFile, public ServiceNetworkInterface {
 public:
  static constexpr const char16_t* FileName = u"AdministrationServiceConfig.conf";
  static constexpr std::uint16_t DefaultPort = 11001;

  // The defaults, then the file's values when the file can be opened.
  AdministrationServiceConfig(const VxString& fileName, const VxString& folder);
  ~AdministrationServiceConfig() override;

  // Items 1, 6, 2, 3, 7, 4, 5, 8, 9, 10, 11. Each port is stored twice, as a
  // signed (1, 3) and an unsigned (6, 7) 16-bit item; a port above 32767 is
  // negative in the signed one.
  void saveToArchive(VxArchive& archive) const override;
  // The unsigned items win when present. Both signed items are read through
  // one value that is not reset in between, so a file without item 3 (and
  // 7) repeats the port as the alternate port, as the services read it.
  void loadFromArchive(VxArchive& archive) override;

  std::uint16_t port() const override { return servicePort; }
  VxString address() const override { return serviceAddress; }
  std::uint16_t alternatePort() const override { return alternateServicePort; }
  bool alternateFlag() const override { return alternateServiceFlag; }

  std::uint16_t servicePort = DefaultPort;
  VxString serviceAddress{u"0.0.0.0"};
  std::uint16_t alternateServicePort = DefaultPort;
  bool firstFlag = false;
  bool alternateServiceFlag = false;
  VxString addressA;
  std::uint16_t portA = 10011;
  VxString addressB;
  std::uint16_t portB = 10011;
};

}  // namespace Orvo
