// The console backend: the dialogs in a terminal, over SSH or in tmux.
//
// The window on top (the last one shown that is still visible, where one
// waiting for the user comes before one that is not: a page, an alert over
// it, the please-wait box) is drawn as text (ConsoleScreen.h) and takes the
// input; when it goes, the one below takes over again, so an alert the
// worker thread asks for gets the keys while it is up and hands them back.
//
// Two ways of working, chosen at creation:
//   - screen: standard input and output are both terminals (standard error
//     stands in for an output sent to a file when it is one). The terminal
//     is put in raw mode and back on every way out; the top window is
//     redrawn in place (a progress bar and its status line change where
//     they stand), again when the terminal is resized, and the line being
//     typed is edited at the prompt. Ctrl-C and Ctrl-D are Cancel. Lines
//     entered while nothing can be chosen are dropped. The programs the
//     process starts meanwhile get /dev/null as standard input and output.
//   - lines: otherwise. Each dialog is printed when it comes up and again
//     when the user changed it; changed texts and progress are printed as
//     lines of their own. Input is read line by line.
// Typed lines are applied in order, one at a time, each once the top dialog
// has handled the one before, so input may run ahead of the dialogs (a
// pipe). End of input is Cancel for every dialog that still comes up; a
// dialog that cannot be cancelled then takes its default button (the last
// page), and one that takes neither ends the run (abandon).
//
// Cancel is the dialog's own (Escape): a page that cannot be cancelled (the
// progress page) says so, and a second Ctrl-C there ends the run at once
// through abandon.
//
// Colours and bold are used when the output is a terminal whose TERM is set
// and not "dumb", and NO_COLOR is unset or empty. Output is UTF-8.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

#include "PlatformDialog/Dialog.h"
#include "PlatformDialog/DialogBackend.h"
#include "PlatformDialogConsole/ConsoleScreen.h"

namespace win32 {

class ConsoleBackend final : public DialogBackend {
 public:
  enum class Mode { Automatic, Screen, Lines };
  struct Options {
    int inputFd = 0;
    int outputFd = 1;
    Mode mode = Mode::Automatic;  // Screen when both descriptors are terminals
    // Colours: unset decides by the terminal, TERM and NO_COLOR.
    std::optional<bool> colour;
    // Columns when the output is no terminal (or tells no size).
    int width = 80;
    // The run cannot go on (input ended where a dialog takes no Cancel, or
    // Ctrl-C twice where Cancel is not possible). Called once, after the
    // terminal is restored, with a message already shown. The default ends
    // the process with status 2.
    std::function<void()> abandon;
  };

  // Starts reading input on a thread of its own; error says why not.
  static std::unique_ptr<ConsoleBackend> create(Options options, std::string& error);
  ~ConsoleBackend() override;

  // Stops reading and gives the terminal back as it was.
  void close() override;

  std::string name() const override { return "console"; }
  const TextMetrics& textMetrics() const override { return metrics_; }

  void windowShown(Window& window) override;
  void windowHidden(Window& window) override;
  void windowDestroyed(Window& window) override;
  void windowChanged(Window& window, const WindowChange& change) override;
  void windowPainted(Window& window, const Painter& painter) override;
  void modalIdle(Dialog& dialog) override;

  bool screenMode() const { return screen_; }

 private:
  explicit ConsoleBackend(Options options);

  struct Input {
    enum class Kind { Line, Interrupt, EndOfInput };
    Kind kind = Kind::Line;
    std::u16string text;
  };
  // A shown window, in the order they came up.
  struct Shown {
    Window* window = nullptr;
    Dialog* dialog = nullptr;  // modal dialogs only
    std::u16string painted;
    bool takesInput = false;  // something can be chosen or pressed
    bool dirty = false;
    bool layoutChanged = false;  // lines mode: more than texts and progress changed
    std::map<int, std::u16string> texts;  // lines mode: what was printed
    std::map<int, int> percents;
    int editing = 0;           // the field whose value the next line is
    bool cancelSent = false;   // Escape was given and not yet seen to work
    bool endCancelSent = false;
    bool endDefaultSent = false;
  };

  // The reader thread, and its steps.
  void readInput();
  bool escapeWaiting();
  void escapeTimedOut();
  bool takeWakeUps();
  bool readAvailable(std::string& partial);
  void feedKeysLocked(const unsigned char* bytes, std::size_t count);
  void feedLinesLocked(std::string& partial, const char* bytes, std::size_t count);
  void handleInput(Input input);
  void dropInterruptsLocked();
  void handleInterrupt();
  Shown* topLocked();
  static bool takesInput(const Window& window);
  Shown* findLocked(const Window* window);
  void wakeTopLocked();
  std::function<void()> takeActionLocked(Shown& shown);
  std::function<void()> lineActionLocked(Shown& shown, const std::u16string& line);
  std::function<void()> endOfInputLocked(Shown& shown);
  void windowGone(Window& window);
  void noticeLocked(std::vector<std::string> lines);
  void renderLocked(bool force = false);
  void renderAfterInputLocked(Shown& shown);
  void renderLinesLocked(Shown& shown, bool whole);
  void drawPromptLocked();
  void writeOut(const std::string& text);
  console::Screen composeLocked(Shown& shown, int width, bool colour);
  int columns() const;
  [[noreturn]] void abandonRun(const std::string& message);
  void restoreTerminal();
  void detachStandardStreams();
  void reattachStandardStreams();
  void updateSize();

  Options options_;
  FixedTextMetrics metrics_;
  bool screen_ = false;
  bool colour_ = false;
  std::atomic<int> columns_{80};
  std::atomic<int> rows_{24};

  std::mutex mutex_;  // everything below, and the output
  std::vector<Shown> shown_;
  std::deque<Input> pending_;
  bool forceArmed_ = false;
  std::vector<std::string> notice_;
  std::vector<std::string> lastScreen_;
  const Window* lastTop_ = nullptr;
  console::KeyDecoder decoder_;
  std::string prompt_ = "> ";
  bool promptShown_ = false;

  int wakePipe_[2] = {-1, -1};
  std::thread reader_;
  std::atomic<bool> closing_{false};
  bool rawActive_ = false;
  struct termios saved_ {};
  std::vector<std::pair<int, int>> detached_;  // standard descriptor, the backend's copy
};

}  // namespace win32
