/*
 * Delivers notifications by name to registered callbacks, each with a user-data pointer and an
 * optional sender filter. Registrations, live observer ids, running-delivery counts and the
 * remover count share one lock. post copies the matching observers under that lock, then calls
 * each one with the lock released. An observer removed meanwhile is skipped through its id, and
 * removal waits until deliveries for that user data on other threads have finished.
 */
#include "VxFoundation/VxNotificationCenter.h"

#include <algorithm>
#include <memory>
#include <utility>

namespace Orvo {

namespace {

// The deliveries this thread has taken and not finished, as (center, user
// data) pairs, nested posts included. A remover does not wait for these: they
// cannot finish while it waits, and the ones still to come are skipped once
// their observer is gone.
thread_local std::vector<std::pair<const VxNotificationCenter*, void*>> heldDeliveries;

// Counts how many deliveries for this pair the current thread is inside, nested posts included.
std::size_t heldHere(const VxNotificationCenter* center, void* userData) {
  return static_cast<std::size_t>(std::count(heldDeliveries.begin(), heldDeliveries.end(),
                                             std::make_pair(center, userData)));
}

// Removes the most recent matching entry, which belongs to the innermost post;
// std::next(it).base() points at that same element.
void releaseHeld(const VxNotificationCenter* center, void* userData) {
  auto it = std::find(heldDeliveries.rbegin(), heldDeliveries.rend(), std::make_pair(center, userData));
  if (it != heldDeliveries.rend()) heldDeliveries.erase(std::next(it).base());
}

}  // namespace

VxNotificationCenter::VxNotificationCenter() = default;

VxNotificationCenter::~VxNotificationCenter() = default;

VxNotificationCenter& VxNotificationCenter::defaultCenter() {
  // The center is never deleted, so it stays valid for the whole life of the process.
  static VxNotificationCenter* const center = std::make_unique<VxNotificationCenter>().release();
  return *center;
}

void VxNotificationCenter::post(const VxNotification& notification) {
  std::unique_lock<VxLock> guard(lock_);
  auto found = registrations_.find(notification.name());
  if (found == registrations_.end()) return;

  std::vector<Observer> deliveries;
  for (const Registration& registration : found->second) {
    // A null filter matches every sender, and any other filter matches by pointer. An observer
    // added under both a null and a matching filter is delivered twice.
    if (registration.filter && registration.filter != notification.object()) continue;
    for (const Observer& observer : registration.observers) deliveries.push_back(observer);
  }
  // Counted before the first callback runs: a remover waits for all of them.
  heldDeliveries.reserve(heldDeliveries.size() + deliveries.size());
  for (const Observer& observer : deliveries) {
    ++running_[observer.userData];
    heldDeliveries.emplace_back(this, observer.userData);
  }

  std::size_t next = 0;
  try {
    for (; next < deliveries.size(); ++next) {
      const Observer& observer = deliveries[next];
      // An id removed after the snapshot is skipped. Ids are never reused, so an observer removed
      // and added again is not reached through the old entry.
      if (liveIds_.count(observer.id) != 0) {
        // The lock is released for the callback so that it can post, add or remove observers on
        // this center.
        guard.unlock();
        observer.callback(observer.userData, notification);
        guard.lock();
      }
      finishDelivery(observer.userData);
    }
  } catch (...) {
    // The deliveries this post will not make must not keep a remover waiting.
    if (!guard.owns_lock()) guard.lock();
    // Starts at the delivery whose callback threw, which was not finished yet.
    for (; next < deliveries.size(); ++next) finishDelivery(deliveries[next].userData);
    throw;
  }
}

void VxNotificationCenter::finishDelivery(void* userData) {
  auto it = running_.find(userData);
  // Entries at zero are erased, so the map holds only user data with deliveries in flight.
  if (it != running_.end() && --it->second == 0) running_.erase(it);
  releaseHeld(this, userData);
  if (removersWaiting_ != 0) deliveriesDone_.notify_all();
}

void VxNotificationCenter::addObserver(const VxString& name, const VxObject* objectFilter, Callback callback,
                                       void* userData) {
  VxScopedLock<VxLock> guard(lock_);
  std::vector<Registration>& registrations = registrations_[name];
  auto registration = std::find_if(registrations.begin(), registrations.end(),
                                   [&](const Registration& r) { return r.filter == objectFilter; });
  if (registration == registrations.end()) {
    registrations.push_back(Registration{objectFilter, {}});
    registration = std::prev(registrations.end());
  }
  // Each add gets a new id, so adding the same callback and user data twice makes two observers,
  // and both are delivered.
  const std::uint64_t id = nextId_++;
  registration->observers.push_back(Observer{callback, userData, id});
  liveIds_.insert(id);
}

// Removes every observer with this callback and user data under every filter, drops their ids and
// deletes registrations left empty.
bool VxNotificationCenter::removeFrom(std::vector<Registration>& registrations, Callback callback,
                                      void* userData) {
  bool removed = false;
  for (Registration& registration : registrations) {
    auto& observers = registration.observers;
    auto gone = std::remove_if(observers.begin(), observers.end(), [&](const Observer& o) {
      if (o.callback != callback || o.userData != userData) return false;
      liveIds_.erase(o.id);
      return true;
    });
    removed = removed || gone != observers.end();
    observers.erase(gone, observers.end());
  }
  std::erase_if(registrations, [](const Registration& r) { return r.observers.empty(); });
  return removed;
}

void VxNotificationCenter::removeObserver(Callback callback, void* userData) {
  std::unique_lock<VxLock> guard(lock_);
  for (auto it = registrations_.begin(); it != registrations_.end();) {
    removeFrom(it->second, callback, userData);
    it = it->second.empty() ? registrations_.erase(it) : std::next(it);
  }
  waitForDeliveries(guard, userData);
}

void VxNotificationCenter::removeObserver(const VxString& name, Callback callback, void* userData) {
  std::unique_lock<VxLock> guard(lock_);
  auto found = registrations_.find(name);
  if (found != registrations_.end()) {
    removeFrom(found->second, callback, userData);
    if (found->second.empty()) registrations_.erase(found);
  }
  waitForDeliveries(guard, userData);
}

// Example: thread A, inside a callback for user data U, removes U while thread B also delivers to
// U. Running is 2 and own is 1, so A waits until B finishes. If only A delivers, it returns at
// once instead of waiting on itself. The wait releases the lock.
void VxNotificationCenter::waitForDeliveries(std::unique_lock<VxLock>& guard, void* userData) {
  // The count is per user data, whichever callback it was registered with:
  // the user data is what the caller is about to let go of.
  const std::size_t own = heldHere(this, userData);
  ++removersWaiting_;
  deliveriesDone_.wait(guard, [&] {
    auto it = running_.find(userData);
    return (it == running_.end() ? 0 : it->second) <= own;
  });
  --removersWaiting_;
}

VxString VxNotificationCenter::toString() const {
  VxScopedLock<VxLock> guard(lock_);
  VxString text;
  bool first = true;
  for (const auto& [name, registrations] : registrations_) {
    for (const Registration& registration : registrations) {
      if (!first) text += u", ";
      first = false;
      text.appendFormat(u"[\"%@\":%@] = { ", name, registration.filter);
      for (std::size_t i = 0; i < registration.observers.size(); ++i) {
        if (i != 0) text += u", ";
        // User data is untyped, so it is shown by address rather than
        // through toString.
        text.appendFormat(u"[0x%llx]",
                          static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(registration.observers[i].userData)));
      }
      text += u" }";
    }
  }
  return text;
}

}  // namespace Orvo
