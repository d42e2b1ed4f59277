// A small non-recursive lock: one atomic word, and an event that is created
// only when two threads first meet at the lock. A thread that holds it must
// not lock it again.
#pragma once

#include <atomic>
#include <cstdint>

#include "VxFoundation/VxLockable.h"

namespace Orvo {

class VxLock : public VxAutoLockable {
 public:
  VxLock();
  ~VxLock() override;
  VxLock(const VxLock&) = delete;
  VxLock& operator=(const VxLock&) = delete;

  void lock() override;
  void unlock() override;
  bool tryLock();

 private:
  class Event;
  Event* event();
  void markWaitingAndTryLock(std::uint32_t& old);
  void clearWaitingAndTryLock(std::uint32_t& old);

  // Top bit: locked. Next bit: the event has been signalled and no waiter has
  // taken the signal yet. The rest: the number of waiters.
  std::atomic<std::uint32_t> lockWord_{0};
  std::atomic<Event*> event_{nullptr};
};

// A lock that its owner may take again; released when the count returns to 0.
class VxRecursiveLock : public VxAutoLockable {
 public:
  VxRecursiveLock();
  ~VxRecursiveLock() override;
  VxRecursiveLock(const VxRecursiveLock&) = delete;
  VxRecursiveLock& operator=(const VxRecursiveLock&) = delete;

  void lock() override;
  void unlock() override;

 private:
  std::uint32_t count_ = 0;
  std::atomic<std::uint64_t> owner_{0};  // 0: nobody
  VxLock inner_;
};

}  // namespace Orvo
