/*
 * Turns a snapshot of a window's controls into plain text lines for a terminal, and turns a typed
 * line back into an action on that text. composeScreen drops hidden controls, sorts the rest into
 * reading order and feeds them to a Composer. The Composer appends lines to a Screen and records
 * its numbered items, lettered buttons and default button. interpretLine and helpLines later read
 * that same Screen, so numbers and keys mean what was drawn. Widths are counted in terminal
 * columns through fixed text metrics. KeyDecoder separately builds typed lines from raw terminal
 * bytes, skipping escape sequences and acting on the erase and control keys.
 */
#include "PlatformDialogConsole/ConsoleScreen.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "PlatformDialog/TextMetrics.h"
#include "PlatformWin32/Unicode.h"

namespace win32::console {
namespace {

// With a font of em 2 the fixed metrics count one column per character
// and two for the wide ones: exactly a terminal's cells.
const Font& columnFont() {
  static const Font font{u"console", -2};
  return font;
}

const FixedTextMetrics& metrics() {
  static const FixedTextMetrics m;
  return m;
}

std::string bold(const std::string& s, const ScreenStyle& style) {
  // With colour off the text is returned bare, so plain output carries no escape codes.
  return style.colour ? "\x1b[1m" + s + "\x1b[0m" : s;
}
std::string dim(const std::string& s, const ScreenStyle& style) {
  return style.colour ? "\x1b[2m" + s + "\x1b[0m" : s;
}

std::string pad(const std::u16string& text, int width, bool right) {
  // The fill is clamped at zero, so text wider than the column is not cut but pushes later columns
  // right; "ab" at width 5 gets three spaces.
  const int fill = std::max(0, width - displayWidth(text));
  const std::string spaces(static_cast<std::size_t>(fill), ' ');
  return right ? spaces + narrow(text) : narrow(text) + spaces;
}

// "&Next >" -> 'n'; "&&" is a literal ampersand.
char mnemonicOf(std::u16string_view text) {
  // The loop stops one short of the end, so a trailing '&' names no mnemonic.
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    if (text[i + 1] == u'&') {
      // Skipping the second '&' keeps "&&N" from yielding 'n'.
      ++i;
      continue;
    }
    const char16_t c = text[i + 1];
    // Only the first real mnemonic counts; "&1" or a non-ASCII letter after '&' gives 0 rather
    // than looking further.
    if (c < 0x80 && std::isalpha(static_cast<unsigned char>(c))) return static_cast<char>(std::tolower(c));
    return 0;
  }
  return 0;
}

std::string iconMark(const std::string& image) {
  // Each mark ends in a space so it can lead the following text; an unknown image gives no mark.
  if (image == IDI_ERROR) return "(x) ";
  if (image == IDI_WARNING) return "(!) ";
  if (image == IDI_QUESTION) return "(?) ";
  if (image == IDI_INFORMATION) return "(i) ";
  return {};
}

std::u16string trimmed(std::u16string_view s) {
  std::size_t a = 0;
  std::size_t b = s.size();
  while (a < b && (s[a] == u' ' || s[a] == u'\t')) ++a;
  while (b > a && (s[b - 1] == u' ' || s[b - 1] == u'\t')) --b;
  return std::u16string(s.substr(a, b - a));
}

// A label as a prompt: "Folder :" -> "Folder".
std::u16string promptLabel(std::u16string_view text) {
  std::u16string s = trimmed(text);
  while (!s.empty() && (s.back() == u':' || s.back() == u' ')) s.pop_back();
  // A label that spans lines or is wider than 40 columns yields an empty prompt, so the field is
  // shown without one.
  if (s.find(u'\n') != std::u16string::npos || displayWidth(s) > 40) return {};
  return s;
}

// "1", "1-5", or "0-19" for items numbered by their data.
std::string numberRange(const std::vector<ScreenItem>& items) {
  // Needs at least one item, which both callers check first; numbers 3, 7 and 5 give "3-7", and
  // gaps inside the range are not shown.
  int low = items.front().number;
  int high = low;
  for (const ScreenItem& item : items) {
    low = std::min(low, item.number);
    high = std::max(high, item.number);
  }
  return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

bool readingOrder(const ControlState& a, const ControlState& b) {
  // Top edge first, then left; equal positions keep their input order because every caller uses
  // stable_sort.
  if (a.rect.top != b.rect.top) return a.rect.top < b.rect.top;
  return a.rect.left < b.rect.left;
}

// Appends to a Screen and reads a ScreenStyle by reference, so it must not outlive either;
// lastBlock_ remembers the previous block kind to decide the spacing.
class Composer {
 public:
  Composer(Screen& screen, const ScreenStyle& style) : screen_(screen), style_(style) {}

  // Starts a block: blocks are kept apart by one empty line.
  void block(const char* kind) {
    const std::string now(kind);
    const std::string last(lastBlock_ != nullptr ? lastBlock_ : "");
    // Choices run on together, and a field stays under its label.
    const bool joined = (now == "choice" && last == "choice") || (now == "field" && last == "text");
    // No blank line goes before the first block of the screen.
    if (!screen_.lines.empty() && !joined) screen_.lines.emplace_back();
    lastBlock_ = kind;
  }

  void text(const std::u16string& text, const std::string& mark) {
    if (text.empty()) return;
    block("text");
    // Room left after the two-space indent and the mark, never under 10; width 60 with "(i) "
    // leaves 54.
    const int width = std::max(10, style_.width - 2 - displayWidth(widen(mark)));
    bool first = true;
    for (const std::u16string& line : wrapToWidth(text, width)) {
      // Continuation lines are indented by the mark's byte count, which equals its column count
      // because the marks are ASCII.
      const std::string lead = first ? mark : std::string(mark.size(), ' ');
      screen_.lines.push_back("  " + lead + narrow(line));
      first = false;
    }
  }

  // The number the item pushed last is picked by.
  std::string number(const ControlState& c, bool choosable) {
    // Five spaces is the width of "nnn) ", so unnumbered rows line up with numbered ones.
    if (!c.enabled() || !choosable) return "     ";
    std::string n = std::to_string(screen_.items.back().number);
    // Right-aligns to three digits: 7 gives "  7) ", while 1234 gives "1234) " and is one column
    // wider.
    return std::string(n.size() < 3 ? 3 - n.size() : 0, ' ') + n + ") ";
  }

  void choice(const ControlState& c) {
    block("choice");
    const bool radio = c.kind == ControlKind::RadioButton;
    if (c.takesInput()) {
      ScreenItem item;
      item.kind = radio ? ScreenItem::Kind::Choice : ScreenItem::Kind::Check;
      item.controlId = c.id;
      push(item);
    }
    std::string state = radio ? (c.check == BST_CHECKED ? "(*) " : "( ) ")
                              : (c.check == BST_CHECKED ? "[x] " : c.check == BST_INDETERMINATE ? "[-] " : "[ ] ");
    const std::string lead = number(c, true);
    // The reserved 11 columns are the indent (2), the number (5) and the state box (4), which is
    // also the continuation indent below.
    const int width = std::max(10, style_.width - 2 - 5 - 4);
    bool first = true;
    for (const std::u16string& line : wrapToWidth(displayText(c), width)) {
      std::string out = first ? "  " + lead + state + narrow(line) : std::string(2 + 5 + 4, ' ') + narrow(line);
      // Only the first line carries the "(unavailable)" note.
      if (first && !c.enabled()) out = dim(out + " (unavailable)", style_);
      screen_.lines.push_back(out);
      first = false;
    }
  }

  void field(const ControlState& c, const std::u16string& label) {
    block("field");
    const bool editable = c.takesInput();
    if (editable) {
      ScreenItem item;
      item.kind = ScreenItem::Kind::Field;
      item.controlId = c.id;
      item.label = label;
      push(item);
    }
    // A password shows one asterisk per UTF-16 unit of its text.
    const std::string value = (c.style & ES_PASSWORD) != 0 ? std::string(c.text.size(), '*') : narrow(c.text);
    std::string out = "  " + number(c, editable) + "[" + value + "]";
    if (!editable) out = dim(out, style_);
    screen_.lines.push_back(out);
  }

  // A list numbered by its entries' item data instead of their positions.
  void numberByData(int controlId) { byData_ = controlId; }

  void push(ScreenItem item) {
    // A negative number means number by position: the count of items so far plus one, starting at
    // 1.
    if (item.number < 0) item.number = static_cast<int>(screen_.items.size()) + 1;
    screen_.items.push_back(std::move(item));
  }

  void list(const ControlState& c) {
    block("list");
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
      if (c.takesInput()) {
        ScreenItem item;
        item.kind = ScreenItem::Kind::Entry;
        item.controlId = c.id;
        item.entry = static_cast<int>(i);
        // Data numbers are safe to use because listNumberedByData let this list through only with
        // distinct data no greater than 99999.
        if (c.id == byData_) item.number = static_cast<int>(c.entries[i].data);
        push(item);
      }
      const bool selected = static_cast<int>(i) == c.selection;
      std::string out = "  " + number(c, true) + (selected ? "* " : "  ") + narrow(c.entries[i].text);
      screen_.lines.push_back(selected ? bold(out, style_) : out);
    }
  }

  void table(const ControlState& c) {
    block("table");
    // At least one column even with no headers, so a header-less view still prints each row's
    // first cell; cells beyond the column count are dropped.
    const std::size_t columns = std::max<std::size_t>(c.columns.size(), 1);
    std::vector<int> widths(columns, 0);
    for (std::size_t k = 0; k < c.columns.size(); ++k) widths[k] = displayWidth(c.columns[k].text);
    for (const ListRow& row : c.rows) {
      for (std::size_t k = 0; k < row.cells.size() && k < columns; ++k) {
        widths[k] = std::max(widths[k], displayWidth(row.cells[k]));
      }
    }
    const auto lineOf = [&](const std::vector<std::u16string>& cells) {
      std::string out = "  ";
      for (std::size_t k = 0; k < columns; ++k) {
        const std::u16string cell = k < cells.size() ? cells[k] : std::u16string();
        // The low two bits of the format hold the justification, compared here against
        // LVCFMT_RIGHT.
        const bool right = k < c.columns.size() && (c.columns[k].format & 3) == LVCFMT_RIGHT;
        out += pad(cell, widths[k], right);
        if (k + 1 < columns) out += "  ";
      }
      while (!out.empty() && out.back() == ' ') out.pop_back();
      return out;
    };
    if (!c.columns.empty()) {
      std::vector<std::u16string> heads;
      for (const ListColumn& column : c.columns) heads.push_back(column.text);
      screen_.lines.push_back(bold(lineOf(heads), style_));
      std::vector<std::u16string> rules;
      // The rule row is dashes as wide as each column, run through lineOf so it gets the same
      // gaps.
      for (int w : widths) rules.emplace_back(static_cast<std::size_t>(w), u'-');
      screen_.lines.push_back(lineOf(rules));
    }
    for (const ListRow& row : c.rows) screen_.lines.push_back(lineOf(row.cells));
  }

  void progress(const ControlState& c) {
    block("progress");
    const int percent = c.percent();
    // Set only while still negative, so the first progress control drawn decides the screen's
    // value.
    if (screen_.progressPercent < 0) screen_.progressPercent = percent;
    const int width = std::clamp(style_.width - 12, 10, 50);
    // Style width 60 gives a 48-column bar; at 25% that is 12 '#' and 36 '-'.
    const int filled = percent * width / 100;
    // The percent is padded to three characters so the '%' stays in place.
    screen_.lines.push_back("  [" + std::string(static_cast<std::size_t>(filled), '#') +
                            std::string(static_cast<std::size_t>(width - filled), '-') + "] " +
                            (percent < 10 ? "  " : percent < 100 ? " " : "") + std::to_string(percent) + "%");
  }

  void buttons(std::vector<ControlState> pushButtons, int defaultCommand) {
    if (pushButtons.empty()) return;
    // Sorting first means mnemonic conflicts and row order follow the buttons' positions.
    std::stable_sort(pushButtons.begin(), pushButtons.end(), readingOrder);
    std::vector<ScreenButton>& out = screen_.buttons;
    std::string taken;
    for (const ControlState& c : pushButtons) {
      ScreenButton b;
      b.controlId = c.id;
      b.enabled = c.enabled();
      b.label = displayText(c);
      b.isDefault = c.id == defaultCommand;
      if (b.enabled) {
        const char m = mnemonicOf(c.text);
        // The first button to claim a mnemonic keeps it; a later button with the same one is
        // handled in the second pass.
        if (m != 0 && taken.find(m) == std::string::npos) {
          b.key = m;
          taken += m;
        }
      }
      out.push_back(b);
    }
    // Buttons without a mnemonic: the first free letter of the label, else
    // any free letter.
    for (ScreenButton& b : out) {
      // Disabled buttons never get a key, so no letter can press them.
      if (!b.enabled || b.key != 0) continue;
      for (char16_t ch : b.label) {
        if (ch >= 0x80 || !std::isalpha(static_cast<unsigned char>(ch))) continue;
        const char k = static_cast<char>(std::tolower(ch));
        if (taken.find(k) == std::string::npos) {
          b.key = k;
          break;
        }
      }
      // The loop ends as soon as a key is set, so this takes the first free letter from 'a'.
      for (char k = 'a'; b.key == 0 && k <= 'z'; ++k) {
        if (taken.find(k) == std::string::npos) b.key = k;
      }
      // Recording the key here stops a later button in this pass from taking it.
      if (b.key != 0) taken += b.key;
    }
    block("buttons");
    std::string row = " ";
    int rowWidth = 1;
    for (const ScreenButton& b : out) {
      // A button with no key shows "[ ]" in place of a letter.
      std::string plain = std::string("[") + (b.key != 0 ? std::string(1, b.key) : std::string(" ")) + "] ";
      std::string label = narrow(b.label);
      if (b.enabled && b.isDefault) {
        screen_.defaultButton = b.controlId;
        label += " (Enter)";
      }
      // Width is measured before any escape codes are added, so colour does not change where rows
      // wrap; the 2 is the surrounding spaces.
      const int width = 2 + displayWidth(widen(plain + label));
      std::string shown = plain + label;
      if (!b.enabled) shown = dim(shown, style_);
      else if (b.isDefault) shown = bold(shown, style_);
      // A row breaks when the next button would pass the style width, but never before its first
      // button: at 24 columns, OK takes the row to 17, and Cancel's 12 would reach 29, so Cancel
      // starts a new row.
      if (rowWidth > 1 && rowWidth + width > style_.width) {
        screen_.lines.push_back(row);
        row = " ";
        rowWidth = 1;
      }
      row += " " + shown + " ";
      rowWidth += width;
    }
    screen_.lines.push_back(row);
  }

  void hint() {
    // A screen with nothing to press or choose gets no hint line.
    if (!screen_.takesInput()) return;
    std::vector<std::string> parts;
    if (screen_.defaultButton != 0) {
      for (const ScreenButton& b : screen_.buttons) {
        if (b.controlId == screen_.defaultButton) parts.push_back("Enter: " + narrow(trimmed(b.label)));
      }
    }
    if (!screen_.items.empty()) {
      parts.push_back(numberRange(screen_.items) + ": choose");
    }
    parts.push_back("?: keys");
    std::string line = "  ";
    // Parts are joined with three spaces.
    for (std::size_t i = 0; i < parts.size(); ++i) line += (i == 0 ? "" : "   ") + parts[i];
    screen_.lines.emplace_back();
    screen_.lines.push_back(dim(line, style_));
  }

 private:
  Screen& screen_;
  const ScreenStyle& style_;
  const char* lastBlock_ = nullptr;
  int byData_ = 0;
};

}  // namespace

