#include "GuiWidgets.h"

#include "GuiFonts.h"
#include "GuiText.h"

#include <FL/Fl_PNG_Image.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <tuple>

#include "GuiData.h"
#include "PlatformDialog/Resources.h"
#include "PlatformWin32/Unicode.h"

namespace win32::gui {
namespace {

// Runs f with FLTK's lock (recursive: the UI thread may hold it already).
template <typename F>
auto withFltk(std::thread::id uiThread, F f) {
  (void)uiThread;
  Fl::lock();
  auto result = f();
  Fl::unlock();
  return result;
}

std::mutex gPicturesMutex;

struct PictureCache {
  std::map<std::pair<std::string, COLORREF>, std::unique_ptr<Fl_RGB_Image>> pictures;
  std::map<std::tuple<std::string, COLORREF, int, int>, std::unique_ptr<Fl_Image>> scaled;
  std::map<std::tuple<std::string, COLORREF, int, int, int>, std::unique_ptr<Fl_RGB_Image>> cells;
};

PictureCache& cache() {
  static PictureCache c;
  return c;
}

// A copy of an image as 4-channel RGBA, with the mask colour transparent.
std::unique_ptr<Fl_RGB_Image> toRgba(const Fl_RGB_Image& image, std::optional<COLORREF> mask) {
  const int w = image.w();
  const int h = image.h();
  const int d = image.d();
  if (w <= 0 || h <= 0 || d < 1 || image.data() == nullptr) return nullptr;
  const auto* src = reinterpret_cast<const unsigned char*>(image.data()[0]);
  const int lineBytes = image.ld() != 0 ? image.ld() : w * d;
  // Fl_RGB_Image frees its pixels with delete[] when alloc_array is set.
  auto* pixels = new unsigned char[static_cast<std::size_t>(w) * h * 4];
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const unsigned char* p = src + y * lineBytes + x * d;
      unsigned char* q = pixels + (static_cast<std::size_t>(y) * w + x) * 4;
      if (d >= 3) {
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
      } else {
        q[0] = q[1] = q[2] = p[0];
      }
      q[3] = d == 4 ? p[3] : d == 2 ? p[1] : 255;
      if (mask && q[0] == (*mask & 0xFF) && q[1] == ((*mask >> 8) & 0xFF) && q[2] == ((*mask >> 16) & 0xFF)) q[3] = 0;
    }
  }
  auto result = std::make_unique<Fl_RGB_Image>(pixels, w, h, 4);
  result->alloc_array = 1;
  return result;
}

std::optional<std::vector<std::uint8_t>> pictureBytes(const std::string& name) {
  if (std::optional<ImageResource> own = findImageResource(name); own && own->format == ImageResource::Format::Png) {
    return own->bytes;
  }
  for (const DataFile& file : dataFiles()) {
    if (name == file.name) return std::vector<std::uint8_t>(file.bytes, file.bytes + file.size);
  }
  return std::nullopt;
}

}  // namespace

void setUpFonts() { setUpFaces(); }

FltkFont fltkFont(const Font& font, std::u16string_view text) {
  FltkFont f;
  f.face = faceFor(text, font.weight >= FW_SEMIBOLD, font.italic);
  // A negative height is the characters' own height, a positive one the
  // cell's, of which the characters take about seven eighths.
  if (font.height < 0) f.size = -font.height;
  else if (font.height > 0) f.size = std::max(1, font.height * 7 / 8);
  else f.size = 11;
  return f;
}

Size FltkTextMetrics::textExtent(const Font& font, std::u16string_view text) const {
  return withFltk(uiThread_, [&] {
    const FltkFont f = fltkFont(font, {});
    double width = 0.0;
    fl_font(f.face, f.size);
    int height = fl_height();
    // As TextView draws it: run by run, each in its face.
    for (const FaceRun& run : faceRuns(text, font.weight >= FW_SEMIBOLD, font.italic)) {
      fl_font(run.face, f.size);
      const std::string utf8 = narrow(run.text);
      width += fl_width(utf8.c_str(), static_cast<int>(utf8.size()));
      height = std::max(height, fl_height());
    }
    return Size{static_cast<int>(std::ceil(width)), height};
  });
}

