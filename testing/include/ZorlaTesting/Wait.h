// Waiting in tests for what another thread or process does: poll a condition
// until it holds. The limit only keeps a broken build from hanging; no test
// asserts how long anything took.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace win32::testing {

// Far above any real wait, even under the sanitizers.
constexpr std::chrono::seconds WaitLimit{30};

// True as soon as the condition holds, false when it still does not after
// the limit. The condition is checked at once and then every `every`; a
// condition that is dear to check (it starts a program) asks for a longer
// interval, one that has to be caught the moment it turns for a shorter.
inline bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit = WaitLimit,
                       std::chrono::milliseconds every = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(every);
  }
  return true;
}

}  // namespace win32::testing
