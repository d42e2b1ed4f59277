#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <type_traits>
#include <thread>
#include <vector>

#include "VxFoundation/VxLock.h"
#include "VxFoundation/VxMutex.h"

namespace Orvo {
namespace {

// A kernel-flagged VxMutex as a default-constructible type for the typed tests.
class KernelMutex : public VxMutex {
 public:
  KernelMutex() : VxMutex(true) {}
};

template <class T>
constexpr bool isRecursive = !std::is_same_v<T, VxLock>;

template <class T>
class LockKinds : public ::testing::Test {};

using AllLocks = ::testing::Types<VxMutex, KernelMutex, VxLock, VxRecursiveLock>;
TYPED_TEST_SUITE(LockKinds, AllLocks);

// A lost update shows a lock that lets two threads in; the yield inside the
// read-modify-write widens the window, and ThreadSanitizer reports the race.
TYPED_TEST(LockKinds, NoIncrementIsLostUnderContention) {
  TypeParam lock;
  constexpr int Threads = 4;
  constexpr int Rounds = 20000;
  long counter = 0;
  std::vector<std::thread> workers;
  for (int t = 0; t < Threads; ++t) {
    workers.emplace_back([&] {
      for (int i = 0; i < Rounds; ++i) {
        VxScopedLock<TypeParam> guard(lock);
        const long value = counter;
        if (i % 128 == 0) std::this_thread::yield();
        counter = value + 1;
      }
    });
  }
  for (auto& w : workers) w.join();
  EXPECT_EQ(counter, long{Threads} * Rounds);
}

// Other threads stay out for as long as the lock is held (for the recursive
// kinds: until the last of two unlocks), and all of them get in afterwards.
TYPED_TEST(LockKinds, HolderKeepsOthersOutUntilReleased) {
  TypeParam lock;
  std::atomic<int> entered{0};
  std::atomic<bool> released{false};
  std::atomic<int> enteredBeforeRelease{0};

  lock.lock();
  if constexpr (isRecursive<TypeParam>) lock.lock();

  std::vector<std::thread> waiters;
  for (int t = 0; t < 3; ++t) {
    waiters.emplace_back([&] {
      lock.lock();
      if (!released.load()) ++enteredBeforeRelease;
      ++entered;
      lock.unlock();
    });
  }
  // Lets the waiters reach the lock and block; the assertions hold whatever
  // the timing, the pause only makes a faulty lock likely to show.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if constexpr (isRecursive<TypeParam>) {
    lock.unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_EQ(entered.load(), 0);
  released = true;
  lock.unlock();
  for (auto& w : waiters) w.join();
  EXPECT_EQ(entered.load(), 3);
  EXPECT_EQ(enteredBeforeRelease.load(), 0);
}

TEST(LockMutex, RecursesWithinAThreadAndExcludesOthers) {
  for (bool kernel : {false, true}) {
    SCOPED_TRACE(kernel ? "kernel" : "critical section");
    VxMutex mutex(kernel);
    EXPECT_EQ(mutex.isKernel(), kernel);
    mutex.lock();
    ASSERT_TRUE(mutex.tryLock());  // the owner again: count 2
    mutex.unlock();
    bool otherGotIt = true;
    std::thread([&] { otherGotIt = mutex.tryLock(); }).join();
    EXPECT_FALSE(otherGotIt) << "still held once by its owner";
    mutex.unlock();
    std::thread([&] {
      otherGotIt = mutex.tryLock();
      if (otherGotIt) mutex.unlock();
    }).join();
    EXPECT_TRUE(otherGotIt);
  }
}

TEST(LockVxLock, TryLockFailsWhileHeldAnywhere) {
  VxLock lock;
  ASSERT_TRUE(lock.tryLock());
  EXPECT_FALSE(lock.tryLock()) << "not recursive";
  bool otherGotIt = true;
  std::thread([&] { otherGotIt = lock.tryLock(); }).join();
  EXPECT_FALSE(otherGotIt);
  lock.unlock();
  std::thread([&] {
    otherGotIt = lock.tryLock();
    if (otherGotIt) lock.unlock();
  }).join();
  EXPECT_TRUE(otherGotIt);
  // Usable again after contention: the event created for the waiters stays.
  lock.lock();
  lock.unlock();
}

// Threads that keep meeting at the lock: every hand-over goes through the
// event, and a waiter that loses the race to a newcomer must wait again.
TEST(LockVxLock, HandsOverRepeatedlyBetweenThreads) {
  VxLock lock;
  long counter = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        lock.lock();
        ++counter;
        lock.unlock();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 6000);
}

// The woken waiter may take the lock, release it and destroy it at once; the
// unlocking thread must be done with the lock's memory by then (the sanitizers
// report it otherwise).
TEST(LockVxLock, WaiterMayDestroyTheLockRightAfterUsingIt) {
  for (int round = 0; round < 100; ++round) {
    auto lock = std::make_unique<VxLock>();
    VxLock* shared = lock.get();
    shared->lock();
    std::atomic<bool> arriving{false};
    std::thread waiter([&arriving, owned = std::move(lock)]() mutable {
      arriving = true;
      owned->lock();
      owned->unlock();
      owned.reset();
    });
    while (!arriving.load()) std::this_thread::yield();
    shared->unlock();
    waiter.join();
  }
}

}  // namespace
}  // namespace Orvo
