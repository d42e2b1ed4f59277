/*
 * Builds the FLTK widget that stands for each dialog control and keeps it in step with the
 * framework's state. makeControlView picks one view class per ControlKind, and for edits and combo
 * boxes per style. Each view is both an FLTK widget and a ControlView. apply copies a ControlState
 * and ControlLook onto the widget, place moves it, act reports a user action back to the Dialog,
 * and textNeeds and drawnTexts tell layout what text the control shows and how much room it takes.
 * Several views cache the text and font from the last apply so those queries can answer on their
 * own.
 */
#include "GuiControls.h"

#include <FL/Fl_Box.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Hold_Browser.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Multiline_Input.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "GuiLayout.h"
#include "PlatformWin32/Unicode.h"

namespace win32::gui {

// Resizes only when position or size differs. Width and height are clamped to at least 1, so a
// rect from x 10 to x 10 gives a widget 1 pixel wide rather than 0.
void ControlView::place(const Rect& r) {
  Fl_Widget& w = widget();
  if (w.x() != r.left || w.y() != r.top || w.w() != r.width() || w.h() != r.height()) {
    w.resize(r.left, r.top, std::max(1, r.width()), std::max(1, r.height()));
  }
}

// By default a user action reports nothing to the dialog; only views with something to report
// override this.
void ControlView::act(Dialog& dialog, int id) {
  (void)dialog;
  (void)id;
}

// By default a control asks for no size from its text.
std::optional<Size> ControlView::textNeeds(int width) const {
  (void)width;
  return std::nullopt;
}

namespace {

// A button's text as shown: the access key mark gone, "&&" one '&'.
std::u16string shownButtonText(std::u16string_view text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '&' with a character after it is dropped and that character kept, so "&Save" gives "Save"
    // and "A&&B" gives "A&B"; a trailing '&' has nothing after it and stays.
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

// The width and height one line of the text takes in the font.
Size lineNeeds(const Font& font, std::u16string_view text) {
  const FltkTextMetrics metrics(std::this_thread::get_id());
  const Size extent = metrics.textExtent(font, text);
  // The height is at least one full line, so an empty text still measures one line tall.
  return {extent.cx, std::max(extent.cy, metrics.lineHeight(font))};
}

// Copies a label only when it changed: FLTK redraws what is relabelled.
void setLabel(Fl_Widget& w, const std::string& label) {
  // The null check comes first, because comparing a std::string with a null pointer is undefined.
  if (w.label() == nullptr || label != w.label()) w.copy_label(label.c_str());
}

// A static text: aligned by its SS_ type, broken into lines as the
// framework breaks them (GuiLayout.h) unless SS_LEFTNOWORDWRAP, each line in
// the face that has its glyphs, over the dialog's background unless the
// dialog gives it one of its own.
class TextView final : public Fl_Box, public ControlView {
 public:
  TextView(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
  Fl_Widget& widget() override { return *this; }
  void apply(const ControlState& c, const ControlLook& look) override {
    // The box is filled only for an opaque background the look supplies; otherwise nothing is
    // painted under the text and what lies behind shows through.
    box(look.colours.background && !look.colours.transparentBackground ? FL_FLAT_BOX : FL_NO_BOX);
    if (look.colours.background) color(fltkColour(*look.colours.background));
    std::u16string text = displayText(c);
    const DWORD type = c.style & SS_TYPEMASK;
    // Compared before the members below are overwritten, so a redraw is asked for only when text,
    // alignment or font changed.
    if (text != text_ || type != type_ || !(look.font == font_)) redraw();
    text_ = std::move(text);
    type_ = type;
    font_ = look.font;
    // The text is painted by draw() from text_, not as an FLTK label.
    label(nullptr);
  }
  // Measures the lines the text breaks into at the given width.
  std::optional<Size> textNeeds(int width) const override { return linesExtent(lines(width)); }
  bool grows() const override { return true; }
  std::vector<DrawnText> drawnTexts() const override { return {{text_, font_, true}}; }

 protected:
  void draw() override {
    draw_box();
    // Clipping keeps long lines and a last partial line inside the control.
    fl_push_clip(x(), y(), w(), h());
    const Fl_Color colour = active_r() ? labelcolor() : fl_inactive(labelcolor());
    int top = y();
    for (const TextLine& line : lines(w())) {
      // The face is chosen per line, from the glyphs that line needs.
      const FltkFont f = fltkFont(font_, line.text);
      fl_font(f.face, f.size);
      fl_color(colour);
      int left = x();
      if (type_ == SS_CENTER) left += (w() - line.width) / 2;
      else if (type_ == SS_RIGHT) left += w() - line.width;
      // The baseline sits one descent above the line's bottom edge.
      drawRuns(font_, line.text, left, top + line.height - fl_descent());
      top += line.height;
      // Lines that would start below the control are not drawn.
      if (top >= y() + h()) break;
    }
    fl_pop_clip();
  }

 private:
  std::vector<TextLine> lines(int width) const {
    const FltkTextMetrics metrics(std::this_thread::get_id());
    // Only SS_LEFTNOWORDWRAP turns word wrapping off; every other type wraps.
    return textLines(metrics, font_, text_, width, type_ != SS_LEFTNOWORDWRAP);
  }

  std::u16string text_;
  DWORD type_ = SS_LEFT;
  Font font_;
};

// An icon (at its natural size, top left) or a picture (scaled to the
// control); the skin may name its own picture for a name.
class ImageView final : public Fl_Box, public ControlView {
 public:
  ImageView(int x, int y, int w, int h, bool scaled) : Fl_Box(x, y, w, h), scaled_(scaled) {}
  Fl_Widget& widget() override { return *this; }
  void apply(const ControlState& c, const ControlLook& look) override {
    box(FL_NO_BOX);
    std::string name = c.image;
    if (look.skin) {
      // A skin entry for the name replaces it; with no skin or no entry the control's own name is
      // used.
      if (auto it = look.skin->images.find(name); it != look.skin->images.end()) name = it->second;
    }
    // A picture is scaled to the widget's current size; an icon keeps its natural size.
    image(scaled_ ? scaledPicture(name, w(), h()) : picture(name));
    align(FL_ALIGN_INSIDE | (scaled_ ? FL_ALIGN_CENTER : FL_ALIGN_TOP_LEFT));
    label(nullptr);
  }

 private:
  bool scaled_;
};

// Black rectangles, etched lines (two pixels across whatever the template
// says) and etched frames.
class FrameView final : public Fl_Box, public ControlView {
 public:
  FrameView(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
  Fl_Widget& widget() override { return *this; }
  void apply(const ControlState& c, const ControlLook& look) override {
    (void)look;
    const Rect& r = c.rect;
    const DWORD type = c.style & SS_TYPEMASK;
    if (type == SS_BLACKRECT) {
      box(FL_FLAT_BOX);
      color(FL_BLACK);
    } else if (type == SS_ETCHEDHORZ) {
      box(FL_THIN_DOWN_FRAME);
      // An etched horizontal line is forced to 2 pixels high at the rect's top, whatever height
      // the rect has.
      resize(r.left, r.top, std::max(1, r.width()), 2);
    } else if (type == SS_ETCHEDVERT) {
      box(FL_THIN_DOWN_FRAME);
      resize(r.left, r.top, 2, std::max(1, r.height()));
    } else {
      // Every other type, the etched frame included, gets an engraved frame.
      box(FL_ENGRAVED_FRAME);
    }
  }
};

class GroupBoxView final : public Fl_Box, public ControlView {
 public:
  GroupBoxView(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
  Fl_Widget& widget() override { return *this; }
  void apply(const ControlState& c, const ControlLook& look) override {
    (void)look;
    box(FL_ENGRAVED_FRAME);
    setLabel(*this, plainLabel(displayText(c)));
    // The group's caption sits inside the frame at its top left.
    align(FL_ALIGN_INSIDE | FL_ALIGN_TOP_LEFT);
  }
};

// A scroll bar takes its place and draws nothing: no page scrolls.
class BlankView final : public Fl_Box, public ControlView {
 public:
  BlankView(int x, int y, int w, int h) : Fl_Box(x, y, w, h) {}
  Fl_Widget& widget() override { return *this; }
  void apply(const ControlState& c, const ControlLook& look) override {
    (void)c;
    (void)look;
    box(FL_NO_BOX);
  }
};

class PushButtonView final : public PushButton, public ControlView {
 public:
  PushButtonView(int x, int y, int w, int h) : PushButton(x, y, w, h) {}
  Fl_Widget& widget() override { return *this; }
  void apply(const ControlState& c, const ControlLook& look) override {
    setLabel(*this, buttonLabel(c.text));
    setDefault(look.isDefault);
    // Without a skin colour the default-button frame is black.
    setFrameColour(look.skin && look.skin->defaultFrame ? fltkColour(*look.skin->defaultFrame) : FL_BLACK);
    color(look.skin && look.skin->button ? fltkColour(*look.skin->button) : FL_BACKGROUND_COLOR);
    if (look.skin && look.skin->buttonText) labelcolor(fltkColour(*look.skin->buttonText));
    text_ = shownButtonText(c.text);
    font_ = look.font;
  }
  void act(Dialog& dialog, int id) override { dialog.clickButton(id); }
  // The label and FLTK's frame and margins on either side.
  std::optional<Size> textNeeds(int width) const override {
    (void)width;
    const Size line = lineNeeds(font_, text_);
    // A label 50 wide in a font 16 high asks for 58 by 16.
    return Size{line.cx + 8, line.cy};
  }
  std::vector<DrawnText> drawnTexts() const override { return {{text_, font_}}; }

 private:
  std::u16string text_;
  Font font_;
};

// Check boxes and radio buttons: FLTK's toggle buttons, whose value the
// framework owns.
template <typename Button>
class ToggleView final : public Button, public ControlView {
 public:
  // FL_TOGGLE_BUTTON makes a click flip the widget's value before act runs.
  ToggleView(int x, int y, int w, int h) : Button(x, y, w, h) { Button::type(FL_TOGGLE_BUTTON); }
  Fl_Widget& widget() override { return *this; }
  void apply(const ControlState& c, const ControlLook& look) override {
    setLabel(*this, buttonLabel(c.text));
    // Only BST_CHECKED shows as set; any other check state shows as clear.
    Button::value(c.check == BST_CHECKED ? 1 : 0);
    Button::color(look.background);
    Button::selection_color(look.skin && look.skin->selection ? fltkColour(*look.skin->selection)
                                                              : FL_FOREGROUND_COLOR);
    Button::align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
    text_ = shownButtonText(c.text);
    font_ = look.font;
  }
  // The box (as wide as the label is high) and its gaps before the label.
  std::optional<Size> textNeeds(int width) const override {
    (void)width;
    const Size line = lineNeeds(font_, text_);
    // A label 40 wide with label size 14 asks for 40 + 14 + 10 = 64.
    return Size{line.cx + Button::labelsize() + 10, line.cy};
  }
  bool grows() const override { return true; }
  std::vector<DrawnText> drawnTexts() const override { return {{text_, font_}}; }
  void act(Dialog& dialog, int id) override {
    // The widget shows the framework's state again until the click has
    // been handled, which changes it.
    if (const std::optional<ControlState> c = dialog.controlState(id)) Button::value(c->check == BST_CHECKED ? 1 : 0);
    dialog.clickButton(id);
  }

 private:
  std::u16string text_;
  Font font_;
};

// Edit fields: a line, several lines, or a password shown as dots; every
// keystroke goes to the framework.
template <typename Input>
class EditView final : public Input, public ControlView {
 public:
  // FL_WHEN_CHANGED fires the callback on each edit, not only when the field loses focus.
  EditView(int x, int y, int w, int h) : Input(x, y, w, h) { Input::when(FL_WHEN_CHANGED); }
  Fl_Widget& widget() override { return *this; }
  void apply(const ControlState& c, const ControlLook& look) override {
    const std::string text = narrow(c.text);
    // The value is replaced only when it differs, so when the framework echoes back what was just
    // typed the widget is left untouched.
    if (text != Input::value()) Input::value(text.c_str());
    Input::readonly((c.style & ES_READONLY) != 0 ? 1 : 0);
    Input::textfont(look.face.face);
    Input::textsize(look.face.size);
    Input::textcolor(look.text);
    font_ = look.font;
    if (look.skin && look.skin->edit) Input::color(fltkColour(*look.skin->edit));
  }
  // Sends the whole current text, not just the change.
  void act(Dialog& dialog, int id) override { dialog.enterText(id, widen(Input::value())); }
  std::vector<DrawnText> drawnTexts() const override { return {{widen(Input::value()), font_}}; }

 private:
  Font font_;
};

// A drop-down list. Its menu's labels live here, as FLTK's menu only points
// at them; each entry takes the face its own text needs.
class ChoiceView final : public Fl_Choice, public ControlView {
 public:
  ChoiceView(int x, int y, int w, int h) : Fl_Choice(x, y, w, h) {}
  Fl_Widget& widget() override { return *this; }
  // Keeps the height it was made with: that of its closed field.
  void place(const Rect& rect) override { (void)rect; }
  void apply(const ControlState& c, const ControlLook& look) override {
    std::vector<std::string> labels;
    for (const ListEntry& entry : c.entries) {
      std::string label;
      for (char ch : narrow(entry.text)) {
        // '@' and '&' are doubled so that FLTK shows them as plain characters: "A&B" becomes
        // "A&&B".
        if (ch == '@' || ch == '&') label += ch;
        label += ch;
      }
      labels.push_back(std::move(label));
    }
    // The menu is rebuilt only when the labels change. Its items point into labels_, so labels_
    // must not be changed without rebuilding menu_.
    if (labels != labels_) {
      labels_ = std::move(labels);
      // One extra zeroed item ends the menu for FLTK.
      menu_.assign(labels_.size() + 1, Fl_Menu_Item{});
      for (std::size_t i = 0; i < labels_.size(); ++i) {
        menu_[i].text = labels_[i].c_str();
        menu_[i].labelfont_ = fltkFont(look.font, c.entries[i].text).face;
        menu_[i].labelsize_ = look.face.size;
      }
      menu(menu_.data());
    }
    textfont(look.face.face);
    textsize(look.face.size);
    entries_.clear();
    for (const ListEntry& entry : c.entries) entries_.push_back({entry.text, look.font});
    // A selection outside the entries, -1 included, shows no choice.
    if (c.selection >= 0 && c.selection < static_cast<int>(c.entries.size())) {
      if (value() != c.selection) value(c.selection);
      // The closed field takes the face the selected entry's text needs.
      textfont(fltkFont(look.font, c.entries[static_cast<std::size_t>(c.selection)].text).face);
    } else {
      value(-1);
    }
  }
  void act(Dialog& dialog, int id) override { dialog.chooseEntry(id, value()); }
  std::vector<DrawnText> drawnTexts() const override { return entries_; }

 private:
  std::vector<DrawnText> entries_;
  std::vector<std::string> labels_;
  std::vector<Fl_Menu_Item> menu_;
};

class ListBoxView final : public Fl_Hold_Browser, public ControlView {
 public:
  ListBoxView(int x, int y, int w, int h) : Fl_Hold_Browser(x, y, w, h) {}
  Fl_Widget& widget() override { return *this; }
  void apply(const ControlState& c, const ControlLook& look) override {
    // The whole list is rebuilt from the state on every apply.
    clear();
    for (const ListEntry& entry : c.entries) add(plainLabel(entry.text).c_str());
    textfont(look.face.face);
    textsize(look.face.size);
    value(c.selection + 1);
  }
  void act(Dialog& dialog, int id) override { dialog.chooseEntry(id, value() - 1); }
};

class TableView final : public ListViewWidget, public ControlView {
 public:
  TableView(int x, int y, int w, int h) : ListViewWidget(x, y, w, h) {}
  Fl_Widget& widget() override { return *this; }
  void apply(const ControlState& c, const ControlLook& look) override { setContent(c, look.font, FL_SELECTION_COLOR); }
};

class ProgressView final : public Fl_Progress, public ControlView {
 public:
  ProgressView(int x, int y, int w, int h) : Fl_Progress(x, y, w, h) {}
  Fl_Widget& widget() override { return *this; }
  void apply(const ControlState& c, const ControlLook& look) override {
    minimum(static_cast<float>(c.rangeMin));
    // The maximum is kept above the minimum: a range of 0 to 0 becomes 0 to 1, so the bar never
    // gets an empty range.
    maximum(static_cast<float>(c.rangeMax > c.rangeMin ? c.rangeMax : c.rangeMin + 1));
    value(static_cast<float>(c.position));
    // Without a skin colour the bar is filled in a fixed blue.
    selection_color(look.skin && look.skin->progress ? fltkColour(*look.skin->progress) : fl_rgb_color(47, 109, 181));
    color(look.skin && look.skin->edit ? fltkColour(*look.skin->edit) : FL_BACKGROUND2_COLOR);
    box(FL_DOWN_BOX);
  }
};

}  // namespace

// Returns a newly allocated view sized to the control's rect, each side at least 1; the caller
// takes ownership.
ControlView* makeControlView(const ControlState& c, const Font& dialogFont) {
  const Rect& r = c.rect;
  const int x = r.left;
  const int y = r.top;
  const int w = std::max(1, r.width());
  const int h = std::max(1, r.height());
  switch (c.kind) {
    case ControlKind::Text: return new TextView(x, y, w, h);
    case ControlKind::Icon: return new ImageView(x, y, w, h, false);
    case ControlKind::Picture: return new ImageView(x, y, w, h, true);
    case ControlKind::Frame: return new FrameView(x, y, w, h);
    case ControlKind::GroupBox: return new GroupBoxView(x, y, w, h);
    case ControlKind::ScrollBar: return new BlankView(x, y, w, h);
    case ControlKind::PushButton: return new PushButtonView(x, y, w, h);
    case ControlKind::CheckBox: return new ToggleView<Fl_Check_Button>(x, y, w, h);
    case ControlKind::RadioButton: return new ToggleView<Fl_Round_Button>(x, y, w, h);
    case ControlKind::Edit:
      // The password style is checked first, so a password edit with ES_MULTILINE still gets a
      // single-line secret input.
      if ((c.style & ES_PASSWORD) != 0) return new EditView<Fl_Secret_Input>(x, y, w, h);
      if ((c.style & ES_MULTILINE) != 0) return new EditView<Fl_Multiline_Input>(x, y, w, h);
      return new EditView<Fl_Input>(x, y, w, h);
    case ControlKind::ComboBox: {
      // A drop-down list is as high as its closed field; the template's
      // height counts the list that opens.
      const FltkFont f = fltkFont(c.font.value_or(dialogFont), {});
      // Setting the font first makes fl_height measure the combo's own font, or the dialog's when
      // the control names none.
      fl_font(f.face, f.size);
      // The low two style bits give the combo type. CBS_SIMPLE keeps the whole height; otherwise a
      // template height of 120 with a font 16 high gives a field 26 high.
      const int field = (c.style & 0x3) == CBS_SIMPLE ? h : std::min(h, fl_height() + 10);
      return new ChoiceView(x, y, w, field);
    }
    case ControlKind::ListBox: return new ListBoxView(x, y, w, h);
    case ControlKind::ListView: return new TableView(x, y, w, h);
    case ControlKind::Progress: return new ProgressView(x, y, w, h);
  }
  // A kind with no case above gets a blank view.
  return new BlankView(x, y, w, h);
}

}  // namespace win32::gui
