// Product information: the records' stored forms, the service records the
// setup program writes, OEM compatibility, and the factory that rebuilds
// the right class from a stored record.
#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>

#include "ProductInfoFixture.h"
#include "VxSetup/VxProductInfo_DVR.h"
#include "VxSetup/VxProductInfo_IpCamera.h"
#include "VxSetup/VxProductInfo_Keyboard.h"
#include "VxSetup/VxProductInfo_ONVIF_NVT.h"
#include "VxSetup/VxProductInfo_SubDevice.h"
#include "VxSetup/VxProductInfo_VideoDecoder.h"
#include "VxSetup/VxProductInfo_VideoEncoder.h"
#include "VxSetup/VxProductInfo_Vorn_Program.h"
#include "VxSetup/VxProductInfo_Vorn_Service.h"

using namespace Orvo;
using namespace testing_pi;

namespace {

// Converts to a UTF-8 std::string so gtest compares and prints readable text.
std::string u8(const VxString& s) { return s.toUtf8(); }

// A row of the parameterized suite. name becomes the test name suffix, and make returns a new
// object on each call, so the filled object and the fresh one never share state.
struct ClassCase {
  const char* name;
  std::function<std::unique_ptr<VxProductInfo>()> make;
  // What the factory makes of the stored object: its own class, none (the
  // model belongs to the catalogue), or the IP camera level in front of a
  // catalogue model.
  enum Rebuilt { Same, None, IpCameraLevel } rebuilt;
};

// Builds a row for a service class from the (0, "svc") constructor; the factory must rebuild it as
// the same class.
template <class T>
ClassCase service(const char* name) {
  return {name, [] { return std::make_unique<T>(0u, VxString(u"svc")); }, ClassCase::Same};
}

// Builds a row for a device level class from the constructor (7, 123456, 35, "dev"). rebuilt
// defaults to Same, and the ONVIF, decoder and keyboard rows override it.
template <class T>
ClassCase level(const char* name, ClassCase::Rebuilt rebuilt = ClassCase::Same) {
  return {name, [] { return std::make_unique<T>(7u, 123456u, 35u, VxString(u"dev")); }, rebuilt};
}

// Builds a row for a sub-device channel class from its default constructor.
template <class T>
ClassCase sub(const char* name) {
  return {name, [] { return std::make_unique<T>(); }, ClassCase::Same};
}

// Every class of the framework, as a fresh default instance.
const std::vector<ClassCase>& allClasses() {
  // Built once on first call and shared by INSTANTIATE_TEST_SUITE_P. The names double as test
  // names, so each must be unique and made only of letters, digits and underscores.
  static const std::vector<ClassCase> cases = {
      {"VxProductInfo", [] { return std::make_unique<VxProductInfo>(9u, 3u, std::vector<std::uint32_t>{5}, 1u, VxString(u"p")); }, ClassCase::Same},
      {"Vorn_Service", [] { return std::make_unique<VxProductInfo_Vorn_Service>(0u, VxString(u"svc")); }, ClassCase::Same},
      service<VxProductInfo_Vorn_FederationService>("FederationService"),
      service<VxProductInfo_Vorn_AdminService>("AdminService"),
      service<VxProductInfo_Vorn_AdminFailoverService>("AdminFailoverService"),
      service<VxProductInfo_Vorn_RecordingService>("RecordingService"),
      service<VxProductInfo_Vorn_RecordingFailoverService>("RecordingFailoverService"),
      service<VxProductInfo_Vorn_RecordingRedundantService>("RecordingRedundantService"),
      service<VxProductInfo_Vorn_RecordingServiceBasic>("RecordingServiceBasic"),
      service<VxProductInfo_Vorn_MonitoringService>("MonitoringService"),
      service<VxProductInfo_Vorn_MonitoringFailoverService>("MonitoringFailoverService"),
      service<VxProductInfo_Vorn_MonitoringFederationService>("MonitoringFederationService"),
      service<VxProductInfo_Vorn_StreamingService>("StreamingService"),
      service<VxProductInfo_Vorn_BackupService>("BackupService"),
      service<VxProductInfo_Vorn_VideoWallService>("VideoWallService"),
      service<VxProductInfo_Vorn_VideoWallFailoverService>("VideoWallFailoverService"),
      service<VxProductInfo_Vorn_AnalyticsService>("AnalyticsService"),
      {"Viewer", [] { return std::make_unique<VxProductInfo_Vorn_Program>(40000u, 0u, VxString(u"viewer")); }, ClassCase::Same},
      service<VxProductInfo_Vorn_Client>("Client"),
      service<VxProductInfo_Vorn_Setup>("Setup"),
      sub<VxProductInfo_CameraChannel>("CameraChannel"),
      sub<VxProductInfo_AudioInputChannel>("AudioInputChannel"),
      sub<VxProductInfo_AudioOutputChannel>("AudioOutputChannel"),
      sub<VxProductInfo_AlarmInputChannel>("AlarmInputChannel"),
      sub<VxProductInfo_AlarmOutputChannel>("AlarmOutputChannel"),
      sub<VxProductInfo_TextInputChannel>("TextInputChannel"),
      level<VxProductInfo_DVR>("DVR"),
      level<VxProductInfo_HybridDVR>("HybridDVR"),
      level<VxProductInfo_NVR>("NVR"),
      level<VxProductInfo_IpCamera>("IpCamera"),
      level<VxProductInfo_ONVIF_NVT>("ONVIF_NVT", ClassCase::IpCameraLevel),
      level<VxProductInfo_VideoEncoder>("VideoEncoder"),
      {"DesktopCamera", [] { return std::make_unique<VxProductInfo_DesktopCamera>(350001u, 35u, VxString(u"cam")); }, ClassCase::Same},
      level<VxProductInfo_VideoDecoder>("VideoDecoder", ClassCase::None),
      level<VxProductInfo_Keyboard>("Keyboard", ClassCase::None),
  };
  return cases;
}

// Fills the base members and every capability record the object has.
void fillAll(VxProductInfo& p) {
  // Vendor and OEM are offset from their constructed values, and the texts hold a non-ASCII letter
  // and XML special characters, so every base member differs from a default object.
  p.setVendor(p.vendor() + 100);
  p.setOem(p.oem() + 200);
  p.setName(VxString(u"Name \u00e9 <&>"));
  p.setHardwareVersion(VxString(u"hw 1.2"));
  p.setSoftwareVersion(VxString(u"sw 3.4"));
  p.setSoftwareBuild(VxString(u"build 5"));
  // For a record, Filler ignores the key passed here and recurses with seed 10 through the
  // record's own fields list. For example, an integer field with key 3 becomes 10 + 3 * 3 + 2 =
  // 21.
  Filler f;
  // The casts are independent checks. A class that derives from several of these types gets every
  // matching group filled.
  if (auto* r = dynamic_cast<VxProductInfo_RemoteAccessable*>(&p)) f(40, r->remoteAccessableCaps()), f(41, r->characterSetCaps());
  // The video server and ONVIF classes expose extraFields taking the Filler directly, instead of
  // single records.
  if (auto* s = dynamic_cast<VxProductInfo_VideoServer*>(&p)) VxProductInfo_VideoServer::extraFields(*s, f);
  if (auto* h = dynamic_cast<VxProductInfo_HybridDVR*>(&p)) f(80, h->hybridDeviceCaps()), f(81, h->hybridRelayCaps());
  if (auto* c = dynamic_cast<VxProductInfo_IpCamera*>(&p)) f(80, c->cameraCaps()), f(81, c->encodingPerformanceCaps());
  if (auto* o = dynamic_cast<VxProductInfo_ONVIF_NVT*>(&p)) VxProductInfo_ONVIF_NVT::extraFields(*o, f);
  if (auto* e = dynamic_cast<VxProductInfo_VideoEncoder*>(&p)) f(80, e->encodingPerformanceCaps());
  if (auto* d = dynamic_cast<VxProductInfo_VideoDecoder*>(&p))
    f(60, d->videoCodecInfo()), f(61, d->audioCodecInfo()), f(62, d->functionCaps()), f(63, d->remoteAdminCaps());
  if (auto* k = dynamic_cast<VxProductInfo_Keyboard*>(&p)) f(60, k->functionCaps()), f(61, k->remoteAdminCaps());
  if (auto* a = dynamic_cast<VxProductInfo_Vorn_AdminTypeService*>(&p)) f(80, a->remoteAdminCaps());
  if (auto* r = dynamic_cast<VxProductInfo_Vorn_RecordingTypeService*>(&p))
    f(80, r->remoteSearchCaps()), f(81, r->remoteClipCopyCaps()), f(82, r->eventCaps()), f(83, r->remoteArchiveCaps());
}

// The keys of item 1's children, in stored order.
std::vector<int> storedKeys(const std::vector<std::uint8_t>& bytes) {
  // The OpenArchive holder stays alive for the whole function, because the archive reads from the
  // stream it owns.
  OpenArchive open(bytes);
  VxArchive& a = *open.archive;
  std::vector<int> keys;
  // The outer loop walks the root's children, which is item 1. The inner loop collects the keys of
  // item 1's own children in stored order.
  for (const auto& root : a.childItems(a.rootItem()))
    for (const auto& item : a.childItems(root)) keys.push_back(item.key);
  return keys;
}

}  // namespace

