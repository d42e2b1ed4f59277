// The process-wide switchboard of notifications: observers register a
// callback for a name, optionally only for one object, and every post of that
// name reaches them on the posting thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "VxFoundation/VxLock.h"
#include "VxFoundation/VxNotification.h"
#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class VxNotificationCenter : public VxObject {
 public:
  using Callback = void (*)(void* userData, const VxNotification& notification);

  VxNotificationCenter();
  ~VxNotificationCenter() override;
  VxNotificationCenter(const VxNotificationCenter&) = delete;
  VxNotificationCenter& operator=(const VxNotificationCenter&) = delete;

  // The center the foundation posts to. Created on first use and never
  // destroyed, so that threads still ending while the process exits can post.
  static VxNotificationCenter& defaultCenter();

  // Calls every matching observer with the notification, on this thread and
  // outside the center's lock, so a callback may post or remove observers.
  // Observers of one name are called grouped by filter, in the order each
  // filter was first registered for the name, and within a filter in the
  // order they were added. An observer removed while a post is under way is
  // not called by it any more. An exception thrown by a callback ends the
  // delivery of this post and passes to the poster.
  void post(const VxNotification& notification);

  // Registers callback(userData, ...) for notifications called `name` whose
  // object is objectFilter, or for all of them when objectFilter is null.
  // Adding the same observer twice makes it called twice.
  void addObserver(const VxString& name, const VxObject* objectFilter, Callback callback, void* userData);

  // Remove every registration of callback with userData (for every name, or
  // for one name), then wait until no delivery to userData is under way on
  // another thread; after the return such an observer is not called again.
  // Deliveries on the calling thread itself are not waited for, so an
  // observer may remove itself from inside its callback.
  void removeObserver(Callback callback, void* userData);
  void removeObserver(const VxString& name, Callback callback, void* userData);

  // ["name":filter] = { [0xuserdata], ... }, ...
  VxString toString() const override;

 private:
  struct Observer {
    Callback callback;
    void* userData;
    std::uint64_t id;
  };
  struct Registration {
    const VxObject* filter;
    std::vector<Observer> observers;
  };

  bool removeFrom(std::vector<Registration>& registrations, Callback callback, void* userData);
  void waitForDeliveries(std::unique_lock<VxLock>& guard, void* userData);
  void finishDelivery(void* userData);

  std::map<VxString, std::vector<Registration>> registrations_;
  mutable VxLock lock_;
  // Deliveries taken by a post and not yet finished, by user data: the ones
  // running and the ones still to come in that post.
  std::unordered_map<void*, std::size_t> running_;
  // Observers still registered; a post skips the copies whose id has gone.
  std::unordered_set<std::uint64_t> liveIds_;
  std::uint64_t nextId_ = 1;
  std::condition_variable_any deliveriesDone_;
  std::size_t removersWaiting_ = 0;
};

}  // namespace Orvo
