// The Event category: for every kind of event (alarm inputs, motion, video
// loss and blinding, text input, system events, audio, trip zones, tampering)
// its settings and, per input, what to do when the event occurs.
#pragma once

#include <cstdint>
#include <vector>

#include "VxFoundation/VxString.h"
#include "VxSetup/ConfigCategoryBase.h"
#include "VxSetup/SharedRecords.h"

namespace Orvo {

// What to do when an event occurs.
class ActionToTake : public ConfigRecord<ActionToTake> {
 public:
  ~ActionToTake() override;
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
    v(9, s.item9);
    v(10, s.item10);
    v(11, s.item11);
    v(12, s.item12);
    v(13, s.item13);
  }
  std::uint32_t item1 = 0;
  std::int32_t item2 = -1;
  bool item3 = false;
  std::uint32_t item4 = 0;
  std::int8_t item5 = -1;
  std::int8_t item6 = -1;
  bool item7 = false;
  std::uint32_t item8 = 0;
  bool item9 = false;
  std::uint8_t item10 = 0;
  std::uint8_t item11 = 0;
  std::vector<std::uint8_t> item12;
  bool item13 = false;
};

class RecordCheckSchedule : public ConfigRecord<RecordCheckSchedule> {
 public:
  ~RecordCheckSchedule() override;
  template <class S, class V>
  static void fields(S& s, V& v) {
    v(1, s.item1);
    v(2, s.item2);
    v(3, s.item3);
    v(4, s.item4);
  }
  std::uint8_t item1 = 255;
  std::uint32_t item2 = 0;
  std::uint32_t item3 = 0;
  std::uint16_t item4 = 0;
};

