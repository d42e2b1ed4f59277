/*
 * Answers dialogs from an answer file and writes a transcript of what windows show. create fills
 * the options, loads and checks the answer file, picks the transcript stream and installs a
 * refusal that ends the process unless the options carry one. The window hooks write to the
 * transcript under mutex_ and keep a log per window in logs_, so a text, percent or painting
 * already written is not written again. answer runs startRun, applyValues, chooseButton and
 * noteAnswered in that order and then clicks the chosen button; runs_, keyed by dialog and visit,
 * catches a dialog still open after its answer.
 */
#include "PlatformDialog/AnswerSession.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>
#include <sstream>

#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/Unicode.h"

namespace win32 {
namespace {

// Stock icon names become short transcript words; any other image name is written as it is.
std::string iconName(const std::string& image) {
  if (image == IDI_ERROR) return "error";
  if (image == IDI_QUESTION) return "question";
  if (image == IDI_WARNING) return "warning";
  if (image == IDI_INFORMATION) return "information";
  if (image == IDI_APPLICATION) return "application";
  return image;
}

// One line per line of the text; the later ones aligned under the first.
void appendLines(std::string& out, const std::string& label, const std::u16string& text) {
  // The later lines start under the first line's text: three spaces, the label, a colon and a
  // space, so "text" indents by 9.
  const std::string indent(3 + label.size() + 2, ' ');
  std::string line;
  bool first = true;
  const std::string utf8 = narrow(text);
  std::size_t start = 0;
  // The loop goes on to i == size so the last line is always written: "a\n" gives "a" and then an
  // empty line, and an empty text gives one line with the label alone.
  for (std::size_t i = 0; i <= utf8.size(); ++i) {
    if (i < utf8.size() && utf8[i] != '\n' && utf8[i] != '\r') continue;
    line = utf8.substr(start, i - start);
    out += first ? "   " + label + ": " + line + "\n" : indent + line + "\n";
    first = false;
    // "\r\n" is one break: skipping its '\n' keeps it from ending an extra empty line, while a
    // lone '\r' or '\n' each end a line.
    if (i + 1 < utf8.size() && utf8[i] == '\r' && utf8[i + 1] == '\n') ++i;
    start = i + 1;
  }
}

// A control that is both disabled and hidden gets both markers, disabled first.
std::string suffix(const ControlState& c) {
  std::string s = c.enabled() ? "" : " (disabled)";
  if (!c.visible()) s += " (hidden)";
  return s;
}

}  // namespace

// A variable that is not set leaves its field empty: then no answers are read and the transcript
// goes to standard output.
AnswerSession::Options AnswerSession::optionsFromEnvironment() {
  Options options;
  if (const char* answers = std::getenv("ZORLA_ANSWERS")) options.answerFile = answers;
  if (const char* transcript = std::getenv("ZORLA_TRANSCRIPT")) options.transcriptFile = transcript;
  return options;
}

std::unique_ptr<AnswerSession> AnswerSession::create(Options options, std::string& error) {
  std::unique_ptr<AnswerSession> session(new AnswerSession(std::move(options)));
  const Options& o = session->options_;
  // The answer file is checked before the transcript is opened, so a bad answer file leaves an
  // earlier transcript untouched.
  if (!o.answerFile.empty() && !session->loadAnswers(error)) return nullptr;
  if (o.transcriptFile.empty()) {
    session->out_ = &std::cout;
  } else {
    // Truncated, so the transcript holds this run only.
    session->file_.open(o.transcriptFile, std::ios::out | std::ios::trunc | std::ios::binary);
    if (!session->file_) {
      error = "ZORLA_TRANSCRIPT=" + o.transcriptFile + ": the transcript cannot be written";
      return nullptr;
    }
    session->out_ = &session->file_;
  }
  // The default refusal flushes the transcript and standard output before printing to standard
  // error, because _Exit skips destructors and stream flushing.
  if (!session->options_.refuse) {
    session->options_.refuse = [out = session->out_](const std::string& message) {
      out->flush();
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", message.c_str());
      std::fflush(stderr);
      // Other threads may be inside dialogs of their own; nothing may run
      // on after the answer file has been found wanting.
      std::_Exit(ExitAnswerRefused);
    };
  }
  return session;
}

// A file that is named but cannot be read, or that holds a line or a
// section no dialog could be answered by, ends the run before the first dialog: a mistyped
// name or a damaged file never turns into a default installation.
bool AnswerSession::loadAnswers(std::string& error) {
  // The checks run in order: readable, encoding, stray lines, answers before any section, unknown
  // sections; only the first failure is reported, with its line where there is one.
  const std::string& file = options_.answerFile;
  std::string text;
  if (!readWholeFile(file, text)) {
    error = "ZORLA_ANSWERS=" + file + ": the answer file cannot be read (" + std::strerror(errno) + ")";
    return false;
  }
  // Windows' editors save UTF-16 with a byte-order mark ("Unicode" in their
  // save dialog); the answers are read the same whichever form was chosen.
  if (win32::textFileToUtf8(text) != win32::Utf8Result::Ok) {
    error = "ZORLA_ANSWERS=" + file + ": the answer file is UTF-16 (it starts with a byte-order mark) but " +
            "holds a malformed sequence; save it again as UTF-8 or UTF-16";
    return false;
  }
  answers_.parse(text);
  const std::vector<int> stray = answers_.strayLines();
  if (!stray.empty()) {
    error = "ZORLA_ANSWERS=" + file + ":" + std::to_string(stray.front()) +
            ": not a \"[section]\" or \"key = value\" line";
    return false;
  }
  // Keys of the empty section are those written before any section header; the first one is
  // reported with its line and value.
  const std::vector<std::string> outside = answers_.keys("");
  if (!outside.empty()) {
    error = "ZORLA_ANSWERS=" + file + ":" + std::to_string(answers_.lineOf("", outside.front())) + ": " +
            outside.front() + " = " + answers_.get("", outside.front()).value_or("") +
            ": an answer outside any [section]";
    return false;
  }
  // Without a knownSection predicate every section name is accepted.
  if (options_.knownSection) {
    for (const auto& [section, line] : answers_.sectionHeaders()) {
      if (options_.knownSection(section)) continue;
      error = "ZORLA_ANSWERS=" + file + ":" + std::to_string(line) + ": [" + section +
              "]: this program has no dialog of that name";
      return false;
    }
  }
  return true;
}

// Flushed after every piece, so the transcript holds everything written so far even when the
// process ends through _Exit; callers hold mutex_.
void AnswerSession::write(const std::string& text) {
  *out_ << text;
  out_->flush();
}

// refuse runs after the lock is released; every caller returns false after fail, for a refuse that
// does return.
void AnswerSession::fail(const std::string& message) {
  {
    std::lock_guard lock(mutex_);
    write("   refused: " + message + "\n");
  }
  options_.refuse(message);
}

// Dialogs are named by their answer section in brackets, other windows by their caption in quotes.
std::string AnswerSession::describe(Window& window) const {
  if (auto* dialog = dynamic_cast<Dialog*>(&window)) return "[" + dialog->answerSection() + "]";
  return "\"" + narrow(window.windowText()) + "\"";
}

// Writes the controls in snapshot order and records each text's raw value and each progress
// percent in log, so windowChanged writes only later changes; Frame and ScrollBar write nothing.
void AnswerSession::dumpControls(const WindowSnapshot& snapshot, int defaultCommand, WindowLog& log,
                                 std::string& out) const {
  for (const ControlState& c : snapshot.controls) {
    // A hidden choice still decides what the page does, so it is written
    // down (marked); every other hidden control is left out.
    if (!c.visible() && c.kind != ControlKind::RadioButton) continue;
    const std::u16string text = displayText(c);
    switch (c.kind) {
      case ControlKind::Text:
        log.texts[c.id] = c.text;
        if (!text.empty()) appendLines(out, "text", text);
        break;
      case ControlKind::Icon:
        if (!c.image.empty()) out += "   icon: " + iconName(c.image) + "\n";
        break;
      case ControlKind::Picture:
        if (!c.image.empty()) out += "   picture: " + c.image + "\n";
        break;
      case ControlKind::GroupBox: appendLines(out, "group", text); break;
      case ControlKind::PushButton:
        out += "   button: " + narrow(text) + (c.id == defaultCommand ? " (default)" : "") + suffix(c) + "\n";
        break;
      case ControlKind::CheckBox:
        out += std::string("   check: ") + (c.check == BST_CHECKED ? "[x] " : c.check == BST_INDETERMINATE ? "[-] " : "[ ] ") +
               narrow(text) + suffix(c) + "\n";
        break;
      case ControlKind::RadioButton:
        out += std::string("   choice: ") + (c.check == BST_CHECKED ? "(*) " : "( ) ") + narrow(text) + suffix(c) + "\n";
        break;
      case ControlKind::Edit: {
        // A password is shown as one '*' per UTF-16 unit, so "pw" gives "**".
        const std::string shown = (c.style & ES_PASSWORD) != 0 ? std::string(c.text.size(), '*') : narrow(c.text);
        out += "   edit: " + shown + ((c.style & ES_READONLY) != 0 ? " (read-only)" : "") + suffix(c) + "\n";
        break;
      }
      case ControlKind::ComboBox:
      case ControlKind::ListBox:
        out += "   list:" + suffix(c) + "\n";
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
          // The selected entry is marked "* ", the others "- "; a selection that matches no index
          // marks none.
          out += std::string("     ") + (static_cast<int>(i) == c.selection ? "* " : "- ") + narrow(c.entries[i].text) + "\n";
        }
        break;
      case ControlKind::ListView: {
        std::string header;
        for (const ListColumn& column : c.columns) header += (header.empty() ? "" : " | ") + narrow(column.text);
        out += "   table: " + header + "\n";
        for (const ListRow& row : c.rows) {
          std::string cells;
          for (std::size_t i = 0; i < row.cells.size(); ++i) cells += (i == 0 ? "" : " | ") + narrow(row.cells[i]);
          out += "     row: " + cells + "\n";
        }
        break;
      }
      case ControlKind::Progress:
        log.percents[c.id] = c.percent();
        out += "   progress: " + std::to_string(c.percent()) + "%\n";
        break;
      case ControlKind::Frame:
      case ControlKind::ScrollBar: break;
    }
  }
}

