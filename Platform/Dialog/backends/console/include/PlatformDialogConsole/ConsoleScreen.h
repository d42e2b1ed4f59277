// How the console backend shows one window as text, and how it reads what
// the user types at it. Kept apart from the terminal so that both can be
// checked without one.
//
// A dialog becomes: its caption as a heading; every visible text wrapped to
// the width; radio buttons, check boxes, list entries and edit fields
// numbered in reading order (top to bottom, then left to right) with their
// state; list views as aligned tables; a progress bar; and the push buttons
// in one row, each with the letter that presses it (its mnemonic, else the
// first free letter of its label, else the first free letter a-z), the
// default one marked, disabled ones shown without a letter.
#pragma once

#include <string>
#include <vector>

#include "PlatformDialog/Window.h"

namespace win32::console {

struct ScreenStyle {
  int width = 80;       // columns
  bool colour = false;  // SGR bold/dim/underline
  // Lists whose entries are numbered by their item data, the numbers an
  // answer file gives them, instead of by position. Honoured when that list
  // is the only numbered thing on the screen and its numbers are distinct.
  std::vector<int> numberedByData;
};

// Something a number picks.
struct ScreenItem {
  enum class Kind { Choice, Check, Entry, Field };
  Kind kind = Kind::Choice;
  int controlId = 0;
  int entry = -1;       // Entry: the index in the list
  int number = -1;      // what the user types to pick it (-1: its position, from 1)
  std::u16string label; // Field: what the prompt calls it
};

struct ScreenButton {
  int controlId = 0;
  char key = 0;  // lower case; 0 when it has none (disabled)
  bool enabled = false;
  bool isDefault = false;
  std::u16string label;
};

struct Screen {
  std::vector<std::string> lines;  // UTF-8, without line ends
  std::vector<ScreenItem> items;   // by position; each with the number that picks it
  std::vector<ScreenButton> buttons;
  int defaultButton = 0;           // the enabled default button's id, 0: none
  int progressPercent = -1;        // the first progress bar, -1: none

  // The user can do something here (a numbered item or an enabled button).
  bool takesInput() const;
  const ScreenButton* buttonForKey(char key) const;
};

// The dialog (isDialog) or plain window in snapshot; defaultCommand is the
// button Enter presses; painted is what a self-drawn window drew.
Screen composeScreen(const WindowSnapshot& snapshot, bool isDialog, int defaultCommand,
                     const std::u16string& painted, const ScreenStyle& style);

// The columns a text takes in a terminal: East Asian wide characters two,
// combining marks none.
int displayWidth(std::u16string_view text);
// text wrapped to width columns (words kept whole where they fit).
std::vector<std::u16string> wrapToWidth(std::u16string_view text, int width);

// What a typed line asks for.
struct LineAction {
  enum class Kind {
    PressDefault,  // an empty line
    Press,         // a button by letter or by label
    Pick,          // a numbered item
    Help,          // "?"
    Refused,       // something that cannot be done; message says why
  };
  Kind kind = Kind::Refused;
  int controlId = 0;
  int item = -1;  // Pick: index into Screen::items
  std::string message;
};
LineAction interpretLine(const Screen& screen, const std::u16string& line);

// The keys, for "?".
std::vector<std::string> helpLines(const Screen& screen);

// The line editor of the terminal: bytes in, events out. Keeps the line
// being typed; Enter ends it, Backspace and Ctrl-U / Ctrl-W edit it, other
// control keys and escape sequences (arrows, function keys) are dropped.
class KeyDecoder {
 public:
  enum class Event { None, Line, Interrupt, EndOfInput, Escape };

  // One byte of input; Line hands the line out through takeLine.
  Event feed(unsigned char byte);
  // A lone Escape is only known as such when nothing follows it: the
  // caller calls this when no byte came for a moment after it.
  bool escapePending() const { return state_ == State::Escape; }
  Event flushEscape();

  const std::string& buffer() const { return buffer_; }
  void setBuffer(std::string text) { buffer_ = std::move(text); }
  std::string takeLine();

 private:
  enum class State { Text, Escape, Sequence };
  State state_ = State::Text;
  bool afterCr_ = false;
  std::string buffer_;
  std::string line_;
};

}  // namespace win32::console
