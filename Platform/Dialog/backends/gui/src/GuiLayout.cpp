#include "GuiLayout.h"

#include <algorithm>

namespace win32::gui {
namespace {

// The margin a grown text keeps from the window's edges and from the
// control it stops before.
constexpr int EdgeMargin = 6;
constexpr int ControlGap = 2;

bool overlaps(const Rect& a, const Rect& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

std::vector<std::u16string_view> hardLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != u'\r' && text[i] != u'\n') continue;
    lines.push_back(text.substr(start, i - start));
    if (i + 1 < text.size() && text[i] == u'\r' && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  if (!lines.empty() && lines.back().empty() && !text.empty()) lines.pop_back();
  return lines;
}

}  // namespace

std::vector<TextLine> textLines(const TextMetrics& metrics, const Font& font, std::u16string_view text, int width,
                                bool wrap) {
  std::vector<std::u16string> broken;
  if (wrap) {
    broken = metrics.wrapLines(font, text, std::max(1, width));
  } else {
    for (std::u16string_view line : hardLines(text)) broken.emplace_back(line);
  }
  const int height = metrics.lineHeight(font);
  std::vector<TextLine> lines;
  lines.reserve(broken.size());
  for (std::u16string& line : broken) {
    const Size extent = metrics.textExtent(font, line);
    lines.push_back({std::move(line), extent.cx, std::max(height, extent.cy)});
  }
  return lines;
}

Size linesExtent(const std::vector<TextLine>& lines) {
  Size size;
  for (const TextLine& line : lines) {
    size.cx = std::max(size.cx, line.width);
    size.cy += line.height;
  }
  return size;
}

Rect grownRect(const Rect& rect, const std::function<Size(int width)>& needs, const std::vector<Rect>& others,
               const Rect& client) {
  Size need = needs(rect.width());
  if (need.cx <= rect.width() && need.cy <= rect.height()) return rect;
  std::vector<Rect> obstacles;
  for (const Rect& other : others) {
    if (!other.empty() && !overlaps(other, rect)) obstacles.push_back(other);
  }
  Rect grown = rect;
  // To the right, up to what stands beside the text on its lines.
  int right = client.right - EdgeMargin;
  for (const Rect& o : obstacles) {
    if (o.top < rect.bottom && rect.top < o.bottom && o.left >= rect.right) right = std::min(right, o.left - ControlGap);
  }
  if (right > rect.right) {
    const Size wide = needs(right - rect.left);
    grown.right = std::clamp(rect.left + wide.cx, rect.right, right);
    need = needs(grown.width());
  }
  // Downwards, up to what stands below it.
  if (need.cy > grown.height()) {
    int bottom = client.bottom - EdgeMargin;
    for (const Rect& o : obstacles) {
      if (o.left < grown.right && grown.left < o.right && o.top >= grown.bottom) {
        bottom = std::min(bottom, o.top - ControlGap);
      }
    }
    grown.bottom = std::clamp(grown.top + need.cy, grown.bottom, std::max(grown.bottom, bottom));
  }
  return grown;
}

}  // namespace win32::gui
