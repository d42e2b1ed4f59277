// The two steps that carry a previous installation's data into a new one
// before anything is installed, run by the wizard on Install: the gate that
// refuses profile databases newer than this product, and the conversion of
// the administration service's old configuration file into its setup file.
#pragma once

#include <string_view>

#include "VornService/DBInfoManager.h"
#include "VxSetup/AdministrationServiceSetup.h"

namespace setup {

// Runs the profile-data check (VornService/ProfileGate.h) over the previous
// installation, with a debug line per table stored at a newer version. True
// when the installation may go on; an empty path passes at once.
bool profileDataGatePasses(std::u16string_view oldInstallPath, const Orvo::DBInfoManager& catalogue);

// Makes "<installPath>\Server\profile" (every missing level) and converts the
// "AdministrationServiceConfig.conf" there, if there is one, with the brand
// profile's values (SetupCore/AdminConversion.h). Failed when the folder
// cannot be made.
Orvo::AdminConversion convertAdministrationConfiguration(std::u16string_view installPath);

}  // namespace setup
