// Capability records: their stored items and defaults, and how they read
// records written by older versions.
#include <gtest/gtest.h>

#include <functional>

#include "ProductInfoFixture.h"
#include "VxSetup/VxProductInfoCaps.h"
#include "VxSetup/VxProductInfo_DVR.h"
#include "VxSetup/VxProductInfo_IpCamera.h"
#include "VxSetup/VxProductInfo_ONVIF_NVT.h"

using namespace Orvo;
using namespace testing_pi;
using Caps = VxProductInfoCaps;

namespace {

// Converts a VxString to UTF-8 so that archive dumps can be compared with plain string literals.
std::string u8(const VxString& s) { return s.toUtf8(); }

// A stored record as an older writer would have left it: item 1 of the
// root holding exactly what write puts there.
std::vector<std::uint8_t> olderRecord(Form form, const std::function<void(VxArchive&)>& write) {
  VxMemoryStream s;
  s.init(128);
  VxXmlArchiveParser parser;
  // The XML form needs a parser bound to the archive. The parser is declared before the archive,
  // so it is destroyed after the archive that points to it.
  std::unique_ptr<VxArchive> a =
      form == Form::Xml ? std::make_unique<VxXmlArchive>(&parser) : std::make_unique<VxArchive>();
  a->open(&s, true);
  // With save-on-close set, close() is the step that leaves the written items in s before bytesOf
  // reads them.
  a->setSaveOnClose(true);
  a->createObject(1);
  // Entering item 1 makes write's item numbers land inside that item rather than at the root.
  // pathOut must come before close.
  a->pathInto(1);
  write(*a);
  a->pathOut();
  a->close();
  return bytesOf(s);
}

std::vector<std::uint8_t> olderRecord(const std::function<void(VxArchive&)>& write) {
  // Most older records in these tests are binary, so this overload fixes the form to Form::Binary.
  return olderRecord(Form::Binary, write);
}

// The dump of a record stored as item 1, without the braces and item 1's line.
std::string dumpOf(const VxObject& record) {
  // The record is saved as item 1 in binary form and then reopened, so the dump shows the stored
  // items as a reader would see them.
  OpenArchive open(save(record, Form::Binary));
  std::string d = u8(open.archive->toString());
  const std::string head = "{\n  [1:PATH]\n";
  const std::string tail = "\n}";
  // A record that stores nothing dumps only the braces and item 1's line, at most one character
  // longer than head. HybridRelayCaps at its defaults expects this empty result.
  if (d.size() <= head.size() + 1) return "";  // no items at all
  // For example, RecordDbCaps dumps as "{\n  [1:PATH]\n    [1:UINT8]=2\n}", and stripping head and
  // tail leaves "    [1:UINT8]=2".
  return d.substr(head.size(), d.size() - head.size() - tail.size());
}

}  // namespace

