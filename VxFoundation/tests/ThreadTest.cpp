/*
 * Tests VxThread's life cycle, its manager, priorities, affinity and invocation delivery on real
 * threads. ScriptedThread overrides each hook to log the hook name with the state it saw, and it
 * runs test-supplied main and beforeStart functions. Latch objects let the test and the thread
 * hand control back and forth, with each wait bounded by Patience. ThreadLifeCycle gives each test
 * its own VxThreadManager and turns the default center's notifications for that thread and manager
 * into short names. Tests then compare the hook log and the notification order with expected
 * sequences.
 */
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "VxFoundation/VxException.h"
#include "VxFoundation/VxInvocation.h"
#include "VxFoundation/VxNotification.h"
#include "VxFoundation/VxNotificationCenter.h"
#include "VxFoundation/VxThread.h"
#include "VxFoundation/VxThreadManager.h"

namespace Orvo {
namespace {

constexpr auto Patience = std::chrono::seconds(20);

// A one-shot latch with a generous time-out, so that a fault fails the test
// instead of hanging it.
class Latch {
 public:
  void open() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Setting the flag under the mutex means a waiter cannot check it and then miss the
    // notification.
    open_ = true;
    condition_.notify_all();
  }
  // Returns false if Patience passes while the latch is still closed; callers wrap it in
  // ASSERT_TRUE so the time-out fails the test.
  bool wait() {
    std::unique_lock<std::mutex> guard(mutex_);
    return condition_.wait_for(guard, Patience, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable condition_;
  bool open_ = false;
};

// A thread whose steps are scripted by the test and which records, for every
// hook, the state it saw.
class ScriptedThread : public VxThread {
 public:
  using VxThread::takeDeliveredInvocations;

  ScriptedThread(const char16_t* name, VxThreadManager* manager) : VxThread(name, manager) {}
  // Lets a failing test end without destroying the object under its thread.
  ~ScriptedThread() override {
    // Both latches are opened so a main blocked on either one returns, letting waitForEnd finish
    // before the base object goes away.
    release.open();
    stopRequested.open();
    waitForEnd();
  }

  // Returns a copy taken under the lock, since the worker thread may still be appending.
  std::vector<std::string> hooks() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return hooks_;
  }

  std::function<void(ScriptedThread&)> main = [](ScriptedThread&) {};
  std::function<void()> beforeStart = [] {};
  Latch release;  // for threads that block in main until the test lets them go
  Latch stopRequested;
  // Atomic because the test reads it while another thread may be updating it.
  std::atomic<int> stopRequests{0};
  VxString caughtMessage;
  std::int32_t caughtCode = 0;

 protected:
  void willStart() override {
    // Recorded before beforeStart runs, so a throwing beforeStart still leaves willStart in the
    // log.
    record("willStart");
    beforeStart();
  }
  void didStart() override { record("didStart"); }
  void threadMain() override {
    record("threadMain");
    main(*this);
  }
  void requestStop() override {
    ++stopRequests;
    stopRequested.open();
  }
  void didFinish() override { record("didFinish"); }
  void didTerminate() override { record("didTerminate"); }
  // Keeps the exception's message and code for the test to check after the thread ends.
  void onException(const VxException& e) override {
    record("onException");
    caughtMessage = e.message();
    caughtCode = e.code();
  }

 private:
  void record(const char* hook) {
    std::lock_guard<std::mutex> guard(mutex_);
    // Each entry reads hook:state, for example "threadMain:2", giving the numeric state at the
    // moment of the hook.
    hooks_.push_back(std::string(hook) + ":" + std::to_string(state()));
  }

  mutable std::mutex mutex_;
  std::vector<std::string> hooks_;
};

// Each test gets its own manager and watches the default center for the
// notifications of its own thread and manager only.
class ThreadLifeCycle : public ::testing::Test {
 protected:
  // Removes this fixture as an observer so the default center never calls back into a destroyed
  // test object.
  void TearDown() override { VxNotificationCenter::defaultCenter().removeObserver(&onNotification, this); }

