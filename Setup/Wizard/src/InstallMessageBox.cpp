/*
 * A small topmost popup shows one line of text with an animated run of dots, and a worker thread
 * drives the animation. create registers the window class, makes the 400×50 window and starts the
 * thread, so it must come before showText. showText stores the message under textLock_, centres
 * and shows the window, then raises the Start event. threadMain waits on the events: Start resets
 * the dots, a timeout advances them, and Quit ends the loop. onPaint draws displayedText, which
 * reads the same dots_ and message_ under the same lock, and stop, OnDestroy and the destructor
 * raise Quit and wait for the thread.
 */
#include "SetupWizard/InstallMessageBox.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "PlatformDialog/DialogBackend.h"
#include "VxFoundation/VxLockable.h"

namespace setup {
namespace {

using namespace win32;

// The class is registered at most once per process; create checks for it first.
constexpr char16_t ClassName[] = u"InstallMessage";
// Shared by every box and read afresh on each wait, so a change takes effect from the next tick.
std::atomic<unsigned> gTickMilliseconds{1500};

}  // namespace

// ---- events ----

void InstallMessageBox::Events::set(Which which) {
  {
    // The flag is set under the lock, and the notify comes after the lock is released, so woken
    // waiters do not block on it.
    std::lock_guard lock(mutex_);
    set_[which] = true;
  }
  changed_.notify_all();
}

void InstallMessageBox::Events::reset(Which which) {
  std::lock_guard lock(mutex_);
  set_[which] = false;
}

// If both events are set, Quit is checked first and wins. An event stays set until its own reset,
// so a waiter that returns does not clear it.
InstallMessageBox::Events::Which InstallMessageBox::Events::waitAny(unsigned milliseconds) {
  std::unique_lock lock(mutex_);
  const auto any = [this] { return set_[Quit] || set_[Start]; };
  // The predicate form covers spurious wakeups and an event set before the wait began, which
  // returns at once.
  if (!changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), any)) return TimedOut;
  for (Which w : {Quit, Start}) {
    if (set_[w]) return w;
  }
  return TimedOut;
}

// ---- the box ----

InstallMessageBox::InstallMessageBox() : VxThread(u"InstallMessageBoxThread") {}

InstallMessageBox::~InstallMessageBox() {
  if (isWindow()) destroyWindow();
  // A box whose window went some other way still has its thread to end.
  if (isRunning()) {
    // Quit is raised before the wait, otherwise the thread would keep waiting on its events.
    stop();
    waitForEnd();
  }
}

// This acts on every box, not only this one.
void InstallMessageBox::setTickMilliseconds(unsigned milliseconds) { gTickMilliseconds = milliseconds; }

bool InstallMessageBox::create(Window* owner) {
  if (!isWindowClassRegistered(ClassName)) {
    WindowClass wc;
    wc.name = ClassName;
    wc.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    wc.windowExtra = 4;
    // The usual system-colour convention: the colour index plus one stands for its brush.
    wc.backgroundColour = COLOR_WINDOW + 1;
    registerWindowClass(wc);
  }
  // Creating again first drops any window this object already has.
  if (isWindow()) destroyWindow();
  if (!createEx(0, ClassName, u"install", WS_POPUP, Rect::fromSize(0, 0, 400, 50), owner)) return false;
  owner_ = owner;
  // A tool window instead of an app window keeps the box off the taskbar.
  modifyStyleEx(WS_EX_APPWINDOW, WS_EX_TOOLWINDOW);
  // Only the z-order changes; the flags keep the position and size as created.
  setWindowPos(ZOrder::Topmost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOREDRAW | SWP_NOOWNERZORDER);
  created_ = true;
  // Cleared so that showText works again after an earlier stop.
  stopped_ = false;
  return run(false);
}

void InstallMessageBox::showText(const Orvo::VxString& text) {
  // Text sent before create or after stop is dropped.
  if (stopped_ || !isWindow()) return;
  {
    Orvo::VxScopedLock<Orvo::VxMutex> lock(textLock_);
    message_ = text;
  }
  // Centred on the screen, whatever its owner.
  const Rect area = dialogBackend() != nullptr ? dialogBackend()->workArea() : Rect{0, 0, 1920, 1040};
  const Rect r = windowRect();
  moveWindow(Rect::fromSize(area.left + (area.width() - r.width()) / 2, area.top + (area.height() - r.height()) / 2,
                            r.width(), r.height()));
  showWindow(SW_SHOW);
  events_.set(Events::Start);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

void InstallMessageBox::stop() {
  // Set first, so a showText that races with stop returns early.
  stopped_ = true;
  if (isWindow()) showWindow(SW_HIDE);
  events_.set(Events::Quit);
}

// This only signals the thread; unlike stop, it neither hides the window nor blocks later showText
// calls.
void InstallMessageBox::requestStop() { events_.set(Events::Quit); }

void InstallMessageBox::tick() {
  {
    Orvo::VxScopedLock<Orvo::VxMutex> lock(textLock_);
    // The count cycles 0, 1, 2, 3, 4, 0…
    dots_ = (dots_ + 1) % 5;
  }
  redrawWindow();
}

int InstallMessageBox::dotCount() const {
  Orvo::VxScopedLock<Orvo::VxMutex> lock(textLock_);
  return dots_;
}

Orvo::VxString InstallMessageBox::displayedText() const {
  Orvo::VxScopedLock<Orvo::VxMutex> lock(textLock_);
  // The same number of dots goes on both sides: with dots_ = 2 and "Installing", the result is
  // "..Installing..".
  const std::u16string dots(static_cast<std::size_t>(dots_), u'.');
  return Orvo::VxString(dots + message_.str() + dots);
}

void InstallMessageBox::threadMain() {
  // Timeouts before the first Start do nothing, so the dots only move once text has been shown.
  bool animating = false;
  for (;;) {
    const Events::Which which = events_.waitAny(gTickMilliseconds.load());
    if (which == Events::Quit) {
      // Reset so that a later run of the thread does not end at once on a stale Quit.
      events_.reset(Events::Quit);
      redrawWindow();
      return;
    }
    if (which == Events::Start) {
      // Each new text restarts the dots from zero.
      events_.reset(Events::Start);
      {
        Orvo::VxScopedLock<Orvo::VxMutex> lock(textLock_);
        dots_ = 0;
      }
      animating = true;
      redrawWindow();
    } else if (animating) {
      tick();
    }
  }
}

void InstallMessageBox::onPaint(Painter& painter) {
  const Rect client = clientRect();
  painter.fillRect(client, RGB(200, 200, 200));
  painter.frameRect(client, RGB(128, 128, 128));
  Font font{u"MS Shell Dlg", 12};
  font.weight = FW_NORMAL;
  font.quality = CLEARTYPE_NATURAL_QUALITY;
  painter.setBkMode(TRANSPARENT);
  // Long text is cut with an ellipsis instead of wrapping, because the box is a single line.
  painter.drawText(displayedText().view(), client, font, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
}

void InstallMessageBox::OnDestroy() {
  // created_ makes the stop and wait run once per create, whichever path destroys the window.
  if (!created_) return;
  stop();
  waitForEnd();
  created_ = false;
}

}  // namespace setup
