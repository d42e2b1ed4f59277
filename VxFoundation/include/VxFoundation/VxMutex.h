// A recursive mutex. With the kernel flag it stands for an operating-system
// mutex whose waits are watched: every 30 minutes spent waiting leave a fault
// report, so that a dead lock shows up in the field. Without it, it is a plain
// critical section.
#pragma once

#include <cstdint>
#include <mutex>

#include "VxFoundation/VxLockable.h"

namespace Orvo {

class VxMutex : public VxMutexLockable {
 public:
  explicit VxMutex(bool kernel = false);
  ~VxMutex() override;
  VxMutex(const VxMutex&) = delete;
  VxMutex& operator=(const VxMutex&) = delete;

  void lock() override;
  void unlock() override;
  bool tryLock();
  bool isKernel() const { return kernel_ != 0; }

  // How long one wait slice of a kernel mutex lasts before a fault report is
  // written (30 minutes). Tests shorten it.
  static void setWaitSliceMilliseconds(std::uint32_t ms);

 private:
  std::recursive_timed_mutex handle_;
  std::uint8_t kernel_;
};

}  // namespace Orvo
