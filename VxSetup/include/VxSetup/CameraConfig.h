// The Camera category: per-camera general settings and the PTZ controls.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "VxFoundation/VxString.h"
#include "VxSetup/ConfigCategoryBase.h"
#include "VxSetup/SharedRecords.h"

namespace Orvo {

class CameraConfig : public DividedConfig {
 public:
  class General : public ConfigRecord<General> {
   public:
    ~General() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
      v(3, s.item3);
      v(2, s.item2);
    }
    std::vector<std::uint8_t> item1;
    std::vector<std::uint8_t> item3;
    std::vector<VxString> item2;
  };

  // The PTZ controls: their settings, a text per key and the port device
  // they are attached to. Items 3 to 7 repeat the port device's first five
  // values for readers that predate item 10.
  class Ptz : public ConfigRecord<Ptz> {
   public:
    ~Ptz() override;
    // Items 1, 2, 8 (texts), 9 (keys), 3 to 7, 10.
    void saveToArchive(VxArchive& archive) const override;
    // The texts are replaced only when items 8 and 9 hold the same number of
    // elements; the port device comes from item 10, else from items 3 to 7.
    void loadFromArchive(VxArchive& archive) override;
    // Stored by the two operations above.
    template <class S, class V>
    static void fields(S&, V&) {}
    std::vector<std::uint16_t> item1;
    std::vector<std::uint16_t> item2;
    std::map<std::uint16_t, VxString> texts;
    PortDevice portDevice;
  };

  CameraConfig() : DividedConfig(2) {}
  ~CameraConfig() override;
  const VxObject* subItem(std::uint8_t number) const override;

  General general;  // 1
  Ptz ptz;          // 2
};

}  // namespace Orvo
