#include "VxFoundation/VxLock.h"

#include <unistd.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "VxFoundation/VxAssert.h"

namespace Orvo {

// The lock word:
//   bit 31      locked
//   bit 30      the event has been signalled and no waiter has consumed the
//               signal yet, so a further unlock need not signal again
//   bits 0..29  the number of threads that wait (or are about to wait) on the
//               event
// A thread that finds the lock free takes it with one atomic operation and
// never touches the event; the event exists only once two threads have met.
namespace {
constexpr std::uint32_t LockedBit = 0x80000000u;
constexpr std::uint32_t EventSetBit = 0x40000000u;
constexpr std::uint32_t WaiterMask = EventSetBit - 1;
}  // namespace

// An auto-reset event: set wakes exactly one waiter (or lets the next wait
// through at once), and the wait consumes the signal.
class VxLock::Event {
 public:
  void set() {
    // Notified under the mutex: the woken thread may take the VxLock, release
    // it and destroy it (and this event with it) as soon as it runs, so the
    // setter must be done with the condition variable before the mutex is
    // released.
    std::lock_guard<std::mutex> guard(mutex_);
    signalled_ = true;
    condition_.notify_one();
  }

  void wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    condition_.wait(guard, [this] { return signalled_; });
    signalled_ = false;
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool signalled_ = false;
};

VxLock::VxLock() = default;

VxLock::~VxLock() { std::unique_ptr<Event> owned(event_.load()); }

VxLock::Event* VxLock::event() {
  Event* current = event_.load();
  if (current) return current;
  auto fresh = std::make_unique<Event>();
  if (event_.compare_exchange_strong(current, fresh.get())) return fresh.release();
  return current;  // another thread installed its event first; ours is dropped
}

bool VxLock::tryLock() { return (lockWord_.fetch_or(LockedBit) & LockedBit) == 0; }

// Either takes the free lock or registers the caller as a waiter. On return
// `old` carries the locked bit exactly when the caller became a waiter.
void VxLock::markWaitingAndTryLock(std::uint32_t& old) {
  for (;;) {
    const bool wasLocked = (old & LockedBit) != 0;
    const std::uint32_t next = wasLocked ? old + 1 : (old | LockedBit);
    if (lockWord_.compare_exchange_weak(old, next)) {
      if (wasLocked) old = next;
      return;
    }
  }
}

// Run by a waiter that the event woke: it consumes the signal (clears the
// event bit so the next unlock signals again) and, when the lock is free,
// takes it and leaves the waiter count. On return `old` carries the locked
// bit exactly when another thread got the lock first and the caller must
// wait again.
void VxLock::clearWaitingAndTryLock(std::uint32_t& old) {
  old &= ~LockedBit;
  old |= EventSetBit;
  for (;;) {
    const std::uint32_t next = ((old & LockedBit) ? old : ((old - 1) | LockedBit)) & ~EventSetBit;
    if (lockWord_.compare_exchange_weak(old, next)) return;
  }
}

void VxLock::lock() {
  if (tryLock()) return;
  std::uint32_t old = lockWord_.load();
  markWaitingAndTryLock(old);
  if ((old & LockedBit) == 0) return;
  Event* wakeUp = event();
  do {
    wakeUp->wait();
    clearWaitingAndTryLock(old);
  } while (old & LockedBit);
}

void VxLock::unlock() {
  // Adding the top bit clears it (the word wraps), leaving the rest intact.
  const std::uint32_t old = lockWord_.fetch_add(LockedBit);
  VXASSERT((old & LockedBit) != 0, u"VxLock::unlock() of a lock that is not held");
  // Signal only when somebody waits and no earlier signal is still pending;
  // the waiter that takes the signal clears the event bit again.
  if ((old & EventSetBit) == 0 && (old & WaiterMask) != 0) {
    if ((lockWord_.fetch_or(EventSetBit) & EventSetBit) == 0) event()->set();
  }
}

// ---------------------------------------------------------------------------

VxRecursiveLock::VxRecursiveLock() = default;

VxRecursiveLock::~VxRecursiveLock() = default;

// The owner is compared without ordering: a thread can only ever read its own
// identifier back if it stored it itself, and every other thread sees either
// 0 or a different identifier, whatever the interleaving.
void VxRecursiveLock::lock() {
  const auto self = static_cast<std::uint64_t>(gettid());
  if (owner_.load(std::memory_order_relaxed) == self) {
    ++count_;
    return;
  }
  inner_.lock();
  owner_.store(self, std::memory_order_relaxed);
  count_ = 1;
}

void VxRecursiveLock::unlock() {
  VXASSERT(owner_.load(std::memory_order_relaxed) == static_cast<std::uint64_t>(gettid()),
           u"VxRecursiveLock::unlock() by a thread that does not own it");
  if (--count_ == 0) {
    owner_.store(0, std::memory_order_relaxed);
    inner_.unlock();
  }
}

}  // namespace Orvo
