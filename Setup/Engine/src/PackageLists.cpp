/*
 * Builds component lists from the Components table. One gives the install order: service
 * components plus the client component, in table order. The other names the packages to unpack for
 * a program type and a set of component flag bits.
 */
#include "SetupEngine/PackageLists.h"

namespace setup {

std::vector<const Component*> generalInstallOrder() {
  std::vector<const Component*> order;
  for (const Component& c : Components)
    if (c.service || c.bit == component::ZorlaClient) order.push_back(&c);
  return order;
}

std::vector<std::u16string_view> packagesToUnpack(std::uint32_t programType, std::uint32_t componentFlags) {
  switch (programType) {
    case program_type::Zorla:
      return {componentPackageName(component::Zorla)};
    case program_type::Tavro:
      return {componentPackageName(component::Tavro)};
    case program_type::DesktopCamera:
      return {componentPackageName(component::DesktopCamera)};
    case program_type::UpdateService:
      return {componentPackageName(component::UpdateService)};
    // Any other program type falls through to a list built from componentFlags.
    default:
      break;
  }
  std::vector<std::u16string_view> names{u"CommonPrograms"};
  bool serviceManager = false;
  for (const Component& c : Components) {
    if (!c.service || (componentFlags & c.bit) == 0) continue;
    names.push_back(c.package);
    // ServiceManager is added once, right after the first selected service's package. For example,
    // flags selecting services A and B give CommonPrograms, A, ServiceManager, B.
    if (!serviceManager) names.push_back(u"ServiceManager");
    serviceManager = true;
  }
  // Client-folder packages come after every service package, in table order.
  for (const Component& c : Components)
    if (c.folder == ComponentFolder::Client && (componentFlags & c.bit) != 0) names.push_back(c.package);
  return names;
}

}  // namespace setup
