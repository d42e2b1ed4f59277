// The administration service's old configuration converted for this setup:
// the converted file's product information is registered under the brand's
// product-information number and the service's name in the current
// language (message 689), and its defaults follow the brand profile.
#pragma once

#include "VxFoundation/VxString.h"
#include "VxSetup/AdministrationServiceSetup.h"

namespace setup {

// The brand values of the process-wide profile and the current language.
Orvo::AdminConversionBrand adminConversionBrand();

// convertAdministrationServiceConfig of profileFolder (a Windows path) with
// adminConversionBrand().
Orvo::AdminConversion convertAdministrationConfig(const Orvo::VxString& profileFolder);

}  // namespace setup
