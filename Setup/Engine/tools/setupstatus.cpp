// setupstatus: what the setup would find on this machine.
//   setupstatus [--program-type N]
// Prints the previous install path, this setup's build, every package's
// recorded version with its comparison code, the installation status of the
// program type (default 0x1000, N decimal or 0x hexadecimal), the present
// components, the operations the welcome page would offer and the change
// journals of runs that did not finish. Exit code 0;
// 1 only for a command line it does not understand.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "PlatformWin32/ChangeJournal.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/InstallStatus.h"
#include "SetupEngine/PreviousInstallation.h"
#include "SetupUtil/RegistryUtil.h"

using namespace setup;

namespace {


// Uppercase hexadecimal with 0x, so 4096 prints as "0x1000"; 16 bytes hold the longest case,
// "0xFFFFFFFF".
std::string hex(std::uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// Gives an empty string both when the value is missing and when it cannot be read, so callers
// treat the two alike.
std::string readValue(std::u16string_view key, std::u16string_view name) {
  std::u16string text;
  if (!readMachineString(key, name, text)) return {};
  return win32::narrow(text);
}

// When UpgradeLabel is set, Repair and Remove are not listed; UpgradeLabel together with Install
// prints "Install/Upgrade". No operations print "none".
std::string operationNames(std::uint32_t operations) {
  std::string names;
  const auto add = [&names](const char* name) { names += names.empty() ? name : std::string(", ") + name; };
  if ((operations & welcome::UpgradeLabel) != 0) add((operations & welcome::Install) != 0 ? "Install/Upgrade" : "Upgrade");
  else {
    if ((operations & welcome::Install) != 0) add("Install");
    if ((operations & welcome::Repair) != 0) add("Repair");
    if ((operations & welcome::Remove) != 0) add("Remove");
  }
  return names.empty() ? "none" : names;
}

// Lists only components that have a status and whose bit is set, in the order
// forEachComponentByBit visits them.
std::string componentNames(std::uint32_t components) {
  std::string names;
  forEachComponentByBit([&](const Component& c) {
    if (c.status && (components & c.bit) != 0) names += (names.empty() ? "" : ", ") + win32::narrow(c.package);
  });
  return names.empty() ? "none" : names;
}

// Base 0 accepts decimal, 0x hexadecimal and, with a leading 0, octal ("010" is 8). A leading '-'
// is refused because strtoull would wrap it into a large value; errno catches overflow.
bool parseNumber(const char* text, std::uint32_t& value) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long n = std::strtoull(text, &end, 0);
  if (*text == '\0' || *text == '-' || *end != '\0' || errno != 0 || n > 0xFFFFFFFFull) return false;
  value = static_cast<std::uint32_t>(n);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::uint32_t programType = program_type::Tavro;
  // Only "--program-type N" pairs are accepted, and a repeated option keeps the last value.
  // Anything else, or a bad number, prints the usage and exits with 1.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--program-type") == 0 && i + 1 < argc && parseNumber(argv[i + 1], programType)) {
      ++i;
      continue;
    }
    std::cerr << "usage: setupstatus [--program-type N]\n";
    return 1;
  }

  // The profile start-up sets, and with it the build record of the packages.
  brandProfile().setProfile(BrandProfile::SetupOemCode, BrandProfile::SetupEdition);
  const BuildRecord build = brandProfile().buildRecord();

  const std::string path = readValue(ProductKey, u"Path");
  const std::string tavroPath = readValue(u"SOFTWARE\\Tavro", u"Path");
  // The product key's path wins; the Tavro key's path is used only when that one is empty, and is
  // marked "(Tavro)".
  std::cout << "Previous install path: " << (!path.empty() ? path : tavroPath.empty() ? "none" : tavroPath + " (Tavro)")
            << "\n";
  std::cout << "Setup build: " << win32::narrow(build.version) << " " << win32::narrow(build.typeCode)
            << win32::narrow(build.buildCode) << "\n\n";

  // These steps run in order on the shared installStatus(): the program type first, then the type
  // table, the component states read against the build, and finally the overall status.
  InstallStatus& status = installStatus();
  status.programType = programType;
  status.buildTypeTable();
  const bool compared = status.readComponentStates(build);
  status.computeStatus();

  std::printf("%-28s %-24s %s\n", "Package", "Recorded version", "Code");
  for (std::size_t i = 0; i < PackageCount; ++i) {
    // Each package has its own "<name>Version" value. When that is missing, the shared "VERSION"
    // value is shown, marked as such, and "-" when that is missing too.
    std::string recorded = readValue(ProductKey, std::u16string(StatePackageOrder[i]) + u"Version");
    if (recorded.empty()) {
      const std::string older = readValue(ProductKey, u"VERSION");
      recorded = older.empty() ? "-" : older + " (VERSION)";
    }
    // The comparison code is read at the same index i as the package name.
    std::printf("%-28s %-24s %d\n", win32::narrow(StatePackageOrder[i]).c_str(), recorded.c_str(),
                status.packageStates[i]);
  }
  // compared comes from readComponentStates above.
  if (!compared) std::cout << "(this setup's own version could not be compared)\n";

  // Indexed directly by status.status, so only the values 0 to 2 have a name here.
  static const char* const StatusNames[] = {"none of its components present", "some components present",
                                             "all components present"};
  // An older installed Tavro package makes the welcome operations those of an upgrade.
  const bool upgrade = status.packageState(u"Tavro") == comparison::Older;
  std::cout << "\nProgram type: " << hex(programType) << "\n"
            << "Status: " << status.status << " (" << StatusNames[status.status] << ")\n"
            << "Present components: " << hex(status.presentComponents) << " ("
            << componentNames(status.presentComponents) << ")\n"
            << "Welcome operations: " << hex(welcomeOperations(upgrade)) << " ("
            << operationNames(welcomeOperations(upgrade)) << ")" << (upgrade ? " [older version installed]" : "")
            << "\n";

  // A run that did not finish: the next setup undoes it before anything else.
  for (const win32::JournalSummary& j : win32::ChangeJournal::list()) {
    // A committed journal needs only its clean-up; one that is not committed is undone by the next
    // setup.
    std::cout << "\nUnfinished run: " << j.title << " (change journal " << j.folder << ")\n"
              << "  started " << j.started << " UTC by process " << j.owner
              << (j.ownerAlive ? ", still running" : ", no longer running") << "\n"
              << "  " << (j.committed ? "completed; only its clean-up is left" : "to be undone by the next setup")
              << ": registry changes " << j.registryChanges << ", folders kept " << j.folders.size()
              << ", services that ran " << j.runningServices.size() << "\n";
    for (const std::string& folder : j.folders) std::cout << "  folder: " << folder << "\n";
  }
  // The status report always ends with 0, whatever it found.
  return 0;
}
