// The configuration model's frame: category lists, binding, which items a
// set writes, the stored form of categories and valid values, and the
// versions a loaded set gives its categories.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"
#include "VxSetup/ConfigurationSet.h"
#include "SetupTestSupport.h"

namespace {

using namespace Orvo;
using Category = ConfigurationCategory::Category;

using setup_test::Memory;

// Stores object as item 1 in the given form and reads it back into out.
void roundTrip(const VxObject& object, VxObject& out, bool xml) {
  // The writer and the reader share one stream and one parser. close() with save-on-close set
  // leaves the written items in s, and seek(0) rewinds so the reader starts at the first byte.
  VxMemoryStream s;
  s.init(512);
  VxXmlArchiveParser parser;
  // The xml flag picks VxXmlArchive over the binary VxArchive. The reader below is built from the
  // same flag, because a stream written in one form is not read by the other.
  std::unique_ptr<VxArchive> w = xml ? std::make_unique<VxXmlArchive>(&parser) : std::make_unique<VxArchive>();
  w->open(&s, true);
  w->setSaveOnClose(true);
  w->writeObject(1, object);
  w->close();
  s.seek(0);
  std::unique_ptr<VxArchive> r = xml ? std::make_unique<VxXmlArchive>(&parser) : std::make_unique<VxArchive>();
  r->open(&s, false);
  // ASSERT_TRUE here only returns from roundTrip. The calling test keeps running, and its checks
  // on out then fail against default values.
  ASSERT_TRUE(r->readObject(1, out));
}

// Each case pairs the types added to the category list with the top-level keys that
// writeCategories must produce. Binding is checked for every type in the valid range, not only the
// listed ones.
TEST(ConfigurationSetTest, OnlyListedCategoriesAreWrittenAndBound) {
  struct Case {
    std::vector<std::uint8_t> types;
    std::vector<int> written;
  };
  // Example: {99, 5, 2, 14} writes only 5 and 14, and keeps their list order. An empty list writes
  // no top-level item at all.
  const Case cases[] = {
      {{7}, {7}},
      {{11}, {11}},
      {{11, 10}, {11, 10}},
      {{99, 5, 2, 14}, {5, 14}},  // types outside 3 to 14 are ignored
      {{}, {}},
  };
  for (const auto& c : cases) {
    // The types are widened to int so the trace prints numbers rather than characters.
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.types.begin(), c.types.end())));
    ConfigurationCategory list;
    for (auto t : c.types) list.add(t);
    ConfigurationSet set;
    set.setCategories(list);
    Memory m;
    set.writeCategories(m.archive, set.categories());
    EXPECT_EQ(m.topKeys(), c.written);
    // Types in the range that were listed must be bound to themselves and have non-null items.
    // Every other type must report BaseConfig::Unbound and null items.
    for (std::uint8_t type = FirstCategoryType; type <= LastCategoryType; ++type) {
      const bool listed = std::find(c.written.begin(), c.written.end(), type) != c.written.end();
      EXPECT_EQ(set.categoryConfig(type)->categoryType(), listed ? type : BaseConfig::Unbound) << int(type);
      EXPECT_EQ(set.categoryConfig(type)->items() != nullptr, listed) << int(type);
    }
  }
}

// Each config accessor binds only to the entry of its own type: audio alarm to 7 and remote
// control to 11. Configs whose types are not in the list stay unbound.
TEST(ConfigurationSetTest, EachTypeBindsItsOwnCategory) {
  ConfigurationSet set;
  ConfigurationCategory list;
  list.add(7);
  list.add(11);
  set.setCategories(list);
  EXPECT_EQ(set.audioAlarmConfig().categoryType(), 7);
  EXPECT_EQ(set.remoteControlConfig().categoryType(), 11);
  EXPECT_FALSE(set.audioConfig().isBound());
  EXPECT_FALSE(set.displayConfig().isBound());
  // A new list leaves nothing bound to the old one.
  ConfigurationCategory other;
  other.add(10);
  // Replacing the list unbinds every config tied to the old list, and binds only those whose type
  // appears in the new one.
  set.setCategories(other);
  EXPECT_FALSE(set.audioAlarmConfig().isBound());
  EXPECT_FALSE(set.remoteControlConfig().isBound());
  EXPECT_EQ(set.displayConfig().categoryType(), 10);
  // items() is the address of the children vector inside the set's own first stored category, not
  // a separate copy.
  EXPECT_EQ(set.displayConfig().items(), &set.categories().list()[0].children());
}

