#include "PlatformDialogConsole/ConsoleBackend.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "PlatformWin32/Unicode.h"

namespace win32 {
namespace {

using console::LineAction;
using console::Screen;
using console::ScreenItem;

// The terminal as it was, for the signal handlers and the exit hook: a
// setup killed while the terminal is raw must not leave the shell without
// echo.
std::atomic<bool> gRaw{false};
std::atomic<int> gTerminalFd{-1};
struct termios gSaved {};
std::atomic<int> gWakeFd{-1};

constexpr int RestoreSignals[] = {SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction gPrevious[NSIG];

void restoreSavedTerminal() {
  if (!gRaw.exchange(false)) return;
  const int fd = gTerminalFd.load();
  ::tcsetattr(fd, TCSANOW, &gSaved);
  static const char reset[] = "\x1b[0m\r\n";
  [[maybe_unused]] const ssize_t n = ::write(fd, reset, sizeof reset - 1);
}

// Restores the terminal, then hands the signal to whatever was there
// before (the default action ends the process once this handler returns).
void onFatalSignal(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  restoreSavedTerminal();
  const struct sigaction& previous = gPrevious[sig];
  if ((previous.sa_flags & SA_SIGINFO) != 0 && previous.sa_sigaction != nullptr) {
    previous.sa_sigaction(sig, info, context);
  } else if (previous.sa_handler == SIG_DFL) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    raise(sig);
  } else if (previous.sa_handler != SIG_IGN && (previous.sa_flags & SA_SIGINFO) == 0) {
    previous.sa_handler(sig);
  }
  errno = savedErrno;
}

void onResize(int) {
  const int savedErrno = errno;
  const int fd = gWakeFd.load();
  if (fd >= 0) {
    const char w = 'w';
    [[maybe_unused]] const ssize_t n = ::write(fd, &w, 1);
  }
  errno = savedErrno;
}

void installSignalHooks() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    for (int sig : RestoreSignals) {
      struct sigaction previous {};
      sigaction(sig, nullptr, &previous);
      // A signal the process was started to ignore stays ignored.
      if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) continue;
      gPrevious[sig] = previous;
      sigaction(sig, &action, nullptr);
    }
    struct sigaction resize {};
    resize.sa_handler = onResize;
    resize.sa_flags = SA_RESTART;
    sigemptyset(&resize.sa_mask);
    sigaction(SIGWINCH, &resize, nullptr);
    std::atexit(restoreSavedTerminal);
  });
}

bool colourWanted(int fd) {
  if (::isatty(fd) != 1) return false;
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour != nullptr && *noColour != '\0') return false;
  const char* term = std::getenv("TERM");
  return term != nullptr && *term != '\0' && std::strcmp(term, "dumb") != 0;
}

std::string withoutDots(const std::u16string& s) {
  std::u16string out;
  for (char16_t c : s) {
    if (c != u'.') out += c;
  }
  return narrow(out);
}

// The tail of text that fits in columns.
std::string tailFitting(const std::string& text, int columns) {
  std::u16string wide = widen(text);
  while (!wide.empty() && console::displayWidth(wide) > columns) wide.erase(0, 1);
  return narrow(wide);
}

}  // namespace

// ---- creation ----

ConsoleBackend::ConsoleBackend(Options options) : options_(std::move(options)) {}

