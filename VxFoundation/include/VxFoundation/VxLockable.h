// The two small lock interfaces of the foundation and the scoped guard used
// around every critical section.
#pragma once

#include "VxFoundation/VxObject.h"

namespace Orvo {

// Locks that live inside one process (VxLock, VxRecursiveLock).
class VxAutoLockable : public VxObject {
 public:
  virtual void lock() = 0;    // slot 15
  virtual void unlock() = 0;  // slot 16
};

// Mutexes that may be shared with the operating system (VxMutex).
class VxMutexLockable : public VxObject {
 public:
  virtual void lock() = 0;    // slot 15
  virtual void unlock() = 0;  // slot 16
};

// Locks on construction, unlocks on destruction, also when an exception passes.
template <class Lockable>
class VxScopedLock {
 public:
  explicit VxScopedLock(Lockable& lockable) : lockable_(lockable) { lockable_.lock(); }
  ~VxScopedLock() { lockable_.unlock(); }
  VxScopedLock(const VxScopedLock&) = delete;
  VxScopedLock& operator=(const VxScopedLock&) = delete;

 private:
  Lockable& lockable_;
};

}  // namespace Orvo