// --- stored forms ----------------------------------------------------------------

class EveryClassTest : public testing::TestWithParam<ClassCase> {};

// The lambda names each instance after the row's name, giving tests such as
// ProductInfo/EveryClassTest.Keyboard.
INSTANTIATE_TEST_SUITE_P(ProductInfo, EveryClassTest, testing::ValuesIn(allClasses()),
                         [](const auto& info) { return std::string(info.param.name); });

// Filled with non-default values, stored, read into a fresh default object and
// stored again, every form must give the same bytes: a member that is not
// read back, or read into the wrong place, shows as a difference.
TEST_P(EveryClassTest, RoundTripsEveryMemberInEveryForm) {
  auto filled = GetParam().make();
  fillAll(*filled);
  for (Form form : {Form::Binary, Form::Xml, Form::Stream}) {
    SCOPED_TRACE(formName(form));
    const auto stored = save(*filled, form);
    auto fresh = GetParam().make();
    // If filling left the stored bytes unchanged, the equality checks below would prove nothing,
    // so the test stops here.
    ASSERT_NE(save(*fresh, form), stored) << "filling changed nothing";
    // A member that is not read back, or is read into the wrong place, makes the second save
    // differ from stored.
    load(stored, form, *fresh);
    EXPECT_EQ(save(*fresh, form), stored);
    // copy() must keep the dynamic class, checked with typeid, and every member, checked by saving
    // the copy in the same form.
    const std::unique_ptr<VxProductInfo> copy = fresh->copy();
    EXPECT_EQ(typeid(*copy), typeid(*filled));
    EXPECT_EQ(save(*copy, form), stored);
  }
}

