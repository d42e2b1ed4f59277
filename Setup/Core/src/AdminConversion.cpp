#include "SetupCore/AdminConversion.h"

#include "SetupCore/BrandProfile.h"
#include "SetupCore/MessageCatalogue.h"

namespace setup {

namespace {
// The administration service's display name in the catalogue.
constexpr unsigned AdministrationServiceName = 689;
}  // namespace

Orvo::AdminConversionBrand adminConversionBrand() {
  const BrandProfile& profile = brandProfile();
  Orvo::AdminConversionBrand brand;
  brand.defaults.edition = profile.edition();
  brand.defaults.productDisplayName = Orvo::VxString(profile.productDisplayName());
  brand.defaults.oemCode = profile.oemCode();
  brand.productInfoNumber = profile.productInfoNumber();
  brand.serviceDisplayName = Orvo::VxString(messageText(AdministrationServiceName));
  return brand;
}

Orvo::AdminConversion convertAdministrationConfig(const Orvo::VxString& profileFolder) {
  return Orvo::convertAdministrationServiceConfig(profileFolder, adminConversionBrand());
}

}  // namespace setup