TEST(CapsTest, StoredItemsTypesAndDefaults) {
  // The kind is set to 4 so that the dump shows a stored kind other than its default.
  Caps::RemoteAudioCaps audio;
  audio.kind = 4;
  Caps::VideoCodecInfo video;
  // One element is added so that the nested list and its element's items appear in the dump.
  video.item1.resize(1);
  video.item1[0].item1 = 9;
  // Each record reference binds to a temporary inside the braced array initializer, which keeps
  // that temporary alive as long as cases.
  const struct {
    const char* name;
    const VxObject& record;
    const char* dump;
  } cases[] = {
      {"RemoteWatchCaps", Caps::RemoteWatchCaps(),
       "    [1:BOOL]=false\n    [2:BOOL]=false\n    [3:BOOL]=false\n    [4:UINT8]=1\n    [5:BOOL]=false\n"
       "    [6:BOOL]=false\n    [7:UINT8]=0\n    [8:UINT8]=0"},
      {"RemoteClipCopyCaps", Caps::RemoteClipCopyCaps(),
       "    [1:UINT8]=0\n    [2:BOOL]=false\n    [3:BOOL]=false\n    [4:BOOL]=false\n    [5:BOOL]=false\n"
       "    [6:BOOL]=false\n    [7:BOOL]=true\n    [8:BOOL]=false\n    [9:BOOL]=false\n    [10:UINT32]=0\n"
       "    [11:UINT8]=0"},
      {"RecordDbCaps", Caps::RecordDbCaps(), "    [1:UINT8]=2"},
      {"CameraCaps", VxProductInfo_IpCamera::CameraCaps(), "    [1:BOOL]=true\n    [2:UINT8]=0"},
      {"RemoteAudioCaps", audio, "    [1:BOOL]=true\n    [2:UINT8]=4"},
      {"RemotePtzCaps", Caps::RemotePtzCaps(), "    [1:BOOL]=false\n    [3:UINT8]=0"},
      {"EventCaps", Caps::EventCaps(), "    [2:UINT8]=0"},
      {"VideoCodecInfo", video,
       "    [1:PATH]\n      [1:UINT32]=1\n      [2:PATH]\n        [1:UINT8]=9\n        [3:BOOL]=false"},
      {"RemoteSearchCaps", Caps::RemoteSearchCaps(),
       "    [1:UINT8]=0\n    [2:UINT8]=0\n    [3:UINT8]=0\n    [4:BOOL]=false\n    [5:BOOL]=false\n"
       "    [6:BOOL]=false\n    [8:UINT8]=0\n    [9:UINT8]=0\n    [10:UINT8]=0\n    [11:UINT8]=0\n    [12:UINT8]=0"},
      {"HybridRelayCaps", VxProductInfo_HybridDVR::HybridRelayCaps(), ""},
  };
  // Item numbers missing from an expected dump, such as 2 of RemotePtzCaps, 1 of EventCaps or 7 of
  // RemoteSearchCaps, are not stored when those members are at their defaults.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(dumpOf(c.record), c.dump);
  }
  // RemoteAdminCaps is checked by member because item15Fallback starts equal to item15, at 5.
  const Caps::RemoteAdminCaps admin;
  EXPECT_EQ(admin.item12, 1);
  EXPECT_EQ(admin.item15, 5);
  EXPECT_EQ(admin.item15Fallback, 5);
}

