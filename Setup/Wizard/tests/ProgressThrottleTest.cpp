// The progress page's throttle: which bar positions reach the window.
#include <gtest/gtest.h>

#include "SetupWizard/ProgressThrottle.h"

namespace {

using setup::ProgressThrottle;
using std::chrono::milliseconds;

TEST(ProgressThrottle, PassesANewPositionOncePerInterval) {
  struct Case {
    int atMs;
    int position;
    bool passes;
  };
  // Interval 250 ms.
  const Case cases[] = {
      {0, 0, true},      // the first position always
      {10, 0, false},    // the same position never
      {20, 1, false},    // a new one within the interval waits
      {249, 2, false},
      {250, 2, true},    // the interval is over
      {600, 2, false},   // nothing new, however late
      {601, 3, true},
      {602, 4, false},
  };
  ProgressThrottle throttle(milliseconds(250));
  const ProgressThrottle::Clock::time_point start{};
  for (const Case& c : cases) {
    EXPECT_EQ(throttle.pass(c.position, start + milliseconds(c.atMs)), c.passes)
        << c.position << " at " << c.atMs << " ms";
  }
}

TEST(ProgressThrottle, AStageSentAtOnceStartsTheIntervalAgain) {
  ProgressThrottle throttle(milliseconds(250));
  const ProgressThrottle::Clock::time_point start{};
  EXPECT_TRUE(throttle.pass(10, start));
  throttle.sent(33, start + milliseconds(300));
  EXPECT_FALSE(throttle.pass(33, start + milliseconds(900)));  // already shown
  EXPECT_FALSE(throttle.pass(34, start + milliseconds(400)));
  EXPECT_TRUE(throttle.pass(34, start + milliseconds(550)));
}

// Ten thousand files reported over two seconds, the bar moving from 0 to
// 100: a handful of positions reach the window, and they keep rising.
TEST(ProgressThrottle, ManyReportsBecomeAFewUpdatesASecond) {
  ProgressThrottle throttle(milliseconds(250));
  const ProgressThrottle::Clock::time_point start{};
  int passed = 0;
  int last = -1;
  for (int i = 0; i < 10000; ++i) {
    const int position = i / 100;
    if (throttle.pass(position, start + std::chrono::microseconds(i * 200))) {
      ++passed;
      EXPECT_GT(position, last);
      last = position;
    }
  }
  EXPECT_LE(passed, 9);
  EXPECT_GE(passed, 7);
  EXPECT_GE(last, 85);
}

}  // namespace
