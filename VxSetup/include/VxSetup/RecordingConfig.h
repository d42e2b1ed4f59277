// The Recording category: general recording settings, the recording
// schedule, pre-event recording and recording to a memory card.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "VxSetup/ConfigCategoryBase.h"
#include "VxSetup/SharedRecords.h"

namespace Orvo {

// Each nested record lists its items once in a static fields function; the archive visitors use
// the keys, while the stream visitors use only the call order. Reordering the calls therefore
// changes the stream layout even where every key stays the same.
class RecordingConfig : public DividedConfig {
 public:
  class General : public ConfigRecord<General> {
   public:
    ~General() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
      v(6, s.item6);
      v(7, s.item7);
      // Each array element is its own item, element i going to item 8 + i, so items8to11[0] is
      // item 8 and items8to11[3] item 11. item12 is declared before the array but visited after
      // it; declaration order plays no part in either stored form.
      for (std::uint8_t i = 0; i < 4; ++i) v(static_cast<std::uint8_t>(8 + i), s.items8to11[i]);
      v(12, s.item12);
    }
    bool item1 = false;
    std::uint16_t item2 = 0;
    bool item3 = false;
    std::uint16_t item4 = 0;
    std::uint16_t item5 = 0;
    bool item6 = false;
    bool item7 = false;
    std::uint8_t item12 = 0;
    std::uint8_t items8to11[4] = {};
  };

  // How one camera records in a schedule slot.
  class Setting : public ConfigRecord<Setting> {
   public:
    ~Setting() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
    }
    std::uint8_t item1 = 0;
    std::uint8_t item2 = 0;
    std::uint8_t item3 = 0;
    std::uint16_t item4 = 0;
    std::uint32_t item5 = 0;
  };

  // A schedule slot: six lists of settings; a new one has base item 253 = 255.
  class ScheduleItem : public ConfigRecord<ScheduleItem, GeneralScheduleItem> {
   public:
    ScheduleItem() : ConfigRecord(255) {}
    ~ScheduleItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      // Each of the six lists is its own item, list i as item i + 1. An empty list is left out of
      // the archive, and loading an archive without one leaves that list as it was. The base items
      // 253 to 255 come after all six lists.
      for (std::uint8_t i = 0; i < 6; ++i) v(static_cast<std::uint8_t>(i + 1), s.settings[i]);
      GeneralScheduleItem::baseFields(s, v);
    }
    std::array<std::vector<Setting>, 6> settings;  // items 1 to 6
  };

  class SimpleScheduleItem : public ConfigRecord<SimpleScheduleItem, GeneralScheduleItem> {
   public:
    ~SimpleScheduleItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      for (std::uint8_t i = 0; i < 6; ++i) v(static_cast<std::uint8_t>(3 + i), s.items3to8[i]);
      v(9, s.item9);
      v(10, s.item10);
      GeneralScheduleItem::baseFields(s, v);
    }
    std::uint8_t item1 = 0;
    std::uint32_t item2 = 0;
    std::uint8_t items3to8[6] = {};
    std::uint32_t item9 = 0;
    std::uint32_t item10 = 0;
  };

  class Schedule : public ConfigRecord<Schedule> {
   public:
    ~Schedule() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      // Item 4 is visited second, so in the stream form it sits between item1 and the two lists,
      // not after them.
      v(4, s.item4);
      v(2, s.items);
      v(3, s.simpleItems);
    }
    bool item1 = false;
    std::uint8_t item4 = 0;
    std::vector<ScheduleItem> items;
    std::vector<SimpleScheduleItem> simpleItems;
  };

  class PreEventItem : public ConfigRecord<PreEventItem> {
   public:
    ~PreEventItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      // A single Setting rather than a list: the archive stores it as one object, and the stream
      // writes it through its own saveToStream.
      v(2, s.setting);
    }
    bool item1 = false;
    Setting setting;
  };

  class PreEvent : public ConfigRecord<PreEvent> {
   public:
    ~PreEvent() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.items);
    }
    std::vector<PreEventItem> items;
  };

  class SDRecording : public ConfigRecord<SDRecording> {
   public:
    ~SDRecording() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
      // Elements go to items 6 to 9, index 0 to item 6 and index 3 to item 9.
      for (std::uint8_t i = 0; i < 4; ++i) v(static_cast<std::uint8_t>(6 + i), s.items6to9[i]);
    }
    bool item1 = false;
    bool item2 = false;
    std::uint32_t item3 = 0;
    std::uint32_t item4 = 0;
    // Stored in the archive as a byte array only when it is not empty. In the stream it is a
    // 4-byte count followed by one byte per element, and a count larger than the bytes left is
    // refused.
    std::vector<std::uint8_t> item5;
    std::uint8_t items6to9[4] = {};
  };

  RecordingConfig() : DividedConfig(11) {}
  ~RecordingConfig() override;
  const VxObject* subItem(std::uint8_t number) const override;

  General general;          // 1
  Schedule schedule;        // 2
  PreEvent preEvent;        // 3
  SDRecording sdRecording;  // 4
};

}  // namespace Orvo