// The table gives each category its setup version number. The numbers do not follow the table
// order: AudioAlarm is 13 and Event is 10.
TEST(ConfigurationSetTest, VersionsFollowTheirSetupVersionNumbers) {
  using enum CategoryType;
  const std::pair<CategoryType, int> table[] = {
      {System, 1},  {Camera, 2},        {Network, 3},    {User, 4},   {AudioAlarm, 13}, {Audio, 6},
      {AlarmOut, 7}, {Display, 8}, {RemoteControl, 9}, {Recording, 11}, {Event, 10},      {Video, 12}};
  ConfigurationSet fresh;
  ConfigurationSet set;
  ConfigurationCategory list;
  for (const auto& [category, number] : table) {
    const auto type = static_cast<std::uint8_t>(category);
    EXPECT_EQ(ConfigurationSet::versionNumberOf(type), number);
    // A fresh set takes each category's version from SetupVersion::Current at index number - 1,
    // because the numbers start at 1.
    EXPECT_EQ(fresh.categoryConfig(type)->version(), SetupVersion::Current[number - 1]) << int(type);
    list.add(type);
    // Each number is given 100 + number, so Video (12) gets 112 and AudioAlarm (13) gets 113.
    set.setupVersion().setValue(number, 100 + number);
  }
  set.setCategories(list);
  // This overrides number 3, so Network loads back as 16 rather than 103.
  set.setupVersion().setValue(3, 16);

  Memory m;
  set.saveToArchive(m.archive);
  ConfigurationSet back;
  back.loadFromArchive(m.archive);
  EXPECT_EQ(back.networkConfig().version(), 16u);
  // Event's number was set to 110, yet the loaded set gives Event version 2.
  EXPECT_EQ(back.eventConfig().version(), 2u) << "the Event number is never stored";
  EXPECT_EQ(back.audioAlarmConfig().version(), 113u);
  EXPECT_EQ(back.videoConfig().version(), 112u);
  EXPECT_EQ(back.categories().list().size(), 12u);
  // After loading, networkConfig is bound to category type 5.
  EXPECT_EQ(back.networkConfig().categoryType(), 5);
}

// Saving writes the items 255, 2, 252 and 253 ahead of the category types, which follow in list
// order (12, then 3). The true passed to the constructor comes back from flag() after loading.
TEST(ConfigurationSetTest, SavedFormItemOrder) {
  ConfigurationCategory list;
  list.add(12);
  list.add(3);
  ConfigurationSet set(nullptr, true);
  set.setCategories(list);
  Memory m;
  set.saveToArchive(m.archive);
  EXPECT_EQ(m.topKeys(), (std::vector<int>{255, 2, 252, 253, 12, 3}));
  ConfigurationSet back;
  back.loadFromArchive(m.archive);
  EXPECT_TRUE(back.flag());
}

// A divided category with two sub-items, numbered 1 and 2.
class TwoPartConfig : public DividedConfig {
 public:
  TwoPartConfig() : DividedConfig(1) {}
  // subItem maps number 1 to common and 2 to lan, and any other number to nullptr. The cast gives
  // both arms of the conditional a common type.
  const VxObject* subItem(std::uint8_t number) const override {
    return number == 1 ? static_cast<const VxObject*>(&common) : number == 2 ? &lan : nullptr;
  }
  VxString common{u"common"};
  VxString lan{u"lan"};
};

// The child order 2, 1, 9 decides the write order. Child 9 has no sub-item, so it is skipped.
// Before bind the object is written with no children.
TEST(DividedConfigTest, WritesAndReadsOnlyBoundSubItemsInChildOrder) {
  Category network(5);
  network.addChild(2);
  network.addChild(1);
  network.addChild(9);  // no such sub-item
  TwoPartConfig config;
  Memory m;
  m.archive.writeObject(5, config);  // unbound: an empty object
  EXPECT_TRUE(m.keys(m.top(5)).empty());

  config.bind(5, &network.children());
  Memory bound;
  bound.archive.writeObject(5, config);
  // Keys follow the child order (2 before 1), not the sub-item numbering.
  EXPECT_EQ(bound.keys(bound.top(5)), (std::vector<int>{2, 1}));

  Category lanOnly(5);
  lanOnly.addChild(2);
  TwoPartConfig back;
  // The read is bound to a list naming only child 2. common was stored, but it stays cleared
  // because it is not named.
  back.bind(5, &lanOnly.children());
  back.common = u"";
  back.lan = u"";
  bound.archive.readObject(5, back);
  EXPECT_EQ(back.lan, VxString(u"lan"));
  EXPECT_EQ(back.common, VxString(u"")) << "not named by the bound list";
}

