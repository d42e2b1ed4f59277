// The text a window becomes, what a typed line asks for, and the line
// editor of the terminal.
#include <gtest/gtest.h>

#include "PlatformDialogConsole/ConsoleScreen.h"
#include "PlatformWin32/Unicode.h"

namespace win32::console {
namespace {

// Builds a test control whose rect is 190 wide and 10 tall with its top at the given value; a test
// moves it sideways by changing rect.left. The default style is a visible child, so a test passes
// a style only to hide, disable or mark a control.
ControlState control(ControlKind kind, int id, std::u16string text, int top, DWORD style = WS_CHILD | WS_VISIBLE) {
  ControlState c;
  c.kind = kind;
  c.id = id;
  c.text = std::move(text);
  c.style = style;
  c.rect = {10, top, 200, top + 10};
  return c;
}

// Ends every line with "\n", the last one included, so each expected text below also ends with a
// newline.
std::string joined(const Screen& s) {
  std::string out;
  for (const std::string& line : s.lines) out += line + "\n";
  return out;
}

// A page as the wizard builds it: buttons first in tab order, at the
// bottom on screen; a hidden radio button; a disabled one.
WindowSnapshot page() {
  WindowSnapshot s;
  s.caption = u"Installation";
  // Shared by all but two controls: the text takes the default style, and the hidden radio button
  // leaves out WS_VISIBLE.
  const DWORD shown = WS_CHILD | WS_VISIBLE;
  s.controls = {
      control(ControlKind::PushButton, 2, u"Cancel", 300, shown),
      control(ControlKind::PushButton, 3, u"< &Back", 300, shown | WS_DISABLED),
      control(ControlKind::PushButton, 1, u"&Next >", 300, shown | BS_DEFPUSHBUTTON),
      control(ControlKind::Text, 10, u"Welcome to the setup of Tavro, which installs the product on this computer.",
              20),
      control(ControlKind::RadioButton, 11, u"&Install", 100, shown | BS_AUTORADIOBUTTON),
      control(ControlKind::RadioButton, 12, u"Repair", 120, shown | BS_AUTORADIOBUTTON),
      control(ControlKind::RadioButton, 13, u"Remove", 140, shown | BS_AUTORADIOBUTTON | WS_DISABLED),
      control(ControlKind::RadioButton, 14, u"Hidden", 160, WS_CHILD | BS_AUTORADIOBUTTON),
      control(ControlKind::CheckBox, 15, u"Disable the discovery services", 180, shown | BS_AUTOCHECKBOX),
  };
  s.controls[4].rect.left = 20;
  // Index 4 is Install, which starts checked and so shows "(*)" below.
  s.controls[4].check = BST_CHECKED;
  // Index 8 is the check box, shown as "[x]".
  s.controls[8].check = BST_CHECKED;
  // Cancel, Back and Next side by side.
  s.controls[1].rect.left = 220;
  // Cancel at 10, Back at 220 and Next at 300, all with top 300; the expected button row keeps
  // that left-to-right order.
  s.controls[2].rect.left = 300;
  return s;
}

TEST(ConsoleScreen, APageShowsItsTextsNumberedChoicesAndButtonRow) {
  ScreenStyle style;
  style.width = 40;
  // Width 40 makes both the welcome text and the check box label wrap; the second line of the
  // check box starts under its label text, at column 11.
  const Screen screen = composeScreen(page(), true, 1, {}, style);
  // Hidden controls are left out, and a disabled choice is listed without a number and marked
  // unavailable. Install, Repair and the check box take 1 to 3, and the footer says "1-3".
  EXPECT_EQ(joined(screen),
            " Installation\n"
            " ============\n"
            "\n"
            "  Welcome to the setup of Tavro, which\n"
            "  installs the product on this computer.\n"
            "\n"
            "    1) (*) Install\n"
            "    2) ( ) Repair\n"
            "       ( ) Remove (unavailable)\n"
            "    3) [x] Disable the discovery\n"
            "           services\n"
            "\n"
            "  [c] Cancel  [ ] < Back \n"
            "  [n] Next > (Enter) \n"
            "\n"
            "  Enter: Next >   1-3: choose   ?: keys\n");
  // Only numbered choices become items, in number order, so index 2 is the check box.
  ASSERT_EQ(screen.items.size(), 3u);
  EXPECT_EQ(screen.items[0].controlId, 11);
  EXPECT_EQ(screen.items[2].kind, ScreenItem::Kind::Check);
  // This is the control id of Next, the button with BS_DEFPUSHBUTTON.
  EXPECT_EQ(screen.defaultButton, 1);
  ASSERT_EQ(screen.buttons.size(), 3u);
  // Back keeps its slot between Cancel and Next; key 0 shows as "[ ]" in the row.
  EXPECT_EQ(screen.buttons[1].key, 0) << "a disabled button has no key";
}

TEST(ConsoleScreen, ListsFieldsTablesAndProgress) {
  WindowSnapshot s;
  s.caption = u"Disk";
  ControlState combo = control(ControlKind::ComboBox, 20, {}, 10);
  // This test does not set numberedByData, so the entries are numbered by position (1 and 2) and
  // their data values 0 and 5 are not shown.
  combo.entries = {{u"English", 0}, {u"\uD55C\uAD6D\uC5B4 (Korean)", 5}};
  // The selected entry, index 1, is marked "*".
  combo.selection = 1;
  ControlState label = control(ControlKind::Text, 21, u"Folder :", 30);
  ControlState edit = control(ControlKind::Edit, 22, u"C:\\Tavro", 40);
  // A password field is masked with one star per character, "[***]", and takes no number, so only
  // three items exist.
  ControlState secret = control(ControlKind::Edit, 23, u"abc", 50, WS_CHILD | WS_VISIBLE | ES_PASSWORD | ES_READONLY);
  ControlState table = control(ControlKind::ListView, 24, {}, 60);
  // Free is right-aligned. Each column is as wide as its widest cell: "512 MB" gives six dashes
  // and "Drive" gives five.
  table.columns = {{u"Drive", LVCFMT_LEFT, 50}, {u"Free", LVCFMT_RIGHT, 50}};
  table.rows = {{{u"C:", u"12 GB"}, -1}, {{u"D:", u"512 MB"}, -1}};
  ControlState bar = control(ControlKind::Progress, 25, {}, 70);
  // The expected bar has 28 cells with 12 filled: 45% of 28 is 12.6, and the fraction is dropped.
  bar.position = 45;
  s.controls = {combo, label, edit, secret, table, bar};
  ScreenStyle style;
  style.width = 40;
  // No push button exists here, so the footer has no "Enter:" hint.
  const Screen screen = composeScreen(s, true, IDOK, {}, style);
  EXPECT_EQ(joined(screen),
            " Disk\n"
            " ====\n"
            "\n"
            "    1)   English\n"
            "    2) * \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4 (Korean)\n"
            "\n"
            "  Folder :\n"
            "    3) [C:\\Tavro]\n"
            "\n"
            "       [***]\n"
            "\n"
            "  Drive    Free\n"
            "  -----  ------\n"
            "  C:      12 GB\n"
            "  D:     512 MB\n"
            "\n"
            "  [############----------------]  45%\n"
            "\n"
            "  1-3: choose   ?: keys\n");
  ASSERT_EQ(screen.items.size(), 3u);
  EXPECT_EQ(screen.items[1].entry, 1);
  EXPECT_EQ(screen.items[2].kind, ScreenItem::Kind::Field);
  // The label comes from the text before the field, with the space and colon that end "Folder :"
  // removed.
  EXPECT_EQ(screen.items[2].label, u"Folder");
  EXPECT_EQ(screen.progressPercent, 45);
}

TEST(ConsoleScreen, WrapsByColumnsCountingWideCharactersTwice) {
  // Ten Hangul syllables are twenty columns.
  const std::u16string korean = u"\uAC00\uAC00\uAC00\uAC00\uAC00 \uAC00\uAC00\uAC00\uAC00\uAC00";
  // Each syllable takes two columns and the space one: 5×2 + 1 + 5×2 = 21.
  EXPECT_EQ(displayWidth(korean), 21);
  // At width 12 the line breaks at the space into two lines of 10 columns; width 21 fits the whole
  // text on one line.
  EXPECT_EQ(wrapToWidth(korean, 12).size(), 2u);
  EXPECT_EQ(wrapToWidth(korean, 21).size(), 1u);
  EXPECT_EQ(displayWidth(u"e\u0301"), 1);  // a combining accent takes no column
}

TEST(ConsoleScreen, ButtonsWithoutMnemonicTakeAFreeLetterOfTheirLabel) {
  WindowSnapshot s;
  // "&Yes" takes y from its mnemonic. "Yes all" has no mnemonic and y is already taken, so it gets
  // the next letter of its label, e.
  s.controls = {control(ControlKind::PushButton, 1, u"&Yes", 100), control(ControlKind::PushButton, 2, u"Yes all", 100),
                control(ControlKind::PushButton, 3, u"\uCDE8\uC18C", 100)};
  s.controls[1].rect.left = 100;
  s.controls[2].rect.left = 150;
  // A default ScreenStyle is used here; these checks only look at the keys.
  const Screen screen = composeScreen(s, true, 1, {}, {});
  ASSERT_EQ(screen.buttons.size(), 3u);
  EXPECT_EQ(screen.buttons[0].key, 'y');
  EXPECT_EQ(screen.buttons[1].key, 'e');
  EXPECT_EQ(screen.buttons[2].key, 'a');  // no Latin letter: the first free one
}

TEST(ConsoleScreen, TypedLinesPickPressOrAreRefused) {
  ScreenStyle style;
  const Screen screen = composeScreen(page(), true, 1, {}, style);
  struct Case {
    const char16_t* line;
    LineAction::Kind kind;
    int controlId;
  };
  // Numbers are read with surrounding spaces trimmed and map to the item's control id. 0, 4 and a
  // number too large for an int are refused. A letter matches a button key in either case, and a
  // whole label matches too ("next").
  const Case cases[] = {
      {u"", LineAction::Kind::PressDefault, 1},
      {u"  2 ", LineAction::Kind::Pick, 12},
      {u"3", LineAction::Kind::Pick, 15},
      {u"4", LineAction::Kind::Refused, 0},
      {u"0", LineAction::Kind::Refused, 0},
      {u"99999999999999", LineAction::Kind::Refused, 0},
      {u"N", LineAction::Kind::Press, 1},
      {u"c", LineAction::Kind::Press, 2},
      {u"b", LineAction::Kind::Refused, 0},       // Back is disabled
      {u"back", LineAction::Kind::Refused, 0},    // by its label too
      {u"next", LineAction::Kind::Press, 1},
      {u"?", LineAction::Kind::Help, 0},
      {u"hello", LineAction::Kind::Refused, 0},
  };
  for (const Case& c : cases) {
    const LineAction a = interpretLine(screen, c.line);
    EXPECT_EQ(a.kind, c.kind) << narrow(c.line);
    EXPECT_EQ(a.controlId, c.controlId) << narrow(c.line);
    // Every refusal carries a message for the user.
    if (a.kind == LineAction::Kind::Refused) {
      EXPECT_FALSE(a.message.empty()) << narrow(c.line);
    }
  }
  // A screen without a default button: Enter is refused.
  EXPECT_EQ(interpretLine(Screen{}, u"").kind, LineAction::Kind::Refused);
}

// A list an answer file names by item data shows and takes those numbers
// (the language list: 0 English, 5 Korean, with gaps), unless something
// else on the screen is numbered too.
TEST(ConsoleScreen, AListNumberedByItsDataShowsAndTakesThoseNumbers) {
  WindowSnapshot s;
  s.caption = u"Language";
  s.controls = {control(ControlKind::PushButton, 1, u"OK", 300, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON),
                control(ControlKind::ComboBox, 20, u"", 20)};
  s.controls[1].entries = {{u"English", 0}, {u"Deutsch", 3}, {u"Korean", 5}, {u"Dansk", 13}};
  s.controls[1].selection = 0;
  ScreenStyle style;
  // Names the combo by its control id, 20.
  style.numberedByData = {20};
  const Screen screen = composeScreen(s, true, 1, {}, style);
  const std::string text = joined(screen);
  // Numbers are right-aligned to the widest one, so "13)" lines up with " 0)". The footer range
  // runs from the lowest data value to the highest.
  for (const char* line : {"  0) * English\n", "  3)   Deutsch\n", "  5)   Korean\n", " 13)   Dansk\n", "0-13: choose"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  }
  const struct {
    const char16_t* line;
    LineAction::Kind kind;
    int item;
  } cases[] = {
      {u"5", LineAction::Kind::Pick, 2},
      {u"0", LineAction::Kind::Pick, 0},
      {u"13", LineAction::Kind::Pick, 3},
      {u"4", LineAction::Kind::Refused, -1},  // a gap: not offered
      {u"1", LineAction::Kind::Refused, -1},
  };
  for (const auto& c : cases) {
    const LineAction a = interpretLine(screen, c.line);
    EXPECT_EQ(a.kind, c.kind) << narrow(c.line);
    if (c.kind == LineAction::Kind::Pick) {
      EXPECT_EQ(a.item, c.item) << narrow(c.line);
    } else {
      // A number in a gap is refused like one that is not listed at all, with the same message.
      EXPECT_NE(a.message.find("type one of the numbers shown"), std::string::npos) << a.message;
    }
  }

  // With a check box beside it, positions again: one number, one thing.
  s.controls.push_back(control(ControlKind::CheckBox, 21, u"Remember", 200, WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX));
  // With two numbered controls, the list falls back to position numbers: English is 1, and the
  // check box follows the four entries as 5.
  const std::string mixed = joined(composeScreen(s, true, 1, {}, style));
  EXPECT_NE(mixed.find("  1) * English\n"), std::string::npos) << mixed;
  EXPECT_NE(mixed.find("  5) [ ] Remember"), std::string::npos) << mixed;
}

TEST(ConsoleScreen, KeyDecoderEditsTheLineAndReportsControlKeys) {
  struct Case {
    std::string bytes;
    // The expected events in order; None is left out because it is returned for most bytes.
    std::vector<KeyDecoder::Event> events;  // the events other than None
    std::string lastLine;
    std::string buffer;
  };
  using E = KeyDecoder::Event;
  // 0x7f is Backspace, and one press removes all three UTF-8 bytes of a syllable. Ctrl-W keeps the
  // space before the removed word. Escape sequences are dropped whole, parameters included. Ctrl-C
  // ends the line and empties the buffer.
  const Case cases[] = {
      {"C:\\Tavro\r", {E::Line}, "C:\\Tavro", ""},
      {"ab\r\n", {E::Line}, "ab", ""},                       // CR LF is one Enter
      {"\r\r", {E::Line, E::Line}, "", ""},                   // two Enters are two
      {"abc\x7f\x7f" "d\r", {E::Line}, "ad", ""},
      {"\xED\x95\x9C\x7f" "x", {}, "", "x"},                  // Backspace removes a whole character
      {"one two\x17", {}, "", "one "},                         // Ctrl-W a word
      {"junk\x15ok", {}, "", "ok"},                            // Ctrl-U the line
      {"x\x1b[A\x1b[1;5Cy", {}, "", "xy"},                     // arrows are dropped
      {"typed\x03", {E::Interrupt}, "", ""},
      {"\x04", {E::EndOfInput}, "", ""},
      {"a\x04", {}, "", "a"},                                  // Ctrl-D only on an empty line
  };
  for (const Case& c : cases) {
    KeyDecoder d;
    std::vector<E> events;
    std::string line;
    // unsigned char keeps bytes above 0x7F from reaching feed as negative values.
    for (unsigned char b : c.bytes) {
      const E e = d.feed(b);
      if (e == E::None) continue;
      events.push_back(e);
      // takeLine empties the buffer, which is why the cases end with "".
      if (e == E::Line) line = d.takeLine();
    }
    EXPECT_EQ(events, c.events) << c.bytes;
    EXPECT_EQ(line, c.lastLine) << c.bytes;
    EXPECT_EQ(d.buffer(), c.buffer) << c.bytes;
  }
  KeyDecoder d;
  // A lone Escape byte could still be the start of a sequence, so it stays pending until
  // flushEscape reports it as Escape.
  EXPECT_EQ(d.feed(0x1B), E::None);
  EXPECT_TRUE(d.escapePending());
  EXPECT_EQ(d.flushEscape(), E::Escape);
}

}  // namespace
}  // namespace win32::console