// The factory rebuilds the same class from the binary and the XML form, and
// the stored values, extension items included, replace the constructed ones.
TEST_P(EveryClassTest, FactoryRebuildsTheStoredClass) {
  auto filled = GetParam().make();
  fillAll(*filled);
  for (Form form : {Form::Binary, Form::Xml}) {
    SCOPED_TRACE(formName(form));
    const auto stored = save(*filled, form);
    OpenArchive open(stored, form);
    // readProductInfo picks and constructs the class from the stored item 1, then reads the stored
    // values into it.
    std::unique_ptr<VxProductInfo> back = readProductInfo(*open.archive, 1);
    // None rows (decoder and keyboard) must give nullptr from the factory in both forms.
    if (GetParam().rebuilt == ClassCase::None) {
      EXPECT_EQ(back, nullptr);
      continue;
    }
    ASSERT_NE(back, nullptr);
    // ONVIF_NVT comes back as an IpCamera. Only the model list is compared, because the class
    // differs from the filled object.
    if (GetParam().rebuilt == ClassCase::IpCameraLevel) {
      EXPECT_EQ(typeid(*back), typeid(VxProductInfo_IpCamera));
      EXPECT_EQ(back->models(), filled->models());
      continue;
    }
    EXPECT_EQ(typeid(*back), typeid(*filled));
    EXPECT_EQ(save(*back, form), stored);
  }
}

