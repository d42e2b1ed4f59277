// The configuration categories' contents: every category filled with values
// other than its defaults survives a setup file in both forms byte for byte,
// and the records with rules of their own (the packed motion grid, the
// legacy stream items, maps stored as two arrays, merging sets) store and
// read what they should.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxSetup/ConfigurationSet.h"
#include "VxSetup/VxProductInfo_Vorn_Service.h"
#include "VxSetup/VxSetupFile.h"
#include "ProductInfoFixture.h"
#include "SetupTestSupport.h"

// What the records with a stored form of their own keep outside their
// fields lists, filled for the round trip.
namespace Orvo {

// Two entries, so that the asserts after filling can check the size of the port map.
static void fillRules(NetworkConfig::Lan& lan) { lan.portMap = {{7, 40000}, {8, 11002}}; }

static void fillRules(EventConfig::Motion& motion) {
  motion.width = 3;
  // The record's size and each item's size are both 3 by 2, so each item's cells hold exactly 6
  // values.
  motion.height = 2;
  for (auto& item : motion.items) {
    item.width = 3;
    item.height = 2;
    item.item1 = true;
    item.cells = {1, 0, 0, 0, 0, 1};
  }
}

static void fillRules(CameraConfig::Ptz& ptz) {
  ptz.item1 = {1, 2};
  ptz.item2 = {3};
  // Keys are stored in map order, so 4 and 9 stay apart from the texts they index.
  ptz.texts = {{4, u"left"}, {9, u"right"}};
  testing_pi::Filler{}(10, ptz.portDevice);
}

static void fillRules(VideoConfig::Streaming& streaming) {
  // Three streams: more than the two the legacy items describe, so the round trip covers streams
  // that only items 12 to 16 hold.
  streaming.streams.resize(3);
  for (auto& s : streaming.streams) testing_pi::Filler{}(12, s);
  streaming.items13to16[2] = 77;
}

static void fillRules(DisplayConfig& display) { display.map = {{1, 500}, {3, 700}}; }

}  // namespace Orvo

namespace {

using namespace Orvo;
namespace fs = std::filesystem;
using setup_test::Bytes;
using setup_test::Memory;
using setup_test::readBytes;

template <class T>
void fill(T& record) {
  // Every record is filled the same way through Filler, with the same first argument.
  testing_pi::Filler{}(1, record);
}

// Every category with every sub-item it has.
ConfigurationCategory everything() {
  ConfigurationCategory list;
  using enum CategoryType;
  const std::pair<CategoryType, int> divided[] = {{System, 3}, {Camera, 2},    {Network, 21},
                                                  {Event, 10}, {Recording, 4}, {Video, 6}};
  for (const auto& [type, count] : divided) {
    auto& entry = list.add(type);
    // Children are added from the highest number down, so the written order can be checked against
    // a list that is not sorted.
    for (int n = count; n >= 1; --n) entry.addChild(static_cast<std::uint8_t>(n));  // reversed: list order counts
  }
  // These categories have no sub-items and are added with no children.
  for (CategoryType type : {User, AudioAlarm, Audio, AlarmOut, Display, RemoteControl}) list.add(type);
  return list;
}

void fillEverything(ConfigurationSet& set) {
  // Each sub-record named in everything() must be filled here, or its defaults would pass the byte
  // comparison untested.
  auto& system = set.systemConfig();
  fill(system.general), fill(system.ntp), fill(system.power);
  auto& camera = set.cameraConfig();
  fill(camera.general), fill(camera.ptz);
  auto& net = set.networkConfig();
  fill(net.common), fill(net.lan), fill(net.modem), fill(net.dvrns), fill(net.webvane), fill(net.callback);
  fill(net.ddns), fill(net.dashboard), fill(net.rtsp), fill(net.ipFiltering), fill(net.onvif), fill(net.ieee8021x);
  fill(net.upgradeServer), fill(net.mail), fill(net.ftp), fill(net.masterSlave), fill(net.sns), fill(net.directIp);
  fill(net.imageTransfer), fill(net.texting), fill(net.gps);
  auto& event = set.eventConfig();
  fill(event.alarmIn), fill(event.motion), fill(event.videoLoss), fill(event.videoBlind), fill(event.textIn);
  fill(event.system), fill(event.audio), fill(event.tripZone), fill(event.tampering);
  fill(event.notificationSchedule);
  auto& recording = set.recordingConfig();
  fill(recording.general), fill(recording.schedule), fill(recording.preEvent), fill(recording.sdRecording);
  auto& video = set.videoConfig();
  fill(video.camera), fill(video.streaming), fill(video.webcasting), fill(video.mat), fill(video.privacyMask);
  fill(video.ptz);
  fill(set.userConfig()), fill(set.audioConfig()), fill(set.audioAlarmConfig()), fill(set.alarmOutConfig());
  fill(set.displayConfig()), fill(set.remoteControlConfig());
}

class CategoriesFileTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "categories-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in pattern in place, so each test gets its own directory, which
    // TearDown removes.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  VxString path(const std::string& name) const { return VxString::fromUtf8((dir_ / name).string()); }