void drawRuns(const Font& font, std::u16string_view text, int x, int baseline) {
  const FltkFont f = fltkFont(font, {});
  double at = x;
  for (const FaceRun& run : faceRuns(text, font.weight >= FW_SEMIBOLD, font.italic)) {
    fl_font(run.face, f.size);
    const std::string utf8 = narrow(run.text);
    fl_draw(utf8.c_str(), static_cast<int>(utf8.size()), static_cast<int>(at + 0.5), baseline);
    at += fl_width(utf8.c_str(), static_cast<int>(utf8.size()));
  }
}

int FltkTextMetrics::lineHeight(const Font& font) const {
  return withFltk(uiThread_, [&] {
    const FltkFont f = fltkFont(font, {});
    fl_font(f.face, f.size);
    return fl_height();
  });
}

int FltkTextMetrics::averageCharWidth(const Font& font) const {
  return withFltk(uiThread_, [&] {
    const FltkFont f = fltkFont(font, {});
    fl_font(f.face, f.size);
    // As Windows computes the dialog base unit: the mean width of the
    // 52 Latin letters, rounded.
    const double width = fl_width("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    return std::max(1, (static_cast<int>(width) / 26 + 1) / 2);
  });
}

Fl_Color fltkColour(COLORREF colour) { return fl_rgb_color(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF); }

Fl_Color fltkColour(const SkinColour& colour) { return fl_rgb_color(colour.r, colour.g, colour.b); }

Fl_RGB_Image* picture(const std::string& name, std::optional<COLORREF> mask) {
  std::lock_guard lock(gPicturesMutex);
  const auto key = std::make_pair(name, mask.value_or(0xFFFFFFFF));
  auto& pictures = cache().pictures;
  if (auto it = pictures.find(key); it != pictures.end()) return it->second.get();
  std::unique_ptr<Fl_RGB_Image> image;
  if (std::optional<std::vector<std::uint8_t>> bytes = pictureBytes(name)) {
    Fl_PNG_Image png(nullptr, bytes->data(), static_cast<int>(bytes->size()));
    if (png.fail() == 0) image = toRgba(png, mask);
  }
  Fl_RGB_Image* result = image.get();
  pictures[key] = std::move(image);
  return result;
}

Fl_Image* scaledPicture(const std::string& name, int w, int h) {
  Fl_RGB_Image* image = picture(name);
  if (image == nullptr || w <= 0 || h <= 0) return image;
  if (image->w() == w && image->h() == h) return image;
  std::lock_guard lock(gPicturesMutex);
  const auto key = std::make_tuple(name, COLORREF{0xFFFFFFFF}, w, h);
  auto& scaled = cache().scaled;
  if (auto it = scaled.find(key); it != scaled.end()) return it->second.get();
  Fl_RGB_Image::RGB_scaling(FL_RGB_SCALING_BILINEAR);
  Fl_Image* copy = image->copy(w, h);
  scaled[key] = std::unique_ptr<Fl_Image>(copy);
  return copy;
}

Fl_Image* imageListCell(const ImageList& list, int index) {
  if (index < 0 || list.cx <= 0 || list.cy <= 0) return nullptr;
  const std::optional<COLORREF> mask = (list.flags & ILC_MASK) != 0 ? std::optional(list.maskColour) : std::nullopt;
  for (const std::string& name : list.bitmaps) {
    Fl_RGB_Image* strip = picture(name, mask);
    if (strip == nullptr) continue;
    const int cells = strip->w() / list.cx;
    if (index >= cells) {
      index -= cells;
      continue;
    }
    std::lock_guard lock(gPicturesMutex);
    const auto key = std::make_tuple(name, mask.value_or(0xFFFFFFFF), index, list.cx, list.cy);
    auto& cellCache = cache().cells;
    if (auto it = cellCache.find(key); it != cellCache.end()) return it->second.get();
    const int h = std::min(list.cy, strip->h());
    auto* pixels = new unsigned char[static_cast<std::size_t>(list.cx) * h * 4];
    const auto* src = reinterpret_cast<const unsigned char*>(strip->data()[0]);
    for (int y = 0; y < h; ++y) {
      std::memcpy(pixels + static_cast<std::size_t>(y) * list.cx * 4,
                  src + (static_cast<std::size_t>(y) * strip->w() + index * list.cx) * 4,
                  static_cast<std::size_t>(list.cx) * 4);
    }
    auto cell = std::make_unique<Fl_RGB_Image>(pixels, list.cx, h, 4);
    cell->alloc_array = 1;
    Fl_RGB_Image* result = cell.get();
    cellCache[key] = std::move(cell);
    return result;
  }
  return nullptr;
}

std::string dataText(const std::string& name) {
  for (const DataFile& file : dataFiles()) {
    if (name == file.name) return std::string(reinterpret_cast<const char*>(file.bytes), file.size);
  }
  return {};
}

std::string plainLabel(std::u16string_view text) { return labelText(text); }

std::string buttonLabel(std::u16string_view text) { return labelText(text); }

char32_t accessKey(std::u16string_view text) {
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      ++i;
      continue;
    }
    char32_t c = text[i + 1];
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';
    return c;
  }
  return 0;
}

