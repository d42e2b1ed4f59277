// Answers from a file and the transcript of what the windows showed: a
// service any backend uses (the silent backend for every dialog, the
// graphical one when it plays an answer file or keeps a transcript). The
// backend hands it every window event it hears of and asks it to answer a
// dialog (answer) when the dialog waits for the user.
//
// The transcript (standard output, or the file ZORLA_TRANSCRIPT):
//   == [Section] "caption"             a dialog is shown (its controls follow)
//      text: ... / button: ... / ...   each visible control, in dialog order
//      answer: key = value, ...        the answer the dialog was given
//   == closed [Section]
//      text: ... / progress: N%        later changes of a shown dialog's texts,
//                                      progress at most once per whole percent
//   == window "title" / == hidden "title" / paint: ...   other windows
//   == raised "title"                  another process raised the window
//
// A dialog takes the values of its section (the n-th visit reads "key.n")
// and the button named by "button", else its default button; a dialog
// without an enabled default button is left to end by itself (a progress
// page). A key the dialog does not have, a value it cannot take, or an
// answer after which the dialog stays open ends the run with exit status 1
// and a message naming the section and key, instead of asking again.
//
// Threads: every call may come from any thread; the transcript and the
// record of the runs are kept under one lock, which is never held while a
// dialog is called.
#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

#include "PlatformDialog/Dialog.h"
#include "PlatformDialog/Painter.h"
#include "PlatformWin32/IniFile.h"

namespace win32 {

// The exit status of a run whose answer file a dialog could not take.
inline constexpr int ExitAnswerRefused = 1;

class AnswerSession {
 public:
  struct Options {
    std::string answerFile;      // empty: no answers, every dialog takes its default
    std::string transcriptFile;  // empty: standard output
    // Called when the run cannot go on (a refused answer). The default
    // writes the message to standard error and ends the process with
    // ExitAnswerRefused. A replacement that returns leaves the dialog open.
    std::function<void(const std::string& message)> refuse;
    // Whether a section of the answer file names a dialog of the program;
    // a section it does not know is refused before the first dialog. Empty:
    // every section is taken.
    std::function<bool(const std::string& section)> knownSection;
  };

  // ZORLA_ANSWERS and ZORLA_TRANSCRIPT.
  static Options optionsFromEnvironment();
  // Nothing, with the reason in error, when the answer file is named but
  // cannot be read (a missing file is an error: a mistyped name must not
  // turn into a default installation) or the transcript cannot be written.
  static std::unique_ptr<AnswerSession> create(Options options, std::string& error);

  bool hasAnswerFile() const { return !options_.answerFile.empty(); }

  // The window events, as DialogBackend hears them: written down.
  void windowShown(Window& window);
  void windowHidden(Window& window);
  void windowDestroyed(Window& window);
  void windowChanged(Window& window, const WindowChange& change);
  void windowPainted(Window& window, const Painter& painter);
  void windowRaised(Window& window);

  // Gives a modal dialog that waits for the user its answer: its values,
  // then its button (clickButton). Nothing when it has no button to press
  // (it ends by itself). On the dialog's thread, once it has handled its
  // messages; a dialog still open after its answer is refused.
  void answer(Dialog& dialog);

 private:
  explicit AnswerSession(Options options) : options_(std::move(options)) {}

  // What the transcript last showed of a window.
  struct WindowLog {
    bool shown = false;
    std::string name;
    std::map<int, std::u16string> texts;
    std::map<int, int> percents;
    std::u16string painted;
  };
  // The answering of one modal run of a dialog.
  struct Run {
    bool checked = false;   // the section's keys were checked
    bool answered = false;  // a button was pressed for it
    std::string given;      // "key = value, ..." as the answer file gave them
    std::string shown;      // every value and the button, as the transcript shows them
  };
  using RunKey = std::pair<const Dialog*, int>;
  // The values and the button one answer gives, as the transcript shows
  // them and as the answer file gave them.
  struct Given {
    std::string given;
    std::string shown;
    int button = 0;
  };

  void write(const std::string& text);
  // Reads and checks the answer file; false with the reason.
  bool loadAnswers(std::string& error);
  void fail(const std::string& message);
  std::string describe(Window& window) const;
  void dumpControls(const WindowSnapshot& snapshot, int defaultCommand, WindowLog& log, std::string& out) const;

  // The steps of answer.
  bool startRun(Dialog& dialog, const RunKey& key);
  bool checkKeys(Dialog& dialog, const std::string& section);
  std::optional<std::string> lookup(const std::string& section, const std::string& key, int visit) const;
  bool applyValues(Dialog& dialog, Given& out);
  bool chooseButton(Dialog& dialog, Given& out);
  void noteAnswered(Dialog& dialog, const RunKey& key, const Given& given);

  Options options_;
  IniFile answers_;
  std::ofstream file_;
  std::ostream* out_ = nullptr;
  std::mutex mutex_;  // the transcript and the maps below
  std::map<const Window*, WindowLog> logs_;
  std::map<RunKey, Run> runs_;
  // The last dialog answered and what it said ("[Alert.3004] 512MB of disk
  // space is required."): the reason a dialog that opened it as its answer's
  // consequence gives for staying open.
  const Dialog* lastAnswered_ = nullptr;
  std::string lastAnsweredText_;
};

}  // namespace win32