// Compares the whole binary dump of a default administration service. BINARY values print as
// "...", so only their presence and key are checked.
TEST(ProductInfoTest, AdministrationServiceRecordAsTheSetupWritesIt) {
  const VxProductInfo_Vorn_AdminService info(0, VxString(u"Admin"));
  OpenArchive open(save(info, Form::Binary));
  std::string expected =
      "{\n  [1:PATH]\n    [128:UINT8]=1\n    [1:UINT32]=10000\n    [2:UINT32]=1\n    [3:PATH]\n"
      "      [1:UINT32]=2\n      [2:BINARY]=...\n    [4:UINT32]=0\n    [5:PATH]\n      [1:UINT16]=5\n"
      "      [2:BINARY]=...\n    [10:PATH]\n      [1:UINT16]=0\n    [11:PATH]\n      [1:UINT16]=0\n"
      "    [12:PATH]\n      [1:UINT16]=0\n    [40:PATH]\n";
  // Item 40 holds fourteen bools, and only keys 1, 5 and 11 are true.
  for (int i = 1; i <= 14; ++i)
    expected += "      [" + std::to_string(i) + ":BOOL]=" + (i == 1 || i == 5 || i == 11 ? "true" : "false") + "\n";
  expected += "      [15:UINT8]=0\n      [16:UINT8]=0\n      [17:UINT8]=0\n    [41:PATH]\n      [1:UINT8]=1\n"
              "    [80:PATH]\n      [1:BOOL]=false\n      [2:UINT8]=0\n      [3:BOOL]=false\n      [4:BOOL]=false\n"
              "      [5:BOOL]=false\n      [6:BOOL]=false\n      [7:UINT8]=0\n      [8:UINT8]=0\n"
              "      [10:BOOL]=false\n      [11:UINT8]=0\n      [12:UINT8]=1\n      [13:UINT8]=0\n"
              "      [14:UINT16]=0\n      [15:UINT8]=1\n      [17:UINT8]=0\n}";
  EXPECT_EQ(u8(open.archive->toString()), expected);
  // The administration service's model list is 30000 followed by 30011.
  EXPECT_EQ(info.models(), (std::vector<std::uint32_t>{30000, 30011}));
}

TEST(ProductInfoTest, ServiceConstructorSettings) {
  const VxProductInfo_Vorn_Service plain(35, VxString(u"s"));
  EXPECT_EQ(plain.models(), std::vector<std::uint32_t>{30000});
  // A plain service leaves item1 of its remote-access record false and item1 of its character-set
  // record at 0. The backup service below sets both.
  EXPECT_FALSE(plain.remoteAccessableCaps().item1);
  EXPECT_EQ(plain.characterSetCaps().item1, 0);

  // The backup service sets type 10000, vendor 1 and models {30000, 30051}, and stores item 83
  // after 80 to 82.
  VxProductInfo_Vorn_BackupService backup(35, VxString(u"b"));
  EXPECT_EQ(backup.type(), 10000u);
  EXPECT_EQ(backup.vendor(), 1u);
  EXPECT_EQ(backup.models(), (std::vector<std::uint32_t>{30000, 30051}));
  EXPECT_EQ(backup.remoteArchiveCaps().item1, 2);
  EXPECT_TRUE(backup.remoteAccessableCaps().item11);
  EXPECT_EQ(backup.characterSetCaps().item1, 1);
  // Item 83 is stored but has no stream form.
  EXPECT_EQ(storedKeys(save(backup, Form::Binary)),
            (std::vector<int>{128, 1, 2, 3, 4, 5, 10, 11, 12, 40, 41, 80, 81, 82, 83}));
}