void PushButton::draw() {
  Fl_Button::draw();
  if (default_) {
    fl_color(active_r() ? frame_ : fl_inactive(frame_));
    fl_rect(x(), y(), w(), h());
  }
}

void ListViewWidget::setContent(const ControlState& state, const Font& font, Fl_Color selection) {
  columns_ = state.columns;
  rows_ = state.rows;
  images_ = state.smallImages;
  font_ = font;
  selection_ = selection;
  redraw();
}

void ListViewWidget::draw() {
  draw_box(FL_DOWN_BOX, FL_BACKGROUND2_COLOR);
  const int bx = x() + Fl::box_dx(FL_DOWN_BOX);
  const int by = y() + Fl::box_dy(FL_DOWN_BOX);
  const int bw = w() - Fl::box_dw(FL_DOWN_BOX);
  const int bh = h() - Fl::box_dh(FL_DOWN_BOX);
  fl_push_clip(bx, by, bw, bh);
  const FltkFont f = fltkFont(font_, {});
  fl_font(f.face, f.size);
  const int line = fl_height();
  const int headerHeight = line + 6;
  const int rowHeight = std::max(line + 4, (images_ ? images_->cy : 0) + 2);
  // The first column is always left-aligned, as list views have it.
  const auto alignOf = [](int format, std::size_t column) {
    if (column == 0) return FL_ALIGN_LEFT;
    return format == LVCFMT_RIGHT ? FL_ALIGN_RIGHT : format == LVCFMT_CENTER ? FL_ALIGN_CENTER : FL_ALIGN_LEFT;
  };
  int cx = bx;
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const ListColumn& column = columns_[i];
    fl_draw_box(FL_THIN_UP_BOX, cx, by, column.width, headerHeight, FL_BACKGROUND_COLOR);
    const std::string text = plainLabel(column.text);
    fl_font(fltkFont(font_, column.text).face, f.size);
    fl_color(labelcolor());
    fl_push_clip(cx + 4, by, std::max(0, column.width - 8), headerHeight);
    fl_draw(text.c_str(), cx + 4, by, column.width - 8, headerHeight, alignOf(column.format, i) | FL_ALIGN_INSIDE, nullptr,
            0);
    fl_pop_clip();
    cx += column.width;
  }
  if (cx < bx + bw) fl_draw_box(FL_THIN_UP_BOX, cx, by, bx + bw - cx, headerHeight, FL_BACKGROUND_COLOR);
  int ry = by + headerHeight;
  for (const ListRow& row : rows_) {
    cx = bx;
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const ListColumn& column = columns_[i];
      int tx = cx + 4;
      int tw = column.width - 8;
      if (i == 0 && images_) {
        if (Fl_Image* image = imageListCell(*images_, row.image)) {
          image->draw(cx + 2, ry + (rowHeight - image->h()) / 2);
        }
        tx = cx + images_->cx + 6;
        tw = column.width - images_->cx - 10;
      }
      if (i < row.cells.size() && tw > 0) {
        fl_font(fltkFont(font_, row.cells[i]).face, f.size);
        fl_color(active_r() ? FL_FOREGROUND_COLOR : fl_inactive(FL_FOREGROUND_COLOR));
        const std::string text = plainLabel(row.cells[i]);
        fl_push_clip(tx, ry, tw, rowHeight);
        fl_draw(text.c_str(), tx, ry, tw, rowHeight, alignOf(column.format, i) | FL_ALIGN_INSIDE, nullptr, 0);
        fl_pop_clip();
      }
      cx += column.width;
    }
    ry += rowHeight;
    if (ry >= by + bh) break;
  }
  fl_pop_clip();
}

}  // namespace win32::gui
