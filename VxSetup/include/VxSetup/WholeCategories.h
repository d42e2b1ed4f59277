// The six categories that always store all of their items: users and
// groups, audio, audio alarms, alarm outputs, display and remote control,
// and the record of account changes the set carries alongside them.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "VxFoundation/VxString.h"
#include "VxSetup/ConfigCategoryBase.h"
#include "VxSetup/SharedRecords.h"

namespace Orvo {

// Holds the accounts as two lists: item 1 the users and item 2 the groups, each element visited
// through its own fields.
class UserConfig : public WholeConfigOf<UserConfig> {
 public:
  class User : public ConfigRecord<User> {
   public:
    ~User() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.number);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
    }
    // Starts at 0xFFFFFFFF, so a User that is never read or assigned keeps an all-ones number
    // rather than zero.
    std::uint32_t number = 0xFFFFFFFFu;
    VxString item2;
    VxString item3;
    bool item4 = false;
  };

  // A group of users with the rights and cameras it is given. Reading adds
  // the stored values to the two sets.
  class UserGroup : public ConfigRecord<UserGroup> {
   public:
    ~UserGroup() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.number);
      v(2, s.name);
      v(3, s.item3);
      v(4, s.item4);
    }
    std::uint32_t number = 0xFFFFFFFFu;
    VxString name;
    // Both sets are AddingSet, so loading into a group that already has entries merges the stored
    // values in. For example, an existing {1} plus a stored {2, 3} gives {1, 2, 3}. Clear the sets
    // first to get exactly what was stored.
    recordfields::AddingSet<std::uint8_t> item3;
    recordfields::AddingSet<std::uint16_t> item4;
  };

  // Each whole category here passes WholeConfigOf its own constant: 4 here, then 6, 13, 7, 8 and 9
  // below. No two of the six share one.
  UserConfig() : WholeConfigOf(4) {}
  ~UserConfig() override;
  template <class S, class V>
  static void fields(S& s, V& v) {
    v(1, s.users);
    v(2, s.groups);
  }
  std::vector<User> users;
  std::vector<UserGroup> groups;
};

// Changes to users and groups, each as the state before and after.
class AccountModification : public ConfigRecord<AccountModification> {
 public:
  class GroupModification : public ConfigRecord<GroupModification> {
   public:
    ~GroupModification() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.before);
      v(3, s.after);
    }
    // The before and after copies are full UserGroup records, so their AddingSet fields merge on
    // load just like a group's own sets.
    std::uint32_t item1 = 0;
    UserConfig::UserGroup before;
    UserConfig::UserGroup after;
  };

  class UserModification : public ConfigRecord<UserModification> {
   public:
    ~UserModification() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.before);
      v(3, s.after);
    }
    std::uint32_t item1 = 0;
    UserConfig::User before;
    UserConfig::User after;
  };

  ~AccountModification() override;
  // Only items 3 and 4 are visited; numbers 1 and 2 belong to no field of this record.
  template <class S, class V>
  static void fields(S& s, V& v) {
    v(3, s.groups);
    v(4, s.users);
  }
  std::vector<GroupModification> groups;
  std::vector<UserModification> users;
};

class AudioConfig : public WholeConfigOf<AudioConfig> {
 public:
  class AudioIn : public ConfigRecord<AudioIn> {
   public:
    ~AudioIn() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
    }
    std::uint8_t item1 = 0;
    std::uint32_t item2 = 0;
    std::uint32_t item3 = 0;
    std::vector<std::uint8_t> item4;
  };

  class AudioOut : public ConfigRecord<AudioOut> {
   public:
    ~AudioOut() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
    }
    std::uint8_t item1 = 0;
    std::uint32_t item2 = 0;
  };

  AudioConfig() : WholeConfigOf(6) {}
  ~AudioConfig() override;
  template <class S, class V>
  static void fields(S& s, V& v) {
    v(1, s.item1);
    v(2, s.inputs);
    v(3, s.outputs);
  }
  std::uint16_t item1 = 0;
  std::vector<AudioIn> inputs;
  std::vector<AudioOut> outputs;
};

