// The Video category: camera image settings, streams, masks and the PTZ
// tours, scans, presets and patterns.
#pragma once

#include <cstdint>
#include <vector>

#include "VxFoundation/VxString.h"
#include "VxSetup/ConfigCategoryBase.h"
#include "VxSetup/SharedRecords.h"

namespace Orvo {

class VideoConfig : public DividedConfig {
 public:
  // As in the other categories, field order decides the stream layout and the keys decide the
  // archive items.
  class Camera : public ConfigRecord<Camera> {
   public:
    ~Camera() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
      v(6, s.item6);
      // The three arrays are spread over single items: items7to10[i] is item 7 + i, items14to17[i]
      // is item 14 + i and items20to24[i] is item 20 + i, so items20to24[4] is item 24. The float
      // members item11, item12 and item25 go to the archive through writeFloat32.
      for (std::uint8_t i = 0; i < 4; ++i) v(static_cast<std::uint8_t>(7 + i), s.items7to10[i]);
      v(11, s.item11);
      v(12, s.item12);
      v(13, s.item13);
      for (std::uint8_t i = 0; i < 4; ++i) v(static_cast<std::uint8_t>(14 + i), s.items14to17[i]);
      v(18, s.item18);
      v(19, s.item19);
      for (std::uint8_t i = 0; i < 5; ++i) v(static_cast<std::uint8_t>(20 + i), s.items20to24[i]);
      v(25, s.item25);
    }
    std::uint8_t item1 = 0;
    std::uint8_t item2 = 0;
    std::int32_t item3 = 0;
    std::uint8_t item4 = 0;
    std::uint32_t item5 = 0;
    std::uint32_t item6 = 0;
    std::uint8_t items7to10[4] = {};
    float item11 = 0;
    float item12 = 0;
    std::int32_t item13 = 0;
    std::uint8_t items14to17[4] = {};
    std::uint32_t item18 = 0;
    std::uint32_t item19 = 0;
    std::uint8_t items20to24[5] = {};
    float item25 = 0;
  };