std::unique_ptr<ConsoleBackend> ConsoleBackend::create(Options options, std::string& error) {
  std::unique_ptr<ConsoleBackend> backend(new ConsoleBackend(std::move(options)));
  ConsoleBackend& b = *backend;
  const Options& o = b.options_;
  // Standard output sent to a file while the user types at a terminal: the
  // dialogs go to the terminal on standard error, or the user would answer
  // blind.
  if (o.mode == Mode::Automatic && o.outputFd == STDOUT_FILENO && ::isatty(o.inputFd) == 1 &&
      ::isatty(STDOUT_FILENO) != 1 && ::isatty(STDERR_FILENO) == 1) {
    b.options_.outputFd = STDERR_FILENO;
  }
  const bool terminals = ::isatty(o.inputFd) == 1 && ::isatty(o.outputFd) == 1;
  b.screen_ = o.mode == Mode::Screen || (o.mode == Mode::Automatic && terminals);
  b.colour_ = o.colour ? *o.colour : colourWanted(o.outputFd);
  if (::pipe2(b.wakePipe_, O_CLOEXEC | O_NONBLOCK) != 0) {
    error = std::string("the console cannot be watched: ") + std::strerror(errno);
    return nullptr;
  }
  if (b.screen_ && ::isatty(o.inputFd) == 1) {
    if (::tcgetattr(o.inputFd, &b.saved_) != 0) {
      error = std::string("the terminal cannot be read: ") + std::strerror(errno);
      return nullptr;
    }
    installSignalHooks();
    struct termios raw = b.saved_;
    // Keys one by one, no echo, Ctrl-C and Ctrl-D as plain keys; output
    // processing stays, so "\n" still starts a line.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL | INLCR);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    gSaved = b.saved_;
    gTerminalFd = o.inputFd;
    gRaw = true;
    if (::tcsetattr(o.inputFd, TCSANOW, &raw) != 0) {
      gRaw = false;
      error = std::string("the terminal cannot be set up: ") + std::strerror(errno);
      return nullptr;
    }
    b.rawActive_ = true;
  }
  if (b.screen_) {
    gWakeFd = b.wakePipe_[1];
    installSignalHooks();
    b.detachStandardStreams();
    gTerminalFd = b.options_.inputFd;
  }
  b.updateSize();
  b.reader_ = std::thread([&b] { b.readInput(); });
  return backend;
}

ConsoleBackend::~ConsoleBackend() { close(); }

void ConsoleBackend::close() {
  if (closing_.exchange(true)) return;
  if (wakePipe_[1] >= 0) {
    const char q = 'q';
    [[maybe_unused]] const ssize_t n = ::write(wakePipe_[1], &q, 1);
  }
  if (reader_.joinable()) reader_.join();
  std::lock_guard lock(mutex_);
  if (screen_) writeOut("\r\x1b[K");
  restoreTerminal();
  reattachStandardStreams();
  if (gWakeFd.load() == wakePipe_[1]) gWakeFd = -1;
}

// The programs the setup starts (the system tools, installers) would write
// into the drawn screen and read the user's keys: while the screen is up
// they get /dev/null as standard input and output, and the backend keeps
// the terminal on descriptors of its own. Standard error stays, for
// messages that must be seen whatever happens to the screen.
void ConsoleBackend::detachStandardStreams() {
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null < 0) return;
  for (int* fd : {&options_.inputFd, &options_.outputFd}) {
    if (*fd != STDIN_FILENO && *fd != STDOUT_FILENO) continue;
    const int own = ::fcntl(*fd, F_DUPFD_CLOEXEC, 3);
    if (own < 0) continue;
    detached_.emplace_back(*fd, own);
    ::dup2(null, *fd);
    *fd = own;
  }
  ::close(null);
}

void ConsoleBackend::reattachStandardStreams() {
  for (const auto& [standard, own] : detached_) {
    ::dup2(own, standard);
    if (options_.inputFd == own) options_.inputFd = standard;
    if (options_.outputFd == own) options_.outputFd = standard;
    ::close(own);
  }
  detached_.clear();
}

void ConsoleBackend::restoreTerminal() {
  if (!rawActive_) return;
  rawActive_ = false;
  gRaw = false;
  ::tcsetattr(options_.inputFd, TCSANOW, &saved_);
  if (colour_) writeOut("\x1b[0m");
}