  void save(const ConfigurationSet& set, std::uint8_t format, const std::string& name) {
    VxSetupFile file(format);
    file.setProductInfo(info_);
    // An ASSERT inside a void helper only returns from the helper, so the test body keeps running
    // after a failure here.
    ASSERT_TRUE(file.create(path(name), 1));
    ASSERT_TRUE(file.save(set));
    file.close();
    // The error is checked after close, so an error left by the close itself also fails the test.
    ASSERT_EQ(file.lastError(), VxSetupFile::ERROR_NONE);
  }
  // Opens a file and reads its categories into set (built with the list).
  void load(ConfigurationSet& set, std::uint8_t format, const std::string& name) {
    VxSetupFile file(format);
    ASSERT_TRUE(file.open(path(name)));
    // The categories read are those already listed in set; items for categories it lacks are not
    // read into it.
    set.readCategories(*file.archive());
    file.close();
  }

  fs::path dir_;
  // The product info is written into every file saved by the fixture.
  VxProductInfo_Vorn_AdminService info_{0, u"Administration Service"};
};

TEST_F(CategoriesFileTest, EveryCategoryFilledSurvivesBothFormsByteForByte) {
  ConfigurationSet defaults;
  defaults.setCategories(everything());
  // The defaults file exists only to prove that filling changed the stored bytes.
  save(defaults, VxSetupFile::Binary, "defaults.dat");

  ConfigurationSet filled;
  filled.setCategories(everything());
  // Filling is done after setCategories, on the records that the category list set up.
  fillEverything(filled);
  ASSERT_EQ(filled.networkConfig().lan.portMap.size(), 2u) << "the records' own rules were filled too";
  ASSERT_EQ(filled.eventConfig().motion.items.at(0).cells.size(), 6u);
  save(filled, VxSetupFile::Binary, "filled.dat");
  save(filled, VxSetupFile::Xml, "filled.xml");
  const Bytes binary = readBytes(dir_ / "filled.dat");
  ASSERT_NE(binary, readBytes(dir_ / "defaults.dat"));

  // Each saved form is read back and written in both forms again. A file read from XML must then
  // give the same binary bytes, and the reverse.
  for (const char* from : {"filled.dat", "filled.xml"}) {
    SCOPED_TRACE(from);
    const bool xml = std::string(from).ends_with(".xml");
    ConfigurationSet back;
    back.setCategories(everything());
    load(back, xml ? VxSetupFile::Xml : VxSetupFile::Binary, from);
    save(back, VxSetupFile::Binary, "again.dat");
    save(back, VxSetupFile::Xml, "again.xml");
    EXPECT_EQ(readBytes(dir_ / "again.dat"), binary);
    EXPECT_EQ(readBytes(dir_ / "again.xml"), readBytes(dir_ / "filled.xml"));
  }
}

// --- single records in a binary archive --------------------------------------------------

// A motion record as older writers store it: only the packed grid.
struct PackedCells : VxObject {
  // An older cells record holds only item 2, a single packed byte.
  void saveToArchive(VxArchive& a) const override {
    const std::uint8_t twelve = 12;
    a.writeUint8Array(2, &twelve, 1);
  }
};
struct PackedMotion : VxObject {
  void saveToArchive(VxArchive& a) const override {
    // The width and height at items 3 and 4 give the 3 by 2 grid against which the byte is
    // unpacked.
    a.writeUint16(3, 3);
    a.writeUint16(4, 2);
    a.writeObjects(9, std::vector<PackedCells>(1));
  }
};