  // One video stream.
  class StreamConfig : public ConfigRecord<StreamConfig> {
   public:
    ~StreamConfig() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.on);
      v(2, s.item2);
      // items3to7[i] is item 3 + i. The mask that follows is one nested object (item 8), whose own
      // list writes its kind (200) and text (5) before its corners 1 to 4.
      for (std::uint8_t i = 0; i < 5; ++i) v(static_cast<std::uint8_t>(3 + i), s.items3to7[i]);
      v(8, s.mask);
      v(9, s.item9);
      v(10, s.item10);
      v(11, s.item11);
      v(12, s.item12);
    }
    bool on = false;
    bool item2 = false;
    std::uint8_t items3to7[5] = {};
    VxRectangleMask mask;
    std::uint16_t item9 = 0;
    std::uint16_t item10 = 0;
    std::uint8_t item11 = 0;
    std::uint32_t item12 = 0;
  };

  // The streams. Older readers know only the first two streams, through
  // eleven single-byte items (a mode and five values of each stream).
  class Streaming : public ConfigRecord<Streaming> {
   public:
    ~Streaming() override;
    // Items 12 to 16, then the legacy items 1 to 11 when there are at least
    // two streams.
    void saveToArchive(VxArchive& archive) const override;
    // Without item 12 the streams are rebuilt from the legacy items and
    // items 13 to 16 are not read.
    void loadFromArchive(VxArchive& archive) override;
    // The legacy mode of the first two streams.
    std::uint8_t legacyMode() const;
    // Stored by the two operations above.
    template <class S, class V>
    static void fields(S&, V&) {}

    // The field list is empty, so the record visitors see neither member; both reach the archive
    // only through the two overrides.
    std::vector<StreamConfig> streams;  // item 12
    // One item per element, index 0 as item 13 and index 3 as item 16.
    std::uint32_t items13to16[4] = {};
  };

  // Its field list is empty, so the record visitors write and read nothing for it.
  class Webcasting : public ConfigRecord<Webcasting> {
   public:
    ~Webcasting() override;
    template <class S, class V>
    static void fields(S&, V&) {}
  };

  class Mat : public ConfigRecord<Mat> {
   public:
    ~Mat() override;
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
    // A uint32 array left out of the archive when it is empty. In the stream it is a 4-byte count
    // and then 4 bytes per element; getCount refuses a count above a quarter of the bytes left.
    std::vector<std::uint32_t> item4;
  };

  class PrivacyMaskItem : public ConfigRecord<PrivacyMaskItem> {
   public:
    ~PrivacyMaskItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      // Item 2 is visited before item 1, so in the stream form the flag comes before the mask
      // list.
      v(2, s.item2);
      v(1, s.masks);
    }
    bool item2 = false;
    // Each entry is a VxRectangleMask object. A loaded list replaces the whole member, while an
    // absent item 1 keeps the current masks.
    std::vector<VxRectangleMask> masks;
  };

  class PrivacyMask : public ConfigRecord<PrivacyMask> {
   public:
    ~PrivacyMask() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.items);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
      v(6, s.item6);
    }
    std::vector<PrivacyMaskItem> items;
    std::uint32_t item2 = 0;
    std::uint32_t item3 = 0;
    std::uint32_t item4 = 0;
    std::uint16_t item5 = 0;
    std::uint16_t item6 = 0;
  };

  class Tour : public ConfigRecord<Tour> {
   public:
    // One stop of a tour.
    class Item : public ConfigRecord<Item> {
     public:
      ~Item() override;
      template <class S, class V>
      static void fields(S& s, V& v) {
        v(1, s.item1);
        v(2, s.item2);
        v(3, s.item3);
      }
      std::uint16_t item1 = 0;
      std::uint8_t item2 = 0;
      std::uint16_t item3 = 0;
    };
    ~Tour() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.name);
      // There is no item 3 here; the stops are stored as item 4.
      v(4, s.items);
    }
    bool item1 = false;
    VxString name;
    std::vector<Item> items;
  };

  class Scan : public ConfigRecord<Scan> {
   public:
    ~Scan() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.name);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
      v(6, s.item6);
      v(7, s.item7);
    }
    bool item1 = false;
    VxString name;
    std::int16_t item3 = 0;
    std::int16_t item4 = 0;
    std::uint8_t item5 = 0;
    std::uint16_t item6 = 0;
    std::uint8_t item7 = 0;
  };

  // One named entry of the presets or patterns.
  class NamedItem : public ConfigRecord<NamedItem> {
   public:
    ~NamedItem() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(2, s.name);
    }
    bool item1 = false;
    VxString name;
  };

  // Preset and Pattern share NamedItem for their entries and have the same single-list layout, yet
  // remain separate types for the visitors.
  class Preset : public ConfigRecord<Preset> {
   public:
    using Item = NamedItem;
    ~Preset() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.items);
    }
    std::vector<Item> items;
  };

  class Pattern : public ConfigRecord<Pattern> {
   public:
    using Item = NamedItem;
    ~Pattern() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.items);
    }
    std::vector<Item> items;
  };

  class Ptz : public ConfigRecord<Ptz> {
   public:
    ~Ptz() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      // Scans (item 2) are visited before tours (item 1), so the stream form holds the scans
      // first.
      v(2, s.scans);
      v(1, s.tours);
      v(3, s.item3);
      v(4, s.item4);
      // items5to8[i] is item 5 + i.
      for (std::uint8_t i = 0; i < 4; ++i) v(static_cast<std::uint8_t>(5 + i), s.items5to8[i]);
      v(9, s.item9);
      v(10, s.item10);
      // Preset and Pattern are nested records, each written as one object that holds its own list.
      v(11, s.preset);
      v(12, s.pattern);
    }
    std::vector<Scan> scans;
    std::vector<Tour> tours;
    std::uint16_t item3 = 0;
    std::uint16_t item4 = 0;
    std::uint8_t items5to8[4] = {};
    std::uint16_t item9 = 0;
    // A byte list stored in the archive only when it is not empty; in the stream it is a count
    // followed by one byte per element.
    std::vector<std::uint8_t> item10;
    Preset preset;
    Pattern pattern;
  };

  VideoConfig() : DividedConfig(12) {}
  ~VideoConfig() override;
  const VxObject* subItem(std::uint8_t number) const override;

  Camera camera;            // 1
  Streaming streaming;      // 2
  Webcasting webcasting;    // 3
  Mat mat;                  // 4
  PrivacyMask privacyMask;  // 5
  Ptz ptz;                  // 6
};

}  // namespace Orvo