TEST(ProductInfoTest, LevelsStartTheirModelListsWithTheLevelNumbers) {
  // Level classes put their level numbers in front of the given model. For example, NVR with model
  // 99 gives {1000, 2000, 3000, 99}. The video decoder adds no prefix.
  EXPECT_EQ(VxProductInfo_NVR(7, 99, 35, VxString()).models(), (std::vector<std::uint32_t>{1000, 2000, 3000, 99}));
  EXPECT_EQ(VxProductInfo_HybridDVR(7, 99, 35, VxString()).models(), (std::vector<std::uint32_t>{1000, 2000, 99}));
  EXPECT_EQ(VxProductInfo_ONVIF_NVT(7, 99, 35, VxString()).models(), (std::vector<std::uint32_t>{4000, 99}));
  EXPECT_EQ(VxProductInfo_VideoEncoder(7, 99, 35, VxString()).models(), (std::vector<std::uint32_t>{5000, 99}));
  const VxProductInfo_DesktopCamera desk(99, 35, VxString());
  EXPECT_EQ(desk.models(), (std::vector<std::uint32_t>{350000, 99}));
  EXPECT_EQ(desk.vendor(), 1u);
  EXPECT_EQ(VxProductInfo_Keyboard(7, 99, 35, VxString()).type(), 4u);
  EXPECT_EQ(VxProductInfo_VideoDecoder(7, 99, 35, VxString()).models(), std::vector<std::uint32_t>{99});
  EXPECT_EQ(VxProductInfo_Vorn_Setup(0, VxString()).models(), (std::vector<std::uint32_t>{40000, 42000}));
  EXPECT_EQ(VxProductInfo_CameraChannel().models(), std::vector<std::uint32_t>{0});
}

// The hybrid recorder stores 60 to 75 and then 80 and 81 after the base and remote-access items.
// ONVIF_NVT also stores 80 and 81, followed by 100 to 106.
TEST(ProductInfoTest, HybridRecorderItemOrder) {
  EXPECT_EQ(storedKeys(save(VxProductInfo_HybridDVR(7, 99, 35, VxString()), Form::Binary)),
            (std::vector<int>{128, 1, 2, 3, 4, 5, 10, 11, 12, 40, 41, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70,
                              71, 72, 73, 74, 75, 80, 81}));
  EXPECT_EQ(storedKeys(save(VxProductInfo_ONVIF_NVT(7, 99, 35, VxString()), Form::Binary)),
            (std::vector<int>{128, 1, 2, 3, 4, 5, 10, 11, 12, 40, 41, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70,
                              71, 72, 73, 74, 75, 80, 81, 100, 101, 102, 103, 104, 105, 106}));
}

TEST(ProductInfoTest, StreamFormOfTheBase) {
  VxProductInfo p(2, 1, {1000, 7}, 35, VxString(u"n"));
  p.setSoftwareBuild(VxString(u"b"));
  const std::vector<std::uint8_t> expected = {2, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0xe8, 3, 0, 0, 7, 0, 0, 0,
                                              35, 0, 0, 0, 1, 0, 'n', 0, 0, 0, 0, 1, 0, 'b'};
  // The stream form is compared byte for byte against a fixed table. The software build is set so
  // that the last text member is not empty.
  EXPECT_EQ(save(p, Form::Stream), expected);
}

