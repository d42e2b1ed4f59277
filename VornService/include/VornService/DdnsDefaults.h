// The dynamic-DNS server a device's network settings start with, by brand.
#pragma once

#include <cstdint>

#include "VxFoundation/VxString.h"

namespace Orvo {

struct DdnsServer {
  VxString host;  // empty: the brand runs no server
  std::uint16_t port = 10088;
};

// The brand's server; brands without their own row get the generic one.
DdnsServer defaultDdnsServer(std::int32_t brandCode);

}  // namespace Orvo
