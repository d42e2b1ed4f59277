// What of the chosen program type is already installed. A program type
// stands for a set of components, each one package of the suite; the status
// condenses the recorded state of every package into none, some or all of
// the type's components present, which decides the operations the welcome
// page offers.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string_view>

#include "SetupEngine/Components.h"
#include "SetupEngine/PreviousInstallation.h"

namespace setup {

// The packages whose states the status keeps, in the order it asks for them:
// the components of the table marked for the status.
inline constexpr std::size_t PackageCount = [] {
  std::size_t n = 0;
  for (const Component& c : Components) n += c.status ? 1 : 0;
  return n;
}();
inline constexpr std::array<std::u16string_view, PackageCount> StatePackageOrder = [] {
  std::array<std::u16string_view, PackageCount> names{};
  std::size_t n = 0;
  for (const Component& c : Components)
    if (c.status) names[n++] = c.package;
  return names;
}();

// Operations of the welcome page.
namespace welcome {
inline constexpr std::uint32_t Install = 0x1;
inline constexpr std::uint32_t Repair = 0x2;
inline constexpr std::uint32_t Remove = 0x4;
inline constexpr std::uint32_t UpgradeLabel = 0x80000000u;
}  // namespace welcome

class InstallStatus {
 public:
  // Fills the type-to-components table. Edition 4 leaves video analytics
  // out of program type Server.
  void buildTypeTable(const BrandProfile& profile = brandProfile());

  // Asks compareWithInstalled for each package in StatePackageOrder and
  // keeps the codes, then rebuilds presentComponents from them. False when a
  // comparison failed (its package then counts as not installed).
  bool readComponentStates(const BuildRecord& build = brandProfile().buildRecord());

  // status from the type's components and the present ones; the component
  // states of the type's components (every one the status knows but Tavro)
  // and minState.
  void computeStatus();

  // The state kept for a package (0 for a name not in StatePackageOrder).
  std::int32_t packageState(std::u16string_view name) const;

  std::uint32_t programType = 0;
  // 0 none of the type's components is present, 1 some, 2 all (also 2 when
  // the type has none).
  std::int32_t status = 0;
  // The component bits whose package state is not 0.
  std::uint32_t presentComponents = 0;
  std::map<std::uint32_t, std::uint32_t> typeTable;
  std::map<std::uint32_t, std::int32_t> componentStates;
  std::int32_t minState = 6;
  std::array<std::int32_t, PackageCount> packageStates{};
};

// The process-wide status, made on first use.
InstallStatus& installStatus();

// The components installed in an older or the same version (states 1 and 2),
// each written to the debug output as "[INSTALLED] <package>", lowest bit
// first. Never sets the whole products Zorla and Tavro.
std::uint32_t installedComponents(const BuildRecord& build = brandProfile().buildRecord());

// The welcome page's operations for a status: 0 Install; 1 Install, Repair
// and Remove, or with isUpgrade one combined Install/Upgrade choice; 2 Repair
// and Remove, or with isUpgrade Upgrade alone; anything else none.
std::uint32_t welcomeOperations(std::int32_t status, bool isUpgrade);
// The same for the process-wide status.
std::uint32_t welcomeOperations(bool isUpgrade);

}  // namespace setup
