// The message queue of a thread. Every window belongs to the thread that
// created it, and its messages are handled there, one at a time, by whatever
// loop runs on that thread (a modal dialog's, the application's). Any thread
// may post to a window; the message waits in its thread's queue.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "PlatformDialog/WindowDefs.h"

namespace win32 {

// The answer slot of a sent message: the sender waits until the handler on
// the window's thread has filled it in (or the message was dropped because
// the window went away, which answers 0).
class SendSlot {
 public:
  void complete(LRESULT result);
  // True when answered within the time; result holds the answer.
  bool waitFor(std::chrono::milliseconds time, LRESULT& result);

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool complete_ = false;
  LRESULT result_ = 0;
};

struct Message {
  HWND hwnd = 0;
  UINT message = WM_NULL;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  // Input the user gave (through a backend, or an answer standing in for
  // one) rather than a message the program sent itself; the answer recorder
  // records a dialog only when the user ended it.
  bool fromUser = false;
  std::shared_ptr<SendSlot> reply;  // set for sent messages
  // A change of the window's state handed over from another thread: run on
  // the window's thread in place of a window procedure.
  std::function<void()> task;
};

class MessageQueue {
 public:
  // The calling thread's queue, made on first use; it lives as long as the
  // thread or a window of the thread holds it.
  static std::shared_ptr<MessageQueue> current();

  // Any thread. Wakes the owner's wait and tells the backend (which may
  // have to wake its toolkit's own wait).
  void post(Message message);
  // Owner thread: takes the oldest message; false when none is waiting.
  bool take(Message& message);
  bool empty() const;
  // Owner thread: returns when a message is waiting or after at most max.
  void waitFor(std::chrono::milliseconds max);

  std::thread::id thread() const { return thread_; }
  bool isCurrentThread() const { return thread_ == std::this_thread::get_id(); }

 private:
  explicit MessageQueue(std::thread::id thread) : thread_(thread) {}

  const std::thread::id thread_;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Message> messages_;
};

// Posts WM_QUIT with the exit code to the calling thread's queue: the
// application's message loop ends with it.
void postQuitMessage(int exitCode);

// Handles one message taken from the calling thread's queue: key messages
// go first to the target's PreTranslateMessage, then to a dialog's own key
// handling (Enter, Escape), then to the window procedure. A message for a
// window that no longer exists, and the user's input to a disabled window,
// are dropped (a sent one answered 0).
void dispatchThreadMessage(const Message& message);

}  // namespace win32