TEST(CapsTest, RemoteAdminCapsOlderFiles) {
  struct Expect {
    std::uint8_t item12, item13;
    std::uint16_t item14;
    std::uint8_t item15;
    std::set<std::uint16_t> item16;
  };
  const struct {
    const char* name;
    std::function<void(VxArchive&)> write;
    std::set<std::uint16_t> before;
    Expect expect;
  } cases[] = {
      {"without 12 to 17, item 5 true", [](VxArchive& a) { a.writeBool(5, true); a.writeUint8(11, 3); },
       {7}, {1, 0, 0, 4, {}}},
      {"without 12 to 17, item 5 false", [](VxArchive& a) { a.writeBool(5, false); }, {}, {0, 0, 0, 4, {}}},
      {"item 14 = 2 without 16", [](VxArchive& a) { a.writeUint16(14, 2); }, {}, {1, 0, 2, 4, {1}}},
      {"item 14 = 2 adds to what is there", [](VxArchive& a) { a.writeUint16(14, 2); }, {7}, {1, 0, 2, 4, {1, 7}}},
      {"item 14 = 1 without 16", [](VxArchive& a) { a.writeUint16(14, 1); }, {7}, {1, 0, 1, 4, {}}},
      {"item 14 = 1, unreadable 16",
       [](VxArchive& a) { a.writeUint16(14, 1); a.writeUint16(16, 3); }, {7}, {1, 0, 1, 4, {0}}},
      {"item 14 = 1, stored 16",
       [](VxArchive& a) {
         const std::uint16_t v[] = {4, 3};
         a.writeUint16(14, 1);
         a.writeUint16Array(16, v, 2);
       },
       {7}, {1, 0, 1, 4, {3, 4}}},
      {"complete", [](VxArchive& a) { a.writeUint8(12, 6); a.writeUint8(13, 7); a.writeUint8(15, 8); },
       {7}, {6, 7, 0, 8, {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every member is preset to 9 and no expectation is 9, so each case proves that the reader
    // writes all of item12 to item16.
    Caps::RemoteAdminCaps r;
    r.item5 = true;  // kept where item 5 is absent, so item 12 reads as 1
    r.item12 = r.item13 = 9;
    r.item14 = 9;
    r.item15 = 9;
    // The fallback of 4 is what item 15 takes whenever the record lacks it; every case expects 4
    // except "complete".
    r.item15Fallback = 4;
    // When item 14 is 2, the loaded item 16 keeps these values and gains 1, for example {7}
    // becomes {1, 7}. In the other cases it is replaced.
    r.item16 = c.before;
    // The load goes into the existing r, so each expectation depends on the values preset above.
    load(olderRecord(c.write), Form::Binary, r);
    EXPECT_EQ(r.item12, c.expect.item12);
    EXPECT_EQ(r.item13, c.expect.item13);
    EXPECT_EQ(r.item14, c.expect.item14);
    EXPECT_EQ(r.item15, c.expect.item15);
    EXPECT_EQ(r.item16, c.expect.item16);
  }
}

TEST(CapsTest, RemoteAdminCapsSetOfItem9ReplacedOnlyWhenStored) {
  Caps::RemoteAdminCaps r;
  r.item9 = {1, 2};
  // An empty record leaves the set as it was.
  load(olderRecord([](VxArchive&) {}), Form::Binary, r);
  EXPECT_EQ(r.item9, (std::set<std::uint8_t>{1, 2}));
  // A stored array replaces the set rather than merging with it: {1, 2} with {9, 3, 9} stored
  // gives {3, 9}, and the duplicate 9 collapses.
  load(olderRecord([](VxArchive& a) {
         const std::uint8_t v[] = {9, 3, 9};
         a.writeUint8Array(9, v, 3);
       }),
       Form::Binary, r);
  EXPECT_EQ(r.item9, (std::set<std::uint8_t>{3, 9}));
}

TEST(CapsTest, HybridRelayCapsReadsTheOlderByteOfBits) {
  const struct {
    const char* name;
    std::function<void(VxArchive&)> write;
    std::vector<std::uint8_t> relays;
  } cases[] = {
      {"byte 3", [](VxArchive& a) { a.writeUint8(1, 3); }, {0, 1}},
      {"byte 2", [](VxArchive& a) { a.writeUint8(1, 2); }, {1}},
      {"byte 0", [](VxArchive& a) { a.writeUint8(1, 0); }, {}},
      {"absent", [](VxArchive&) {}, {}},
      {"array", [](VxArchive& a) {
         const std::uint8_t v[] = {5, 6, 5};
         a.writeUint8Array(1, v, 3);
       }, {5, 6, 5}},
  };
  for (Form form : {Form::Binary, Form::Xml}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(formName(form)) + ", " + c.name);
      VxProductInfo_HybridDVR::HybridRelayCaps r;
      // The preset {9} never survives: an absent item leaves the list empty, and a stored array is
      // kept with its order and duplicates.
      r.item1 = {9};
      // A single byte is read as bits, so byte 3 gives relays {0, 1} and byte 2 gives {1}. Both
      // forms must agree.
      load(olderRecord(form, c.write), form, r);
      EXPECT_EQ(r.item1, c.relays);
    }
  }
}

TEST(CapsTest, RemoteAudioCapsKindFromOlderFiles) {
  const struct {
    const char* name;
    std::function<void(VxArchive&)> write;
    std::uint8_t kind;
  } cases[] = {
      {"flag true only", [](VxArchive& a) { a.writeBool(1, true); }, 4},
      {"flag false only", [](VxArchive& a) { a.writeBool(1, false); }, 0},
      {"nothing", [](VxArchive&) {}, 0},
      {"kind stored", [](VxArchive& a) { a.writeBool(1, false); a.writeUint8(2, 3); }, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Caps::RemoteAudioCaps r;
    // Starting at 7 shows that every case sets the kind. With no kind stored, a true flag gives 4
    // and anything else gives 0.
    r.kind = 7;
    load(olderRecord(c.write), Form::Binary, r);
    EXPECT_EQ(r.kind, c.kind);
  }
}

TEST(CapsTest, OlderFilesResetTheMembersTheyLack) {
  Caps::RemoteAccessableCaps access;
  access.item13 = access.item14 = true;
  access.item15 = access.item16 = access.item17 = 9;
  // The record holds item 1 only.
  load(olderRecord([](VxArchive& a) { a.writeBool(1, true); }), Form::Binary, access);
  EXPECT_TRUE(access.item1);
  EXPECT_TRUE(access.item13);  // absent before item 14: left as it was
  EXPECT_FALSE(access.item14);
  // Items 14 to 17 are reset to false or 0 when missing, unlike item 13.
  EXPECT_EQ(access.item15 + access.item16 + access.item17, 0);

  Caps::RemotePtzCaps ptz;
  ptz.item2 = {1, 2};
  ptz.item3 = 9;
  load(olderRecord([](VxArchive& a) { a.writeBool(1, true); }), Form::Binary, ptz);
  // Both the missing list and the missing item 3 are reset.
  EXPECT_TRUE(ptz.item2.empty());
  EXPECT_EQ(ptz.item3, 0);

  Caps::EventCaps events;
  events.item1 = {5};
  events.item2 = 9;
  load(olderRecord([](VxArchive& a) { a.writeUint16(2, 1); }), Form::Binary, events);  // item 2 of another type
  EXPECT_TRUE(events.item1.empty());
  // The stored item 2 is a UINT16 while the record stores item 2 as UINT8, so the read fails and
  // item2 keeps 9. The absent item 1 still empties the list.
  EXPECT_EQ(events.item2, 9);

  Caps::RemoteSearchCaps search;
  search.item7 = {5};
  load(olderRecord([](VxArchive&) {}), Form::Binary, search);
  EXPECT_TRUE(search.item7.empty());

  VxProductInfo_ONVIF_NVT::OnvifSystemCaps system;
  system.item7.insert({});
  load(olderRecord([](VxArchive&) {}), Form::Binary, system);
  EXPECT_TRUE(system.item7.empty());
}

TEST(CapsTest, OlderStreamForms) {
  // RemoteSearchCaps without items 10 to 12.
  Caps::RemoteSearchCaps search;
  search.item10 = search.item11 = search.item12 = 9;
  std::vector<std::uint8_t> bytes = {1, 2, 3, 1, 0, 1, 1, 0, 0, 0, 0x10, 0, 0, 0, 8, 9};
  // Older stream forms lacking items 10 to 12 must leave them as they were, 9 each, so their sum
  // stays 27.
  load(bytes, Form::Stream, search);
  EXPECT_EQ(search.item7, std::set<std::int32_t>{16});
  EXPECT_EQ(search.item9, 9);
  EXPECT_EQ(search.item10 + search.item11 + search.item12, 27);

  // RemotePtzCaps ending after item 1, and one whose list runs past the end.
  Caps::RemotePtzCaps ptz;
  ptz.item2 = {1};
  ptz.item3 = 9;
  // A stream of one byte sets item1 and empties item2. Item3 keeps 9 here, whereas archive loads
  // reset it to 0.
  load({1}, Form::Stream, ptz);
  EXPECT_TRUE(ptz.item1);
  EXPECT_TRUE(ptz.item2.empty());
  EXPECT_EQ(ptz.item3, 9);
  ptz.item2 = {1};
  load({0, 50, 0, 0, 0, 1, 0}, Form::Stream, ptz);
  // The preset {1} is not kept when the list is cut short.
  EXPECT_TRUE(ptz.item2.empty());
}