TEST(ProductInfoTest, TextForm) {
  VxProductInfo p(2, 1, {1000, 2000}, 35, VxString(u"n"));
  p.setHardwareVersion(VxString(u"h"));
  p.setSoftwareVersion(VxString(u"s"));
  p.setSoftwareBuild(VxString(u"b"));
  // hw and sw are quoted. sw joins the software version and the build as "s (b)", so empty values
  // still give " ()".
  EXPECT_EQ(u8(p.toString()), "type=2, vendor=1, model=[1000, 2000], oem=35, name=\"n\", hw=\"h\", sw=\"s (b)\"");
  // An empty model list prints as [] and an empty name as "".
  EXPECT_EQ(u8(VxProductInfo(4, 0, {}, 0, VxString()).toString()),
            "type=4, vendor=0, model=[], oem=0, name=\"\", hw=\"\", sw=\" ()\"");
}

// Some pairs are checked in both orders (170/490, 300/150). Others are checked in one order only:
// 241 vs 240 is compatible, while 240 vs 243 is not.
TEST(ProductInfoTest, OemCompatibility) {
  const struct {
    std::uint32_t a, b;
    bool compatible;
  } cases[] = {
      {170, 490, true},  {490, 170, true},  {170, 150, false}, {300, 301, true},  {240, 242, true},
      {241, 240, true},  {150, 300, false}, {300, 150, false}, {520, 520, true},  {270, 280, false},
      {240, 243, false}, {490, 140, false}, {0, 35, true},
  };
  // Both objects share type, vendor and an empty model list, so each result rests on the two OEM
  // values alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.a) + " vs " + std::to_string(c.b));
    VxProductInfo a(2, 1, {}, c.a, VxString());
    VxProductInfo b(2, 1, {}, c.b, VxString());
    EXPECT_EQ(a.isCompatibleWith(b), c.compatible);
  }
}

// --- the factory -----------------------------------------------------------------

