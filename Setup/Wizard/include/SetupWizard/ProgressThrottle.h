// Which bar positions of the progress page are worth sending to the window.
// The installer reports every chunk and every file, thousands a second for a
// large package; each position sent is a message to the page's thread and a
// redraw in the backend. A position passes when it differs from the last one
// sent and the last one was sent at least an interval ago, so a backend sees
// a few updates a second whatever the number of files. A position the page
// must show at once (a new stage) is recorded with sent().
//
// Not thread-safe: the page calls it from the worker's thread, under its
// progress lock.
#pragma once

#include <chrono>

namespace setup {

class ProgressThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr Clock::duration DefaultInterval = std::chrono::milliseconds(250);

  explicit ProgressThrottle(Clock::duration interval = DefaultInterval) : interval_(interval) {}

  // Whether position is to be sent now; when it is, it counts as sent.
  bool pass(int position, Clock::time_point now = Clock::now()) {
    if (position == last_ || (sentOnce_ && now - lastTime_ < interval_)) return false;
    sent(position, now);
    return true;
  }

  // Records a position sent regardless of the interval.
  void sent(int position, Clock::time_point now = Clock::now()) {
    last_ = position;
    lastTime_ = now;
    sentOnce_ = true;
  }

 private:
  Clock::duration interval_;
  int last_ = -1;
  Clock::time_point lastTime_{};
  bool sentOnce_ = false;
};

}  // namespace setup
