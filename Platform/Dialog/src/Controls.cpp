#include "PlatformDialog/Controls.h"

#include <algorithm>

#include "PlatformDialog/Window.h"

namespace win32 {
namespace {

bool sameClass(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'A' && x <= u'Z') x = static_cast<char16_t>(x + 32);
    if (y >= u'A' && y <= u'Z') y = static_cast<char16_t>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// The letter a Latin character sorts with: letter case and the accents of
// Latin-1 and Latin Extended-A set aside, so that sorted lists read as a
// user expects ("Česky" beside "Chinese", not after "Zulu").
char16_t sortLetter(char16_t c) {
  static const char Latin1[] = "aaaaaaaceeeeiiiidnooooo\xd7ouuuuytsaaaaaaaceeeeiiiidnooooo\xf7ouuuuyty";
  static const char ExtendedA[] =
      "aaaaaaccccccccddddeeeeeeeeeegggggggghhhhiiiiiiiiiiiijjkkkllllllllllnnnnnnnnnoooooooorrrrrrssssssssttttttuuuuuu"
      "uuuuuuwwyyyzzzzzzs";
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  if (c >= 0xC0 && c <= 0xFF) return static_cast<char16_t>(static_cast<unsigned char>(Latin1[c - 0xC0]));
  if (c >= 0x100 && c <= 0x17F) return static_cast<char16_t>(ExtendedA[c - 0x100]);
  return c;
}

// The order of a sorted combo or list box.
bool sortsBefore(std::u16string_view a, std::u16string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = sortLetter(a[i]), y = sortLetter(b[i]);
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

std::optional<ControlKind> controlKindOf(std::u16string_view className, DWORD style) {
  if (sameClass(className, WC_STATIC)) {
    switch (style & SS_TYPEMASK) {
      case SS_ICON: return ControlKind::Icon;
      case SS_BITMAP: return ControlKind::Picture;
      case SS_BLACKRECT:
      case 0x05:
      case 0x06:
      case 0x07:
      case 0x08:
      case 0x09:
      case SS_ETCHEDHORZ:
      case SS_ETCHEDVERT:
      case SS_ETCHEDFRAME: return ControlKind::Frame;
      default: return ControlKind::Text;
    }
  }
  if (sameClass(className, WC_BUTTON)) {
    switch (style & BS_TYPEMASK) {
      case BS_CHECKBOX:
      case BS_AUTOCHECKBOX:
      case BS_3STATE:
      case BS_AUTO3STATE: return ControlKind::CheckBox;
      case BS_RADIOBUTTON:
      case BS_AUTORADIOBUTTON: return ControlKind::RadioButton;
      case BS_GROUPBOX: return ControlKind::GroupBox;
      default: return ControlKind::PushButton;
    }
  }
  if (sameClass(className, WC_EDIT)) return ControlKind::Edit;
  if (sameClass(className, WC_COMBOBOX)) return ControlKind::ComboBox;
  if (sameClass(className, WC_LISTBOX)) return ControlKind::ListBox;
  if (sameClass(className, WC_LISTVIEW)) return ControlKind::ListView;
  if (sameClass(className, PROGRESS_CLASS)) return ControlKind::Progress;
  if (sameClass(className, WC_SCROLLBAR)) return ControlKind::ScrollBar;
  return std::nullopt;
}

bool ControlState::isButton() const {
  return kind == ControlKind::PushButton || kind == ControlKind::CheckBox || kind == ControlKind::RadioButton;
}

bool ControlState::isDefaultPushButton() const {
  return kind == ControlKind::PushButton && (style & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
}

bool ControlState::takesFocus() const {
  if (!visible() || !enabled()) return false;
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::CheckBox:
    case ControlKind::RadioButton:
    case ControlKind::Edit:
    case ControlKind::ComboBox:
    case ControlKind::ListBox: return true;
    default: return false;
  }
}

bool ControlState::takesInput() const {
  return takesFocus() && !(kind == ControlKind::Edit && (style & ES_READONLY) != 0);
}

int ControlState::percent() const {
  const long long span = static_cast<long long>(rangeMax) - rangeMin;
  if (span <= 0) return 0;
  const long long done = std::clamp<long long>(static_cast<long long>(position) - rangeMin, 0, span);
  return static_cast<int>(done * 100 / span);
}

ControlRange radioGroupAt(const std::vector<ControlState>& controls, std::size_t index) {
  if (index >= controls.size() || controls[index].kind != ControlKind::RadioButton) return {index, index + 1};
  std::size_t first = index;
  while (first > 0 && (controls[first].style & WS_GROUP) == 0 && controls[first - 1].kind == ControlKind::RadioButton) {
    --first;
  }
  std::size_t last = index + 1;
  while (last < controls.size() && controls[last].kind == ControlKind::RadioButton &&
         (controls[last].style & WS_GROUP) == 0) {
    ++last;
  }
  return {first, last};
}

std::u16string stripMnemonics(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'&') {
      if (i + 1 < text.size() && text[i + 1] == u'&') {
        out.push_back(u'&');
        ++i;
      }
      continue;
    }
    out.push_back(text[i]);
  }
  return out;
}

std::u16string displayText(const ControlState& control) {
  if (control.kind == ControlKind::Text && (control.style & SS_NOPREFIX) != 0) return control.text;
  if (control.kind == ControlKind::Edit) return control.text;
  return stripMnemonics(control.text);
}

// ---- ControlRef ----

bool ControlRef::exists() const { return window_ != nullptr && window_->hasControl(id_); }

bool ControlRef::setWindowText(std::u16string_view text) const {
  if (window_ == nullptr) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlText, [text = std::u16string(text)](ControlState& c) {
    c.text = text;
    return true;
  });
}

