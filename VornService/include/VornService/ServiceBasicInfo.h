// One service of the suite as the service catalogue lists it: its display
// name (a message number), type, file names and program.
#pragma once

#include <cstdint>

#include "VxFoundation/VxString.h"

namespace Orvo {

class ServiceBasicInfo : public VxObject {
 public:
  ServiceBasicInfo() = default;
  ServiceBasicInfo(std::uint32_t textNumber, std::uint32_t serviceType, std::uint32_t number1, std::uint32_t number2,
                   VxString keyFile, VxString configurationFile, VxString program, VxString cacheFile,
                   std::uint32_t number3, bool flag)
      : textNumber(textNumber),
        serviceType(serviceType),
        number1(number1),
        number2(number2),
        keyFile(std::move(keyFile)),
        configurationFile(std::move(configurationFile)),
        program(std::move(program)),
        cacheFile(std::move(cacheFile)),
        number3(number3),
        flag(flag) {}
  ~ServiceBasicInfo() override;

  // The message number of the display name (908: none).
  std::uint32_t textNumber = 0;
  std::uint32_t serviceType = 0;
  std::uint32_t number1 = 0;
  std::uint32_t number2 = 0;
  VxString keyFile;
  VxString configurationFile;
  VxString program;
  // The cache file, or the configuration shared with other services.
  VxString cacheFile;
  std::uint32_t number3 = 0;
  bool flag = false;
};

}  // namespace Orvo