bool Screen::takesInput() const {
  if (!items.empty()) return true;
  // Any item, or any enabled button, counts as input.
  return std::any_of(buttons.begin(), buttons.end(), [](const ScreenButton& b) { return b.enabled; });
}

const ScreenButton* Screen::buttonForKey(char key) const {
  for (const ScreenButton& b : buttons) {
    // Key 0 means no key and never matches.
    if (b.key != 0 && b.key == key) return &b;
  }
  return nullptr;
}

int displayWidth(std::u16string_view text) { return metrics().textExtent(columnFont(), text).cx; }

std::vector<std::u16string> wrapToWidth(std::u16string_view text, int width) {
  // A width under 1 is raised to 1 so wrapping is always given a positive width.
  return metrics().wrapLines(columnFont(), text, std::max(1, width));
}

// The list of style.numberedByData whose item data can number its entries:
// the one numbered control of the screen, its data distinct and small.
// 0 when there is none.
static int listNumberedByData(const std::vector<ControlState>& content, const ScreenStyle& style) {
  const ControlState* list = nullptr;
  for (const ControlState& c : content) {
    const bool numbered = c.enabled() && (c.kind == ControlKind::RadioButton || c.kind == ControlKind::CheckBox ||
                                          c.kind == ControlKind::ComboBox || c.kind == ControlKind::ListBox ||
                                          (c.kind == ControlKind::Edit && (c.style & ES_READONLY) == 0));
    if (!numbered) continue;
    // A second numbered control means no list is numbered by its data.
    if (list != nullptr) return 0;
    list = &c;
  }
  if (list == nullptr || std::find(style.numberedByData.begin(), style.numberedByData.end(), list->id) ==
                             style.numberedByData.end()) {
    return 0;
  }
  std::set<std::uintptr_t> seen;
  for (const ListEntry& e : list->entries) {
    // Data above 99999 or a repeated value makes it 0, so data numbers stay short and each picks
    // one entry.
    if (e.data > 99999 || !seen.insert(e.data).second) return 0;
  }
  return list->id;
}

