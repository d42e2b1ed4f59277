/*
 * Rates how much of a program type is installed by comparing each state package with this build,
 * then turns that rating into the welcome page's choices. buildTypeTable must run first to map
 * each program type to its component bits. readComponentStates then stores a comparison code per
 * package and a mask of present components. computeStatus rates the chosen type as 0 for none, 1
 * for some or 2 for all, and keeps per-component states. installStatus holds one shared instance
 * for callers that keep none of their own.
 */
#include "SetupEngine/InstallStatus.h"

#include <algorithm>
#include <string>

#include "ChildRun.h"

namespace setup {

void InstallStatus::buildTypeTable(const BrandProfile& profile) {
  using namespace component;
  // A brand without video analytics leaves that bit out of the server type, so a server counts as
  // complete without it.
  const std::uint32_t analytics = profile.dropsVideoAnalytics() ? 0 : VideoAnalyticsService;
  typeTable = {
      {program_type::All, All},
      {program_type::Zorla, Zorla},
      {program_type::Server,
       AdministrationService | RecordingService | ZorlaClient | MonitoringService | StreamingService | analytics},
      {program_type::Federation, ZorlaClient | MonitoringService | FederationService},
      {program_type::Backup, ZorlaClient | BackupService},
      {program_type::AdminFailover, ZorlaClient | AdminFailoverService},
      {program_type::RecordingFailover, ZorlaClient | RecordingFailoverService},
      {program_type::RecordingRedundant, ZorlaClient | RecordingRedundantService},
      {program_type::UpdateService, UpdateService},
      {program_type::MonitoringFailover, ZorlaClient | MonitoringFailoverService},
      {program_type::Streaming, ZorlaClient | StreamingService},
      {program_type::VideoWallService, VideoWallService},
      {program_type::VideoWallAgent, VideoWallAgent},
      {program_type::Tavro, Tavro},
  };
}

bool InstallStatus::readComponentStates(const BuildRecord& build) {
  bool allCompared = true;
  for (std::size_t i = 0; i < PackageCount; ++i) {
    int code = 0;
    // The call comes before the && so every package is still compared and its code stored after an
    // earlier failure; the result only says whether every comparison succeeded.
    allCompared = compareWithInstalled(StatePackageOrder[i], build, code) && allCompared;
    packageStates[i] = code;
  }
  presentComponents = 0;
  for (const Component& c : Components) {
    // Only components with a status flag count, and any nonzero code marks them present, whatever
    // the comparison found.
    if (c.status && packageState(c.package) != 0) presentComponents |= c.bit;
  }
  return allCompared;
}

void InstallStatus::computeStatus() {
  const auto entry = typeTable.find(programType);
  // An unknown program type maps to no components; present then equals components and the status
  // is 2. A type needing bits 0b110 with only 0b010 present gives 1.
  const std::uint32_t components = entry == typeTable.end() ? 0 : entry->second;
  const std::uint32_t present = presentComponents & components;
  status = present == components ? 2 : (present != 0 ? 1 : 0);
  // Tavro, the newest whole product, keeps no per-component state.
  for (const Component& c : Components) {
    if (c.status && c.bit != component::Tavro && (components & c.bit) != 0)
      componentStates[c.bit] = packageState(c.package);
  }
  // The lowest state is taken over componentStates, including entries left from earlier calls,
  // since neither it nor minState is cleared here.
  for (const auto& [bit, state] : componentStates) minState = std::min(minState, state);
}

// An unknown name reads as 0, the same as a package whose code is 0.
std::int32_t InstallStatus::packageState(std::u16string_view name) const {
  for (std::size_t i = 0; i < PackageCount; ++i) {
    if (StatePackageOrder[i] == name) return packageStates[i];
  }
  return 0;
}

InstallStatus& installStatus() {
  static InstallStatus status;
  return status;
}

// A component counts as installed only when the installed copy is older than or the same as this
// build; a newer copy is left out.
std::uint32_t installedComponents(const BuildRecord& build) {
  std::uint32_t components = 0;
  forEachComponentByBit([&](const Component& c) {
    // The whole products are a program type's all or nothing, never part of
    // another installation.
    if (!c.status || c.folder == ComponentFolder::None) return;
    int code = 0;
    compareWithInstalled(c.package, build, code);
    if (code == comparison::Older || code == comparison::Same) {
      components |= c.bit;
      detail::debugLine(u"[INSTALLED] " + std::u16string(c.package));
    }
  });
  return components;
}

// 0 means nothing installed, 1 partly and 2 fully, as computeStatus sets it; an upgrade offers the
// upgrade label in place of repair and remove, and any other status offers nothing.
std::uint32_t welcomeOperations(std::int32_t status, bool isUpgrade) {
  switch (status) {
    case 0:
      return welcome::Install;
    case 1:
      return isUpgrade ? welcome::UpgradeLabel | welcome::Install : welcome::Install | welcome::Repair | welcome::Remove;
    case 2:
      return isUpgrade ? welcome::UpgradeLabel : welcome::Repair | welcome::Remove;
    default:
      return 0;
  }
}

// Reads the shared installStatus, so its computeStatus must have run for these choices to match
// this machine.
std::uint32_t welcomeOperations(bool isUpgrade) { return welcomeOperations(installStatus().status, isUpgrade); }

}  // namespace setup
