#include "SetupEngine/RunJournal.h"

#include <cstdio>
#include <string>
#include <thread>

#include "ChildRun.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/ElevationPolicy.h"

namespace setup {

using detail::debugLine;

namespace {

// The journal a termination request undoes: the one begun last in this
// process and not yet ended.
std::mutex currentMutex;
RunJournal* current = nullptr;

void debugReport(const std::vector<std::string>& undone, const std::vector<std::string>& left) {
  for (const auto& line : undone) debugLine(u"[ROLLBACK] " + win32::widen(line));
  for (const auto& line : left) debugLine(u"[ROLLBACK] left: " + win32::widen(line));
}

}  // namespace

std::u16string undoReportText(const std::vector<std::string>& undone, const std::vector<std::string>& left) {
  std::u16string text;
  for (const auto& line : undone) text += u"  - " + win32::widen(line) + u"\r\n";
  if (!left.empty()) {
    text += u"Not undone (the setup tries again when it starts next):\r\n";
    for (const auto& line : left) text += u"  - " + win32::widen(line) + u"\r\n";
  }
  while (!text.empty() && (text.back() == u'\n' || text.back() == u'\r')) text.pop_back();
  return text;
}

RunJournal::~RunJournal() {
  if (active()) {
    const win32::UndoReport report = undo();
    if (!report.undone.empty() || !report.left.empty()) {
      std::fprintf(stderr, "%s\n%s\n", "The setup ended before it completed; what it changed was undone:",
                   win32::narrow(undoReportText(report.undone, report.left)).c_str());
    }
  }
  std::lock_guard<std::mutex> lock(currentMutex);
  if (current == this) {
    current = nullptr;
    setTerminationHook(nullptr);
  }
}

PendingUndo RunJournal::undoPending() {
  PendingUndo out;
  if (!win32::activeJournalId().empty()) return out;
  for (const win32::JournalSummary& s : win32::ChangeJournal::pending()) {
    out.runs.push_back(s.title + (s.started.empty() ? "" : ", started " + s.started + " UTC"));
    debugLine(u"[ROLLBACK] an earlier run did not finish: " + win32::widen(out.runs.back()));
    std::string error;
    std::unique_ptr<win32::ChangeJournal> journal = win32::ChangeJournal::adopt(s.id, error);
    if (!journal) {
      out.left.push_back(error);
      continue;
    }
    const win32::UndoReport report = journal->undo();
    out.undone.insert(out.undone.end(), report.undone.begin(), report.undone.end());
    out.left.insert(out.left.end(), report.left.begin(), report.left.end());
  }
  debugReport(out.undone, out.left);
  return out;
}

bool RunJournal::begin(std::u16string_view title) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (journal_ && !journal_->ended()) return true;
  if (!win32::journalsEnabled()) return false;
  std::string error;
  journal_ = win32::ChangeJournal::begin(win32::narrow(title), error);
  if (!journal_) {
    debugLine(u"[ROLLBACK] no change journal; this run cannot be undone: " + win32::widen(error));
    return false;
  }
  debugLine(u"[ROLLBACK] change journal " + win32::widen(journal_->id()) + u" for " + std::u16string(title));
  std::lock_guard<std::mutex> currentLock(currentMutex);
  current = this;
  setTerminationHook(&RunJournal::onTermination);
  return true;
}

bool RunJournal::active() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return journal_ && !journal_->ended();
}

bool RunJournal::guard(std::u16string_view folder, std::string& error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!journal_ || journal_->ended()) return true;
  if (journal_->guardFolder(folder, error)) return true;
  debugLine(u"[ROLLBACK] cannot guard " + std::u16string(folder) + u": " + win32::widen(error));
  return false;
}

void RunJournal::commit() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!journal_ || journal_->ended()) return;
  std::string error;
  if (journal_->commit(error)) {
    debugLine(u"[ROLLBACK] the run's changes are committed");
  } else {
    // Not even the record could be written: the journal stays, and the next
    // start would undo an installation that completed. Say so loudly.
    debugLine(u"[ROLLBACK] the commit could not be recorded: " + win32::widen(error));
    std::fprintf(stderr, "The setup could not record that it completed: %s\n", error.c_str());
  }
}

win32::UndoReport RunJournal::undo() {
  if (win32::changesStopped() && !win32::mayChange()) {
    // A termination request is being served: its thread undoes the run and
    // then ends the process with the signal. This thread (the wizard's,
    // whose worker just gave up) must neither undo nor end the process
    // first.
    for (int i = 0; i < 1200; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    debugLine(u"[ROLLBACK] the termination request did not end the process within a minute");
    return {};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (!journal_ || journal_->ended()) return {};
  debugLine(u"[ROLLBACK] undoing the run's changes");
  win32::UndoReport report = journal_->undo();
  debugReport(report.undone, report.left);
  return report;
}

void RunJournal::setQuiesce(std::function<bool(std::chrono::milliseconds)> quiesce) {
  std::lock_guard<std::mutex> lock(mutex_);
  quiesce_ = std::move(quiesce);
}

void RunJournal::onTermination(int signal) {
  stopAndUndoCurrent("The setup was stopped (signal " + std::to_string(signal) + ")");
}

void RunJournal::undoBeforeAbruptEnd(const char* cause) { stopAndUndoCurrent(cause); }

void RunJournal::stopAndUndoCurrent(const std::string& cause) {
  RunJournal* journal = nullptr;
  {
    std::lock_guard<std::mutex> lock(currentMutex);
    journal = current;
  }
  if (journal == nullptr || !journal->active()) return;
  debugLine(u"[ROLLBACK] " + win32::widen(cause) + u": stopping the run and undoing its changes");
  // From here only this thread changes the machine; the run's programs are
  // gone and its worker gives up at its next change.
  win32::stopChanges();
  std::function<bool(std::chrono::milliseconds)> quiesce;
  {
    std::lock_guard<std::mutex> lock(journal->mutex_);
    quiesce = journal->quiesce_;
  }
  if (quiesce && !quiesce(std::chrono::seconds(10))) {
    debugLine(u"[ROLLBACK] the worker did not stop within 10 seconds; undoing anyway");
  }
  const win32::UndoReport report = journal->undo();
  std::fprintf(stderr, "%s; its changes were undone:\n%s\n", cause.c_str(),
               win32::narrow(undoReportText(report.undone, report.left)).c_str());
}

}  // namespace setup
