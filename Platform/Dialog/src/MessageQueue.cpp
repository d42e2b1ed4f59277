#include "PlatformDialog/MessageQueue.h"

#include "PlatformDialog/Dialog.h"
#include "PlatformDialog/DialogBackend.h"
#include "PlatformDialog/Window.h"

namespace win32 {

void SendSlot::complete(LRESULT result) {
  {
    std::lock_guard lock(mutex_);
    if (complete_) return;
    complete_ = true;
    result_ = result;
  }
  done_.notify_all();
}

bool SendSlot::waitFor(std::chrono::milliseconds time, LRESULT& result) {
  std::unique_lock lock(mutex_);
  if (!done_.wait_for(lock, time, [this] { return complete_; })) return false;
  result = result_;
  return true;
}

std::shared_ptr<MessageQueue> MessageQueue::current() {
  thread_local std::shared_ptr<MessageQueue> queue(new MessageQueue(std::this_thread::get_id()));
  return queue;
}

void MessageQueue::post(Message message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
  }
  ready_.notify_all();
  if (DialogBackend* backend = dialogBackend()) backend->messagePosted(*this);
}

bool MessageQueue::take(Message& message) {
  std::lock_guard lock(mutex_);
  if (messages_.empty()) return false;
  message = std::move(messages_.front());
  messages_.pop_front();
  return true;
}

bool MessageQueue::empty() const {
  std::lock_guard lock(mutex_);
  return messages_.empty();
}

void MessageQueue::waitFor(std::chrono::milliseconds max) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, max, [this] { return !messages_.empty(); });
}

void postQuitMessage(int exitCode) {
  Message m;
  m.message = WM_QUIT;
  m.wParam = static_cast<WPARAM>(exitCode);
  MessageQueue::current()->post(std::move(m));
}

void dispatchThreadMessage(const Message& message) {
  if (message.task) {
    if (Window::fromHandle(message.hwnd) != nullptr) message.task();
    if (message.reply) message.reply->complete(0);
    return;
  }
  LRESULT result = 0;
  Window* window = message.message == WM_QUIT ? nullptr : Window::fromHandle(message.hwnd);
  // A disabled window (the owner of a modal dialog) takes no input.
  if (window != nullptr && message.fromUser && (window->style() & WS_DISABLED) != 0) window = nullptr;
  if (window != nullptr) {
    const bool key = message.message >= WM_KEYDOWN && message.message <= WM_CHAR;
    if (key && window->PreTranslateMessage(message)) {
      // swallowed
    } else if (auto* dialog = dynamic_cast<Dialog*>(window); key && dialog != nullptr &&
                                                             dialog->translateDialogKey(message)) {
      // became a command
    } else {
      result = window->handleMessage(message);
    }
  }
  if (message.reply) message.reply->complete(result);
}

}  // namespace win32
