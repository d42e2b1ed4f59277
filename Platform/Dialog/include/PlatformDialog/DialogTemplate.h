// Dialog templates: what a dialog looks like before it is created, its
// caption, styles, font and size and one entry per control, all in dialog
// units. A program holds its templates as data and registers them under
// resource numbers at start-up; a dialog made at run time passes an
// in-memory template instead, in the binary layout Windows uses for
// DLGTEMPLATE (described at parseDialogTemplate).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PlatformDialog/WindowDefs.h"

namespace win32 {

struct DialogItemTemplate {
  std::u16string className;  // a predefined class (WC_BUTTON, ...) or a registered one
  std::u16string text;
  int id = 0;
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD exStyle = 0;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
};

struct DialogTemplate {
  DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT | DS_MODALFRAME;
  DWORD exStyle = 0;
  int x = 0;
  int y = 0;
  int cx = 0;
  int cy = 0;
  std::u16string caption;
  // Used when style has DS_SETFONT; otherwise the dialog takes the
  // framework's default dialog font (MS Shell Dlg, 8 points).
  std::u16string fontFace = u"MS Shell Dlg";
  int pointSize = 8;
  std::vector<DialogItemTemplate> items;
};

// Program-wide table of templates by resource number, filled at start-up by
// the program (its resources) and read by Dialog. Registering a number again
// replaces the template. Thread-safe.
void registerDialogTemplate(int resourceId, DialogTemplate dialogTemplate);
std::optional<DialogTemplate> findDialogTemplate(int resourceId);

// Reads an in-memory template. The layout (16-bit units little-endian, as
// on Windows):
//   DWORD style, DWORD exStyle, WORD item count, short x, y, cx, cy,
//   menu, class and caption, each either a zero-terminated UTF-16 string or
//   0xFFFF followed by a WORD number (menus and classes are ignored), then
//   with DS_SETFONT a WORD point size and a zero-terminated face name;
//   then each item aligned to a DWORD boundary: DWORD style, DWORD exStyle,
//   short x, y, cx, cy, WORD id, the class (a string or 0xFFFF and one of
//   the predefined atoms 0x80..0x85), the text (a string or 0xFFFF and a
//   resource number, kept as "#n"), and a WORD count of creation-data bytes
//   (its own word included) that are skipped.
// Returns nothing when the block is too short for what it declares, or an
// item's class is an unknown atom.
std::optional<DialogTemplate> parseDialogTemplate(const void* block, std::size_t size);

}  // namespace win32
