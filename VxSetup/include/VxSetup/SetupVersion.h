// The layout version of every configuration category, stored in a setup file
// so that a reader can refuse a file written by a newer configuration model
// and can convert one written by an older model.
#pragma once

#include <array>
#include <cstdint>

#include "VxFoundation/VxObject.h"

namespace Orvo {

class SetupVersion : public VxObject {
 public:
  // Numbers 1 to 13; the indices below are number - 1.
  static constexpr int Count = 13;
  // The Event category's number; it is never stored, so a record read from
  // a file keeps the current value there.
  static constexpr int EventNumber = 10;
  static constexpr std::array<std::uint32_t, Count> Current = {1, 1, 17, 1, 1, 2, 1, 1, 1, 2, 1, 2, 1};

  SetupVersion() = default;
  ~SetupVersion() override;
  VxObject* clone() const override;

  // Item 2 first, then items 1, 3, 4, 6, 7, 8, 9, 10, 11, 13, 14 (uint32).
  void saveToArchive(VxArchive& archive) const override;
  // Absent items keep their values.
  void loadFromArchive(VxArchive& archive) override;
  VxString toString() const override;

  // True when any stored number (all but the Event one) is smaller here.
  bool isOlderThan(const SetupVersion& other) const;

  // number is 1 to 13.
  std::uint32_t value(int number) const { return values_.at(static_cast<std::size_t>(number - 1)); }
  void setValue(int number, std::uint32_t v) { values_.at(static_cast<std::size_t>(number - 1)) = v; }
  // The archive item of a number; 0 for the Event number.
  static std::uint8_t itemOf(int number);

 private:
  std::array<std::uint32_t, Count> values_ = Current;
};

}  // namespace Orvo