Screen composeScreen(const WindowSnapshot& snapshot, bool isDialog, int defaultCommand, const std::u16string& painted,
                     const ScreenStyle& style) {
  Screen screen;
  Composer compose(screen, style);
  // The heading appears only for dialogs with a non-empty caption, underlined as wide as the
  // caption in columns.
  const std::u16string caption = trimmed(snapshot.caption);
  if (isDialog && !caption.empty()) {
    screen.lines.push_back(" " + bold(narrow(caption), style));
    screen.lines.push_back(" " + std::string(static_cast<std::size_t>(displayWidth(caption)), '='));
  }
  std::vector<ControlState> content;
  std::vector<ControlState> pushButtons;
  for (const ControlState& c : snapshot.controls) {
    // Hidden controls are dropped, and push buttons are held back so they are drawn last, after
    // all content.
    if (!c.visible()) continue;
    (c.kind == ControlKind::PushButton ? pushButtons : content).push_back(c);
  }
  std::stable_sort(content.begin(), content.end(), readingOrder);
  // This must come before the content loop, because list() reads the chosen id while it numbers
  // entries.
  if (const int byData = listNumberedByData(content, style); byData != 0) compose.numberByData(byData);
  std::string icon;
  std::u16string lastText;
  for (const ControlState& c : content) {
    switch (c.kind) {
      case ControlKind::Text: {
        const std::u16string text = displayText(c);
        if (text.empty()) break;
        // A pending icon mark leads the next non-empty text, then is cleared so it is used once.
        compose.text(text, icon);
        icon.clear();
        // The last text becomes the prompt label of any edit that follows it.
        lastText = text;
        break;
      }
      case ControlKind::Icon: icon = iconMark(c.image); break;
      case ControlKind::GroupBox: compose.text(displayText(c), {}); break;
      case ControlKind::RadioButton:
      case ControlKind::CheckBox: compose.choice(c); break;
      case ControlKind::Edit: compose.field(c, promptLabel(lastText)); break;
      case ControlKind::ComboBox:
      case ControlKind::ListBox: compose.list(c); break;
      case ControlKind::ListView: compose.table(c); break;
      case ControlKind::Progress: compose.progress(c); break;
      case ControlKind::Picture:
      case ControlKind::Frame:
      case ControlKind::ScrollBar:
      case ControlKind::PushButton: break;
    }
  }
  // Painted text goes after the controls and before the buttons.
  if (!painted.empty()) compose.text(painted, {});
  compose.buttons(std::move(pushButtons), defaultCommand);
  compose.hint();
  return screen;
}

