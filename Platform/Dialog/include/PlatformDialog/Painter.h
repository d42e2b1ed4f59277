// What a window that draws itself drew: a list of fills, frames and texts,
// handed whole to the backend, which draws it (gui), shows its texts
// (console) or writes them down (silent). A window paints from any thread,
// as on Windows where a thread may draw on another window's device context.
#pragma once

#include <string>
#include <vector>

#include "PlatformDialog/WindowDefs.h"

namespace win32 {

struct PaintOp {
  enum class Kind { Fill, Frame, Text };
  Kind kind = Kind::Fill;
  Rect rect;
  COLORREF colour = 0;
  std::u16string text;  // Text
  Font font;            // Text
  UINT format = 0;      // Text: DT_* flags
  bool transparent = true;
};

class Painter {
 public:
  void fillRect(const Rect& rect, COLORREF colour) { ops_.push_back({PaintOp::Kind::Fill, rect, colour, {}, {}, 0, true}); }
  // A one-pixel frame inside rect.
  void frameRect(const Rect& rect, COLORREF colour) { ops_.push_back({PaintOp::Kind::Frame, rect, colour, {}, {}, 0, true}); }
  void setBkMode(int mode) { transparent_ = mode == TRANSPARENT; }
  void setTextColor(COLORREF colour) { textColour_ = colour; }
  void drawText(std::u16string_view text, const Rect& rect, const Font& font, UINT format) {
    ops_.push_back({PaintOp::Kind::Text, rect, textColour_, std::u16string(text), font, format, transparent_});
  }

  const std::vector<PaintOp>& ops() const { return ops_; }
  // The texts drawn, in drawing order, joined by single spaces: what a
  // backend that draws no pictures shows or writes down of the window.
  std::u16string text() const {
    std::u16string joined;
    for (const PaintOp& op : ops_) {
      if (op.kind != PaintOp::Kind::Text) continue;
      if (!joined.empty()) joined += u' ';
      joined += op.text;
    }
    return joined;
  }

 private:
  std::vector<PaintOp> ops_;
  COLORREF textColour_ = 0;
  bool transparent_ = false;
};

}  // namespace win32
