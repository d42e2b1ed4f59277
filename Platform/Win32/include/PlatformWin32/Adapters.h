// The host's network adapters as the IPv4 adapter query of Windows lists
// them: every adapter that has an IPv4 address (loopback excluded), in the
// host's interface order, with all its addresses and masks, its gateways and
// whether it got its address by DHCP.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "PlatformWin32/Win32Error.h"

namespace win32 {

struct IpAddressAndMask {
  std::string address;  // dotted quad
  std::string mask;
};

struct AdapterInfo {
  // A stable name in the form Windows gives adapters, "{XXXXXXXX-XXXX-XXXX-
  // XXXX-XXXXXXXXXXXX}", derived from the host interface name; it names the
  // adapter's keys in the registry.
  std::string adapterName;
  std::string description;  // the host interface name ("eth0")
  DWORD index = 0;          // the host interface index
  std::vector<std::uint8_t> hardwareAddress;
  std::vector<IpAddressAndMask> ipAddresses;
  std::vector<std::string> gateways;  // from the host's routes via this interface
  // True only when the host shows a DHCP lease for the interface (files of
  // systemd-networkd, dhclient, dhcpcd or NetworkManager); otherwise false,
  // also for a DHCP client the machine does not know.
  bool dhcpEnabled = false;
};

// The adapters, or ERROR_NO_DATA (232) when there is none with an IPv4
// address; another Win32 error when the host cannot be asked.
DWORD getAdaptersInfo(std::vector<AdapterInfo>& adapters);

// The host's DNS servers (IPv4, in the order of the resolver configuration).
std::vector<std::string> hostNameServers();

// The Windows-style adapter name for a host interface name.
std::string adapterNameFor(const std::string& interfaceName);

}  // namespace win32