// The snapshot is taken before mutex_ is locked; showing a window again resets its log, so it is
// written in full with fresh texts, percents and painting.
void AnswerSession::windowShown(Window& window) {
  const WindowSnapshot snapshot = window.snapshot();
  auto* dialog = dynamic_cast<Dialog*>(&window);
  const int defaultCommand = dialog != nullptr ? dialog->defaultCommand() : 0;
  std::string out;
  std::lock_guard lock(mutex_);
  WindowLog& log = logs_[&window];
  log = WindowLog{};
  log.shown = true;
  log.name = describe(window);
  if (dialog != nullptr) {
    // A dialog's heading is "== [section] \"caption\"", with " (modeless)" when it is not modal.
    out = "== " + log.name + " \"" + narrow(snapshot.caption) + "\"";
    if (!dialog->isModal()) out += " (modeless)";
  } else {
    out = "== window " + log.name;
  }
  if (snapshot.show == ShowState::Minimized) out += " (minimised)";
  out += "\n";
  dumpControls(snapshot, defaultCommand, log, out);
  write(out);
}

// Only a window that is currently shown is written; dialogs write nothing here, their "closed"
// line comes from windowDestroyed.
void AnswerSession::windowHidden(Window& window) {
  std::lock_guard lock(mutex_);
  auto it = logs_.find(&window);
  if (it == logs_.end() || !it->second.shown) return;
  it->second.shown = false;
  if (dynamic_cast<Dialog*>(&window) == nullptr) write("== hidden " + it->second.name + "\n");
}

