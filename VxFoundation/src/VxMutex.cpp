#include "VxFoundation/VxMutex.h"

#include <unistd.h>

#include <atomic>
#include <chrono>

#include "VxFoundation/VxCrashReport.h"

namespace Orvo {

namespace {
std::atomic<std::uint32_t> waitSliceMs{30u * 60u * 1000u};
}

VxMutex::VxMutex(bool kernel) : kernel_(kernel ? 1 : 0) {}

VxMutex::~VxMutex() = default;

void VxMutex::setWaitSliceMilliseconds(std::uint32_t ms) { waitSliceMs.store(ms); }

void VxMutex::lock() {
  if (!kernel_) {
    handle_.lock();
    return;
  }
  // A wait that never ends is a dead lock somewhere: leave a report for every
  // slice spent waiting, and keep waiting.
  // An absolute deadline on the system clock waits through
  // pthread_mutex_timedlock, which the thread sanitizer understands.
  while (!handle_.try_lock_until(std::chrono::system_clock::now() + std::chrono::milliseconds(waitSliceMs.load()))) {
    writeCrashReport(nullptr, VxString::formatted("VxMutex(%d)", static_cast<int>(gettid())));
  }
}

void VxMutex::unlock() { handle_.unlock(); }

bool VxMutex::tryLock() { return handle_.try_lock(); }

}  // namespace Orvo
