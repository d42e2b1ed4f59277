#include "VornService/DdnsDefaults.h"

namespace Orvo {

namespace {

struct BrandServer {
  std::int32_t brand;
  const char16_t* host;
};

// Brands with a server of their own, or none (empty host).
constexpr BrandServer brandServers[] = {
    {41, u"ddns.orvo-vms.net"},
    {12, u""},
    {27, u""},
    {30, u"ddns.vorn-cloud.net"},
};

constexpr const char16_t* GenericHost = u"ddns.zorla-vms.net";
constexpr std::uint16_t DdnsPort = 10088;

}  // namespace

DdnsServer defaultDdnsServer(std::int32_t brandCode) {
  for (const BrandServer& b : brandServers) {
    if (b.brand == brandCode) return {b.host, DdnsPort};
  }
  return {GenericHost, DdnsPort};
}

}  // namespace Orvo
