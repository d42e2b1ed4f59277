#include "SetupEngine/InstallStatus.h"

#include <algorithm>
#include <string>

#include "ChildRun.h"

namespace setup {

namespace {

// The packages installedComponents asks about, in its order.
constexpr std::uint32_t InstalledComponentOrder[] = {0x2,   0x4,   0x8,    0x10,   0x20,   0x40,   0x80,  0x100,
                                                      0x200, 0x400, 0x800,  0x1000, 0x2000, 0x4000, 0x8000};

}  // namespace

std::u16string_view componentPackageName(std::uint32_t bit) {
  for (const ComponentPackage& p : ComponentPackages) {
    if (p.bit == bit) return p.name;
  }
  return {};
}

void InstallStatus::buildTypeTable(const BrandProfile& profile) {
  typeTable = {
      {0x0, 0xFFFFFFFFu},
      {0x1, 0x1},
      {0x2, profile.dropsVideoAnalytics() ? 0x9Eu : 0x209Eu},
      {0x4, 0x38},
      {0x8, 0x48},
      {0x10, 0x108},
      {0x20, 0x208},
      {0x40, 0x408},
      {0x80, 0x800},
      {0x100, 0x1008},
      {0x200, 0x88},
      {0x400, 0x4000},
      {0x800, 0x8000},
      {0x1000, 0x10000},
  };
}

bool InstallStatus::readComponentStates(const BuildRecord& build) {
  bool allCompared = true;
  for (std::size_t i = 0; i < PackageCount; ++i) {
    int code = 0;
    allCompared = compareWithInstalled(StatePackageOrder[i], build, code) && allCompared;
    packageStates[i] = code;
  }
  presentComponents = 0;
  for (const ComponentPackage& p : ComponentPackages) {
    if (packageState(p.name) != 0) presentComponents |= p.bit;
  }
  return allCompared;
}

void InstallStatus::computeStatus() {
  const auto entry = typeTable.find(programType);
  const std::uint32_t components = entry == typeTable.end() ? 0 : entry->second;
  const std::uint32_t present = presentComponents & components;
  status = present == components ? 2 : (present != 0 ? 1 : 0);
  // Only the sixteen bits up to 0x8000 keep a per-component state.
  for (std::uint32_t bit = 0x1; bit <= 0x8000; bit <<= 1) {
    if ((components & bit) != 0) componentStates[bit] = packageState(componentPackageName(bit));
  }
  for (const auto& [bit, state] : componentStates) minState = std::min(minState, state);
}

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

std::uint32_t installedComponents(const BuildRecord& build) {
  std::uint32_t components = 0;
  for (std::uint32_t bit : InstalledComponentOrder) {
    const std::u16string_view name = componentPackageName(bit);
    int code = 0;
    compareWithInstalled(name, build, code);
    if (code == comparison::Older || code == comparison::Same) {
      components |= bit;
      detail::debugLine(u"[INSTALLED] " + std::u16string(name));
    }
  }
  return components;
}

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

std::uint32_t welcomeOperations(bool isUpgrade) { return welcomeOperations(installStatus().status, isUpgrade); }

}  // namespace setup
