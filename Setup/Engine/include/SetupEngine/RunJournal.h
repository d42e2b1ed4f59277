// RunJournal: one setup run's change journal. Every change the run makes
// (its own and those of the programs it starts: prerequisites, the
// installer, the previous version's uninstaller, the system tools) is
// recorded before it happens, so that the run can put the machine back:
//
//   begin     before the first change (the installer policy is raised)
//   guard     each folder the run will change, before it changes it
//   commit    the commit point: the product is installed and recorded and
//             the completion page is due; the changes stay
//   undo      any other end: a failure, a Cancel, a termination request
//             (SIGTERM, SIGINT, SIGHUP: the run's programs are stopped and
//             the journal undone before the process ends)
//
// A run killed outright (SIGKILL, a power cut) leaves its journal; the next
// run undoes it before anything else (undoPending) and says what it undid.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformWin32/ChangeJournal.h"

namespace setup {

// What undoing the journals of earlier runs did.
struct PendingUndo {
  std::vector<std::string> runs;    // the runs found, as their journals name them
  std::vector<std::string> undone;  // what was put back
  std::vector<std::string> left;    // what could not be; empty when all is back
  bool found() const { return !runs.empty(); }
};

class RunJournal {
 public:
  RunJournal() = default;
  // A journal neither committed nor undone is undone here.
  ~RunJournal();
  RunJournal(const RunJournal&) = delete;
  RunJournal& operator=(const RunJournal&) = delete;

  // Undoes (or, for runs that had committed, cleans up) the journals that
  // earlier runs left on this machine. Runs before the first change.
  static PendingUndo undoPending();

  // Begins the journal (nothing when it has begun, or when journals are
  // off). False when it cannot be made; the run then goes on without one,
  // as the design's setup did, and says so in the debug output.
  bool begin(std::u16string_view title);
  bool active() const;
  // Guards a folder before the run changes anything under it; true without
  // a journal. False with the reason when it cannot be kept for an undo.
  bool guard(std::u16string_view folder, std::string& error);

  // The run's changes stay.
  void commit();
  // Puts the machine back; the report is also in the debug output.
  win32::UndoReport undo();

  // What stops the run's own work before an undo on a termination request:
  // waits for the worker's thread, at most the time given; true when it
  // ended.
  void setQuiesce(std::function<bool(std::chrono::milliseconds)> quiesce);

  // The process is about to end at once (std::_Exit: an answer file the
  // dialogs cannot take, a terminal that can no longer answer) with no
  // destructor to undo the run: stops the run and undoes its journal, as a
  // termination request would; the cause goes to standard error with the
  // report. Nothing when no run is under way.
  static void undoBeforeAbruptEnd(const char* cause);

 private:
  static void onTermination(int signal);
  static void stopAndUndoCurrent(const std::string& cause);

  mutable std::mutex mutex_;
  std::unique_ptr<win32::ChangeJournal> journal_;
  std::function<bool(std::chrono::milliseconds)> quiesce_;
};

// The lines that tell a person what an undo did, for an alert or standard
// error: what was put back, then what is left.
std::u16string undoReportText(const std::vector<std::string>& undone, const std::vector<std::string>& left);

}  // namespace setup
