// The controls of a framework window as FLTK widgets: one small class per
// control kind, each an FLTK widget that owns its look (apply brings it up
// to date with the control's state) and knows what a user's action on it
// means to the framework (act). The window (GuiBackend.cpp) makes them in
// control order, keeps them up to date from snapshots and hands their
// callbacks back here; it never looks at a control's kind itself.
//
// UI thread only, under FLTK's lock.
#pragma once

#include <FL/Fl_Widget.H>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "GuiSkin.h"
#include "GuiWidgets.h"
#include "PlatformDialog/Dialog.h"

namespace win32::gui {

// What a control is drawn with, worked out once per update by the window.
struct ControlLook {
  const Skin* skin = nullptr;  // null: the plain look
  Font font;                   // the control's font, else its dialog's
  FltkFont face;               // the face and size its text takes
  ControlColours colours;      // the dialog's colour answer (WM_CTLCOLOR)
  Fl_Color text = FL_FOREGROUND_COLOR;        // after the skin and the dialog's answer
  Fl_Color background = FL_BACKGROUND_COLOR;  // the dialog's
  bool isDefault = false;                     // push buttons: the one Enter presses
};

class ControlView {
 public:
  virtual ~ControlView() = default;
  virtual Fl_Widget& widget() = 0;
  // Moves the widget to the control's place (pixels of the client area).
  virtual void place(const Rect& rect);
  // Shows the control's state: its text, value, entries and colours. The
  // place, visibility, activity and label font are set before.
  virtual void apply(const ControlState& c, const ControlLook& look) = 0;
  // The user acted on the widget (its callback): the input it means, given
  // to the dialog. The default: nothing (a control that only shows).
  virtual void act(Dialog& dialog, int id);

  // The room the control's text takes when the control is width pixels
  // wide (its box or margins included): for controls whose text may not
  // fit. Nothing for the others.
  virtual std::optional<Size> textNeeds(int width) const;
  // Whether the control takes more room than its place when its text needs
  // it (GuiLayout.h); the others keep their place.
  virtual bool grows() const { return false; }
  // The texts the control draws, each with the font it is drawn in and
  // whether it is drawn run by run (faceRuns) or in one face: for the
  // layout check's glyph test.
  struct DrawnText {
    std::u16string text;
    Font font;
    bool inRuns = false;
  };
  virtual std::vector<DrawnText> drawnTexts() const { return {}; }
};

// A new widget for the control in the FLTK group being built (the widget
// belongs to the group, as FLTK's widgets do). dialogFont is the window's.
ControlView* makeControlView(const ControlState& c, const Font& dialogFont);

}  // namespace win32::gui
