// The please-wait box: a small borderless window with one line of text and a
// row of dots on each side that grows from none to four and starts again,
// shown while the wizard works without a page. It animates on a thread of
// its own ("InstallMessageBoxThread"); the wizard's thread gives it its text
// and its commands through two events (start animating, quit).
#pragma once

#include <condition_variable>
#include <mutex>

#include "PlatformDialog/Window.h"
#include "VxFoundation/VxMutex.h"
#include "VxFoundation/VxString.h"
#include "VxFoundation/VxThread.h"

namespace setup {

class InstallMessageBox : public win32::Window, public Orvo::VxThread {
 public:
  InstallMessageBox();
  // Destroys the window, which stops the thread and waits for it.
  ~InstallMessageBox() override;

  // Registers the window class "InstallMessage" (once), makes the hidden
  // 400x50 pop-up "install" at (0, 0) owned by owner (destroying an earlier
  // one first), as a topmost tool window, and starts the thread.
  bool create(win32::Window* owner);
  // Sets the message, centres the box on the screen, shows it and starts the
  // animation from no dots; waits 100 ms so that it is seen. Does nothing
  // once the box was stopped.
  void showText(const Orvo::VxString& text);
  // Hides the box and ends its thread; a stopped box is never shown again.
  void stop();

  // One step of the animation, as the thread takes it each time it waited
  // its interval while animating: the dot count goes 0, 1, 2, 3, 4, 0, ...
  // (under the text lock), then the box is painted.
  void tick();
  int dotCount() const;
  // What the box shows: the dots, the message and the dots again.
  Orvo::VxString displayedText() const;

  // The animation's interval, 1500 ms; tests shorten it.
  static void setTickMilliseconds(unsigned milliseconds);

 protected:
  void threadMain() override;
  void requestStop() override;
  void onPaint(win32::Painter& painter) override;
  void OnDestroy() override;

 private:
  // Two manual-reset events and a wait for either of them.
  class Events {
   public:
    enum Which { Quit = 0, Start = 1, TimedOut = 2 };
    void set(Which which);
    void reset(Which which);
    // The lowest signalled event, or TimedOut; events stay set until reset.
    Which waitAny(unsigned milliseconds);

   private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_[2] = {false, false};
  };

  mutable Orvo::VxMutex textLock_;
  int dots_ = 0;
  Orvo::VxString message_;
  bool created_ = false;
  bool stopped_ = false;
  win32::Window* owner_ = nullptr;
  Events events_;
};

}  // namespace setup