  void observe(const VxThread& thread) {
    auto& center = VxNotificationCenter::defaultCenter();
    for (const char16_t* name : {VxThreadStartingNotification, VxThreadStartedNotification,
                                 VxThreadFinishedNotification, VxThreadTerminatedNotification}) {
      // Thread notifications are filtered by the thread as sender and manager ones by the manager,
      // so threads from other tests are ignored.
      center.addObserver(name, &thread, &onNotification, this);
    }
    for (const char16_t* name : {VxThreadRegisteredNotification, VxThreadUnregisteredNotification}) {
      center.addObserver(name, &manager, &onNotification, this);
    }
  }

  std::vector<std::string> notifications() {
    std::lock_guard<std::mutex> guard(mutex_);
    return notifications_;
  }

  // Turns a name such as VxThreadStartedNotification into "Started" by cutting the fixed prefix
  // and suffix. For manager notifications it also keeps the user info, which carries the thread's
  // address.
  static void onNotification(void* self, const VxNotification& n) {
    auto* test = static_cast<ThreadLifeCycle*>(self);
    std::lock_guard<std::mutex> guard(test->mutex_);
    std::string name = n.name().toUtf8();
    name.erase(0, std::string("VxThread").size());
    name.erase(name.size() - std::string("Notification").size());
    test->notifications_.push_back(name);
    if (n.object() == &test->manager) test->managerUserInfo_.push_back(n.userInfo());
  }

