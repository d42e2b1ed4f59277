// How a static text is laid out in its control, and how the control grows
// when its text does not fit. The lines are broken by the framework's own
// rule (TextMetrics::wrapLines) and measured with the face each line is
// drawn in, so the place a dialog worked out from the same metrics (an
// alert sized to its texts) holds what is drawn, to the pixel.
//
// A text that needs more room than its control has takes it where the
// dialog has it free: first to the right, up to the next control on its
// lines or the window's margin, then downwards, up to the next control
// below or the margin. A text that still does not fit is cut; the layout
// check (ZORLA_LAYOUT_REPORT) reports it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformDialog/TextMetrics.h"

namespace win32::gui {

struct TextLine {
  std::u16string text;
  int width = 0;
  int height = 0;
};

// The lines of the text at the width: broken between words when wrap is
// set, otherwise only at line breaks.
std::vector<TextLine> textLines(const TextMetrics& metrics, const Font& font, std::u16string_view text, int width,
                                bool wrap);
// The widest line and the lines' total height.
Size linesExtent(const std::vector<TextLine>& lines);

// The place a control takes to show what needs(width) asks for at that
// width, grown from rect as the room about it allows. others are the other
// visible controls; one that overlaps rect already (a frame around it, a
// picture under it) is no obstacle. client is the window's client area.
Rect grownRect(const Rect& rect, const std::function<Size(int width)>& needs, const std::vector<Rect>& others,
               const Rect& client);

}  // namespace win32::gui
