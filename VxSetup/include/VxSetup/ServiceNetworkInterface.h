// Where a service listens, whichever generation of configuration holds it.
#pragma once

#include <cstdint>

#include "VxFoundation/VxString.h"

namespace Orvo {

class ServiceNetworkInterface {
 public:
  virtual ~ServiceNetworkInterface();
  virtual std::uint16_t port() const = 0;
  virtual VxString address() const = 0;
  virtual std::uint16_t alternatePort() const = 0;
  virtual bool alternateFlag() const = 0;
};

}  // namespace Orvo
