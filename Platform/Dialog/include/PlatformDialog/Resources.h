// Pictures a program shows: bitmaps and icons it carries as data, and the
// stock icons (IDI_ERROR, ...). Controls and image lists refer to a picture
// by name only ("#130" for resource number 130, "IDB_DRIVE", "IDI_ERROR"),
// so that the core never decodes an image: a backend that draws looks the
// bytes up here, one that writes text shows the name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PlatformDialog/WindowDefs.h"

namespace win32 {

struct ImageResource {
  enum class Format { Bmp, Png, Ico };
  std::string name;
  Format format = Format::Png;
  std::vector<std::uint8_t> bytes;
};

// The name under which a numbered resource is registered and referred to.
std::string resourceName(int resourceId);

// Program-wide table of pictures, filled at start-up. Thread-safe.
void registerImageResource(ImageResource image);
std::optional<ImageResource> findImageResource(const std::string& name);

// True for the names of the stock icons (IDI_*).
bool isStockIcon(const std::string& name);

// A row of equally sized pictures cut from bitmaps, as the list view's
// images: entry i is the i-th cell of width cx across the bitmaps added, in
// order. maskColour (with ILC_MASK) is drawn transparent.
struct ImageList {
  int cx = 16;
  int cy = 16;
  unsigned flags = ILC_COLOR24 | ILC_MASK;
  std::vector<std::string> bitmaps;
  COLORREF maskColour = 0;

  void addBitmap(const std::string& name, COLORREF mask) {
    bitmaps.push_back(name);
    maskColour = mask;
  }
};

}  // namespace win32