LineAction interpretLine(const Screen& screen, const std::u16string& typed) {
  const std::u16string line = trimmed(typed);
  LineAction a;
  // An empty line stands for Enter, which presses only the default button.
  if (line.empty()) {
    if (screen.defaultButton == 0) {
      a.message = "Enter presses no button here.";
      return a;
    }
    a.kind = LineAction::Kind::PressDefault;
    a.controlId = screen.defaultButton;
    return a;
  }
  if (line == u"?") {
    a.kind = LineAction::Kind::Help;
    return a;
  }
  if (std::all_of(line.begin(), line.end(), [](char16_t c) { return c >= u'0' && c <= u'9'; })) {
    // More than six digits gives -1, which no item number can equal, and keeps stoul away from
    // out-of-range input.
    const long n = line.size() > 6 ? -1 : static_cast<long>(std::stoul(narrow(line)));
    for (std::size_t i = 0; i < screen.items.size(); ++i) {
      if (screen.items[i].number != n) continue;
      a.kind = LineAction::Kind::Pick;
      a.item = static_cast<int>(i);
      a.controlId = screen.items[i].controlId;
      return a;
    }
    bool byPosition = true;
    // Numbers run 1..n exactly when the items are numbered by position, and only then does the
    // message give a range.
    for (std::size_t i = 0; i < screen.items.size(); ++i) byPosition = byPosition && screen.items[i].number == int(i) + 1;
    a.message = screen.items.empty() ? "There is nothing to choose here."
                : byPosition ? "There is no choice " + narrow(line) + ": type 1 to " +
                                   std::to_string(screen.items.size()) + "."
                             : "There is no choice " + narrow(line) + ": type one of the numbers shown.";
    return a;
  }
  // A single ASCII letter is a button key, matched without regard to case.
  if (line.size() == 1 && line[0] < 0x80 && std::isalpha(static_cast<unsigned char>(line[0]))) {
    const char key = static_cast<char>(std::tolower(line[0]));
    if (const ScreenButton* b = screen.buttonForKey(key)) {
      a.kind = LineAction::Kind::Press;
      a.controlId = b->controlId;
      return a;
    }
    a.message = "No button answers to \"" + std::string(1, key) + "\" here.";
    return a;
  }
  // A button's label, typed out.
  const auto bare = [](std::u16string_view s) {
    std::u16string out;
    for (char16_t c : s) {
      if (c != u'<' && c != u'>' && c != u'.' && c != u'&') out += c;
    }
    return trimmed(out);
  };
  // Labels are compared after bare drops '<', '>', '.' and '&' and trims them, so typing "next"
  // matches "&Next >".
  for (const ScreenButton& b : screen.buttons) {
    if (!equalNoCase(bare(b.label), bare(line))) continue;
    // A disabled button that matches is reported, not skipped.
    if (!b.enabled) {
      a.message = "\"" + narrow(trimmed(b.label)) + "\" cannot be pressed now.";
      return a;
    }
    a.kind = LineAction::Kind::Press;
    a.controlId = b.controlId;
    return a;
  }
  a.message = "\"" + narrow(line) + "\" is not a choice here; type ? for the keys.";
  return a;
}

