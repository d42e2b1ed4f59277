// Keeps the list of a process's running threads. Every VxThread registers
// with its manager while it runs and unregisters before it ends; observers
// learn of both through the notification center.
#pragma once

#include <vector>

#include "VxFoundation/VxLock.h"
#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class VxThread;

class VxThreadManager : public VxObject {
 public:
  explicit VxThreadManager(const VxString& name);
  ~VxThreadManager() override;
  VxThreadManager(const VxThreadManager&) = delete;
  VxThreadManager& operator=(const VxThreadManager&) = delete;

  // "DefaultManager", the manager of every thread not given one. Created on
  // first use and never destroyed, so that threads still ending while the
  // process exits can unregister.
  static VxThreadManager& defaultManager();

  // Append the thread to the list, or remove it, then post
  // VxThreadRegisteredNotification or VxThreadUnregisteredNotification (the
  // latter only when the thread was listed) with the manager as object and
  // the thread as user info. The notification is posted after the manager's
  // lock is released, so its observers may use the manager.
  void registerThread(VxThread* thread);
  void unregisterThread(VxThread* thread);

  const VxString& name() const { return name_; }
  // A snapshot of the registered threads, in registration order.
  std::vector<VxThread*> threads() const;

  // "name"={ [thread], [thread] }
  VxString toString() const override;

 private:
  VxString name_;
  std::vector<VxThread*> threads_;
  mutable VxLock lock_;
};

}  // namespace Orvo
