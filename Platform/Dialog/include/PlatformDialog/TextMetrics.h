// Measuring text in a font: the service that dialog layouts (an alert sizing
// itself to its texts, dialog units turned into pixels) are computed with.
// Each backend supplies one that matches what it draws; the core wraps text
// on top of the single-line measure, so every backend breaks lines alike.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "PlatformDialog/WindowDefs.h"

namespace win32 {

class TextMetrics {
 public:
  virtual ~TextMetrics() = default;

  // The width and height of one line of text, as GetTextExtentPoint32: every
  // character counts, '&' included; a line break is not interpreted.
  virtual Size textExtent(const Font& font, std::u16string_view text) const = 0;
  // The distance between two lines of the font.
  virtual int lineHeight(const Font& font) const = 0;
  // The average width of a character, the horizontal dialog base unit.
  virtual int averageCharWidth(const Font& font) const = 0;

  // The lines of text broken to fit maxWidth: at line breaks ("\r\n", "\n"
  // or "\r"), and between words at spaces. A word wider than maxWidth on
  // its own is broken between characters. An empty text has no lines.
  std::vector<std::u16string> wrapLines(const Font& font, std::u16string_view text, int maxWidth) const;
  // The size of the wrapped text, as DrawText with DT_CALCRECT|DT_WORDBREAK:
  // the widest line and the lines' total height (each line as high as the
  // font's lines, or as its own extent where that is higher).
  Size wrappedExtent(const Font& font, std::u16string_view text, int maxWidth) const;
};

// A fixed approximation that needs no font files, used by the silent
// backend and by tests, and documented so that layouts can be worked out by
// hand. For a font whose pixel size is em (the absolute value of its
// height, 11 when the height is 0):
//   - a character is em / 2 pixels wide (at least 1); characters of the
//     East Asian wide ranges (Hangul, CJK, kana, full-width forms) are twice
//     that; combining marks, zero-width characters and control characters 0;
//   - a line is em + em / 4 pixels high;
//   - weight, slant and face do not matter.
// So the 8-point dialog font (height -11) has 5-pixel characters and 13-pixel
// lines, the 9-point one (height -12) 6 and 15.
class FixedTextMetrics final : public TextMetrics {
 public:
  Size textExtent(const Font& font, std::u16string_view text) const override;
  int lineHeight(const Font& font) const override;
  int averageCharWidth(const Font& font) const override;

  // The width of one character (a UTF-16 unit; surrogate pairs count once).
  static int charWidth(const Font& font, char32_t c);
  static int emOf(const Font& font);
};

}  // namespace win32