// Its log and every run of this window are dropped, so a later window at the same address starts
// with no runs.
void AnswerSession::windowDestroyed(Window& window) {
  std::lock_guard lock(mutex_);
  auto it = logs_.find(&window);
  if (it != logs_.end()) {
    if (it->second.shown && dynamic_cast<Dialog*>(&window) != nullptr) write("== closed " + it->second.name + "\n");
    logs_.erase(it);
  }
  for (auto run = runs_.begin(); run != runs_.end();) {
    run = run->first.first == &window ? runs_.erase(run) : std::next(run);
  }
}

// Only text and progress changes of a visible control of a shown window are written; the control
// is read before mutex_ is taken.
void AnswerSession::windowChanged(Window& window, const WindowChange& change) {
  if (change.kind != WindowChange::Kind::ControlText && change.kind != WindowChange::Kind::ControlProgress) return;
  const std::optional<ControlState> c = window.controlState(change.controlId);
  if (!c || !c->visible()) return;
  std::lock_guard lock(mutex_);
  auto it = logs_.find(&window);
  if (it == logs_.end() || !it->second.shown) return;
  WindowLog& log = it->second;
  if (change.kind == WindowChange::Kind::ControlText && c->kind == ControlKind::Text) {
    auto& last = log.texts[c->id];
    // The same text set again writes nothing.
    if (last == c->text) return;
    last = c->text;
    std::string out;
    appendLines(out, "text", displayText(*c));
    write(out);
  } else if (change.kind == WindowChange::Kind::ControlProgress && c->kind == ControlKind::Progress) {
    const int percent = c->percent();
    auto found = log.percents.find(c->id);
    // Progress is written only when its percent differs from the last one recorded: 40 followed by
    // 40 writes one line.
    if (found != log.percents.end() && found->second == percent) return;
    log.percents[c->id] = percent;
    write("   progress: " + std::to_string(percent) + "%\n");
  }
}