void ConsoleBackend::updateSize() {
  struct winsize ws {};
  if (::ioctl(options_.outputFd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
    columns_ = ws.ws_col;
    rows_ = ws.ws_row > 0 ? ws.ws_row : 24;
  } else {
    columns_ = options_.width;
    rows_ = 24;
  }
}

void ConsoleBackend::writeOut(const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(options_.outputFd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the terminal is gone: nothing left to show
    done += static_cast<std::size_t>(n);
  }
}

void ConsoleBackend::abandonRun(const std::string& message) {
  if (screen_) writeOut("\r\n");
  writeOut(message + (screen_ ? "\r\n" : "\n"));
  restoreTerminal();
  if (options_.abandon) options_.abandon();
  std::_Exit(2);
}

// ---- input ----

void ConsoleBackend::readInput() {
  bool inputOpen = true;
  std::string partial;  // lines mode: the line read so far
  for (;;) {
    pollfd fds[2] = {{wakePipe_[0], POLLIN, 0}, {options_.inputFd, POLLIN, 0}};
    const int ready = ::poll(fds, inputOpen ? 2 : 1, escapeWaiting() ? 40 : -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready == 0) {
      escapeTimedOut();
      continue;
    }
    if ((fds[0].revents & POLLIN) != 0 && !takeWakeUps()) return;
    if (!inputOpen || (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    inputOpen = readAvailable(partial);
  }
}

// An Escape byte waits for what may follow it (an arrow key's sequence).
bool ConsoleBackend::escapeWaiting() {
  std::lock_guard lock(mutex_);
  return decoder_.escapePending();
}

// Nothing followed: a lone Escape, which leaves a field unchanged or clears
// the line.
void ConsoleBackend::escapeTimedOut() {
  std::lock_guard lock(mutex_);
  if (decoder_.flushEscape() != console::KeyDecoder::Event::Escape) return;
  decoder_.setBuffer({});
  for (Shown& s : shown_) s.editing = 0;
  prompt_ = "> ";
  notice_.clear();
  renderLocked();
}

// The wake pipe: a resized terminal is drawn again; false once the backend
// is closing.
bool ConsoleBackend::takeWakeUps() {
  char signals[64];
  const ssize_t n = ::read(wakePipe_[0], signals, sizeof signals);
  if (closing_.load()) return false;
  if (n > 0 && std::memchr(signals, 'w', static_cast<std::size_t>(n)) != nullptr) {
    updateSize();
    std::lock_guard lock(mutex_);
    renderLocked(true);
  }
  return true;
}

// Reads what the input has and hands it on: keys at a terminal, whole lines
// otherwise. False once the input has ended (a line left without its end
// still counts, then the end of input).
bool ConsoleBackend::readAvailable(std::string& partial) {
  unsigned char bytes[4096];
  const ssize_t n = ::read(options_.inputFd, bytes, sizeof bytes);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return true;
  std::lock_guard lock(mutex_);
  if (n <= 0) {
    if (!partial.empty()) handleInput({Input::Kind::Line, widen(partial)});
    handleInput({Input::Kind::EndOfInput, {}});
    return false;
  }
  if (screen_) feedKeysLocked(bytes, static_cast<std::size_t>(n));
  else feedLinesLocked(partial, reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
  return true;
}

// Screen mode: the line editor takes the keys. The caller holds mutex_.
void ConsoleBackend::feedKeysLocked(const unsigned char* bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    switch (decoder_.feed(bytes[i])) {
      case console::KeyDecoder::Event::Line: handleInput({Input::Kind::Line, widen(decoder_.takeLine())}); break;
      // On a terminal Ctrl-D is a key like Ctrl-C, not the end of input.
      case console::KeyDecoder::Event::Interrupt:
      case console::KeyDecoder::Event::EndOfInput: handleInterrupt(); break;
      case console::KeyDecoder::Event::Escape:
      case console::KeyDecoder::Event::None: break;
    }
  }
  drawPromptLocked();
}

// Lines mode: every complete line, without its CR LF. The caller holds mutex_.
void ConsoleBackend::feedLinesLocked(std::string& partial, const char* bytes, std::size_t count) {
  partial.append(bytes, count);
  std::size_t end;
  while ((end = partial.find('\n')) != std::string::npos) {
    std::string line = partial.substr(0, end);
    partial.erase(0, end + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    handleInput({Input::Kind::Line, widen(line)});
  }
}

// The caller holds mutex_.
void ConsoleBackend::handleInput(Input input) {
  // At a terminal the user answers what the screen shows: a line typed
  // while nothing can be chosen (the progress page) must not answer the
  // page that comes next.
  if (screen_ && input.kind == Input::Kind::Line && !promptShown_) return;
  pending_.push_back(std::move(input));
  wakeTopLocked();
}

// The caller holds mutex_.
void ConsoleBackend::handleInterrupt() {
  if (forceArmed_) abandonRun("The setup was stopped.");
  // Lines typed ahead were meant for a run that is now being cancelled.
  std::erase_if(pending_, [](const Input& i) { return i.kind == Input::Kind::Line; });
  Shown* top = topLocked();
  if (top != nullptr && top->dialog != nullptr) {
    if (top->cancelSent) return;
    pending_.push_front({Input::Kind::Interrupt, {}});
    wakeTopLocked();
    return;
  }
  forceArmed_ = true;
  noticeLocked({"The setup cannot be cancelled while it works. Press Ctrl-C again to stop it at once."});
}

// A Ctrl-C is meant for the window on top when it was pressed: once another
// window comes up (or the top one goes) before it was taken, it is dropped,
// so that it never cancels or closes the next page. The caller holds mutex_.
void ConsoleBackend::dropInterruptsLocked() {
  std::erase_if(pending_, [](const Input& i) { return i.kind == Input::Kind::Interrupt; });
}

// The window on top: the last one shown that is visible, except that one
// waiting for the user comes before one that is not. A worker's alert can
// come up before the progress page that started the worker is first shown,
// and must not end up under it.
ConsoleBackend::Shown* ConsoleBackend::topLocked() {
  Shown* last = nullptr;
  for (auto it = shown_.rbegin(); it != shown_.rend(); ++it) {
    if (!it->window->isWindowVisible() || it->window->isIconic()) continue;
    if (it->takesInput) return &*it;
    if (last == nullptr) last = &*it;
  }
  return last;
}

// Whether the window has something the user can choose or press.
bool ConsoleBackend::takesInput(const Window& window) {
  const std::vector<ControlState> controls = window.controls();
  return std::any_of(controls.begin(), controls.end(), [](const ControlState& c) { return c.takesInput(); });
}

ConsoleBackend::Shown* ConsoleBackend::findLocked(const Window* window) {
  for (Shown& s : shown_) {
    if (s.window == window) return &s;
  }
  return nullptr;
}

// A message for the top dialog brings it to modalIdle, where the input is
// applied on its own thread.
void ConsoleBackend::wakeTopLocked() {
  if (pending_.empty()) return;
  Shown* top = topLocked();
  if (top != nullptr && top->dialog != nullptr) top->dialog->postMessage(WM_NULL);
}

// ---- applying input (the dialog's thread) ----

void ConsoleBackend::modalIdle(Dialog& dialog) {
  std::function<void()> act;
  {
    std::lock_guard lock(mutex_);
    Shown* s = findLocked(&dialog);
    if (s == nullptr) return;
    if (s->cancelSent) {
      // Escape came back without closing the dialog.
      s->cancelSent = false;
      forceArmed_ = true;
      noticeLocked({"This step cannot be cancelled. Press Ctrl-C again to stop the setup at once."});
    }
    if (s != topLocked()) return;
    if (s->dirty) {
      if (screen_) renderLocked();
      else renderLinesLocked(*s, s->layoutChanged);
    }
    act = takeActionLocked(*s);
  }
  if (act) act();
}

// The next thing the top dialog is to do with the pending input: nothing
// when no input is waiting or none of it changes the dialog (a help line, a
// refused choice), which is shown at once. The caller runs the result after
// letting go of mutex_, as the dialog tells the backend of what it changed.
std::function<void()> ConsoleBackend::takeActionLocked(Shown& s) {
  Dialog* d = s.dialog;
  while (!pending_.empty()) {
    if (pending_.front().kind == Input::Kind::EndOfInput) return endOfInputLocked(s);
    const Input input = std::move(pending_.front());
    pending_.pop_front();
    if (input.kind == Input::Kind::Interrupt) {
      s.cancelSent = true;
      s.editing = 0;
      prompt_ = "> ";
      return [d] { d->pressKey(VK_ESCAPE); };
    }
    if (std::function<void()> act = lineActionLocked(s, input.text)) return act;
  }
  return {};
}

std::function<void()> ConsoleBackend::lineActionLocked(Shown& s, const std::u16string& line) {
  Dialog* d = s.dialog;
  notice_.clear();
  if (s.editing != 0) {
    const int id = s.editing;
    s.editing = 0;
    prompt_ = "> ";
    if (line.empty()) {
      renderAfterInputLocked(s);
      return {};
    }
    s.dirty = true;
    return [d, id, line] { d->enterText(id, line); };
  }
  const Screen screen = composeLocked(s, columns(), false);
  const LineAction a = console::interpretLine(screen, line);
  switch (a.kind) {
    case LineAction::Kind::PressDefault:
    case LineAction::Kind::Press: return [d, id = a.controlId] { d->clickButton(id); };
    case LineAction::Kind::Pick: {
      const ScreenItem& item = screen.items[static_cast<std::size_t>(a.item)];
      switch (item.kind) {
        case ScreenItem::Kind::Choice:
        case ScreenItem::Kind::Check: return [d, id = item.controlId] { d->clickButton(id); };
        case ScreenItem::Kind::Entry: return [d, id = item.controlId, e = item.entry] { d->chooseEntry(id, e); };
        case ScreenItem::Kind::Field: {
          s.editing = item.controlId;
          const std::u16string label = item.label.empty() ? u"Value" : item.label;
          const std::optional<ControlState> field = d->controlState(item.controlId);
          const std::string current = field ? narrow(field->text) : std::string();
          if (screen_) {
            prompt_ = narrow(label) + ": ";
            decoder_.setBuffer(current + decoder_.buffer());
          } else {
            prompt_ = narrow(label) + " [" + current + "]: ";
          }
          noticeLocked({"Type the new value and press Enter (Escape keeps it)."});
          if (!screen_) writeOut(prompt_ + "\n");
          return {};
        }
      }
      return {};
    }
    case LineAction::Kind::Help: noticeLocked(console::helpLines(screen)); return {};
    case LineAction::Kind::Refused: noticeLocked({a.message}); return {};
  }
  return {};
}

// Input has ended: Cancel once; a dialog that stays open then takes its
// default button; one that still waits for the user cannot be answered.
std::function<void()> ConsoleBackend::endOfInputLocked(Shown& s) {
  Dialog* d = s.dialog;
  if (!s.endCancelSent) {
    s.endCancelSent = true;
    return [d] { d->pressKey(VK_ESCAPE); };
  }
  const Screen screen = composeLocked(s, columns(), false);
  if (!s.endDefaultSent && screen.defaultButton != 0) {
    s.endDefaultSent = true;
    return [d, id = screen.defaultButton] { d->clickButton(id); };
  }
  if (screen.takesInput()) abandonRun("The input has ended and this dialog cannot be cancelled: the setup stops.");
  return {};  // nothing to choose: it ends by itself (the progress page)
}

// ---- windows ----

void ConsoleBackend::windowShown(Window& window) {
  const bool input = takesInput(window);
  std::lock_guard lock(mutex_);
  std::erase_if(shown_, [&](const Shown& s) { return s.window == &window; });
  Shown s;
  s.window = &window;
  s.takesInput = input;
  auto* dialog = dynamic_cast<Dialog*>(&window);
  if (dialog != nullptr && dialog->isModal()) s.dialog = dialog;
  shown_.push_back(std::move(s));
  forceArmed_ = false;
  dropInterruptsLocked();
  notice_.clear();
  if (screen_) renderLocked(true);
  else renderLinesLocked(shown_.back(), true);
}

void ConsoleBackend::windowHidden(Window& window) { windowGone(window); }

void ConsoleBackend::windowDestroyed(Window& window) { windowGone(window); }

void ConsoleBackend::windowGone(Window& window) {
  std::lock_guard lock(mutex_);
  const std::size_t before = shown_.size();
  const bool wasTop = topLocked() != nullptr && topLocked()->window == &window;
  std::erase_if(shown_, [&](const Shown& s) { return s.window == &window; });
  if (shown_.size() == before) return;
  if (!wasTop) return;
  forceArmed_ = false;
  dropInterruptsLocked();
  notice_.clear();
  prompt_ = "> ";
  Shown* top = topLocked();
  if (top == nullptr) return;  // the last screen stays until the next one
  if (screen_) renderLocked(true);
  else renderLinesLocked(*top, true);
  wakeTopLocked();
}

void ConsoleBackend::windowChanged(Window& window, const WindowChange& change) {
  // Only a static text's new words or a bar's progress can be shown as a
  // line of its own; anything else shows the window again.
  bool layout = change.kind != WindowChange::Kind::ControlProgress;
  if (change.kind == WindowChange::Kind::ControlText) {
    const std::optional<ControlState> c = window.controlState(change.controlId);
    layout = !c || c->kind != ControlKind::Text;
  }
  const bool restyled = change.kind == WindowChange::Kind::ControlStyle ||
                        change.kind == WindowChange::Kind::ControlCreated ||
                        change.kind == WindowChange::Kind::ControlDestroyed;
  const bool input = restyled && takesInput(window);
  std::lock_guard lock(mutex_);
  Shown* s = findLocked(&window);
  if (s == nullptr) return;
  s->dirty = true;
  if (layout) s->layoutChanged = true;
  if (restyled && s->takesInput != input) {
    // The top may have changed: draw the one that is now.
    s->takesInput = input;
    if (screen_) renderLocked();
    wakeTopLocked();
  }
  // A modal dialog is drawn once it has handled its messages (modalIdle);
  // other windows at once.
  if (s->dialog == nullptr && s == topLocked()) {
    if (screen_) renderLocked();
    else renderLinesLocked(*s, s->layoutChanged);
  }
}

void ConsoleBackend::windowPainted(Window& window, const Painter& painter) {
  const std::u16string text = painter.text();
  std::lock_guard lock(mutex_);
  Shown* s = findLocked(&window);
  if (s == nullptr || s->painted == text) return;
  const bool wordsChanged = withoutDots(s->painted) != withoutDots(text);
  s->painted = text;
  if (s != topLocked()) return;
  if (screen_) renderLocked();
  else if (wordsChanged) writeOut("  " + narrow(text) + "\n");
}

// ---- drawing ----

int ConsoleBackend::columns() const { return screen_ ? std::max(20, columns_.load() - 1) : options_.width; }

Screen ConsoleBackend::composeLocked(Shown& s, int width, bool colour) {
  const WindowSnapshot snapshot = s.window->snapshot();
  const int defaultCommand = s.dialog != nullptr ? s.dialog->defaultCommand()
                             : dynamic_cast<Dialog*>(s.window) != nullptr
                                 ? static_cast<Dialog*>(s.window)->defaultCommand()
                                 : 0;
  console::ScreenStyle style;
  style.width = width;
  style.colour = colour;
  // A list an answer file names by item data shows those numbers, so that
  // what a person types here is what the answer file says.
  if (const auto* dialog = dynamic_cast<const Dialog*>(s.window)) {
    for (const AnswerBinding& b : dialog->answerBindings()) {
      if (b.form == AnswerBinding::Form::ListData) style.numberedByData.push_back(b.controlId);
    }
  }
  return console::composeScreen(snapshot, dynamic_cast<Dialog*>(s.window) != nullptr, defaultCommand, s.painted,
                                style);
}

void ConsoleBackend::noticeLocked(std::vector<std::string> lines) {
  notice_ = std::move(lines);
  if (screen_) {
    renderLocked();
    return;
  }
  std::string out;
  for (const std::string& line : notice_) out += "  " + line + "\n";
  writeOut(out);
}

void ConsoleBackend::renderAfterInputLocked(Shown& s) {
  if (screen_) renderLocked();
  else renderLinesLocked(s, true);
}

// Screen mode: the top window from the first row, overwritten in place when
// it is the one drawn last and fits, else on a cleared screen.
void ConsoleBackend::renderLocked(bool force) {
  Shown* top = topLocked();
  if (top == nullptr || !screen_) return;
  top->dirty = false;
  top->layoutChanged = false;
  const Screen screen = composeLocked(*top, columns(), colour_);
  std::vector<std::string> lines = screen.lines;
  if (!notice_.empty()) {
    lines.emplace_back();
    for (const std::string& n : notice_) lines.push_back("  " + (colour_ ? "\x1b[1m" + n + "\x1b[0m" : n));
  }
  promptShown_ = screen.takesInput() || top->editing != 0;
  if (!force && lines == lastScreen_ && top->window == lastTop_) return;
  const bool fits = static_cast<int>(lines.size()) + 2 <= rows_.load();
  std::string out = force || top->window != lastTop_ || !fits ? "\x1b[H\x1b[2J" : "\x1b[H";
  out += "\r\n";  // a margin above the heading
  for (const std::string& line : lines) out += line + "\x1b[K\r\n";
  out += "\x1b[J";
  writeOut(out);
  lastScreen_ = std::move(lines);
  lastTop_ = top->window;
  drawPromptLocked();
}

void ConsoleBackend::drawPromptLocked() {
  if (!screen_) return;
  if (!promptShown_) {
    writeOut("\r\x1b[K");
    return;
  }
  const int room = columns() - console::displayWidth(widen(prompt_)) - 1;
  writeOut("\r\x1b[K" + prompt_ + tailFitting(decoder_.buffer(), std::max(1, room)));
}

// Lines mode: the whole dialog, or only what changed of its texts and
// progress (a bar at most once per tenth).
void ConsoleBackend::renderLinesLocked(Shown& s, bool whole) {
  s.dirty = false;
  s.layoutChanged = false;
  const WindowSnapshot snapshot = s.window->snapshot();
  std::string out;
  if (whole) {
    const Screen screen = composeLocked(s, columns(), colour_);
    // A window with nothing but its caption (the wizard's own, minimised
    // right after it comes up) is not worth a block.
    if (screen.lines.size() > 2 || screen.takesInput()) {
      out += "\n";
      for (const std::string& line : screen.lines) out += line + "\n";
      if (s.editing != 0) out += prompt_ + "\n";
    }
  }
  for (const ControlState& c : snapshot.controls) {
    if (!c.visible()) continue;
    if (c.kind == ControlKind::Text) {
      auto [it, added] = s.texts.try_emplace(c.id, c.text);
      if (!added && it->second != c.text) {
        it->second = c.text;
        if (!whole && !c.text.empty()) {
          for (const std::u16string& line : console::wrapToWidth(displayText(c), columns() - 2)) {
            out += "  " + narrow(line) + "\n";
          }
        }
      }
    } else if (c.kind == ControlKind::Progress) {
      const int percent = c.percent();
      auto [it, added] = s.percents.try_emplace(c.id, percent);
      if (!added && it->second / 10 != percent / 10) {
        it->second = percent;
        if (!whole) out += "  " + std::to_string(percent / 10 * 10) + "%\n";
      }
    }
  }
  writeOut(out);
}

}  // namespace win32