std::u16string ControlRef::windowText() const {
  std::u16string text;
  if (window_ != nullptr) window_->readControl(id_, [&](const ControlState& c) { text = c.text; });
  return text;
}

bool ControlRef::enableWindow(bool enable) const {
  return modifyStyle(enable ? WS_DISABLED : 0, enable ? 0 : WS_DISABLED);
}

bool ControlRef::isWindowEnabled() const {
  bool enabled = false;
  if (window_ != nullptr) window_->readControl(id_, [&](const ControlState& c) { enabled = c.enabled(); });
  return enabled;
}

bool ControlRef::showWindow(int command) const {
  return command == SW_HIDE ? modifyStyle(WS_VISIBLE, 0) : modifyStyle(0, WS_VISIBLE);
}

bool ControlRef::isWindowVisible() const {
  bool visible = false;
  if (window_ != nullptr) window_->readControl(id_, [&](const ControlState& c) { visible = c.visible(); });
  return visible;
}

bool ControlRef::setFont(const Font& font) const {
  if (window_ == nullptr) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlFont, [font](ControlState& c) {
    c.font = font;
    return true;
  });
}

Font ControlRef::font() const {
  std::optional<Font> own;
  if (window_ == nullptr) return Font{};
  window_->readControl(id_, [&](const ControlState& c) { own = c.font; });
  return own ? *own : window_->font();
}

bool ControlRef::moveWindow(const Rect& rect) const {
  if (window_ == nullptr) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlPosition, [rect](ControlState& c) {
    c.rect = rect;
    return true;
  });
}

Rect ControlRef::rect() const {
  Rect r;
  if (window_ != nullptr) window_->readControl(id_, [&](const ControlState& c) { r = c.rect; });
  return r;
}

bool ControlRef::setFocus() const { return window_ != nullptr && window_->setFocusControl(id_); }

bool ControlRef::modifyStyle(DWORD remove, DWORD add) const {
  if (window_ == nullptr) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlStyle, [remove, add](ControlState& c) {
    c.style = (c.style & ~remove) | add;
    return true;
  });
}

DWORD ControlRef::style() const {
  DWORD s = 0;
  if (window_ != nullptr) window_->readControl(id_, [&](const ControlState& c) { s = c.style; });
  return s;
}

bool ControlRef::destroyWindow() const { return window_ != nullptr && window_->destroyControl(id_); }