// A painting is written only when its text differs from the one written last for this window.
void AnswerSession::windowPainted(Window& window, const Painter& painter) {
  const std::u16string text = painter.text();
  std::lock_guard lock(mutex_);
  auto it = logs_.find(&window);
  if (it == logs_.end() || !it->second.shown || it->second.painted == text) return;
  it->second.painted = text;
  write("   paint: " + narrow(text) + "\n");
}

// Written whether or not the window is shown.
void AnswerSession::windowRaised(Window& window) {
  const std::string name = describe(window);
  std::lock_guard lock(mutex_);
  write("== raised " + name + "\n");
}

// Each key of the section must split into a base and a visit, and the base must match the button
// key or a binding's key, ignoring case; the first that does not is refused.
bool AnswerSession::checkKeys(Dialog& dialog, const std::string& section) {
  std::set<std::string> known{ButtonKey};
  for (const AnswerBinding& b : dialog.answerBindings()) known.insert(b.key);
  for (const std::string& key : answers_.keys(section)) {
    std::string base;
    int visit = 0;
    bool found = splitAnswerKey(key, base, visit);
    if (found) {
      found = false;
      for (const std::string& k : known) {
        if (win32::equalNoCase(k, base)) found = true;
      }
    }
    if (!found) {
      fail("answer file: [" + section + "] " + key + ": this dialog has no such answer");
      return false;
    }
  }
  return true;
}

// A dialog still open after its answer would be asked again without end:
// refused. The first time a run is seen its section's keys are checked.
// False when the run goes no further.
bool AnswerSession::startRun(Dialog& dialog, const RunKey& key) {
  const std::string section = dialog.answerSection();
  bool checked = false;
  std::optional<std::string> refusal;
  {
    std::lock_guard lock(mutex_);
    Run& run = runs_[key];
    // answered is set by noteAnswered: coming back to the same dialog and visit means the click
    // left it open; the refusal names the given answers, or the default ones when the file gave
    // none.
    if (run.answered) {
      refusal = run.given.empty() ? "[" + section + "]: the dialog did not take its default answer (" + run.shown + ")"
                                  : "answer file: [" + section + "] " + run.given + ": the dialog did not take this answer";
      // When the last answered dialog was another one, its section and texts are added as the
      // likely reason this one stayed open.
      if (lastAnswered_ != &dialog && !lastAnsweredText_.empty()) *refusal += " (" + lastAnsweredText_ + ")";
      // Cleared so that a refuse that returns does not refuse the next run again.
      run.answered = false;
    }
    checked = run.checked;
    run.checked = true;
  }
  if (refusal) {
    fail(*refusal);
    return false;
  }
  return checked || checkKeys(dialog, section);
}

