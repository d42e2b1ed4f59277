// The questions every backend asks of a control, answered once by the core:
// whether it takes the focus or input, a bar's percent, a radio group's
// bounds, and the text a self-drawn window painted.
#include <gtest/gtest.h>

#include <climits>

#include "PlatformDialog/Controls.h"
#include "PlatformDialog/Painter.h"

namespace win32 {
namespace {

ControlState control(ControlKind kind, DWORD style = WS_CHILD | WS_VISIBLE) {
  ControlState c;
  c.kind = kind;
  c.style = style;
  return c;
}

TEST(ControlStateTest, FocusAndInputByKindAndStyle) {
  const DWORD shown = WS_CHILD | WS_VISIBLE;
  struct Case {
    const char* name;
    ControlKind kind;
    DWORD style;
    bool focus;
    bool input;
  } const cases[] = {
      {"push button", ControlKind::PushButton, shown, true, true},
      {"check box", ControlKind::CheckBox, shown, true, true},
      {"radio button", ControlKind::RadioButton, shown, true, true},
      {"edit field", ControlKind::Edit, shown, true, true},
      // Tab reaches a read-only field (its text can be selected), but there
      // is nothing in it to change.
      {"read-only edit field", ControlKind::Edit, shown | ES_READONLY, true, false},
      {"combo box", ControlKind::ComboBox, shown, true, true},
      {"list box", ControlKind::ListBox, shown, true, true},
      {"hidden button", ControlKind::PushButton, WS_CHILD, false, false},
      {"disabled button", ControlKind::PushButton, shown | WS_DISABLED, false, false},
      {"disabled edit field", ControlKind::Edit, shown | WS_DISABLED, false, false},
      // Controls that only show, whatever their tab stop says.
      {"text", ControlKind::Text, shown | WS_TABSTOP, false, false},
      {"group box", ControlKind::GroupBox, shown, false, false},
      {"list view", ControlKind::ListView, shown | WS_TABSTOP, false, false},
      {"progress bar", ControlKind::Progress, shown, false, false},
      {"picture", ControlKind::Picture, shown, false, false},
  };
  for (const Case& c : cases) {
    const ControlState state = control(c.kind, c.style);
    EXPECT_EQ(state.takesFocus(), c.focus) << c.name;
    EXPECT_EQ(state.takesInput(), c.input) << c.name;
  }
}

TEST(ControlStateTest, PercentOfTheRange) {
  struct Case {
    int low, high, position, percent;
    const char* why;
  } const cases[] = {
      {0, 100, 0, 0, "start"},
      {0, 100, 100, 100, "end"},
      {0, 3, 1, 33, "rounded down, never up to a whole percent not reached"},
      {0, 3, 2, 66, "rounded down"},
      {10, 20, 15, 50, "a range that does not start at 0"},
      {-50, 50, 0, 50, "a range below 0"},
      {0, INT_MAX, INT_MAX, 100, "the widest range does not overflow"},
      {INT_MIN, INT_MAX, 0, 50, "a span wider than an int"},
      {5, 5, 5, 0, "an empty range"},
      {100, 0, 50, 0, "an inverted range"},
      {0, 100, 150, 100, "a position past the end (set straight into the state)"},
  };
  for (const Case& c : cases) {
    ControlState state = control(ControlKind::Progress);
    state.rangeMin = c.low;
    state.rangeMax = c.high;
    state.position = c.position;
    EXPECT_EQ(state.percent(), c.percent) << c.why;
  }
}

TEST(ControlStateTest, RadioGroupBounds) {
  const DWORD radio = WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON;
  const std::vector<ControlState> controls = {
      control(ControlKind::Text),                           // 0
      control(ControlKind::RadioButton, radio | WS_GROUP),  // 1: first group
      control(ControlKind::RadioButton, radio),             // 2
      control(ControlKind::RadioButton, radio | WS_GROUP),  // 3: WS_GROUP starts a second group
      control(ControlKind::RadioButton, radio),             // 4
      control(ControlKind::PushButton),                     // 5: another control ends it
      control(ControlKind::RadioButton, radio),             // 6: a group of one, without WS_GROUP
  };
  struct Case {
    std::size_t at, first, last;
  } const cases[] = {
      {1, 1, 3}, {2, 1, 3}, {3, 3, 5}, {4, 3, 5}, {6, 6, 7},
      {0, 0, 1},  // not a radio button: itself
      {5, 5, 6},
  };
  for (const Case& c : cases) {
    const ControlRange group = radioGroupAt(controls, c.at);
    EXPECT_EQ(group.first, c.first) << "control " << c.at;
    EXPECT_EQ(group.last, c.last) << "control " << c.at;
  }
}

TEST(ControlStateTest, PaintedTextJoinsTheTextsInDrawingOrder) {
  Painter painter;
  EXPECT_EQ(painter.text(), u"");
  painter.fillRect({0, 0, 10, 10}, 0);
  painter.drawText(u"Please wait", {0, 0, 100, 10}, Font{}, 0);
  painter.frameRect({0, 0, 10, 10}, 0);
  painter.drawText(u"...", {0, 10, 100, 20}, Font{}, 0);
  EXPECT_EQ(painter.text(), u"Please wait ...");
}

}  // namespace
}  // namespace win32
