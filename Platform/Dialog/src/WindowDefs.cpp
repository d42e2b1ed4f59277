#include "PlatformDialog/WindowDefs.h"

#include <cstdint>
#include <cstdlib>

namespace win32 {

int mulDiv(int a, int b, int c) {
  if (c == 0) return -1;
  const std::int64_t product = static_cast<std::int64_t>(a) * b;
  const std::int64_t half = std::llabs(c) / 2;
  // Round half away from zero, the sign coming from both operands.
  const bool negative = (product < 0) != (c < 0);
  const std::int64_t magnitude = (std::llabs(product) + half) / std::llabs(c);
  return static_cast<int>(negative ? -magnitude : magnitude);
}

Font Font::ofPoints(std::u16string face, int points, int weight) {
  Font f;
  f.face = std::move(face);
  f.height = -mulDiv(points, LogPixels, 72);
  f.weight = weight;
  return f;
}

int Font::points() const {
  if (height == 0) return 8;
  return mulDiv(height < 0 ? -height : height, 72, LogPixels);
}

std::u16string classNameOfAtom(std::uint16_t atom) {
  switch (atom) {
    case AtomButton: return WC_BUTTON;
    case AtomEdit: return WC_EDIT;
    case AtomStatic: return WC_STATIC;
    case AtomListBox: return WC_LISTBOX;
    case AtomScrollBar: return WC_SCROLLBAR;
    case AtomComboBox: return WC_COMBOBOX;
    default: return {};
  }
}

}  // namespace win32