TEST(ProductInfoFactoryTest, ChoosesTheClassFromTheLastKnownModel) {
  // The factory goes by type and by the last model it knows. For example, {30011, 99999} skips
  // 99999 and gives the administration service, and {1000, 2000, 77777} gives HybridDVR from 2000.
  // Unknown types 7 and 100006 fall back to the base class.
  const struct {
    std::uint32_t type;
    std::vector<std::uint32_t> models;
    const std::type_info* expected;  // null: no result
  } cases[] = {
      {10000, {30000, 30011}, &typeid(VxProductInfo_Vorn_AdminService)},
      {10000, {30011, 99999}, &typeid(VxProductInfo_Vorn_AdminService)},
      {10000, {30000, 99999}, &typeid(VxProductInfo_Vorn_Service)},
      {10000, {99999}, nullptr},
      {10000, {}, nullptr},
      {10000, {30000, 30091}, &typeid(VxProductInfo_Vorn_StreamingService)},
      {10000, {30000, 30021, 30051}, &typeid(VxProductInfo_Vorn_BackupService)},
      {20000, {40000, 42000}, &typeid(VxProductInfo_Vorn_Setup)},
      {20000, {40000, 41000}, &typeid(VxProductInfo_Vorn_Client)},
      {20000, {40000}, &typeid(VxProductInfo_Vorn_Program)},
      {20000, {30011}, nullptr},
      {2, {1000, 2000, 77777}, &typeid(VxProductInfo_HybridDVR)},
      {2, {4000}, &typeid(VxProductInfo_IpCamera)},
      {2, {1000, 2000, 3000}, &typeid(VxProductInfo_NVR)},
      {2, {5000, 1}, &typeid(VxProductInfo_VideoEncoder)},
      {2, {350000, 350001}, &typeid(VxProductInfo_DesktopCamera)},
      {2, {1000}, &typeid(VxProductInfo_DVR)},
      {2, {77777}, nullptr},
      {3, {1, 2}, nullptr},
      {4, {1}, nullptr},
      {100000, {0}, &typeid(VxProductInfo_CameraChannel)},
      {100005, {}, &typeid(VxProductInfo_TextInputChannel)},
      {100006, {0}, &typeid(VxProductInfo)},
      {7, {30011}, &typeid(VxProductInfo)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("type " + std::to_string(c.type) + ", " + std::to_string(c.models.size()) + " models");
    // Vendor 42 and OEM 170 differ from what the constructors set (vendor 1), so the checks below
    // show that the stored values replaced them.
    const VxProductInfo stored(c.type, 42, c.models, 170, VxString(u"stored name"));
    OpenArchive open(save(stored, Form::Binary));
    auto back = readProductInfo(*open.archive, 1);
    if (!c.expected) {
      EXPECT_EQ(back, nullptr);
      continue;
    }
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(typeid(*back), *c.expected);
    // The stored base items win over the constructed ones, the vendor too.
    EXPECT_EQ(back->type(), c.type);
    EXPECT_EQ(back->vendor(), 42u);
    EXPECT_EQ(back->models(), c.models);
    EXPECT_EQ(back->oem(), 170u);
    EXPECT_EQ(u8(back->name()), "stored name");
  }
}

TEST(ProductInfoFactoryTest, AbsentItemGivesNone) {
  OpenArchive open(save(VxProductInfo_Vorn_AdminService(0, VxString(u"a")), Form::Binary));
  // A key that is absent gives nullptr rather than an exception.
  EXPECT_EQ(readProductInfo(*open.archive, 2), nullptr);
}

// Where the stored record lacks an extension item, the constructor's value
// stays: an administration service stored by a writer without item 80.
TEST(ProductInfoFactoryTest, ConstructedValuesStayForAbsentExtensionItems) {
  // stored is a base VxProductInfo built from a plain service, with the administration models set
  // afterwards. The factory must still rebuild it as an administration service.
  const VxProductInfo_Vorn_Service plainService(0, VxString(u"a"));
  VxProductInfo stored(plainService);
  stored.setModels({30000, 30011});
  OpenArchive open(save(stored, Form::Binary));
  auto back = readProductInfo(*open.archive, 1);
  auto* admin = dynamic_cast<VxProductInfo_Vorn_AdminService*>(back.get());
  ASSERT_NE(admin, nullptr);
  EXPECT_EQ(admin->remoteAdminCaps().item15, 1);
  // The plain service constructs character-set item1 as 0, as ServiceConstructorSettings checks.
  // The 1 read here comes from the administration service's own constructor.
  EXPECT_EQ(admin->characterSetCaps().item1, 1);
}

// A damaged count must fail as a damaged archive, not as an allocation of
// gigabytes or a read past the data.
TEST(ProductInfoFactoryTest, DamagedModelCountIsRefused) {
  // Writes a record by hand: item 1 with type 10000, and item 3 whose key 1 holds the count
  // 0xFFFFFFF0 with no elements behind it.
  VxMemoryStream s;
  s.init(64);
  VxArchive a;
  a.open(&s, true);
  a.createObject(1);
  a.pathInto(1);
  a.writeUint32(1, 10000);
  a.createObject(3);
  a.pathInto(3);
  a.writeUint32(1, 0xFFFFFFF0u);
  // Moves back to the root path before the stream is rewound and read by a second archive.
  a.pathTo({});
  s.seek(0);
  VxArchive reader;
  reader.open(&s, false);
  try {
    readProductInfo(reader, 1);
    FAIL() << "no exception";
  } catch (const VxException& e) {
    EXPECT_EQ(e.code(), VxArchive::DamagedCode);
  }
}

TEST(ProductInfoFactoryTest, DamagedStreamCountIsRefused) {
  // The bytes are a hand-written stream form. loadFromStream must throw VxRangeException on them
  // rather than allocate or read past the end.
  std::vector<std::uint8_t> bytes = {2, 0, 0, 0, 1, 0, 0, 0, 0xff, 0xff, 0xff, 0x7f, 1, 0, 0, 0};
  VxProductInfo p;
  EXPECT_THROW(load(bytes, Form::Stream, p), VxRangeException);
}
