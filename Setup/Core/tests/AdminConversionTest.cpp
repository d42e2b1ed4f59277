// The administration service's old configuration converted for this setup:
// the product information carries the catalogue's name of the service in
// the current language and the brand's product-information number.
#include <gtest/gtest.h>

#include "SetupCore/AdminConversion.h"
#include "SetupCore/BrandProfile.h"
#include "SetupCore/Languages.h"
#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxFile.h"
#include "VxFoundation/VxFileStream.h"
#include "VxFoundation/VxPath.h"
#include "VxSetup/VxProductInfo.h"
#include "VxSetup/VxSetupFile.h"
#include "ZorlaTesting/TempMachine.h"

namespace {

using namespace Orvo;

const VxString Profile = u"C:\\Tavro\\Server\\profile";
const VxString OldFile = VxString(Profile.str() + u"\\AdministrationServiceConfig.conf");
const VxString NewFile = VxString(Profile.str() + u"\\AdministrationServiceRegistry.dat");

class AdminConversionTest : public ::testing::Test {
 protected:
  AdminConversionTest() : saved_(setup::brandProfile()) {
    machine_.setSystem("Korea Standard Time");
    makeDirectories(Profile);
  }
  ~AdminConversionTest() override {
    setup::brandProfile() = saved_;
    setup::setLanguage(setup::EnglishLanguage);
  }

  // An old-generation file: a plain archive whose object item 1 holds the port.
  static void writeOldFile() {
    struct Old : VxObject {
      void saveToArchive(VxArchive& a) const override { a.writeUint16(6, 40000); }
    } old;
    VxFile file;
    ASSERT_TRUE(file.create(OldFile));
    VxFileStream stream;
    stream.init(&file);
    VxArchive archive;
    archive.open(&stream, true);
    archive.writeObject(1, old);
    archive.close();
  }

  // Converts a fresh old file and returns the new file's product information.
  static std::unique_ptr<VxProductInfo> convert() {
    writeOldFile();
    EXPECT_EQ(setup::convertAdministrationConfig(Profile), AdminConversion::Converted);
    EXPECT_FALSE(fileExists(OldFile));
    VxSetupFile file(VxSetupFile::Binary);
    EXPECT_TRUE(file.open(NewFile));
    std::unique_ptr<VxProductInfo> info = file.productInfo() ? file.productInfo()->copy() : nullptr;
    file.close();
    return info;
  }

  win32::testing::TempMachine machine_;
  setup::BrandProfile saved_;
};

TEST_F(AdminConversionTest, ProductInformationCarriesTheCataloguesNameInTheCurrentLanguage) {
  ASSERT_TRUE(setup::brandProfile().setProfile(35, 7));

  std::unique_ptr<VxProductInfo> info = convert();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name(), VxString(u"Administration Service"));
  EXPECT_EQ(info->oem(), 0u);

  setup::setLanguage(1);
  info = convert();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->name(), VxString(u"Verwaltungsdienst"));
}

TEST_F(AdminConversionTest, TheBrandGivesTheProductInformationNumberAndTheDefaults) {
  ASSERT_TRUE(setup::brandProfile().setProfile(20, 0));
  setup::setLanguage(setup::KoreanLanguage);
  const AdminConversionBrand brand = setup::adminConversionBrand();
  EXPECT_EQ(brand.productInfoNumber, 206);
  EXPECT_EQ(brand.defaults.oemCode, 20);
  EXPECT_EQ(brand.defaults.edition, 0u);
  EXPECT_EQ(brand.defaults.productDisplayName, VxString(u"Ulmora NVR"));
  EXPECT_EQ(brand.serviceDisplayName, VxString(u"관리 서비스"));

  std::unique_ptr<VxProductInfo> info = convert();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->oem(), 206u);
  EXPECT_EQ(info->name(), VxString(u"관리 서비스"));
}

}  // namespace