std::vector<std::string> helpLines(const Screen& screen) {
  std::vector<std::string> lines{"Keys:"};
  if (screen.defaultButton != 0) {
    for (const ScreenButton& b : screen.buttons) {
      if (b.controlId == screen.defaultButton) lines.push_back("  Enter      presses " + narrow(trimmed(b.label)));
    }
  }
  if (!screen.items.empty()) {
    const std::string range = numberRange(screen.items);
    // The range is padded to 11 columns to line up with the other keys; a range of ten or more
    // characters still gets one space.
    lines.push_back("  " + range + std::string(11 - std::min<std::size_t>(range.size(), 10), ' ') +
                    "chooses a numbered item; for a [field], type its new value next");
  }
  std::string letters;
  for (const ScreenButton& b : screen.buttons) {
    if (b.key != 0) letters += std::string(letters.empty() ? "" : ", ") + b.key + " " + narrow(trimmed(b.label));
  }
  if (!letters.empty()) lines.push_back("  letters    press a button: " + letters);
  lines.push_back("  Ctrl-C     cancels, as the Cancel button does (Ctrl-D likewise)");
  lines.push_back("  ?          shows these keys");
  return lines;
}

// ---- the line editor ----

KeyDecoder::Event KeyDecoder::feed(unsigned char byte) {
  // The flag is read and then reset, so only the byte right after a CR sees it.
  const bool afterCr = afterCr_;
  afterCr_ = false;
  switch (state_) {
    case State::Escape:
      // ESC followed by '[' or 'O' starts a sequence; any other byte after ESC is dropped along
      // with it.
      state_ = byte == '[' || byte == 'O' ? State::Sequence : State::Text;
      return Event::None;
    case State::Sequence:
      // A final byte in 0x40-0x7E ends the sequence; sequences such as arrow keys are swallowed
      // whole and change nothing.
      if (byte >= 0x40 && byte <= 0x7E) state_ = State::Text;
      return Event::None;
    case State::Text: break;
  }
  switch (byte) {
    case 0x1B: state_ = State::Escape; return Event::None;
    case '\n':
      if (afterCr) return Event::None;  // a terminal that sends CR LF for Enter
      [[fallthrough]];
    case '\r':
      // Only a CR arms the flag, so two LFs in a row still make two lines.
      afterCr_ = byte == '\r';
      // The finished line waits in line_ until takeLine collects it.
      line_ = std::move(buffer_);
      buffer_.clear();
      return Event::Line;
    // Ctrl-C throws away the partial line and reports an interrupt.
    case 0x03: buffer_.clear(); return Event::Interrupt;
    // Ctrl-D ends input only on an empty line; otherwise it is ignored.
    case 0x04: return buffer_.empty() ? Event::EndOfInput : Event::None;
    case 0x7F:
    case 0x08:
      // One character: its lead byte and the continuation bytes after it.
      while (!buffer_.empty()) {
        const unsigned char last = static_cast<unsigned char>(buffer_.back());
        buffer_.pop_back();
        // UTF-8 continuation bytes have the form 10xxxxxx; popping stops after the lead byte.
        if ((last & 0xC0) != 0x80) break;
      }
      return Event::None;
    // Ctrl-U clears the whole line.
    case 0x15: buffer_.clear(); return Event::None;
    // Ctrl-W removes the trailing spaces, then the word before them.
    case 0x17:
      while (!buffer_.empty() && buffer_.back() == ' ') buffer_.pop_back();
      while (!buffer_.empty() && buffer_.back() != ' ') buffer_.pop_back();
      return Event::None;
    default:
      // Any other control byte is ignored.
      if (byte < 0x20) return Event::None;
      buffer_ += static_cast<char>(byte);
      return Event::None;
  }
}

KeyDecoder::Event KeyDecoder::flushEscape() {
  // Only a lone ESC still pending becomes an Escape event; in text or inside a sequence, nothing
  // happens.
  if (state_ != State::Escape) return Event::None;
  state_ = State::Text;
  return Event::Escape;
}

std::string KeyDecoder::takeLine() {
  // The stored line is left empty, so a second call returns "".
  std::string line = std::move(line_);
  line_.clear();
  return line;
}

}  // namespace win32::console
