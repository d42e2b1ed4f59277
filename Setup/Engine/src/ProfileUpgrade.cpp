#include "SetupEngine/ProfileUpgrade.h"

#include <string>

#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/PathFunctions.h"
#include "PlatformWin32/Unicode.h"
#include "SetupCore/AdminConversion.h"
#include "VornService/ProfileGate.h"
#include "VxFoundation/VxPath.h"

namespace setup {

using win32::joinPath;

bool profileDataGatePasses(std::u16string_view oldInstallPath, const Orvo::DBInfoManager& catalogue) {
  const Orvo::ProfileDataCheck check = Orvo::checkProfileData(Orvo::VxString(oldInstallPath), catalogue);
  for (const Orvo::ProfileDatabaseCheck& file : check.files) {
    for (const Orvo::NewerProfileTable& table : file.newerTables) {
      win32::outputDebugString(u"[GATE] " + file.fileName.str() + u": " + table.table.str() + u" stored at " +
                               win32::widen(table.stored) + u", newer than " + win32::widen(table.known));
    }
  }
  return check.passes();
}

Orvo::AdminConversion convertAdministrationConfiguration(std::u16string_view installPath) {
  const Orvo::VxString profile(joinPath(joinPath(installPath, u"Server"), u"profile"));
  if (!Orvo::makeDirectories(profile)) {
    win32::outputDebugString(u"[CONVERT] cannot make " + profile.str());
    return Orvo::AdminConversion::Failed;
  }
  return convertAdministrationConfig(profile);
}

}  // namespace setup