// The key's value for this visit; the first visit also reads "key.1".
std::optional<std::string> AnswerSession::lookup(const std::string& section, const std::string& key, int visit) const {
  if (auto v = answers_.get(section, answerKey(key, visit))) return v;
  if (visit == 1) return answers_.get(section, key + ".1");
  return std::nullopt;
}

// The values, each set as the user would set it; the ones the file leaves
// out are shown as the dialog holds them. False when one was refused.
bool AnswerSession::applyValues(Dialog& dialog, Given& out) {
  const std::string section = dialog.answerSection();
  const int visit = dialog.answerVisit();
  for (const AnswerBinding& b : dialog.answerBindings()) {
    if (b.form == AnswerBinding::Form::Button) continue;
    const std::string key = answerKey(b.key, visit);
    std::optional<std::string> value = lookup(section, b.key, visit);
    if (value) {
      if (std::optional<AnswerError> error = applyAnswer(dialog, b, *value)) {
        fail("answer file: [" + section + "] " + key + " = " + *value + ": " + error->reason);
        return false;
      }
      out.given += (out.given.empty() ? "" : ", ") + key + " = " + *value;
    } else {
      value = currentAnswer(dialog, b);
    }
    // A binding with neither a given nor a current value is left out of shown.
    if (value) out.shown += (out.shown.empty() ? "" : ", ") + b.key + " = " + *value;
  }
  return true;
}

// The button named by the file, else the default button when one can be
// pressed. False when there is none to press (the dialog ends by itself,
// or waits for its input from elsewhere) or the named one was refused.
bool AnswerSession::chooseButton(Dialog& dialog, Given& out) {
  const std::string section = dialog.answerSection();
  const int visit = dialog.answerVisit();
  if (std::optional<std::string> named = lookup(section, ButtonKey, visit)) {
    AnswerError error;
    const std::optional<int> id = answerButton(dialog, *named, error);
    if (!id) {
      fail("answer file: [" + section + "] " + answerKey(ButtonKey, visit) + " = " + *named + ": " + error.reason);
      return false;
    }
    out.button = *id;
    out.given += (out.given.empty() ? "" : ", ") + answerKey(ButtonKey, visit) + " = " + *named;
  } else {
    const int id = dialog.defaultCommand();
    const std::optional<ControlState> c = dialog.controlState(id);
    if (!c || !c->visible() || !c->enabled()) return false;
    out.button = id;
  }
  out.shown += (out.shown.empty() ? "" : ", ") + std::string(ButtonKey) + " = " + answerButtonName(dialog, out.button);
  return true;
}

// Writes the answer down, and remembers what the dialog said: the reason a
// dialog it opened gives for staying open.
void AnswerSession::noteAnswered(Dialog& dialog, const RunKey& key, const Given& given) {
  std::lock_guard lock(mutex_);
  Run& run = runs_[key];
  run.answered = true;
  run.given = given.given;
  run.shown = given.shown;
  write("   answer: " + given.shown + "\n");
  lastAnswered_ = &dialog;
  lastAnsweredText_ = "[" + dialog.answerSection() + "]";
  if (auto log = logs_.find(&dialog); log != logs_.end()) {
    for (const auto& [id, text] : log->second.texts) {
      std::string line = narrow(text);
      for (char& c : line) c = c == '\r' || c == '\n' ? ' ' : c;
      if (!line.empty()) lastAnsweredText_ += " " + line;
    }
  }
}

// The answer is recorded before the click, so when the click leaves the dialog open, its next
// answer call finds the run answered and refuses.
void AnswerSession::answer(Dialog& dialog) {
  const RunKey key(&dialog, dialog.answerVisit());
  if (!startRun(dialog, key)) return;
  Given given;
  if (!applyValues(dialog, given) || !chooseButton(dialog, given)) return;
  noteAnswered(dialog, key, given);
  dialog.clickButton(given.button);
}

}  // namespace win32
