/*
 * Reports the host's network adapters in the shape of the Windows adapter list, using only IPv4
 * addresses and skipping loopback. getAdaptersInfo walks getifaddrs and merges its
 * one-entry-per-address output by interface name. It then adds to each adapter its default
 * gateways from the kernel routing table, its hardware address from sysfs, and a DHCP flag
 * inferred from lease files. The result is ordered by interface index. adapterNameFor gives every
 * interface a fixed brace-wrapped identifier derived by hashing its name, and hostNameServers
 * reads the IPv4 name servers from the resolver file.
 */
#include "PlatformWin32/Adapters.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>

namespace win32 {

namespace {

// The buffer fits the longest dotted quad. If inet_ntop fails, the zeroed buffer yields an empty
// string. The caller must pass an AF_INET address.
std::string dotted(const sockaddr* sa) {
  char text[INET_ADDRSTRLEN] = {};
  const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
  ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
  return text;
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

bool endsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// A missing or unreadable folder counts as holding no lease. For the interface "eth0",
// "dhclient.eth0.leases" matches the "." + name + ".leases" test and "internal-<uuid>-eth0.lease"
// matches the "-eth0.lease" test.
bool anyFileIn(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    // dhclient: dhclient.<if>.leases or dhclient-<uuid>-<if>.lease(s);
    // NetworkManager: internal-<uuid>-<if>.lease; dhcpcd: <if>.lease or dhcpcd-<if>.lease.
    if (entry == name + ".lease" || entry == name + ".leases" || endsWith(entry, "-" + name + ".lease") ||
        endsWith(entry, "-" + name + ".leases") || endsWith(entry, "." + name + ".leases")) {
      found = true;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

// DHCP is inferred from a lease file being present, not from any configuration. systemd-networkd
// names its lease files by interface index, while the other clients name them by interface name,
// which is why both are passed in. The first hit ends the search.
bool hasDhcpLease(const std::string& name, unsigned index) {
  if (fileExists("/run/systemd/netif/leases/" + std::to_string(index))) return true;
  for (const char* folder : {"/var/lib/dhcp", "/var/lib/dhclient", "/var/lib/dhcpcd", "/var/lib/NetworkManager"}) {
    if (anyFileIn(folder, name)) return true;
  }
  return false;
}

// Default gateways per interface from the kernel's IPv4 routing table.
std::map<std::string, std::vector<std::string>> defaultGateways() {
  std::map<std::string, std::vector<std::string>> gateways;
  std::ifstream in("/proc/net/route");
  std::string line;
  // The first line of the file holds the column names.
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string iface, destination, gateway, flags;
    // Lines with fewer than four columns are skipped.
    if (!(fields >> iface >> destination >> gateway >> flags)) continue;
    const unsigned long dest = std::strtoul(destination.c_str(), nullptr, 16);
    const unsigned long gw = std::strtoul(gateway.c_str(), nullptr, 16);
    const unsigned long fl = std::strtoul(flags.c_str(), nullptr, 16);
    // Take the row "eth0 00000000 0101A8C0 0003": the destination is 0, the gateway is non-zero
    // and bit 0x2 is set, so the row is kept. On a little-endian host, 0x0101A8C0 stored in s_addr
    // prints as 192.168.1.1.
    if (dest != 0 || gw == 0 || (fl & 0x2) == 0) continue;  // RTF_GATEWAY on the default route
    in_addr addr{};
    addr.s_addr = static_cast<in_addr_t>(gw);  // the table holds it in network byte order
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &addr, text, sizeof text);
    auto& list = gateways[iface];
    // Several default routes through the same gateway, for example with different metrics, list
    // that gateway only once.
    if (std::find(list.begin(), list.end(), text) == list.end()) list.emplace_back(text);
  }
  return gateways;
}

// Reads the sysfs text "02:42:ac:11:00:02" in steps of three characters, taking two hex digits
// each time, which gives six bytes. A missing file gives an empty vector.
std::vector<std::uint8_t> hardwareAddress(const std::string& name) {
  std::ifstream in("/sys/class/net/" + name + "/address");
  std::string text;
  std::getline(in, text);
  std::vector<std::uint8_t> bytes;
  for (std::size_t pos = 0; pos + 2 <= text.size(); pos += 3) {
    bytes.push_back(static_cast<std::uint8_t>(std::strtoul(text.substr(pos, 2).c_str(), nullptr, 16)));
  }
  return bytes;
}

// One FNV-1a pass over the bytes: xor in each byte, then multiply by the 64-bit prime.
std::uint64_t fnv1a(const std::string& s, std::uint64_t seed) {
  std::uint64_t h = seed;
  for (unsigned char c : s) {
    h ^= c;
    h *= 0x100000001B3ull;
  }
  return h;
}

}  // namespace

// The same interface name always gives the same text. Hash a supplies all 64 bits of the first
// three groups. Hash b, whose seed is the first seed with its halves swapped, supplies its top 16
// bits and low 48 bits to the last two groups. The result is 38 characters, which fits the 40-byte
// buffer.
std::string adapterNameFor(const std::string& interfaceName) {
  const std::uint64_t a = fnv1a(interfaceName, 0xCBF29CE484222325ull);
  const std::uint64_t b = fnv1a(interfaceName, 0x84222325CBF29CE4ull);
  char text[40];
  std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%04X-%012llX}", static_cast<unsigned>(a >> 32),
                static_cast<unsigned>((a >> 16) & 0xFFFF), static_cast<unsigned>(a & 0xFFFF),
                static_cast<unsigned>(b >> 48), static_cast<unsigned long long>(b & 0xFFFFFFFFFFFFull));
  return text;
}