TEST(MotionGridTest, CellsArePackedAsBitsAndReadBackFromThePackedForm) {
  EventConfig::MotionItem item(3, 2);
  item.cells = {1, 0, 0, 0, 0, 1};
  Memory m;
  m.archive.writeObject(1, item);
  // Item 9 is written straight after item 2, before items 3 to 8.
  EXPECT_EQ(m.keys(m.top(1)), (std::vector<int>{1, 2, 9, 3, 4, 5, 6, 7, 8}));
  // Six cells of a 3 by 2 grid are stored packed as the single byte 12 in item 2, and as full
  // bytes in item 9.
  EXPECT_EQ(m.array<std::uint8_t>(1, 2), (Bytes{12}));
  EXPECT_EQ(m.array<std::uint8_t>(1, 9), (Bytes{1, 0, 0, 0, 0, 1}));

  // A Motion of width 3 and height 2 whose record holds only the packed byte.
  Memory packed;
  packed.archive.writeObject(1, PackedMotion{});
  EventConfig::Motion motion;
  ASSERT_TRUE(packed.archive.readObject(1, motion));
  ASSERT_EQ(motion.items.size(), 1u);
  EXPECT_EQ(motion.items[0].cells, (Bytes{1, 0, 0, 0, 0, 1}));
  // A grid unpacked from the older byte is marked raw.
  EXPECT_TRUE(motion.items[0].raw);
  Memory again;
  again.archive.writeObject(1, motion.items[0]);
  // A raw item stores its cells as they are in item 2 as well, instead of packing them again.
  EXPECT_EQ(again.array<std::uint8_t>(1, 2), (Bytes{1, 0, 0, 0, 0, 1})) << "raw: the cells unchanged";
  EXPECT_EQ(again.array<std::uint8_t>(1, 9), (Bytes{1, 0, 0, 0, 0, 1}));
}

TEST(MotionGridTest, BytesThatAreAllZeroOrOneAreKeptAsCells) {
  EventConfig::MotionItem item(2, 2);
  item.cells = {0, 1, 1, 0};
  EventConfig::Motion motion;
  motion.width = 2;
  motion.height = 2;
  motion.items = {item};
  Memory m;
  m.archive.writeObject(1, motion);
  EventConfig::Motion back;
  ASSERT_TRUE(m.archive.readObject(1, back));
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(back.items[0].cells, (Bytes{0, 1, 1, 0}));
  // Cells read from item 9 that are all 0 or 1 are taken as cells, and raw stays false.
  EXPECT_FALSE(back.items[0].raw);
}

