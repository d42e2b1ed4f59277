// The pieces the graphical backend draws with: fonts mapped onto the
// system's sans-serif faces, FLTK's text measurement, the pictures (the
// program's and the backend's own), and the widgets FLTK lacks (a list view
// in report mode, a push button that shows whether it is the default).
// Everything here runs on the UI thread, except FltkTextMetrics, which
// takes FLTK's lock when called elsewhere.
#pragma once

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Widget.H>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "GuiSkin.h"
#include "PlatformDialog/Controls.h"
#include "PlatformDialog/TextMetrics.h"

namespace win32::gui {

// The FLTK font and pixel size a framework font is drawn with; the face is
// one that has the glyphs of the text (GuiFonts.h).
struct FltkFont {
  Fl_Font face = FL_HELVETICA;
  Fl_Fontsize size = 11;
};
// Sets up the faces (once, on the UI thread, after the display is open).
void setUpFonts();
FltkFont fltkFont(const Font& font, std::u16string_view text);

// Draws one line of text from (x, baseline) run by run, each run in the
// face that has its glyphs (GuiFonts.h): as FltkTextMetrics measures it.
void drawRuns(const Font& font, std::u16string_view text, int x, int baseline);

class FltkTextMetrics final : public TextMetrics {
 public:
  explicit FltkTextMetrics(std::thread::id uiThread) : uiThread_(uiThread) {}
  Size textExtent(const Font& font, std::u16string_view text) const override;
  int lineHeight(const Font& font) const override;
  int averageCharWidth(const Font& font) const override;

 private:
  std::thread::id uiThread_;
};

Fl_Color fltkColour(COLORREF colour);
Fl_Color fltkColour(const SkinColour& colour);

// A picture by name: the program's resources first (Resources.h), then the
// backend's own; cached. Magenta (or the given mask colour) turns
// transparent for bitmaps drawn with a mask. Null when there is none.
Fl_RGB_Image* picture(const std::string& name, std::optional<COLORREF> mask = std::nullopt);
// The picture scaled to w x h (cached as well).
Fl_Image* scaledPicture(const std::string& name, int w, int h);
// Cell index of an image list (cx wide cells across its bitmaps).
Fl_Image* imageListCell(const ImageList& list, int index);
// The text of a backend's data file (skins); empty when absent.
std::string dataText(const std::string& name);

// FLTK reads '@' in labels as a symbol and '&' as an access key mark: the
// label that shows text exactly.
std::string plainLabel(std::u16string_view text);
// A button's label: its access key mark kept (FLTK underlines it), '@'
// escaped, "&&" as one '&'.
std::string buttonLabel(std::u16string_view text);
// The access key of a text ("&Next" -> 'n'), 0 when none.
char32_t accessKey(std::u16string_view text);

// A push button that draws a darker frame when it is the default button.
class PushButton : public Fl_Button {
 public:
  PushButton(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}
  void setDefault(bool isDefault) { default_ = isDefault; }
  bool isDefault() const { return default_; }
  void setFrameColour(Fl_Color colour) { frame_ = colour; }

 protected:
  void draw() override;

 private:
  bool default_ = false;
  Fl_Color frame_ = FL_BLACK;
};

// A list view in report mode: column headings, rows with the image list's
// small pictures in the first cell, right-aligned columns where the column
// says so. Shows what fits; the drive lists the pages show are short.
class ListViewWidget : public Fl_Widget {
 public:
  ListViewWidget(int x, int y, int w, int h) : Fl_Widget(x, y, w, h) {}
  void setContent(const ControlState& state, const Font& font, Fl_Color selection);

 protected:
  void draw() override;

 private:
  std::vector<ListColumn> columns_;
  std::vector<ListRow> rows_;
  std::optional<ImageList> images_;
  Font font_;
  Fl_Color selection_ = FL_SELECTION_COLOR;
};

}  // namespace win32::gui
