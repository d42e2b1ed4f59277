#include "SetupEngine/PackageLists.h"

namespace setup {

const ComponentProgram* componentProgram(std::uint32_t bit) {
  for (const ComponentProgram& row : ComponentPrograms)
    if (row.bit == bit) return &row;
  return nullptr;
}

std::span<const std::uint32_t> generalInstallOrder() {
  static constexpr std::uint32_t order[] = {0x2,   0x4,   0x10,  0x8,    0x20,   0x40,   0x80,
                                            0x100, 0x200, 0x400, 0x1000, 0x2000, 0x4000, 0x20000};
  return order;
}

std::vector<std::u16string_view> packagesToUnpack(std::uint32_t programType, std::uint32_t componentFlags) {
  switch (programType) {
    case program_type::Zorla:
      return {u"Zorla"};
    case program_type::Tavro:
      return {u"Tavro"};
    case program_type::DesktopCamera:
      return {u"DesktopCamera"};
    case program_type::UpdateService:
      return {u"UpdateService"};
    default:
      break;
  }
  std::vector<std::u16string_view> names{u"CommonPrograms"};
  static constexpr std::uint32_t services[] = {0x2,   0x4,   0x10,   0x20,   0x40,   0x80,   0x100,
                                               0x200, 0x400, 0x1000, 0x2000, 0x4000, 0x20000};
  bool serviceManager = false;
  for (std::uint32_t bit : services) {
    if ((componentFlags & bit) == 0) continue;
    names.push_back(componentProgram(bit)->package);
    if (!serviceManager) names.push_back(u"ServiceManager");
    serviceManager = true;
  }
  for (std::uint32_t bit : {0x8u, 0x8000u})
    if ((componentFlags & bit) != 0) names.push_back(componentProgram(bit)->package);
  return names;
}

}  // namespace setup
