/*
 * Reads the version an earlier installation left in the machine registry under ProductKey and
 * compares it with the build being installed. A component's own value,
 * TYPE_major.minor.patch(build), is split by parseVersionValue, while the shared VERSION value
 * holds only numbers. compareWithInstalled ranks the two, and packageFolder names the folder for a
 * build's packages.
 */
#include "SetupEngine/PreviousInstallation.h"

#include <limits>
#include <memory>

#include "ChildRun.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Registry.h"
#include "SetupUtil/RegistryUtil.h"

namespace setup {

namespace {

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The decimal number text starts with (0 when it starts otherwise); a number
// too large for 32 bits stays at the largest value.
std::uint32_t leadingNumber(std::u16string_view text) {
  // Checked after each digit, so 64 bits cannot overflow: "12x" gives 12, "4294967296" the largest
  // value.
  std::uint64_t value = 0;
  for (char16_t c : text) {
    if (!isDigit(c)) break;
    value = value * 10 + static_cast<std::uint64_t>(c - u'0');
    if (value > std::numeric_limits<std::uint32_t>::max()) return std::numeric_limits<std::uint32_t>::max();
  }
  return static_cast<std::uint32_t>(value);
}

bool readProductString(std::u16string_view name, std::u16string& text) {
  return readMachineString(ProductKey, name, text);
}

}  // namespace

// BETA anywhere gives 0, empty or a final digit 1, a final lower-case letter its code minus 95 (a
// = 2 to z = 27), anything else -1. Example: 1234b gives 3, above 1234 at 1.
std::int32_t buildLevel(std::u16string_view buildCode) {
  if (buildCode.find(u"BETA") != std::u16string_view::npos) return 0;
  if (buildCode.empty() || isDigit(buildCode.back())) return 1;
  if (buildCode.back() >= u'a' && buildCode.back() <= u'z') return static_cast<std::int32_t>(buildCode.back()) - 95;
  return -1;
}

bool parseVersionNumbers(std::u16string_view text, VersionRecord& record) {
  const auto first = text.find(u'.');
  if (first == std::u16string_view::npos) return false;
  const auto second = text.find(u'.', first + 1);
  if (second == std::u16string_view::npos) return false;
  record.major = leadingNumber(text.substr(0, first));
  record.minor = leadingNumber(text.substr(first + 1, second - first - 1));
  record.patch = leadingNumber(text.substr(second + 1));
  return true;
}

// Example: QVS_11.2.0(1234b) gives type QVS (at most five characters), numbers 11.2.0, build
// number 1234 and, after its last character is dropped, level 3.
bool parseVersionValue(std::u16string_view text, VersionRecord& record) {
  const auto underscore = text.find(u'_');
  if (underscore == std::u16string_view::npos) return false;
  const auto open = text.find(u'(', underscore + 1);
  if (open == std::u16string_view::npos) return false;
  if (!parseVersionNumbers(text.substr(underscore + 1, open - underscore - 1), record)) return false;
  record.typeCode = std::u16string(text.substr(0, std::min<std::size_t>(underscore, 5)));
  std::u16string_view build = text.substr(open + 1);
  record.buildNumber = leadingNumber(build);
  if (!build.empty()) build.remove_suffix(1);
  record.buildLevel = buildLevel(build);
  return true;
}

// Only the component's own value carries type and build, so a record from VERSION has an empty
// type.
bool readInstalledVersion(std::u16string_view component, VersionRecord& record) {
  std::u16string text;
  const bool own = readProductString(std::u16string(component) + u"Version", text);
  if (!own && !readProductString(u"VERSION", text)) return false;
  record = VersionRecord{};
  return own ? parseVersionValue(text, record) : parseVersionNumbers(text, record);
}

bool versionRecorded(std::u16string_view component) {
  std::u16string text;
  return readProductString(std::u16string(component) + u"Version", text) || readProductString(u"VERSION", text);
}

// Returns false only when the build's own version does not parse. The first matching check sets
// code: empty type is TooOld, a type other than the build's first three characters OtherType, then
// old versions, build number, level. Example: both 1234, installed level 3 against 1 gives Newer.
bool compareWithInstalled(std::u16string_view component, const BuildRecord& build, int& code) {
  code = comparison::NotInstalled;
  VersionRecord installed;
  if (!readInstalledVersion(component, installed)) return true;

  const std::u16string_view ownType = build.typeCode.substr(0, 3);
  const std::uint32_t ownBuild = leadingNumber(build.buildCode);
  const std::int32_t ownLevel = buildLevel(build.buildCode);
  VersionRecord own;
  if (!parseVersionNumbers(build.version, own)) return false;

  if (installed.typeCode.empty()) {
    code = comparison::TooOld;
  } else if (installed.typeCode != ownType) {
    code = comparison::OtherType;
  } else if ((installed.typeCode == u"QVB" && installed.major < 2 && installed.minor < 1) ||
             (installed.typeCode == u"QVS" && installed.major < 2 && installed.minor < 6)) {
    code = comparison::TooOld;
  } else if (installed.buildNumber != ownBuild) {
    code = installed.buildNumber < ownBuild ? comparison::Older : comparison::Newer;
  } else if (installed.buildLevel != ownLevel) {
    code = installed.buildLevel < ownLevel ? comparison::Older : comparison::Newer;
  } else {
    code = comparison::Same;
  }
  return true;
}

// Example: version 11.2.0, type QVS and code 1234b give Install\11.2.0(QVS1234b).
std::u16string packageFolder(std::u16string_view installPath, const BuildRecord& build) {
  return win32::joinPath(installPath, u"Install\\" + std::u16string(build.version) + u"(" +
                                           std::u16string(build.typeCode) + std::u16string(build.buildCode) + u")");
}

}  // namespace setup
