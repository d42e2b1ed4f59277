/*
 * Keeps a named, lock-guarded list of the threads that register and unregister themselves, posting
 * a notification to the default center after each change with the thread's address as its value.
 * Posting happens after the lock is released.
 */
#include "VxFoundation/VxThreadManager.h"

#include <algorithm>
#include <cstdint>
#include <memory>

#include "VxFoundation/VxNotification.h"
#include "VxFoundation/VxNotificationCenter.h"
#include "VxFoundation/VxThread.h"

namespace Orvo {

VxThreadManager::VxThreadManager(const VxString& name) : name_(name) {}

VxThreadManager::~VxThreadManager() = default;

VxThreadManager& VxThreadManager::defaultManager() {
  // Released from its unique_ptr and never deleted, so the default manager is not destroyed during
  // static destruction.
  static VxThreadManager* const manager = std::make_unique<VxThreadManager>(VxString(u"DefaultManager")).release();
  return *manager;
}

void VxThreadManager::registerThread(VxThread* thread) {
  {
    VxScopedLock<VxLock> guard(lock_);
    // Registering twice lists the thread twice; each unregister call removes one entry.
    threads_.push_back(thread);
  }
  VxNotificationCenter::defaultCenter().post(
      VxNotification(VxThreadRegisteredNotification, this, reinterpret_cast<std::uintptr_t>(thread)));
}

void VxThreadManager::unregisterThread(VxThread* thread) {
  {
    VxScopedLock<VxLock> guard(lock_);
    auto it = std::find(threads_.begin(), threads_.end(), thread);
    // An unknown or already removed thread changes nothing and posts no notification.
    if (it == threads_.end()) return;
    threads_.erase(it);
  }
  VxNotificationCenter::defaultCenter().post(
      VxNotification(VxThreadUnregisteredNotification, this, reinterpret_cast<std::uintptr_t>(thread)));
}

std::vector<VxThread*> VxThreadManager::threads() const {
  VxScopedLock<VxLock> guard(lock_);
  // Returned by value, so callers iterate without holding the lock.
  return threads_;
}

VxString VxThreadManager::toString() const {
  VxScopedLock<VxLock> guard(lock_);
  VxString text = VxString::formatted(u"\"%@\"={ ", name_);
  for (std::size_t i = 0; i < threads_.size(); ++i) {
    if (i != 0) text += u", ";
    text.appendFormat(u"[%@]", threads_[i]);
  }
  text += u" }";
  return text;
}

}  // namespace Orvo
