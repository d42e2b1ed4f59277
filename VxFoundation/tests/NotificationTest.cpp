/*
 * Tests VxNotificationCenter: observers register a callback and user data for a name and an
 * optional object filter, and post calls the matching ones in a fixed order. Every observer here
 * is a Tag whose callback logs "tag:name" and may run an action, so a test can post, remove
 * observers or throw from inside a delivery. The threaded tests check that removeObserver waits
 * for a delivery running on another thread but not for one on its own, and that an exception
 * leaving a callback reaches the poster without leaving the delivery counted as running.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "VxFoundation/VxNotification.h"
#include "VxFoundation/VxNotificationCenter.h"

namespace Orvo {
namespace {

// Upper bound on the condition-variable waits, so a faulty center makes a test fail instead of
// hanging.
constexpr auto Patience = std::chrono::seconds(20);

// Observers in these tests are Tags: the callback appends "tag:name" to a
// shared log, and a tag may carry an action run inside its callback.
struct Log {
  // Guards entries, since callbacks may log on the poster thread while the test thread takes the
  // log.
  std::mutex mutex;
  std::vector<std::string> entries;
  void add(std::string entry) {
    std::lock_guard<std::mutex> guard(mutex);
    entries.push_back(std::move(entry));
  }
  std::vector<std::string> take() {
    std::lock_guard<std::mutex> guard(mutex);
    // Returns what was logged and empties the log, so each expectation sees only the posts since
    // the previous take.
    return std::exchange(entries, {});
  }
};

struct Tag {
  const char* tag;
  Log* log;
  // Optional; when set it runs after the log entry, still inside the center's delivery.
  std::function<void(const VxNotification&)> action = nullptr;
};

// Fits the callback signature addObserver takes; userData is the registered Tag, so one function
// serves every observer.
void onTag(void* userData, const VxNotification& n) {
  auto* t = static_cast<Tag*>(userData);
  t->log->add(std::string(t->tag) + ":" + n.name().toUtf8());
  if (t->action) t->action(n);
}

class NotificationCenter : public ::testing::Test {
 protected:
  // The object defaults to null, which only unfiltered observers receive.
  void post(const char16_t* name, VxObject* object = nullptr) { center.post(VxNotification(name, object)); }
  void add(const char16_t* name, const VxObject* filter, Tag& tag) { center.addObserver(name, filter, &onTag, &tag); }

  VxNotificationCenter center;
  Log log;
  // Two distinct VxStrings serve as posting objects and filters; their text also names them in
  // toString.
  VxString cameraA{u"cameraA"};
  VxString cameraB{u"cameraB"};
};

TEST_F(NotificationCenter, FilteredObserverHearsOnlyItsObjectAndUnfilteredHearsAll) {
  Tag filtered{"A", &log}, unfiltered{"all", &log}, otherName{"other", &log};
  add(u"Moved", &cameraA, filtered);
  add(u"Moved", nullptr, unfiltered);
  add(u"Lost", nullptr, otherName);

  post(u"Moved", &cameraA);
  // The observer filtered on cameraA and the unfiltered one both run; the observer for another
  // name does not.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"A:Moved", "all:Moved"}));
  post(u"Moved", &cameraB);
  post(u"Moved");
  EXPECT_EQ(log.take(), (std::vector<std::string>{"all:Moved", "all:Moved"}));
  post(u"Lost", &cameraA);
  EXPECT_EQ(log.take(), (std::vector<std::string>{"other:Lost"}));
  post(u"moved", &cameraA);
  EXPECT_TRUE(log.take().empty()) << "names match exactly";
}

TEST_F(NotificationCenter, ObserversAreCalledInOrderGroupedByFilter) {
  Tag first{"1", &log}, second{"2", &log}, third{"3", &log}, fourth{"4", &log};
  add(u"Moved", nullptr, first);
  add(u"Moved", &cameraA, second);
  add(u"Moved", nullptr, third);
  add(u"Moved", nullptr, first);  // twice: called twice

  post(u"Moved", &cameraB);
  // For cameraB the filtered observer is skipped; the unfiltered ones run in registration order,
  // with first called once per registration.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"1:Moved", "3:Moved", "1:Moved"}));
  post(u"Moved", &cameraA);
  // With cameraA, every unfiltered observer runs before the filtered one, although it was
  // registered between them, so delivery is grouped by filter.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"1:Moved", "3:Moved", "1:Moved", "2:Moved"}));

  // Removal by callback and user data drops both registrations of first; fourth, added afterwards,
  // runs after third.
  center.removeObserver(&onTag, &first);
  add(u"Moved", nullptr, fourth);
  post(u"Moved");
  EXPECT_EQ(log.take(), (std::vector<std::string>{"3:Moved", "4:Moved"}));
}

TEST_F(NotificationCenter, CallbackMayPostFromInsideADelivery) {
  Tag poster{"poster", &log}, nested{"nested", &log}, after{"after", &log};
  poster.action = [&](const VxNotification&) { post(u"Inner"); };
  add(u"Outer", nullptr, poster);
  add(u"Outer", nullptr, after);
  add(u"Inner", nullptr, nested);

  post(u"Outer");
  // The nested post is delivered in full before the outer post goes on to after.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"poster:Outer", "nested:Inner", "after:Outer"}));
}

TEST_F(NotificationCenter, ObserverRemovedDuringAPostIsNotCalledByIt) {
  Tag self{"self", &log}, remover{"remover", &log}, victim{"victim", &log};
  // self removes itself from inside its own callback; remover removes victim, which comes later in
  // the order, by name.
  self.action = [&](const VxNotification&) { center.removeObserver(&onTag, &self); };
  remover.action = [&](const VxNotification&) { center.removeObserver(u"Moved", &onTag, &victim); };
  add(u"Moved", nullptr, self);
  add(u"Moved", nullptr, remover);
  add(u"Moved", nullptr, victim);

  post(u"Moved");  // neither removal may wait for this thread's own post
  // victim was removed before its turn came, so this post already skips it; self is gone from the
  // next one.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"self:Moved", "remover:Moved"}));
  post(u"Moved");
  EXPECT_EQ(log.take(), (std::vector<std::string>{"remover:Moved"}));
}

TEST_F(NotificationCenter, ExceptionFromACallbackReachesThePosterAndReleasesTheDeliveries) {
  Tag thrower{"thrower", &log}, skipped{"skipped", &log};
  thrower.action = [](const VxNotification&) { throw std::runtime_error("observer failed"); };
  add(u"Moved", nullptr, thrower);
  add(u"Moved", nullptr, skipped);

  EXPECT_THROW(post(u"Moved"), std::runtime_error);
  // The exception ends the delivery at thrower, so skipped is never called.
  EXPECT_EQ(log.take(), (std::vector<std::string>{"thrower:Moved"}));
  // Would wait for ever if the abandoned deliveries were still counted.
  std::atomic<bool> removed{false};
  // The removals run on another thread, where a delivery still counted as running would make them
  // wait.
  std::thread([&] {
    center.removeObserver(&onTag, &skipped);
    center.removeObserver(&onTag, &thrower);
    removed = true;
  }).join();
  EXPECT_TRUE(removed.load());
}

TEST_F(NotificationCenter, RemoveWaitsForADeliveryRunningOnAnotherThread) {
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false, release = false;
  std::atomic<bool> callbackFinished{false};
  Tag slow{"slow", &log};
  slow.action = [&](const VxNotification&) {
    std::unique_lock<std::mutex> guard(mutex);
    entered = true;
    changed.notify_all();
    changed.wait_for(guard, Patience, [&] { return release; });
    callbackFinished = true;
  };
  add(u"Moved", nullptr, slow);

  // The poster enters the slow callback and blocks there until release is set.
  std::thread poster([&] { post(u"Moved"); });
  {
    std::unique_lock<std::mutex> guard(mutex);
    ASSERT_TRUE(changed.wait_for(guard, Patience, [&] { return entered; }));
  }
  std::atomic<bool> removed{false};
  bool finishedWhenRemoved = false;
  // The remover must not return while the callback is still running on the poster thread.
  std::thread remover([&] {
    center.removeObserver(&onTag, &slow);
    finishedWhenRemoved = callbackFinished.load();
    removed = true;
  });
  // Gives the remover time to reach its wait; the expectation holds whatever
  // the timing, as the callback cannot finish before it is released.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(removed.load());
  {
    std::lock_guard<std::mutex> guard(mutex);
    release = true;
    changed.notify_all();
  }
  poster.join();
  remover.join();
  // removeObserver returned only after the callback had finished.
  EXPECT_TRUE(finishedWhenRemoved);
  post(u"Moved");
  EXPECT_EQ(log.take(), (std::vector<std::string>{"slow:Moved"})) << "not called after removal";
}

TEST_F(NotificationCenter, TextListsRegistrationsByName) {
  // Arbitrary user-data values; toString only prints them, and nothing is posted, so the callback
  // never sees them.
  const auto data = [](std::uintptr_t value) { return reinterpret_cast<void*>(value); };
  center.addObserver(u"Moved", nullptr, &onTag, data(0x1234));
  center.addObserver(u"Lost", &cameraA, &onTag, data(0x7f0012345678));
  center.addObserver(u"Moved", nullptr, &onTag, data(0x5678));
  center.addObserver(u"Moved", &cameraB, &onTag, data(0x9abc));
  // Registrations are grouped by name and filter, and each group lists its user data in hex in
  // registration order; Lost comes first although it was registered after Moved.
  EXPECT_EQ(center.toString(), VxString(u"[\"Lost\":cameraA] = { [0x7f0012345678] }, "
                                        u"[\"Moved\":(null)] = { [0x1234], [0x5678] }, "
                                        u"[\"Moved\":cameraB] = { [0x9abc] }"));
  // An empty center prints an empty string.
  EXPECT_EQ(VxNotificationCenter().toString(), VxString());
}

TEST(Notification, TextShowsNameObjectAndFullUserInfo) {
  VxString camera(u"camera");
  // The text is the quoted name, the object's toString and the user info in hex, here 0x2a.
  EXPECT_EQ(VxNotification(VxString(u"Moved"), &camera, 0x2a).toString(), VxString(u"\"Moved\":camera (0x2a)"));
  const std::uintptr_t pointerSized = 0x7fffdeadbeefULL;
  // User info keeps the whole pointer-sized value rather than only its low 32 bits.
  EXPECT_EQ(VxNotification(VxThreadStartingNotification, nullptr, pointerSized).toString(),
            VxString(u"\"VxThreadStartingNotification\":(null) (0x7fffdeadbeef)"));
}

}  // namespace
}  // namespace Orvo