TEST(StreamingTest, LegacyItemsDescribeTheFirstTwoStreams) {
  VideoConfig::Streaming one;
  one.streams.resize(1);
  Memory a;
  a.archive.writeObject(1, one);
  // Legacy items 1 to 11 are written only when there are at least two streams.
  EXPECT_EQ(a.keys(a.top(1)), (std::vector<int>{12, 13, 14, 15, 16})) << "no legacy items for one stream";

  struct Case {
    bool firstOn, firstFlag, secondOn, secondFlag;
    int mode;
  };
  // Mode examples from these cases: first stream off gives 0; second off gives 2; both on with the
  // first flag set and the second clear gives 1; both on with both flags clear gives 0.
  for (const Case& c : {Case{false, true, true, true, 0}, Case{true, false, false, false, 2},
                        Case{true, false, true, true, 0}, Case{true, true, true, false, 1},
                        Case{true, false, true, false, 0}}) {
    VideoConfig::Streaming two;
    two.streams.resize(2);
    two.streams[0].on = c.firstOn;
    two.streams[0].item2 = c.firstFlag;
    two.streams[1].on = c.secondOn;
    two.streams[1].item2 = c.secondFlag;
    // Item 11 comes from the second stream's items3to7[4], so it must read back as 9.
    two.streams[1].items3to7[4] = 9;
    Memory b;
    b.archive.writeObject(1, two);
    EXPECT_EQ(b.keys(b.top(1)), (std::vector<int>{12, 13, 14, 15, 16, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
    b.archive.pathTo({1});
    std::uint8_t mode = 99, last = 0;
    b.archive.readUint8(1, mode);
    b.archive.readUint8(11, last);
    EXPECT_EQ(mode, c.mode);
    EXPECT_EQ(last, 9);
  }
}

// A streaming record of an older writer: the legacy items only.
struct LegacyStreaming : VxObject {
  // The mode is item 1; each case sets it to check how it decides which streams are on.
  std::uint8_t mode = 2;
  void saveToArchive(VxArchive& a) const override {
    a.writeUint8(1, mode);
    // Each item stores its own number, so a read value shows which item it came from.
    for (std::uint8_t k = 2; k <= 11; ++k) a.writeUint8(k, k);
    a.writeUint32(13, 5);  // ignored without item 12
  }
};

TEST(StreamingTest, LegacyOnlyRecordRebuildsTwoStreams) {
  struct Case {
    std::uint8_t mode;
    bool firstOn, firstFlag, secondOn, secondFlag;
  };
  for (const Case& c : {Case{0, true, false, true, true}, Case{1, true, true, true, false},
                        Case{2, true, true, false, false}, Case{7, false, false, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    Memory m;
    LegacyStreaming legacy;
    legacy.mode = c.mode;
    m.archive.writeObject(1, legacy);
    VideoConfig::Streaming back;
    back.streams.resize(5);
    // The five preset streams are replaced by exactly two rebuilt from the legacy items.
    ASSERT_TRUE(m.archive.readObject(1, back));
    ASSERT_EQ(back.streams.size(), 2u);
    EXPECT_EQ(back.streams[0].on, c.firstOn);
    EXPECT_EQ(back.streams[0].item2, c.firstFlag);
    EXPECT_EQ(back.streams[1].on, c.secondOn);
    EXPECT_EQ(back.streams[1].item2, c.secondFlag);
    // Item 2 feeds the first stream's items3to7[0], and item 11 feeds the second stream's
    // items3to7[4].
    EXPECT_EQ(back.streams[0].items3to7[0], 2);
    EXPECT_EQ(back.streams[1].items3to7[4], 11);
    // Item 13 is not read without item 12, so items13to16 keeps its default of 0.
    EXPECT_EQ(back.items13to16[0], 0u);
  }
}

TEST(MapsAndSetsTest, StoredAsArraysAndReadByTheirRules) {
  // Camera PTZ: texts (8) before keys (9); the port device repeated in 3 to 7.
  CameraConfig::Ptz ptz;
  ptz.texts = {{9, u"nine"}, {2, u"two"}};
  ptz.portDevice.item2 = 42;
  Memory a;
  a.archive.writeObject(1, ptz);
  EXPECT_EQ(a.keys(a.top(1)), (std::vector<int>{8, 9, 3, 4, 5, 6, 7, 10}));
  // The keys come out in map order, {2, 9}, whatever order the texts were given in.
  EXPECT_EQ(a.array<std::uint16_t>(1, 9), (std::vector<std::uint16_t>{2, 9}));
  CameraConfig::Ptz back;
  ASSERT_TRUE(a.archive.readObject(1, back));
  EXPECT_EQ(back.texts, ptz.texts);
  EXPECT_EQ(back.portDevice.item2, 42);

  // Without item 10 the port device comes from items 3 to 7.
  struct OldPtz : VxObject {
    void saveToArchive(VxArchive& a) const override {
      // Items 3 to 7 hold 30 to 70, which the reader maps to the port device's item1 to item5.
      // Item6 gets nothing from them and stays 0.
      for (std::uint8_t k = 3; k <= 7; ++k) a.writeUint8(k, static_cast<std::uint8_t>(k * 10));
    }
  };
  Memory old;
  old.archive.writeObject(1, OldPtz{});
  CameraConfig::Ptz fromOld;
  ASSERT_TRUE(old.archive.readObject(1, fromOld));
  EXPECT_EQ(fromOld.portDevice.item1, 30);
  EXPECT_EQ(fromOld.portDevice.item5, 70);
  EXPECT_EQ(fromOld.portDevice.item6, 0);

  // Display: sets merge into what is there; the map is replaced.
  DisplayConfig display;
  display.item1 = {1, 5};
  display.map = {{3, 300}};
  Memory d;
  d.archive.writeObject(1, display);
  EXPECT_EQ(d.keys(d.top(1)), (std::vector<int>{1, 3, 4, 5, 6, 7, 8, 9, 10}));
  DisplayConfig merged;
  merged.item1 = {2};
  merged.map = {{1, 100}, {2, 200}};
  ASSERT_TRUE(d.archive.readObject(1, merged));
  // The AddingSet merges the stored {1, 5} into the existing {2}, while the map is replaced whole.
  EXPECT_EQ(merged.item1, (recordfields::AddingSet<std::uint8_t>{1, 2, 5}));
  EXPECT_EQ(merged.map, display.map);

  UserConfig::UserGroup group;
  EXPECT_EQ(group.number, 0xFFFFFFFFu);
  group.item4 = {7};
  Memory g;
  g.archive.writeObject(1, group);
  UserConfig::UserGroup into;
  into.item4 = {3};
  ASSERT_TRUE(g.archive.readObject(1, into));
  EXPECT_EQ(into.item4, (recordfields::AddingSet<std::uint16_t>{3, 7}));
  // The group number starts at 0xFFFFFFFF, and reading a stored group leaves it there.
  EXPECT_EQ(into.number, 0xFFFFFFFFu);

  // The port map of the Lan: replaced only by keys and values of one count.
  NetworkConfig::Lan lan;
  lan.portMap = {{7, 40000}};
  Memory l;
  l.archive.writeObject(1, lan);
  // The map is stored as two arrays, keys and values, at items 2 and 3.
  EXPECT_EQ(l.keys(l.top(1)), (std::vector<int>{2, 3}));
  NetworkConfig::Lan lanBack;
  lanBack.portMap = {{1, 1}, {8, 8}};
  ASSERT_TRUE(l.archive.readObject(1, lanBack));
  EXPECT_EQ(lanBack.portMap, lan.portMap);
  NetworkConfig::Lan empty;
  Memory e;
  e.archive.writeObject(1, empty);
  ASSERT_TRUE(e.archive.readObject(1, lanBack));
  // An empty Lan writes no map, so reading it leaves the earlier map in place.
  EXPECT_EQ(lanBack.portMap, lan.portMap) << "no map stored: the map stays";
}

TEST(CategoryLayoutTest, ItemNumbersAndOrders) {
  // The audio event's list is item 200; sub-items without settings are
  // empty objects; the system events write item 8 before item 6.
  EventConfig::Audio audio;
  audio.items.resize(1);
  EventConfig::System system;
  system.item8 = {1};
  system.recordChecks.resize(1);
  Memory m;
  m.archive.writeObject(1, audio);
  m.archive.writeObject(2, system);
  m.archive.writeObject(3, NetworkConfig::Modem{});
  EXPECT_EQ(m.keys(m.top(1)), (std::vector<int>{200}));
  const auto systemKeys = m.keys(m.top(2));
  // Only the first seven keys are compared; the record-check list follows them.
  EXPECT_EQ(std::vector<int>(systemKeys.begin(), systemKeys.begin() + 7), (std::vector<int>{1, 2, 3, 4, 5, 8, 6}));
  // A Modem record is written as an empty object with no items.
  EXPECT_TRUE(m.keys(m.top(3)).empty());

  // A set whose Network entry lists Lan then Common writes them so.
  ConfigurationCategory list;
  // Category 5 is the Network entry; its children are written in list order, Lan (2) then Common
  // (1).
  auto& network = list.add(5);
  network.addChild(2);
  network.addChild(1);
  ConfigurationSet set;
  set.setCategories(list);
  Memory s;
  set.writeCategories(s.archive, list);
  EXPECT_EQ(s.keys(s.top(5)), (std::vector<int>{2, 1}));

  // Elements created while reading take the readers' defaults.
  RecordingConfig::ScheduleItem slot;
  AlarmOutConfig::ScheduleItem alarmSlot;
  RecordCheckSchedule check;
  // These defaults matter because list elements created while reading keep them for any item that
  // is not stored.
  EXPECT_EQ(slot.item253, 255);
  EXPECT_EQ(alarmSlot.item253, 0);
  EXPECT_EQ(check.item1, 255);
}

}  // namespace
