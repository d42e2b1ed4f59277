// The graphical backend: every window of the framework as an FLTK window on
// the X display, its controls as FLTK widgets at their places, drawn with
// the skin the program loaded and measured with FLTK's own text metrics.
//
// Threads: FLTK runs on one thread, the UI thread: the thread that created
// the backend (the program's main thread). Modal dialogs run there; one
// asked for by another thread (an alert of the install worker) is handed to
// the UI thread, which runs it while the asking thread waits for its result.
// Changes made on other threads reach the UI thread through Fl::awake and
// are drawn there; while a dialog waits for messages, the UI thread keeps
// FLTK's events flowing.
//
// Keyboard: Tab and Shift-Tab move through the controls in dialog order,
// Enter presses the default (or the focused) button, Escape cancels, Alt
// with a button's access key presses it, the arrow keys move through a
// group of radio buttons, Space presses the focused button. Every key goes
// to the dialog's PreTranslateMessage first, so what a dialog swallows stays
// swallowed.
//
// Answers: with ZORLA_ANSWERS each dialog is shown and drawn, and answered
// from the file after ZORLA_AUTOPLAY_MS (300 by default) by the core's
// AnswerSession, as in a silent run; with ZORLA_ANSWERS or ZORLA_TRANSCRIPT
// the session also keeps the transcript (docs/answers.md). ZORLA_SCREENSHOTS
// names a folder that receives a PNG of each dialog just before it is
// answered.
//
// Layout check: ZORLA_LAYOUT_REPORT names a file that receives, for each
// dialog shown, a line "[Section] shown" and one line for each text that
// does not fit its control ("[Section] <id> does not fit: ..."), has a
// character without a glyph in the face it is drawn in ("... no glyph ..."),
// or shows a backslash as a won sign outside a Korean program.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "PlatformDialog/DialogBackend.h"

namespace win32 {

class GuiBackend final : public DialogBackend {
 public:
  struct Options {
    std::string answerFile;      // empty: the user answers
    std::string transcriptFile;  // empty: a transcript only with answers, on standard output
    int autoplayMs = 300;        // how long a dialog stays up before its answer
    std::string screenshotDir;   // empty: no pictures
    // A command a dialog gets once, when it first comes up in this run:
    // "Section:id" (the screenshot run opens a dialog whose button this
    // edition hides). Empty: none.
    std::string hookCommand;
    std::string layoutReport;  // empty: no layout check
    // As AnswerSession::Options::refuse: a refused answer ends the run.
    std::function<void(const std::string& message)> refuse;
    // As AnswerSession::Options::knownSection.
    std::function<bool(const std::string& section)> knownSection;
  };

  // ZORLA_ANSWERS, ZORLA_TRANSCRIPT, ZORLA_AUTOPLAY_MS, ZORLA_SCREENSHOTS,
  // ZORLA_GUI_HOOK, ZORLA_LAYOUT_REPORT.
  static Options optionsFromEnvironment();
  // Opens the display and makes the calling thread the UI thread. Nothing,
  // with the reason in error, when there is no display or the answer file
  // or transcript cannot be used; noDisplay, when given, tells the first
  // reason apart: without a display there is no interface at all.
  static std::unique_ptr<GuiBackend> create(Options options, std::string& error, bool* noDisplay = nullptr);
  ~GuiBackend() override;

  // Takes the windows still shown off the display.
  void close() override;

  std::string name() const override { return "gui"; }
  const TextMetrics& textMetrics() const override;
  Rect workArea() const override;

  INT_PTR runModal(Dialog& dialog, const std::function<INT_PTR()>& run) override;
  void waitForMessages(MessageQueue& queue) override;
  void messagePosted(MessageQueue& queue) override;

  void windowShown(Window& window) override;
  void windowHidden(Window& window) override;
  void windowDestroyed(Window& window) override;
  void windowChanged(Window& window, const WindowChange& change) override;
  void windowPainted(Window& window, const Painter& painter) override;
  void windowRaised(Window& window) override;
  void modalIdle(Dialog& dialog) override;
  void skinChanged(const std::string& description) override;
  void languageChanged(const std::string& tag) override;

  struct Impl;

 private:
  explicit GuiBackend(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace win32
