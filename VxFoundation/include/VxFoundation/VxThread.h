// A thread with a fixed life cycle. A subclass supplies threadMain and may
// hook the other steps; the thread registers with its manager while it runs
// and reports its life to the default notification center:
//   run:    Starting                      (calling thread)
//   thread: Registered, Started, threadMain, Finished, Unregistered, Terminated
// The object must outlive its thread: waitForEnd before destroying it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "VxFoundation/VxInvocation.h"
#include "VxFoundation/VxLock.h"
#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class VxThreadManager;

// The scheduling levels a thread can be given, from least to most urgent.
enum class VxThreadPriorityLevel : std::int8_t {
  Lowest,
  BelowNormal,
  Normal,
  AboveNormal,
  Highest,
  TimeCritical,
};

// The level of a priority (0 to 100; values below 0 count as 0) under a
// priority class flag (0 or not 0):
//   priority      flag not 0      flag 0
//   0             Normal          Lowest
//   1 to 49       AboveNormal     BelowNormal
//   50 to 98      Highest         Normal
//   99 and above  TimeCritical    AboveNormal
VxThreadPriorityLevel vxThreadPriorityLevel(std::int32_t priority, std::uint8_t classFlag);

// How far a level moves a thread's nice value from the process's own (a
// lower nice value is a more urgent thread).
int vxThreadNiceOffset(VxThreadPriorityLevel level);

class VxThread : public VxObject {
 public:
  enum State : std::int32_t {
    StateIdle = 0,          // not started, or finished
    StateStarting = 1,      // run called, threadMain not yet entered
    StateRunning = 2,       // in threadMain
    StateMainReturned = 5,  // threadMain returned, the thread is ending
  };

  struct DeliveredInvocation {
    std::int32_t sequence;
    VxInvocation invocation;
    VxObject* replyTarget;
  };

  // A null manager means the default manager.
  explicit VxThread(const VxString& name, VxThreadManager* manager = nullptr);
  // Ending the process with a fault report when the thread still uses the
  // object: destroying it under a running thread would corrupt memory.
  ~VxThread() override;
  VxThread(const VxThread&) = delete;
  VxThread& operator=(const VxThread&) = delete;

  // Starts the thread. With wait, returns only once the new thread has left
  // the starting state (entered threadMain, or failed before). Returns false
  // when willStart or its notification failed, when the thread could not be
  // created (a line "VxThread::run Failed name(error)" goes to the standard
  // output), or when this object's thread is still under way.
  bool run(bool wait);
  // Starting, or a thread identifier present.
  bool isRunning() const;
  // Returns once the thread started by the last run has finished with this
  // object; at once when none was started. Called from the thread itself it
  // returns at once, as the thread cannot wait for its own end.
  void waitForEnd();
  // Stored for the next start; applied at once when the thread is starting
  // or running.
  void setPriority(std::int32_t priority, std::uint8_t classFlag);
  // The processors the thread may run on (bit n: processor n), applied when
  // the thread starts; 0 leaves the choice to the system.
  void setAffinityMask(std::uint64_t mask);
  // Asks a starting or running thread to stop, through requestStop.
  void stop();

  const VxString& name() const { return name_; }
  // The kernel's identifier of the thread; 0 when not running.
  std::uint32_t threadId() const { return threadId_.load(); }
  std::int32_t state() const { return state_.load(); }
  std::int32_t priority() const;
  std::uint8_t priorityClass() const;
  std::uint64_t affinityMask() const;
  VxThreadManager& manager() const { return *manager_; }

  // Stores the invocation for this thread's own processing instead of
  // performing it; a delivery with a sequence number already present
  // replaces the earlier one.
  void deliverInvocation(std::int32_t sequence, const VxInvocation& invocation, VxObject* replyTarget) override;
  // "\"name\"(thread identifier)"
  VxString toString() const override;

 protected:
  // In the calling thread, before the new thread exists.
  virtual void willStart();
  // In the new thread, before threadMain.
  virtual void didStart();
  // The thread's work.
  virtual void threadMain() = 0;
  // Called by stop; the subclass makes threadMain return.
  virtual void requestStop();
  // In the new thread, after threadMain returned.
  virtual void didFinish();
  // In the new thread, at its very end.
  virtual void didTerminate();

  // Removes and returns the delivered invocations, lowest sequence first.
  std::vector<DeliveredInvocation> takeDeliveredInvocations();

 private:
  static void* entry(void* self);
  void procedure();
  void setState(State state);
  void applyPriority();
  // The guarded steps of run and of the thread procedure.
  void startStep();
  void attachStep();
  void bodyStep();
  void detachStep();
  void releaseStep();

  std::atomic<std::uint32_t> threadId_{0};
  // The last thread started, until waitForEnd forgets it. Threads are created
  // detached, so the handle identifies the thread and owns nothing.
  pthread_t handle_{};
  bool handleSet_ = false;
  VxString name_;
  std::int32_t priority_ = 50;
  std::uint8_t priorityClass_ = 0;
  std::uint64_t affinityMask_ = 0;
  VxThreadManager* manager_;
  std::atomic<std::int32_t> state_{StateIdle};
  // Guards the state's changes and the scheduling settings above.
  mutable VxLock stateLock_;
  mutable VxLock invocationLock_;
  std::unordered_map<std::int32_t, DeliveredInvocation> invocations_;
  // Wakes the waits of run and waitForEnd. procedureActive_ is true from run
  // until the thread procedure's very last use of this object.
  std::mutex eventLock_;
  std::condition_variable event_;
  bool procedureActive_ = false;
};

}  // namespace Orvo
