// What shows the dialogs: the interface a backend implements under the
// framework. The core keeps the model (windows, controls, messages, modal
// loops, answers); a backend presents it and turns the user's actions into
// input (Dialog::clickButton, pressKey, enterText, chooseEntry,
// requestClose). Three exist: silent (answers from a file, a transcript),
// console (text in a terminal) and gui (FLTK windows). One is chosen per
// process (chooseDialogBackend) and installed before the first window.
//
// Threads: windows live on the threads that made them; a backend hears of
// changes on the thread that made the change and must be safe for that.
//
// Every backend has the same life: made (its create opens what it shows
// on), installed with setDialogBackend for the program's dialogs, then
// closed (close) once they are over.
//
// Writing a backend:
//   - Presenting: windowShown gives a window to show (read it whole with
//     Window::snapshot: caption, size, font, each control's ControlState in
//     tab order, the default button); windowChanged says what to refresh;
//     windowHidden and windowDestroyed take it away. Positions are pixels,
//     measured with the backend's own textMetrics, so a backend's metrics
//     and its drawing must agree. Dialog::onCtlColor gives a control's
//     colours, Painter lists what a self-drawn window drew, Resources.h
//     holds the pictures by name.
//   - Input: the user's actions become Dialog::clickButton, pressKey,
//     enterText, chooseEntry and requestClose, from any thread. The core
//     applies them on the dialog's thread (a disabled or hidden button does
//     not react, the owner of a modal dialog takes no input, Escape and
//     Enter go through PreTranslateMessage first).
//   - Modal runs: runModal decides the thread a modal dialog runs on; a
//     toolkit that must stay on one thread runs it there and returns the
//     result to the asking thread. While a dialog waits, waitForMessages
//     blocks its thread: a toolkit that needs its events pumped pumps them
//     here and messagePosted wakes it. modalIdle comes once the dialog has
//     handled all its messages; a backend that answers by itself (silent)
//     gives its input there.
//   - Answers: Dialog::answerSection and answerBindings name a dialog's
//     values; recording (ZORLA_RECORD) is the core's, for every backend.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "PlatformDialog/MessageQueue.h"
#include "PlatformDialog/Painter.h"
#include "PlatformDialog/TextMetrics.h"
#include "PlatformDialog/Window.h"

namespace win32 {

class Dialog;

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;

  virtual std::string name() const = 0;
  // The program's dialogs are over: gives back what the backend took when
  // it was made (a terminal's mode, the windows left on a display). Once,
  // on the thread that made the backend, after setDialogBackend(nullptr);
  // the backend itself lives on until the process ends. The default has
  // nothing to give back.
  virtual void close();
  virtual const TextMetrics& textMetrics() const = 0;
  // The screen area windows are centred on.
  virtual Rect workArea() const { return {0, 0, 1920, 1040}; }

  // Runs a modal dialog: calls run where the toolkit needs it (the default:
  // on the asking thread) and returns its result to the asking thread.
  virtual INT_PTR runModal(Dialog& dialog, const std::function<INT_PTR()>& run);
  // Blocks the calling thread until its queue has a message, or a while
  // has passed; a toolkit that must keep its own events flowing waits in
  // its own way here. The default waits on the queue.
  virtual void waitForMessages(MessageQueue& queue);
  // A message was posted to queue (any thread); wakes a toolkit's wait.
  virtual void messagePosted(MessageQueue& queue);

  // A window became visible (after OnInitDialog for dialogs) / was hidden /
  // is being destroyed. On the window's thread.
  virtual void windowShown(Window& window) = 0;
  virtual void windowHidden(Window& window) = 0;
  virtual void windowDestroyed(Window& window) = 0;
  // Something of a window or one of its controls changed: on the changing
  // thread, after the change, with no lock of the framework held. Read the
  // new state with Window::snapshot or controlState.
  virtual void windowChanged(Window& window, const WindowChange& change) = 0;
  // A visible window painted itself (on the painting thread).
  virtual void windowPainted(Window& window, const Painter& painter);
  // Another process asked for the window to come to the front (on the
  // window's thread).
  virtual void windowRaised(Window& window);
  // A modal dialog waits for the user: its messages are handled and it is
  // still open. On the dialog's thread, after every batch of messages. A
  // backend that answers by itself gives its input here; the others can
  // leave it.
  virtual void modalIdle(Dialog& dialog);
  // The program loaded a skin by the name of its description
  // ("RunnerTYPE1.ini"), or unloaded it (empty). A drawing backend restyles
  // every window from then on; the others can leave it.
  virtual void skinChanged(const std::string& description);
  // The program's texts are now in this language (a tag: "en", "ko",
  // "zh-cn", "zh-tw", "ja", ...). A drawing backend picks its faces by it
  // (the regional form of Han characters, how a backslash looks); the others
  // can leave it.
  virtual void languageChanged(const std::string& tag);
};

// Installs the process's backend (before the first window) and starts the
// answer recorder when ZORLA_RECORD is set; resets the answer visits. A null
// backend leaves the process without one: DoModal then returns -1.
void setDialogBackend(std::unique_ptr<DialogBackend> backend);
DialogBackend* dialogBackend();
// The skin every window is drawn with: loadSkin names a skin description
// (the backend tells whether it knows it; without one, or for an unknown
// name, the dialogs keep the plain look); unloadSkin goes back to the plain
// look. Any thread.
void loadSkin(std::string_view description);
void unloadSkin();
std::string currentSkin();
// Tells the backend the language of the program's texts (see
// DialogBackend::languageChanged). Any thread.
void setTextLanguage(std::string_view tag);
// The backend's text metrics, or FixedTextMetrics without a backend.
const TextMetrics& currentTextMetrics();

// The choice of a backend by ZORLA_UI ("silent", "console", "gui"). Without
// it: gui when a display is available and the GUI backend is built, console
// when standard input is a terminal, otherwise none, with a refusal that
// names ZORLA_UI=silent. A value naming no backend, or gui when it is not
// built, is refused too.
struct BackendChoice {
  std::string name;     // empty when refused
  std::string refusal;  // the message for the user when refused
};
BackendChoice chooseDialogBackend(std::optional<std::string_view> zorlaUi, bool displayAvailable, bool guiBuilt,
                                  bool stdinIsTerminal);
// The same from the environment: ZORLA_UI, DISPLAY or WAYLAND_DISPLAY, and
// whether standard input is a terminal.
BackendChoice chooseDialogBackendFromEnvironment(bool guiBuilt);
// When the display the default choice took cannot be opened (a DISPLAY left
// over from an ended session): the terminal when standard input is one,
// otherwise none, with a refusal that gives displayError and says what to
// set. A gui the user named in ZORLA_UI is never replaced: refused.
BackendChoice chooseAfterDisplayFailure(std::optional<std::string_view> zorlaUi, bool stdinIsTerminal,
                                        const std::string& displayError);

}  // namespace win32
