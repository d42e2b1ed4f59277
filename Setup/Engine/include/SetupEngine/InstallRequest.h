// What one installation run needs, gathered by the wizard's pages (or the
// command line of setupengine) and handed to InstallRun, which gives it to
// the install worker. One name per value, from the page that asks it to the
// step that uses it.
#pragma once

#include <cstdint>
#include <string>

#include "SetupEngine/PackageLists.h"

namespace setup {

struct InstallRequest {
  // The folder chosen; the suite's programs go to Client and Server under it.
  std::u16string installPath;
  // The installation found on the machine; empty when there is none. Its
  // profile data is copied into installPath unless it is the same folder.
  std::u16string oldInstallPath;
  // Where the packages are unpacked and installed from. Made afresh by
  // InstallRun::preflight as "<installPath>\Install\<version>(<type><build>)"
  // when empty.
  std::u16string packageDir;
  // The folder holding the package files; empty: "bin" beside the running
  // program.
  std::u16string packageSource;

  std::uint32_t programType = program_type::Tavro;
  std::uint32_t componentFlags = component::Tavro;

  // The window service is not registered (the confirmation page's second
  // option, never offered for this product).
  bool skipWindowService = false;
  // "<oldInstallPath>\Install\Uninstall.exe UPDATE" runs before installing.
  bool uninstallPrevious = false;
  // The previous installation's profile data is not copied: the user chose
  // to go on after the copy failed.
  bool skipProfileCopy = false;
  // A repair of the installed product: preflight neither checks the
  // previous data nor installs the prerequisites.
  bool repair = false;
  // Preflight unpacks "AdditionalPrograms" from the package files and
  // installs the .NET Framework on older systems (the wizard; not the tool).
  bool prerequisites = true;
  // The WS-Discovery services are disabled after a successful run.
  bool stopWsDiscovery = false;

  // The previous installation's folder, the install folder itself when
  // there is none.
  const std::u16string& previousFolder() const { return oldInstallPath.empty() ? installPath : oldInstallPath; }
};

}  // namespace setup
