// The controls of a dialog: what each one holds (ControlState, the model a
// backend shows) and the small handles through which dialogs use them
// (ControlRef and its typed forms, bound to a window and a control id, as
// GetDlgItem gives). Every operation is safe from any thread: the state is
// kept under the window's lock and the backend hears of each change.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformDialog/Resources.h"
#include "PlatformDialog/WindowDefs.h"

namespace win32 {

class Window;

enum class ControlKind {
  Text,         // Static with a text style
  Icon,         // Static SS_ICON
  Picture,      // Static SS_BITMAP
  Frame,        // Static etched lines and frames, black rectangles
  PushButton,   // Button BS_PUSHBUTTON, BS_DEFPUSHBUTTON
  CheckBox,     // Button BS_CHECKBOX, BS_AUTOCHECKBOX, BS_3STATE, BS_AUTO3STATE
  RadioButton,  // Button BS_RADIOBUTTON, BS_AUTORADIOBUTTON
  GroupBox,     // Button BS_GROUPBOX
  Edit,
  ComboBox,
  ListBox,
  ListView,
  Progress,
  ScrollBar,
};

// The kind a class and style make; nothing for a class the framework does
// not know (creating such a control fails, as CreateWindowEx does for an
// unregistered class).
std::optional<ControlKind> controlKindOf(std::u16string_view className, DWORD style);

struct ListEntry {
  std::u16string text;
  std::uintptr_t data = 0;
};

struct ListColumn {
  std::u16string text;
  int format = LVCFMT_LEFT;
  int width = 0;
};

struct ListRow {
  std::vector<std::u16string> cells;  // cell 0 is the item's text
  int image = -1;
};

// What one control holds. Positions are pixels in the dialog's client area.
struct ControlState {
  int id = 0;
  std::u16string className;
  ControlKind kind = ControlKind::Text;
  DWORD style = 0;
  DWORD exStyle = 0;
  Rect rect;
  std::u16string text;
  std::optional<Font> font;  // none: the dialog's font
  int check = BST_UNCHECKED;
  // Combo and list boxes.
  std::vector<ListEntry> entries;
  int selection = -1;
  // List views.
  std::vector<ListColumn> columns;
  std::vector<ListRow> rows;
  std::optional<ImageList> smallImages;
  // Progress bars.
  int rangeMin = 0;
  int rangeMax = 100;
  int position = 0;
  // Icon and picture statics: the image's name (Resources.h).
  std::string image;

  bool enabled() const { return (style & WS_DISABLED) == 0; }
  bool visible() const { return (style & WS_VISIBLE) != 0; }
  bool isButton() const;   // push, check and radio buttons
  bool isDefaultPushButton() const;
  // The focus can rest here: a visible, enabled button, edit field, combo
  // or list box (the controls the user acts on; statics, list views and
  // progress bars only show). Tab moves through these and a label's access
  // key hands the focus to the next of them.
  bool takesFocus() const;
  // The user can change or press something here: a control that takes the
  // focus, except an edit field that is read-only.
  bool takesInput() const;
  // A progress bar's position as a whole percent of its range, 0 to 100
  // (rounded down); 0 for an empty or inverted range.
  int percent() const;
};

// The radio group of controls[index]: the run of radio buttons around it,
// bounded by other controls and by WS_GROUP, which starts a new group. The
// half-open range [first, last) of indexes; {index, index + 1} for a
// control that is not a radio button.
struct ControlRange {
  std::size_t first = 0;
  std::size_t last = 0;
};
ControlRange radioGroupAt(const std::vector<ControlState>& controls, std::size_t index);

// The text as a control shows it: a single '&' marks the next character
// (removed), "&&" is one '&'; statics with SS_NOPREFIX show it unchanged.
std::u16string displayText(const ControlState& control);
std::u16string stripMnemonics(std::u16string_view text);

// A control a window creates at run time (CreateWindowEx with a parent).
struct ControlInit {
  std::u16string className;
  std::u16string text;
  DWORD style = WS_CHILD | WS_VISIBLE;
  DWORD exStyle = 0;
  Rect rect;  // pixels
  int id = 0;
};

// A control of a window by id. An unbound handle, or one whose control does
// not exist, does nothing and reads as empty (false, 0, -1).
class ControlRef {
 public:
  ControlRef() = default;
  ControlRef(Window* window, int id) : window_(window), id_(id) {}

  // DDX_Control: binds the handle to a control of the window.
  void attach(Window* window, int id) {
    window_ = window;
    id_ = id;
  }
  Window* window() const { return window_; }
  int id() const { return id_; }
  bool exists() const;

  bool setWindowText(std::u16string_view text) const;
  std::u16string windowText() const;
  bool enableWindow(bool enable) const;
  bool isWindowEnabled() const;
  bool showWindow(int command) const;  // SW_HIDE hides, any other command shows
  bool isWindowVisible() const;
  bool setFont(const Font& font) const;
  Font font() const;  // the control's font, else its window's
  bool moveWindow(const Rect& rect) const;
  Rect rect() const;
  bool setFocus() const;
  bool modifyStyle(DWORD remove, DWORD add) const;
  DWORD style() const;
  bool destroyWindow() const;
  std::optional<ControlState> state() const;

 protected:
  Window* window_ = nullptr;
  int id_ = 0;
};

class StaticControl : public ControlRef {
 public:
  using ControlRef::ControlRef;
  // SS_ICON / SS_BITMAP statics: the image by name (Resources.h).
  bool setIcon(const std::string& name) const;
  bool setBitmap(const std::string& name) const;
};

class ButtonControl : public ControlRef {
 public:
  using ControlRef::ControlRef;
  int getCheck() const;
  bool setCheck(int state) const;
  // The button type and BS_DEFPUSHBUTTON; the other style bits stay.
  bool setButtonStyle(DWORD buttonType) const;
};

class EditControl : public ControlRef {
 public:
  using ControlRef::ControlRef;
};

// Combo boxes and list boxes.
class ComboBoxControl : public ControlRef {
 public:
  using ControlRef::ControlRef;
  // The new entry's index: at the end, or at its sorted place (by text,
  // ignoring letter case) with CBS_SORT / LBS_SORT. -1 when it failed.
  int addString(std::u16string_view text) const;
  int getCount() const;
  std::u16string getLBText(int index) const;
  bool setItemData(int index, std::uintptr_t data) const;
  std::uintptr_t getItemData(int index) const;  // 0 for a bad index
  int getCurSel() const;                        // -1: none
  bool setCurSel(int index) const;              // -1 clears the selection
  // The index of the first entry with this data, -1 when none.
  int findItemData(std::uintptr_t data) const;
  void resetContent() const;
};

// List views in report mode.
class ListViewControl : public ControlRef {
 public:
  using ControlRef::ControlRef;
  int insertColumn(int index, std::u16string_view text, int format, int width) const;
  int insertItem(int index, std::u16string_view text, int image = -1) const;
  bool setItemText(int item, int subItem, std::u16string_view text) const;
  std::u16string getItemText(int item, int subItem) const;
  int getItemCount() const;
  bool deleteAllItems() const;
  bool setImageList(const ImageList& images, int which = LVSIL_SMALL) const;
};

class ProgressControl : public ControlRef {
 public:
  using ControlRef::ControlRef;
  bool setRange(int low, int high) const;
  // Clamped into the range; returns the previous position.
  int setPos(int position) const;
  int getPos() const;
};

}  // namespace win32