std::optional<ControlState> ControlRef::state() const {
  if (window_ == nullptr) return std::nullopt;
  return window_->controlState(id_);
}

// ---- StaticControl ----

bool StaticControl::setIcon(const std::string& name) const {
  if (window_ == nullptr) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlImage, [name](ControlState& c) {
    c.image = name;
    return true;
  });
}

bool StaticControl::setBitmap(const std::string& name) const { return setIcon(name); }

// ---- ButtonControl ----

int ButtonControl::getCheck() const {
  int check = BST_UNCHECKED;
  if (window_ != nullptr) window_->readControl(id_, [&](const ControlState& c) { check = c.check; });
  return check;
}

bool ButtonControl::setCheck(int state) const {
  if (window_ == nullptr) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlCheck, [state](ControlState& c) {
    c.check = state;
    return true;
  });
}

bool ButtonControl::setButtonStyle(DWORD buttonType) const {
  if (window_ == nullptr) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlStyle, [buttonType](ControlState& c) {
    c.style = (c.style & ~BS_TYPEMASK) | (buttonType & BS_TYPEMASK);
    if (const auto kind = controlKindOf(c.className, c.style)) c.kind = *kind;
    return true;
  });
}

// ---- ComboBoxControl ----

int ComboBoxControl::addString(std::u16string_view text) const {
  int index = -1;
  if (window_ == nullptr) return -1;
  window_->updateControl(id_, WindowChange::Kind::ControlEntries, [&](ControlState& c) {
    const bool sorted = c.kind == ControlKind::ComboBox ? (c.style & CBS_SORT) != 0 : (c.style & LBS_SORT) != 0;
    auto at = c.entries.end();
    if (sorted) {
      at = std::find_if(c.entries.begin(), c.entries.end(),
                        [&](const ListEntry& e) { return sortsBefore(text, e.text); });
    }
    index = static_cast<int>(at - c.entries.begin());
    c.entries.insert(at, ListEntry{std::u16string(text), 0});
    if (c.selection >= index) ++c.selection;
    return true;
  }, Window::Timing::Now);
  return index;
}

int ComboBoxControl::getCount() const {
  int n = 0;
  if (window_ != nullptr) window_->readControl(id_, [&](const ControlState& c) { n = static_cast<int>(c.entries.size()); });
  return n;
}

std::u16string ComboBoxControl::getLBText(int index) const {
  std::u16string text;
  if (window_ != nullptr) {
    window_->readControl(id_, [&](const ControlState& c) {
      if (index >= 0 && index < static_cast<int>(c.entries.size())) text = c.entries[index].text;
    });
  }
  return text;
}

bool ComboBoxControl::setItemData(int index, std::uintptr_t data) const {
  if (window_ == nullptr) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlEntries, [&](ControlState& c) {
    if (index < 0 || index >= static_cast<int>(c.entries.size())) return false;
    c.entries[index].data = data;
    return true;
  }, Window::Timing::Now);
}

std::uintptr_t ComboBoxControl::getItemData(int index) const {
  std::uintptr_t data = 0;
  if (window_ != nullptr) {
    window_->readControl(id_, [&](const ControlState& c) {
      if (index >= 0 && index < static_cast<int>(c.entries.size())) data = c.entries[index].data;
    });
  }
  return data;
}

int ComboBoxControl::getCurSel() const {
  int sel = -1;
  if (window_ != nullptr) window_->readControl(id_, [&](const ControlState& c) { sel = c.selection; });
  return sel;
}

bool ComboBoxControl::setCurSel(int index) const {
  if (window_ == nullptr) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlSelection, [index](ControlState& c) {
    if (index >= static_cast<int>(c.entries.size())) return false;
    c.selection = index < 0 ? -1 : index;
    return index >= 0;
  });
}

int ComboBoxControl::findItemData(std::uintptr_t data) const {
  int found = -1;
  if (window_ != nullptr) {
    window_->readControl(id_, [&](const ControlState& c) {
      for (std::size_t i = 0; i < c.entries.size(); ++i) {
        if (c.entries[i].data == data) {
          found = static_cast<int>(i);
          return;
        }
      }
    });
  }
  return found;
}