class EventConfig : public DividedConfig {
 public:
  class AlarmInItem : public ConfigRecord<AlarmInItem> {
   public:
    ~AlarmInItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.action);
    }
    bool item1 = false;
    VxString item2;
    std::uint8_t item3 = 0;
    ActionToTake action;
  };

  class AlarmIn : public ConfigRecord<AlarmIn> {
   public:
    ~AlarmIn() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.items);
      v(2, s.item2);
    }
    std::vector<AlarmInItem> items;
    std::int8_t item2 = -1;
  };

  // One motion-detection input. Its zone is a grid of width by height cells,
  // one byte each, row by row; the grid's size comes from the Motion record.
  class MotionItem : public ConfigRecord<MotionItem> {
   public:
    MotionItem(std::uint16_t width = 0, std::uint16_t height = 0) : width(width), height(height) {}
    ~MotionItem() override;
    // Item 2 the cells packed one bit each (the cell bytes themselves when
    // the record was read in that form), item 9 the cell bytes; neither for
    // an empty zone.
    void saveToArchive(VxArchive& archive) const override;
    // The cells from item 9, else from item 2, byte for byte.
    void loadFromArchive(VxArchive& archive) override;
    // After the grid size is known: cell bytes other than 0 and 1 are the
    // packed form, which is unpacked into width * height cells (and the record
    // remembers it was read that way).
    void unpackIfPacked();
    // The packed form of the cells: bit width * (row + 1) - column - 1 for a
    // set cell, bit n being bit n % 8 of byte n / 8.
    std::vector<std::uint8_t> packedCells() const;

    // Items 3 to 8; item 1 and the cells are written around them.
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
      v(6, s.item6);
      v(7, s.item7);
      v(8, s.action);
    }
    bool item1 = false;
    std::vector<std::uint8_t> cells;
    std::uint32_t item3 = 1;
    std::uint32_t item4 = 1;
    std::uint32_t item5 = 1;
    std::uint32_t item6 = 1;
    bool item7 = false;
    ActionToTake action;
    // Not stored: the grid's size and whether the cells were read packed.
    std::uint16_t width;
    std::uint16_t height;
    bool raw = false;
  };

  class Motion : public ConfigRecord<Motion> {
   public:
    ~Motion() override;
    // Reads the items, then gives every motion record the grid size of
    // items 3 and 4 and unpacks packed cells.
    void loadFromArchive(VxArchive& archive) override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.width);
      v(4, s.height);
      v(5, s.item5);
      v(6, s.item6);
      v(7, s.item7);
      v(8, s.item8);
      v(9, s.items);
    }
    std::uint16_t item1 = 0;
    std::uint16_t item2 = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    bool item5 = false;
    std::int32_t item6 = -1;
    std::uint32_t item7 = 0;
    std::uint32_t item8 = 0;
    std::vector<MotionItem> items;
  };

  class VideoLossItem : public ConfigRecord<VideoLossItem> {
   public:
    ~VideoLossItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.action);
    }
    float item1 = 0.1f;
    ActionToTake action;
  };

  class VideoLoss : public ConfigRecord<VideoLoss> {
   public:
    ~VideoLoss() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.items);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
    }
    std::vector<VideoLossItem> items;
    bool item2 = false;
    std::uint32_t item3 = 0;
    std::uint32_t item4 = 0;
    std::uint16_t item5 = 0;
  };

  class VideoBlindItem : public ConfigRecord<VideoBlindItem> {
   public:
    ~VideoBlindItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(5, s.item5);
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.action);
    }
    bool item5 = false;
    std::uint8_t item1 = 1;
    std::uint8_t item2 = 1;
    std::int16_t item3 = 0;
    ActionToTake action;
  };

  class VideoBlind : public ConfigRecord<VideoBlind> {
   public:
    ~VideoBlind() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.items);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
    }
    std::vector<VideoBlindItem> items;
    bool item2 = false;
    std::uint32_t item3 = 0;
    std::uint32_t item4 = 0;
  };

  class TextInSetup : public ConfigRecord<TextInSetup> {
   public:
    ~TextInSetup() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.portDevice);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
      v(6, s.item6);
      v(7, s.item7);
      v(9, s.item9);
      v(8, s.item8);
      v(10, s.item10);
    }
    PortDevice portDevice;
    std::uint8_t item2 = 1;
    bool item3 = false;
    VxString item4;
    VxString item5;
    std::uint8_t item6 = 0;
    VxString item7;
    bool item9 = false;
    VxString item8;
    std::uint32_t item10 = 0;  // kept as it is when a record lacks it
  };

  class TextInItem : public ConfigRecord<TextInItem> {
   public:
    ~TextInItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.setup);
      v(2, s.item2);
      v(3, s.action);
    }
    TextInSetup setup;
    VxString item2;
    ActionToTake action;
  };

  class TextIn : public ConfigRecord<TextIn> {
   public:
    ~TextIn() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.items);
    }
    std::vector<TextInItem> items;
  };

  // The service's or unit's own events (disk, recording, system state).
  class System : public ConfigRecord<System> {
   public:
    ~System() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.actions[0]);
      v(3, s.actions[1]);
      v(4, s.actions[2]);
      v(5, s.actions[3]);
      v(8, s.item8);
      v(6, s.recordChecks);
      v(7, s.actions[4]);
      v(9, s.actions[5]);
      v(10, s.item10);
      v(11, s.actions[6]);
      v(12, s.actions[7]);
      v(13, s.item13);
      v(14, s.actions[8]);
      v(15, s.item15);
      v(16, s.item16);
      v(17, s.actions[9]);
      v(18, s.actions[10]);
      v(19, s.actions[11]);
      v(20, s.actions[12]);
      v(21, s.actions[13]);
      v(22, s.item22);
      v(23, s.actions[14]);
    }
    // The action of an item number that holds one (2 to 5, 7, 9, 11, 12,
    // 14, 17 to 21, 23); null for the others.
    ActionToTake* actionOf(std::uint8_t item);

    std::uint16_t item1 = 0;
    // Items 2, 3, 4, 5, 7, 9, 11, 12, 14, 17, 18, 19, 20, 21, 23, in that order.
    ActionToTake actions[15];
    std::vector<RecordCheckSchedule> recordChecks;  // item 6
    std::vector<std::uint16_t> item8;
    std::uint8_t item10 = 50;
    std::uint8_t item13 = 50;
    std::uint8_t item15 = 0;
    std::uint8_t item16 = 50;
    bool item22 = false;
  };

  class AudioItem : public ConfigRecord<AudioItem> {
   public:
    ~AudioItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
      v(6, s.item6);
      v(7, s.item7);
      v(8, s.action);
    }
    bool item1 = false;
    std::uint8_t item2 = 1;
    float item3 = 0;
    bool item4 = false;
    std::uint32_t item5 = 0;
    std::uint32_t item6 = 0;
    std::uint8_t item7 = 0;
    ActionToTake action;
  };

  class Audio : public ConfigRecord<Audio> {
   public:
    ~Audio() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(200, s.items);
    }
    std::vector<AudioItem> items;
  };

  class TripZoneItem : public ConfigRecord<TripZoneItem> {
   public:
    ~TripZoneItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
      v(6, s.action);
      v(7, s.item7);
    }
    bool item1 = false;
    std::uint32_t item2 = 1;
    std::uint32_t item3 = 1;
    bool item4 = false;
    std::vector<std::uint8_t> item5;
    ActionToTake action;
    std::uint8_t item7 = 0;
  };

  class TripZone : public ConfigRecord<TripZone> {
   public:
    ~TripZone() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(5, s.item5);
      v(6, s.item6);
      v(4, s.items);
    }
    std::int32_t item1 = -1;
    std::uint32_t item2 = 0;
    std::uint32_t item3 = 0;
    std::uint16_t item5 = 0;
    std::uint16_t item6 = 0;
    std::vector<TripZoneItem> items;
  };

  class TamperingItem : public ConfigRecord<TamperingItem> {
   public:
    ~TamperingItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.action);
    }
    bool item1 = false;
    std::uint8_t item2 = 1;
    std::int16_t item3 = -1;
    ActionToTake action;
  };

  class Tampering : public ConfigRecord<Tampering> {
   public:
    ~Tampering() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.items);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
    }
    std::vector<TamperingItem> items;
    bool item2 = false;
    std::uint32_t item3 = 0;
    std::uint32_t item4 = 0;
  };

  // A notification schedule entry; a new one has base item 253 = 255.
  class ScheduleItem : public ConfigRecord<ScheduleItem, GeneralScheduleItem> {
   public:
    ScheduleItem() : ConfigRecord(255) {}
    ~ScheduleItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.action);
      v(2, s.item2);
      GeneralScheduleItem::baseFields(s, v);
    }
    ActionToTake action;
    std::vector<std::int16_t> item2;
  };

  class NotificationSchedule : public ConfigRecord<NotificationSchedule> {
   public:
    ~NotificationSchedule() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.items);
    }
    std::vector<ScheduleItem> items;
  };

  EventConfig() : DividedConfig(10) {}
  ~EventConfig() override;
  const VxObject* subItem(std::uint8_t number) const override;

  AlarmIn alarmIn;          // 1
  Motion motion;            // 2
  VideoLoss videoLoss;      // 3
  VideoBlind videoBlind;    // 4
  TextIn textIn;            // 5
  System system;            // 6
  Audio audio;              // 7
  TripZone tripZone;        // 8
  Tampering tampering;      // 9
  NotificationSchedule notificationSchedule;  // 10
};

}  // namespace Orvo