// A category without children stores only key 1. An empty ConfigurationCategory stores only key 2.
TEST(CategoryListTest, StoredForm) {
  Category leaf(3);
  Memory a;
  a.archive.writeObject(1, leaf);
  EXPECT_EQ(a.keys(a.top(1)), (std::vector<int>{1})) << "no children item without children";

  ConfigurationCategory empty;
  Memory b;
  b.archive.writeObject(1, empty);
  EXPECT_EQ(b.keys(b.top(1)), (std::vector<int>{2})) << "no list item for an empty list";

  ConfigurationCategory list;
  list.setFlag(true);
  auto& net = list.add(5);
  // addChild returns the new child, so the chain builds three levels: 5, then 2, then 40.
  net.addChild(2)->addChild(40);
  net.addChild(1);
  list.add(10);
  for (bool xml : {false, true}) {
    SCOPED_TRACE(xml ? "xml" : "binary");
    ConfigurationCategory back;
    // back is pre-filled with type 99 to show that reading replaces the list rather than appending
    // to it.
    back.add(99).addChild(1);  // replaced by the stored list
    roundTrip(list, back, xml);
    EXPECT_TRUE(back.flag());
    ASSERT_EQ(back.list().size(), 2u);
    EXPECT_EQ(back.list()[0].type(), 5);
    ASSERT_EQ(back.list()[0].children().size(), 2u);
    EXPECT_EQ(back.list()[0].children()[0]->type(), 2);
    ASSERT_EQ(back.list()[0].children()[0]->children().size(), 1u);
    EXPECT_EQ(back.list()[0].children()[0]->children()[0]->type(), 40);
    EXPECT_EQ(back.list()[0].children()[1]->type(), 1);
    EXPECT_EQ(back.list()[1].type(), 10);
    EXPECT_TRUE(back.list()[1].children().empty());
  }
}

// The root plus 101 nested children is refused on reading with DamagedCode, instead of being
// rebuilt.
TEST(CategoryListTest, DeepNestingFromADamagedFileIsRefused) {
  Category root(5);
  std::shared_ptr<Category> at = root.addChild(1);
  for (int i = 0; i < 100; ++i) at = at->addChild(1);
  Memory m;
  m.archive.writeObject(1, root);
  Category back;
  try {
    m.archive.readObject(1, back);
    FAIL() << "no exception";
  } catch (const VxException& e) {
    EXPECT_EQ(e.code(), VxArchive::DamagedCode);
  }
}

// With every member set, the write stores keys 1 to 12. A default value leaves its three lists
// empty, and keys 8 to 10 drop out.
TEST(ValidValueTest, StoredFormAndRoundTrip) {
  VxSetupValidValue v;
  v.kind = 3;
  v.secondKind = 4;
  v.firstValue = VxSetupValidValue::Value(7, u"low");
  const std::uint8_t raw[] = {1, 2, 3, 0xff};
  // The bytes include 0xff, so a high byte must survive both forms.
  v.firstValue.setBytes(raw, sizeof raw);
  v.name = u"frame rate";
  v.number7 = 7;
  v.number11 = 11;
  v.number12 = 12;
  v.values.push_back(std::make_shared<VxSetupValidValue::Value>(1, u"a"));
  auto child = std::make_shared<VxSetupValidValue>();
  child->name = u"child";
  child->firstChildren.push_back(std::make_shared<VxSetupValidValue>());
  v.firstChildren.push_back(child);
  v.secondChildren.push_back(std::make_shared<VxSetupValidValue>());
  v.secondChildren.push_back(std::make_shared<VxSetupValidValue>());

  Memory m;
  m.archive.writeObject(1, v);
  EXPECT_EQ(m.keys(m.top(1)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  Memory e;
  e.archive.writeObject(1, VxSetupValidValue());
  EXPECT_EQ(e.keys(e.top(1)), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 11, 12})) << "empty lists are not written";

  for (bool xml : {false, true}) {
    SCOPED_TRACE(xml ? "xml" : "binary");
    VxSetupValidValue back;
    roundTrip(v, back, xml);
    EXPECT_EQ(back.kind, 3);
    EXPECT_EQ(back.secondKind, 4);
    EXPECT_EQ(back.name, VxString(u"frame rate"));
    EXPECT_EQ(back.number7, 7u);
    EXPECT_EQ(back.number11, 11u);
    EXPECT_EQ(back.number12, 12u);
    EXPECT_FALSE(back.firstValue.isEmpty());
    EXPECT_EQ(back.firstValue.type(), 7);
    EXPECT_EQ(back.firstValue.text(), VxString(u"low"));
    EXPECT_EQ(back.firstValue.bytes(), std::vector<std::uint8_t>(raw, raw + sizeof raw));
    // secondValue was never given bytes, so it must still report empty after the round trip.
    EXPECT_TRUE(back.secondValue.isEmpty()) << "a value without bytes stays empty";
    ASSERT_EQ(back.values.size(), 1u);
    EXPECT_EQ(back.values[0]->text(), VxString(u"a"));
    ASSERT_EQ(back.firstChildren.size(), 1u);
    EXPECT_EQ(back.firstChildren[0]->name, VxString(u"child"));
    EXPECT_EQ(back.firstChildren[0]->firstChildren.size(), 1u);
    EXPECT_EQ(back.secondChildren.size(), 2u);
  }
}

// A Value with a type and text but no bytes stores only keys 1 and 2.
TEST(ValidValueTest, EmptyValueWritesNoBytesItem) {
  Memory m;
  m.archive.writeObject(1, VxSetupValidValue::Value(2, u"x"));
  EXPECT_EQ(m.keys(m.top(1)), (std::vector<int>{1, 2}));
}

}  // namespace
