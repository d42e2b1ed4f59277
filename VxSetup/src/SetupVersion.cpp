/*
 * Holds Count unsigned version numbers, numbered from 1, and maps each number to an archive item
 * through Items. Saving writes the numbers in WriteOrder. Loading reads them in number order and
 * skips EventNumber, and isOlderThan compares them one by one while also ignoring EventNumber.
 */
#include "VxSetup/SetupVersion.h"

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

namespace {
// Archive item per number; 0 = not stored. Items 5 and 12 are unused.
constexpr std::array<std::uint8_t, SetupVersion::Count> Items = {1, 2, 3, 4, 6, 7, 8, 9, 10, 0, 11, 13, 14};
// Readers of other programs expect the Camera number (item 2) first.
constexpr std::array<int, 12> WriteOrder = {2, 1, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13};
}  // namespace

SetupVersion::~SetupVersion() = default;

VxObject* SetupVersion::clone() const { return new SetupVersion(*this); }  // the caller owns clones

// Numbers start at 1; at() throws std::out_of_range for any number outside 1..Count.
std::uint8_t SetupVersion::itemOf(int number) { return Items.at(static_cast<std::size_t>(number - 1)); }

void SetupVersion::saveToArchive(VxArchive& archive) const {
  // Number 10, whose entry in Items is 0, is absent from WriteOrder and is therefore never
  // written.
  for (int number : WriteOrder) archive.writeUint32(itemOf(number), value(number));
}

void SetupVersion::loadFromArchive(VxArchive& archive) {
  for (int number = 1; number <= Count; ++number) {
    if (number == EventNumber) continue;
    archive.readUint32(itemOf(number), values_[static_cast<std::size_t>(number - 1)]);
  }
}

VxString SetupVersion::toString() const {
  VxString s;
  for (int number = 1; number <= Count; ++number) {
    if (number > 1) s += u" ";
    // Produces space-separated pairs such as "1=5 2=0 3=7".
    s += VxString::formatted(u"%d=%u", number, value(number));
  }
  return s;
}

bool SetupVersion::isOlderThan(const SetupVersion& other) const {
  // Returns true as soon as any single number is lower, even when an earlier one is higher; (3,1)
  // against (2,2) counts as older, because 1 < 2 at number 2.
  for (int number = 1; number <= Count; ++number)
    if (number != EventNumber && value(number) < other.value(number)) return true;
  return false;
}

}  // namespace Orvo
