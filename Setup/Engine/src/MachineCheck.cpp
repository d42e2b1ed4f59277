#include "SetupEngine/MachineCheck.h"

#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Registry.h"

namespace setup {

std::vector<std::string> machineUnusable() {
  std::vector<std::string> reasons;
  for (const win32::MachineProblem& problem : win32::checkMachine()) {
    if (problem.fatal) reasons.push_back(problem.text);
  }
  if (!reasons.empty()) return reasons;
  // The store says why only once something has tried to open it.
  win32::RegKey key;
  if (key.open(win32::HKEY_LOCAL_MACHINE, u"SOFTWARE") != win32::ERROR_SUCCESS) {
    std::string problem = win32::registryStoreProblem();
    if (!problem.empty()) reasons.push_back(std::move(problem));
  }
  return reasons;
}

}  // namespace setup