class AudioAlarmConfig : public WholeConfigOf<AudioAlarmConfig> {
 public:
  class Setting : public ConfigRecord<Setting> {
   public:
    ~Setting() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
    }
    std::int32_t item1 = 0;
  };

  class ScheduleItem : public ConfigRecord<ScheduleItem, GeneralScheduleItem> {
   public:
    ~ScheduleItem() override;
    // The visit order is item 2, then item 1, then the GeneralScheduleItem base fields. Keep that
    // order when editing, since every visitor meets the items in the order these calls make.
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(2, s.item2);
      v(1, s.settings);
      GeneralScheduleItem::baseFields(s, v);
    }
    bool item2 = false;
    std::vector<Setting> settings;
  };

  AudioAlarmConfig() : WholeConfigOf(13) {}
  ~AudioAlarmConfig() override;
  template <class S, class V>
  static void fields(S& s, V& v) {
    v(1, s.items);
    v(2, s.item2);
  }
  std::vector<ScheduleItem> items;
  std::vector<VxString> item2;
};

class AlarmOutConfig : public WholeConfigOf<AlarmOutConfig> {
 public:
  class AlarmOutItem : public ConfigRecord<AlarmOutItem> {
   public:
    ~AlarmOutItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.name);
    }
    std::uint8_t item1 = 0;
    VxString name;
  };

  class ScheduleItem : public ConfigRecord<ScheduleItem, GeneralScheduleItem> {
   public:
    ~ScheduleItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      // Its own items 1 and 2 come before the GeneralScheduleItem base fields.
      v(1, s.item1);
      v(2, s.item2);
      GeneralScheduleItem::baseFields(s, v);
    }
    std::uint32_t item1 = 0;
    std::uint8_t item2 = 0;
  };

  AlarmOutConfig() : WholeConfigOf(7) {}
  ~AlarmOutConfig() override;
  // Visits item 1, then item 3 (the outputs), then item 2 (the schedule), not in number order.
  template <class S, class V>
  static void fields(S& s, V& v) {
    v(1, s.item1);
    v(3, s.items);
    v(2, s.schedule);
  }
  std::uint16_t item1 = 0;
  std::vector<AlarmOutItem> items;
  std::vector<ScheduleItem> schedule;
};

class DisplayConfig : public WholeConfigOf<DisplayConfig> {
 public:
  DisplayConfig() : WholeConfigOf(8) {}
  ~DisplayConfig() override;
  // Items 1 to 8, then the map's keys (9) and values (10); the sets and the
  // map only when not empty.
  void saveToArchive(VxArchive& archive) const override;
  // The sets take the stored values in addition to their own; the map is
  // replaced only when items 9 and 10 are both stored with the same count.
  void loadFromArchive(VxArchive& archive) override;
  // Covers items 1 to 8 only. The map is left to saveToArchive and loadFromArchive, so a visitor
  // that goes through fields alone never sees it.
  template <class S, class V>
  static void fields(S& s, V& v) {
    v(1, s.item1);
    v(2, s.item2);
    v(3, s.item3);
    v(4, s.item4);
    v(5, s.item5);
    v(6, s.item6);
    v(7, s.item7);
    v(8, s.item8);
  }
  // Like the group's sets, item1 and item2 merge the stored values into what they already hold.
  recordfields::AddingSet<std::uint8_t> item1;
  recordfields::AddingSet<std::uint8_t> item2;
  std::uint16_t item3 = 0;
  std::uint8_t item4 = 0;
  std::uint16_t item5 = 0;
  bool item6 = false;
  std::uint8_t item7 = 0;
  std::uint16_t item8 = 0;
  // Stored as two parallel lists, keys in item 9 and values in item 10. On load, keys {1, 2} with
  // values {10} differ in count and leave the current map unchanged.
  std::map<std::uint8_t, std::uint16_t> map;  // items 9 and 10
};

class RemoteControlConfig : public WholeConfigOf<RemoteControlConfig> {
 public:
  RemoteControlConfig() : WholeConfigOf(9) {}
  ~RemoteControlConfig() override;
  template <class S, class V>
  static void fields(S& s, V& v) {
    v(1, s.item1);
    // Item 2 is a whole PortDevice record, visited as one nested item.
    v(2, s.portDevice);
  }
  std::uint8_t item1 = 0;
  PortDevice portDevice;
};

}  // namespace Orvo