void ComboBoxControl::resetContent() const {
  if (window_ == nullptr) return;
  window_->updateControl(id_, WindowChange::Kind::ControlEntries, [](ControlState& c) {
    c.entries.clear();
    c.selection = -1;
    return true;
  });
}

// ---- ListViewControl ----

int ListViewControl::insertColumn(int index, std::u16string_view text, int format, int width) const {
  int at = -1;
  if (window_ == nullptr) return -1;
  window_->updateControl(id_, WindowChange::Kind::ControlTable, [&](ControlState& c) {
    at = std::clamp(index, 0, static_cast<int>(c.columns.size()));
    c.columns.insert(c.columns.begin() + at, ListColumn{std::u16string(text), format, width});
    return true;
  }, Window::Timing::Now);
  return at;
}

int ListViewControl::insertItem(int index, std::u16string_view text, int image) const {
  int at = -1;
  if (window_ == nullptr) return -1;
  window_->updateControl(id_, WindowChange::Kind::ControlTable, [&](ControlState& c) {
    at = std::clamp(index, 0, static_cast<int>(c.rows.size()));
    ListRow row;
    row.cells.emplace_back(text);
    row.image = image;
    c.rows.insert(c.rows.begin() + at, std::move(row));
    return true;
  }, Window::Timing::Now);
  return at;
}

bool ListViewControl::setItemText(int item, int subItem, std::u16string_view text) const {
  if (window_ == nullptr || subItem < 0) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlTable,
                                [item, subItem, text = std::u16string(text)](ControlState& c) {
    if (item < 0 || item >= static_cast<int>(c.rows.size())) return false;
    auto& cells = c.rows[item].cells;
    if (static_cast<int>(cells.size()) <= subItem) cells.resize(subItem + 1);
    cells[subItem] = text;
    return true;
  });
}

std::u16string ListViewControl::getItemText(int item, int subItem) const {
  std::u16string text;
  if (window_ != nullptr) {
    window_->readControl(id_, [&](const ControlState& c) {
      if (item >= 0 && item < static_cast<int>(c.rows.size()) && subItem >= 0 &&
          subItem < static_cast<int>(c.rows[item].cells.size())) {
        text = c.rows[item].cells[subItem];
      }
    });
  }
  return text;
}

int ListViewControl::getItemCount() const {
  int n = 0;
  if (window_ != nullptr) window_->readControl(id_, [&](const ControlState& c) { n = static_cast<int>(c.rows.size()); });
  return n;
}

bool ListViewControl::deleteAllItems() const {
  if (window_ == nullptr) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlTable, [](ControlState& c) {
    c.rows.clear();
    return true;
  });
}

bool ListViewControl::setImageList(const ImageList& images, int which) const {
  if (window_ == nullptr || which != LVSIL_SMALL) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlTable, [images](ControlState& c) {
    c.smallImages = images;
    return true;
  });
}

// ---- ProgressControl ----

bool ProgressControl::setRange(int low, int high) const {
  if (window_ == nullptr) return false;
  return window_->updateControl(id_, WindowChange::Kind::ControlProgress, [low, high](ControlState& c) {
    c.rangeMin = low;
    c.rangeMax = high;
    c.position = std::clamp(c.position, std::min(low, high), std::max(low, high));
    return true;
  });
}

int ProgressControl::setPos(int position) const {
  if (window_ == nullptr) return 0;
  const int previous = getPos();
  window_->updateControl(id_, WindowChange::Kind::ControlProgress, [position](ControlState& c) {
    c.position = std::clamp(position, std::min(c.rangeMin, c.rangeMax), std::max(c.rangeMin, c.rangeMax));
    return true;
  });
  return previous;
}

int ProgressControl::getPos() const {
  int pos = 0;
  if (window_ != nullptr) window_->readControl(id_, [&](const ControlState& c) { pos = c.position; });
  return pos;
}

}  // namespace win32