// Returns the code instead of setting the last error. The list is cleared first, so it stays empty
// on every failure path.
DWORD getAdaptersInfo(std::vector<AdapterInfo>& adapters) {
  adapters.clear();
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return errorFromErrno(errno);
  std::map<std::string, AdapterInfo> byName;
  for (ifaddrs* ifa = list; ifa != nullptr; ifa = ifa->ifa_next) {
    if (ifa->ifa_addr == nullptr || ifa->ifa_addr->sa_family != AF_INET) continue;
    if ((ifa->ifa_flags & IFF_LOOPBACK) != 0) continue;
    AdapterInfo& adapter = byName[ifa->ifa_name];
    // An empty description marks a map slot that was just created by the lookup above.
    if (adapter.description.empty()) {
      adapter.description = ifa->ifa_name;
      adapter.adapterName = adapterNameFor(ifa->ifa_name);
      adapter.index = ::if_nametoindex(ifa->ifa_name);
    }
    adapter.ipAddresses.push_back(
        {dotted(ifa->ifa_addr), ifa->ifa_netmask != nullptr ? dotted(ifa->ifa_netmask) : "0.0.0.0"});
  }
  ::freeifaddrs(list);
  // A host with no IPv4 address outside loopback gets ERROR_NO_DATA and an empty list.
  if (byName.empty()) return ERROR_NO_DATA;
  const auto gateways = defaultGateways();
  for (auto& [name, adapter] : byName) {
    if (auto it = gateways.find(name); it != gateways.end()) adapter.gateways = it->second;
    adapter.hardwareAddress = hardwareAddress(name);
    adapter.dhcpEnabled = hasDhcpLease(name, adapter.index);
    adapters.push_back(std::move(adapter));
  }
  // The map already yields adapters in name order. The stable sort keeps that order among equal
  // indexes, such as several 0s from failed if_nametoindex calls.
  std::stable_sort(adapters.begin(), adapters.end(),
                   [](const AdapterInfo& a, const AdapterInfo& b) { return a.index < b.index; });
  return ERROR_SUCCESS;
}

// Only "nameserver" lines whose address parses as IPv4 are kept, so IPv6 servers are dropped.
// Order follows the file, and a missing file gives an empty list.
std::vector<std::string> hostNameServers() {
  // With systemd-resolved, /etc/resolv.conf names only its local stub; the
  // servers it forwards to are listed here.
  std::ifstream in(fileExists("/run/systemd/resolve/resolv.conf") ? "/run/systemd/resolve/resolv.conf"
                                                                  : "/etc/resolv.conf");
  std::vector<std::string> servers;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string word, address;
    if (!(fields >> word >> address) || word != "nameserver") continue;
    in_addr parsed{};
    if (::inet_pton(AF_INET, address.c_str(), &parsed) == 1) servers.push_back(address);
  }
  return servers;
}

}  // namespace win32
