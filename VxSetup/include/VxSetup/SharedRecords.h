// Records shared by several configuration categories: a serial port device,
// the common base of schedule items, and the image masks.
#pragma once

#include <cstdint>

#include "VxFoundation/VxString.h"
#include "VxSetup/ConfigRecord.h"

namespace Orvo {

// A device on a serial port (PTZ, text input, GPS): its port settings.
class PortDevice : public ConfigRecord<PortDevice> {
 public:
  ~PortDevice() override;
  template <class S, class V>
  static void fields(S& s, V& v) {
    v(1, s.item1);
    v(2, s.item2);
    v(3, s.item3);
    v(4, s.item4);
    v(5, s.item5);
    v(6, s.item6);
  }
  std::uint8_t item1 = 0;
  std::uint8_t item2 = 5;
  std::uint8_t item3 = 8;
  std::uint8_t item4 = 1;
  std::uint8_t item5 = 0;
  std::uint16_t item6 = 0;
};

// The base of every schedule item. Its items are numbered down from 255 so
// that a subclass can number its own from 1; a subclass writes its own items
// first and then these (baseFields at the end of its fields).
class GeneralScheduleItem : public VxObject {
 public:
  explicit GeneralScheduleItem(std::uint8_t item253 = 0) : item253(item253) {}
  ~GeneralScheduleItem() override;
  template <class S, class V>
  static void baseFields(S& s, V& v) {
    v(253, s.item253);
    v(254, s.item254);
    v(255, s.item255);
  }
  std::uint8_t item253;
  std::uint32_t item254 = 0;
  std::uint32_t item255 = 0;
};

// An image mask: its kind and a text.
class VxMask : public ConfigRecord<VxMask> {
 public:
  ~VxMask() override;
  // Clears the mask's area; a plain mask has none.
  virtual void reset();
  template <class S, class V>
  static void fields(S& s, V& v) {
    v(200, s.kind);
    v(5, s.text);
  }
  std::uint8_t kind = 0;
  VxString text;
};

class VxRectangleMask : public ConfigRecord<VxRectangleMask, VxMask> {
 public:
  ~VxRectangleMask() override;
  void reset() override;
  template <class S, class V>
  static void fields(S& s, V& v) {
    VxMask::fields(s, v);
    v(1, s.left);
    v(2, s.top);
    v(3, s.right);
    v(4, s.bottom);
  }
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t right = 0;
  std::uint32_t bottom = 0;
};

}  // namespace Orvo
