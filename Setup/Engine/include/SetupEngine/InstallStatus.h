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

#include "SetupEngine/PreviousInstallation.h"

namespace setup {

struct ComponentPackage {
  std::uint32_t bit;
  std::u16string_view name;
};

// The component bits and their packages.
inline constexpr ComponentPackage ComponentPackages[] = {
    {0x1, u"Zorla"},
    {0x2, u"AdministrationService"},
    {0x4, u"RecordingService"},
    {0x8, u"ZorlaClient"},
    {0x10, u"MonitoringService"},
    {0x20, u"FederationService"},
    {0x40, u"BackupService"},
    {0x80, u"StreamingService"},
    {0x100, u"AdminFailoverService"},
    {0x200, u"RecordingFailoverService"},
    {0x400, u"RecordingRedundantService"},
    {0x800, u"UpdateService"},
    {0x1000, u"MonitoringFailoverService"},
    {0x2000, u"VideoAnalyticsService"},
    {0x4000, u"VideoWallService"},
    {0x8000, u"VideoWallAgent"},
    {0x10000, u"Tavro"},
};

// The packages in the order their states are asked for and kept.
inline constexpr std::u16string_view StatePackageOrder[] = {
    u"Zorla",
    u"AdministrationService",
    u"RecordingService",
    u"MonitoringService",
    u"ZorlaClient",
    u"FederationService",
    u"BackupService",
    u"StreamingService",
    u"AdminFailoverService",
    u"RecordingFailoverService",
    u"RecordingRedundantService",
    u"MonitoringFailoverService",
    u"VideoAnalyticsService",
    u"VideoWallService",
    u"VideoWallAgent",
    u"UpdateService",
    u"Tavro",
};
inline constexpr std::size_t PackageCount = std::size(StatePackageOrder);

// The package of a component bit; empty for a bit without one.
std::u16string_view componentPackageName(std::uint32_t bit);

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
  // out of program type 0x2.
  void buildTypeTable(const BrandProfile& profile = brandProfile());

  // Asks compareWithInstalled for each package in StatePackageOrder and
  // keeps the codes, then rebuilds presentComponents from them. False when a
  // comparison failed (its package then counts as not installed).
  bool readComponentStates(const BuildRecord& build = brandProfile().buildRecord());

  // status from the type's components and the present ones; the component
  // states of the type's components (bits 0x1 to 0x8000) and minState.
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
// each written to the debug output as "[INSTALLED] <package>". Never sets
// 0x1 or 0x10000.
std::uint32_t installedComponents(const BuildRecord& build = brandProfile().buildRecord());

// The welcome page's operations for a status: 0 Install; 1 Install, Repair
// and Remove, or with isUpgrade one combined Install/Upgrade choice; 2 Repair
// and Remove, or with isUpgrade Upgrade alone; anything else none.
std::uint32_t welcomeOperations(std::int32_t status, bool isUpgrade);
// The same for the process-wide status.
std::uint32_t welcomeOperations(bool isUpgrade);

}  // namespace setup