  VxThreadManager manager{VxString(u"TestManager")};
  std::mutex mutex_;
  std::vector<std::string> notifications_;
  std::vector<std::uintptr_t> managerUserInfo_;
};

TEST_F(ThreadLifeCycle, QuickThreadPassesEveryStateAndNotificationInOrder) {
  ScriptedThread thread(u"Quick", &manager);
  observe(thread);
  std::uint32_t idInMain = 0;
  pid_t kernelIdInMain = 0;
  VxString textInMain, managerTextInMain;
  thread.main = [&](ScriptedThread& self) {
    idInMain = self.threadId();
    kernelIdInMain = gettid();
    textInMain = self.toString();
    managerTextInMain = manager.toString();
  };

  // run(false) does not wait for the start; waitForEnd then blocks until the whole life cycle is
  // over.
  ASSERT_TRUE(thread.run(false));
  thread.waitForEnd();

  // The recorded states are 1 from willStart through didStart, 2 in threadMain, 5 at didFinish and
  // 0 once terminated.
  EXPECT_EQ(thread.hooks(), (std::vector<std::string>{"willStart:1", "didStart:1", "threadMain:2", "didFinish:5",
                                                      "didTerminate:0"}));
  EXPECT_EQ(notifications(), (std::vector<std::string>{"Starting", "Registered", "Started", "Finished",
                                                       "Unregistered", "Terminated"}));
  // The pointer is cast to VxThread* first because the manager's user info holds the base-class
  // address, which need not equal the derived one.
  const auto self = reinterpret_cast<std::uintptr_t>(static_cast<VxThread*>(&thread));
  EXPECT_EQ(managerUserInfo_, (std::vector<std::uintptr_t>{self, self}));

  // The thread id is the worker's kernel id, which differs from the test thread's.
  EXPECT_EQ(idInMain, static_cast<std::uint32_t>(kernelIdInMain));
  EXPECT_NE(kernelIdInMain, gettid());
  EXPECT_EQ(textInMain, VxString::formatted(u"\"Quick\"(%u)", idInMain));
  EXPECT_EQ(managerTextInMain, VxString::formatted(u"\"TestManager\"={ [\"Quick\"(%u)] }", idInMain));

  EXPECT_FALSE(thread.isRunning());
  EXPECT_EQ(thread.state(), VxThread::StateIdle);
  // After the end, the id returns to 0 and the manager lists no threads.
  EXPECT_EQ(thread.threadId(), 0u);
  EXPECT_TRUE(manager.threads().empty());
  EXPECT_EQ(manager.toString(), VxString(u"\"TestManager\"={  }"));
}

TEST_F(ThreadLifeCycle, RunWithWaitReturnsOnceTheThreadLeftStarting) {
  ScriptedThread thread(u"Blocking", &manager);
  thread.main = [](ScriptedThread& self) { ASSERT_TRUE(self.release.wait()); };

  // run(true) waits until the thread has left the starting state.
  ASSERT_TRUE(thread.run(true));
  // Held in threadMain until released, so whatever the timing:
  EXPECT_EQ(thread.state(), VxThread::StateRunning);
  EXPECT_TRUE(thread.isRunning());
  EXPECT_NE(thread.threadId(), 0u);
  EXPECT_EQ(manager.threads(), (std::vector<VxThread*>{&thread}));
  EXPECT_FALSE(thread.run(true)) << "a second thread on the same object";

  thread.release.open();
  thread.waitForEnd();
  EXPECT_FALSE(thread.isRunning());

  // Once ended, the object can run again.
  thread.main = [](ScriptedThread&) {};
  EXPECT_TRUE(thread.run(true));
  thread.waitForEnd();
  const auto hooks = thread.hooks();
  // Each of the two runs ends with its own didTerminate.
  EXPECT_EQ(std::count(hooks.begin(), hooks.end(), std::string("didTerminate:0")), 2);
}

TEST_F(ThreadLifeCycle, StopAsksARunningThreadOnly) {
  ScriptedThread thread(u"Stoppable", &manager);
  thread.main = [](ScriptedThread& self) { ASSERT_TRUE(self.stopRequested.wait()); };

  // stop calls requestStop only while the thread runs: no call when idle, one during the run and
  // none after the thread has ended.
  thread.stop();
  EXPECT_EQ(thread.stopRequests.load(), 0) << "idle";
  ASSERT_TRUE(thread.run(true));
  thread.stop();
  thread.waitForEnd();
  EXPECT_EQ(thread.stopRequests.load(), 1);
  thread.stop();
  EXPECT_EQ(thread.stopRequests.load(), 1) << "ended";
}

TEST_F(ThreadLifeCycle, WaitForEndReturnsWhenThereIsNothingToWaitFor) {
  ScriptedThread thread(u"Self", &manager);
  thread.waitForEnd();  // never started
  // A thread waiting for its own end must return rather than deadlock.
  thread.main = [](ScriptedThread& self) { self.waitForEnd(); };  // its own end
  ASSERT_TRUE(thread.run(false));
  thread.waitForEnd();
  EXPECT_EQ(thread.hooks().back(), "didTerminate:0");
}

TEST_F(ThreadLifeCycle, ExceptionInThreadMainGoesToTheHandlerAndTheThreadStillDetaches) {
  ScriptedThread thread(u"Throwing", &manager);
  observe(thread);
  thread.main = [](ScriptedThread&) { throw VxException(VxString(u"Worker::threadMain()"), 7); };

  ASSERT_TRUE(thread.run(true));
  thread.waitForEnd();

  EXPECT_EQ(thread.caughtMessage, VxString(u"Worker::threadMain()"));
  EXPECT_EQ(thread.caughtCode, 7);
  // An exception from threadMain skips didFinish and the Finished notification, yet the thread
  // still unregisters and terminates.
  EXPECT_EQ(thread.hooks(), (std::vector<std::string>{"willStart:1", "didStart:1", "threadMain:2",
                                                      "onException:2", "didTerminate:0"}));
  EXPECT_EQ(notifications(),
            (std::vector<std::string>{"Starting", "Registered", "Started", "Unregistered", "Terminated"}));
  EXPECT_FALSE(thread.isRunning());
  EXPECT_TRUE(manager.threads().empty());
}

TEST_F(ThreadLifeCycle, ExceptionInWillStartFailsRunAndLeavesTheThreadIdle) {
  ScriptedThread thread(u"Refused", &manager);
  observe(thread);
  thread.beforeStart = [] { throw VxException(VxString(u"Refused::willStart()"), 3); };

  // An exception from willStart makes run return false before any notification is sent, and the
  // thread is left idle.
  EXPECT_FALSE(thread.run(true));
  EXPECT_EQ(thread.caughtCode, 3);
  EXPECT_EQ(thread.hooks(), (std::vector<std::string>{"willStart:1", "onException:1"}));
  EXPECT_TRUE(notifications().empty());
  EXPECT_EQ(thread.state(), VxThread::StateIdle);
  EXPECT_FALSE(thread.isRunning());
  thread.waitForEnd();  // nothing started: returns at once
}

TEST(ThreadManager, DefaultManagerServesThreadsGivenNone) {
  ScriptedThread thread(u"Defaulted", nullptr);
  // A null manager selects the default manager, which lists the thread while it runs.
  EXPECT_EQ(&thread.manager(), &VxThreadManager::defaultManager());
  EXPECT_EQ(VxThreadManager::defaultManager().name(), VxString(u"DefaultManager"));
  thread.main = [](ScriptedThread& self) {
    const auto listed = VxThreadManager::defaultManager().threads();
    EXPECT_NE(std::find(listed.begin(), listed.end(), &self), listed.end());
  };
  ASSERT_TRUE(thread.run(true));
  thread.waitForEnd();
}

TEST(ThreadPriority, LevelFollowsPriorityAndClassFlag) {
  using L = VxThreadPriorityLevel;
  struct Case {
    std::int32_t priority;
    L withClass;
    L withoutClass;
  };
  // With the class flag, priorities up to 0 map to Normal, 1 to 49 to AboveNormal, 50 to 98 to
  // Highest and 99 and above to TimeCritical. Without the flag the same bands give Lowest,
  // BelowNormal, Normal and AboveNormal.
  const Case cases[] = {
      {-1, L::Normal, L::Lowest},        {0, L::Normal, L::Lowest},         {1, L::AboveNormal, L::BelowNormal},
      {49, L::AboveNormal, L::BelowNormal}, {50, L::Highest, L::Normal},    {98, L::Highest, L::Normal},
      {99, L::TimeCritical, L::AboveNormal}, {100, L::TimeCritical, L::AboveNormal},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.priority);
    EXPECT_EQ(vxThreadPriorityLevel(c.priority, 1), c.withClass);
    EXPECT_EQ(vxThreadPriorityLevel(c.priority, 0), c.withoutClass);
  }
  EXPECT_EQ(vxThreadPriorityLevel(50, 2), L::Highest) << "any non-zero class flag";
}

// On Linux, getpriority with PRIO_PROCESS and a thread id reads that thread's nice value.
int niceOf(pid_t tid) { return getpriority(PRIO_PROCESS, static_cast<id_t>(tid)); }

// Lowering a thread's priority is allowed without privileges, so these moves
// reach the kernel on any machine.
TEST(ThreadPriority, SettingsReachTheKernelAtStartAndWhileRunning) {
  const int base = niceOf(getpid());
  // The expected nice value is the process's base value plus the level's offset, clamped to the
  // kernel's range of -20 to 19.
  auto expectNice = [base](VxThreadPriorityLevel level) { return std::clamp(base + vxThreadNiceOffset(level), -20, 19); };

  ScriptedThread thread(u"Scheduled", nullptr);
  Latch measured, lowered;
  // 99 lies outside the nice range, so a value that was never measured cannot match.
  int niceAtStart = 99, niceAfterChange = 99;
  thread.main = [&](ScriptedThread& self) {
    niceAtStart = niceOf(gettid());
    measured.open();
    ASSERT_TRUE(lowered.wait());
    niceAfterChange = niceOf(gettid());
    self.release.wait();
  };
  // Priority 10 without the class flag maps to BelowNormal; set before run, it is stored and
  // applied at the start.
  thread.setPriority(10, 0);  // below normal, stored for the start
  ASSERT_TRUE(thread.run(true));
  ASSERT_TRUE(measured.wait());
  // Priority 0 maps to Lowest and takes effect on the running thread, which the lowered latch then
  // lets it measure.
  thread.setPriority(0, 0);  // lowest, applied at once
  lowered.open();
  thread.release.open();
  thread.waitForEnd();

  EXPECT_EQ(niceAtStart, expectNice(VxThreadPriorityLevel::BelowNormal));
  EXPECT_EQ(niceAfterChange, expectNice(VxThreadPriorityLevel::Lowest));
  EXPECT_EQ(thread.priority(), 0);
  EXPECT_EQ(thread.priorityClass(), 0);
}

TEST(ThreadAffinity, MaskIsAppliedAtStart) {
  cpu_set_t allowed;
  ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
  // The mask is 64 bits wide, so only the first 64 processors can be chosen, and the first allowed
  // one is picked.
  int cpu = 0;
  while (cpu < 64 && !CPU_ISSET(cpu, &allowed)) ++cpu;
  if (cpu == 64) GTEST_SKIP() << "no usable processor among the first 64";

  ScriptedThread thread(u"Pinned", nullptr);
  thread.setAffinityMask(std::uint64_t{1} << cpu);
  cpu_set_t seen;
  CPU_ZERO(&seen);
  // This runs on the worker, so passing 0 reads the calling thread's own mask.
  thread.main = [&](ScriptedThread&) { sched_getaffinity(0, sizeof(seen), &seen); };
  ASSERT_TRUE(thread.run(true));
  thread.waitForEnd();
  EXPECT_EQ(CPU_COUNT(&seen), 1);
  EXPECT_TRUE(CPU_ISSET(cpu, &seen));
}

TEST(ThreadInvocations, DeliveriesAreStoredAsCopiesAndReplacedBySequence) {
  ScriptedThread thread(u"Receiver", nullptr);
  VxString replyTarget(u"reply");
  VxInvocation start(VxString(u"Recorder"), VxString(u"start"));
  thread.deliverInvocation(1, start, nullptr);
  // Changing the original after delivery must not change the stored entry, because the entry is a
  // copy.
  start.setSelector(VxString(u"changedAfterDelivery"));
  thread.deliverInvocation(2, VxInvocation(VxString(u"Recorder"), VxString(u"stop")), &replyTarget);
  // A second delivery with sequence 2 replaces the first one, including its reply target, which
  // becomes null.
  thread.deliverInvocation(2, VxInvocation(VxString(u"Player"), VxString(u"seek")), nullptr);
  thread.deliverInvocation(7, VxInvocation(VxString(u"Player"), VxString(u"pause")), &replyTarget);

  const auto taken = thread.takeDeliveredInvocations();
  ASSERT_EQ(taken.size(), 3u);
  EXPECT_EQ(taken[0].sequence, 1);
  EXPECT_EQ(taken[0].invocation.toString(), VxString(u"Recorder.start()")) << "a copy";
  EXPECT_EQ(taken[1].sequence, 2);
  EXPECT_EQ(taken[1].invocation.toString(), VxString(u"Player.seek()")) << "replaced";
  EXPECT_EQ(taken[1].replyTarget, nullptr);
  EXPECT_EQ(taken[2].sequence, 7);
  EXPECT_EQ(taken[2].replyTarget, &replyTarget);
  // Taking the deliveries empties the store.
  EXPECT_TRUE(thread.takeDeliveredInvocations().empty());
}

}  // namespace
}  // namespace Orvo
