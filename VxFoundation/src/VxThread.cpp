#include "VxFoundation/VxThread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>

#include "VxFoundation/VxAssert.h"
#include "VxFoundation/VxNotification.h"
#include "VxFoundation/VxNotificationCenter.h"
#include "VxFoundation/VxThreadManager.h"

namespace Orvo {

namespace {

// The VxThread whose procedure runs on this thread, if any.
thread_local const VxThread* procedureHere = nullptr;

void post(const char16_t* name, VxObject* object) {
  VxNotificationCenter::defaultCenter().post(VxNotification(name, object));
}

// Thread names are visible to debuggers and `top`; the kernel keeps 15 bytes.
void nameOsThread(const VxString& name) {
  std::string text = name.toUtf8();
  if (text.size() > 15) {
    std::size_t cut = 15;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  pthread_setname_np(pthread_self(), text.c_str());
}

}  // namespace

VxThreadPriorityLevel vxThreadPriorityLevel(std::int32_t priority, std::uint8_t classFlag) {
  using L = VxThreadPriorityLevel;
  const bool raised = classFlag != 0;
  if (priority <= 0) return raised ? L::Normal : L::Lowest;
  if (priority < 50) return raised ? L::AboveNormal : L::BelowNormal;
  if (priority < 99) return raised ? L::Highest : L::Normal;
  return raised ? L::TimeCritical : L::AboveNormal;
}

int vxThreadNiceOffset(VxThreadPriorityLevel level) {
  switch (level) {
    case VxThreadPriorityLevel::Lowest: return 10;
    case VxThreadPriorityLevel::BelowNormal: return 5;
    case VxThreadPriorityLevel::Normal: return 0;
    case VxThreadPriorityLevel::AboveNormal: return -5;
    case VxThreadPriorityLevel::Highest: return -10;
    case VxThreadPriorityLevel::TimeCritical: return -15;
  }
  return 0;
}

VxThread::VxThread(const VxString& name, VxThreadManager* manager)
    : name_(name), manager_(manager ? manager : &VxThreadManager::defaultManager()) {
  invocations_.max_load_factor(1.0f);
}

VxThread::~VxThread() {
  bool active;
  {
    std::lock_guard<std::mutex> guard(eventLock_);
    active = procedureActive_;
  }
  VXASSERT(!active, u"VxThread destroyed while its thread still uses it");
}

void VxThread::willStart() {}
void VxThread::didStart() {}
void VxThread::requestStop() {}
void VxThread::didFinish() {}
void VxThread::didTerminate() {}

bool VxThread::run(bool wait) {
  {
    // One object, one thread: a second start while the first thread still
    // runs (or is still finishing with the object) would share every member.
    VxScopedLock<VxLock> guard(stateLock_);
    if (state_.load() != StateIdle) return false;
    {
      std::lock_guard<std::mutex> events(eventLock_);
      if (procedureActive_) return false;
      procedureActive_ = true;
    }
    state_.store(StateStarting);
  }

  auto abandon = [this] {
    setState(StateIdle);
    std::lock_guard<std::mutex> events(eventLock_);
    procedureActive_ = false;
    event_.notify_all();
  };

  if (!invokeGuarded(&VxThread::startStep)) {
    abandon();
    return false;
  }

  // Created detached: nobody joins a VxThread; waitForEnd waits for the
  // procedure to be done with this object instead, and the system takes the
  // thread's resources back when it returns.
  pthread_t handle{};
  pthread_attr_t attributes;
  int error = pthread_attr_init(&attributes);
  if (error == 0) {
    error = pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    if (error == 0) error = pthread_create(&handle, &attributes, &VxThread::entry, this);
    pthread_attr_destroy(&attributes);
  }
  if (error != 0) {
    std::printf("VxThread::run Failed %s(%d)\n", name_.toNarrow().c_str(), error);
    std::fflush(stdout);
    abandon();
    return false;
  }
  {
    VxScopedLock<VxLock> guard(stateLock_);
    handle_ = handle;
    handleSet_ = true;
  }

  if (wait) {
    std::unique_lock<std::mutex> events(eventLock_);
    event_.wait(events, [this] { return state_.load() != StateStarting; });
  }
  return true;
}

bool VxThread::isRunning() const { return state_.load() == StateStarting || threadId_.load() != 0; }

void VxThread::waitForEnd() {
  if (procedureHere == this) return;
  {
    std::unique_lock<std::mutex> events(eventLock_);
    event_.wait(events, [this] { return !procedureActive_; });
  }
  VxScopedLock<VxLock> guard(stateLock_);
  handleSet_ = false;
}

void VxThread::stop() {
  const std::int32_t state = state_.load();
  if (state == StateStarting || state == StateRunning) requestStop();
}

void VxThread::setPriority(std::int32_t priority, std::uint8_t classFlag) {
  VxScopedLock<VxLock> guard(stateLock_);
  priority_ = priority;
  priorityClass_ = classFlag;
  const std::int32_t state = state_.load();
  if (threadId_.load() != 0 && (state == StateStarting || state == StateRunning)) applyPriority();
}

std::int32_t VxThread::priority() const {
  VxScopedLock<VxLock> guard(stateLock_);
  return priority_;
}

std::uint8_t VxThread::priorityClass() const {
  VxScopedLock<VxLock> guard(stateLock_);
  return priorityClass_;
}

void VxThread::setAffinityMask(std::uint64_t mask) {
  VxScopedLock<VxLock> guard(stateLock_);
  affinityMask_ = mask;
}

std::uint64_t VxThread::affinityMask() const {
  VxScopedLock<VxLock> guard(stateLock_);
  return affinityMask_;
}

// Called with the state lock held, so that concurrent settings reach the
// kernel in the order they were made.
//
// The levels are nice values relative to the process's own, as thread
// priorities are relative to the process's priority class. Making a thread
// more urgent than it is (a lower nice value) needs CAP_SYS_NICE or a
// matching RLIMIT_NICE; without them the kernel refuses and the thread keeps
// the priority it has. That refusal is ignored on purpose: the priority is a
// scheduling hint, an unprivileged setup must work the same, and nobody could
// act on the error. Making a thread less urgent is always allowed.
void VxThread::applyPriority() {
  errno = 0;
  int base = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  if (base == -1 && errno != 0) base = 0;
  const int nice = std::clamp(base + vxThreadNiceOffset(vxThreadPriorityLevel(priority_, priorityClass_)), -20, 19);
  setpriority(PRIO_PROCESS, static_cast<id_t>(threadId_.load()), nice);
}

void VxThread::setState(State state) {
  {
    VxScopedLock<VxLock> guard(stateLock_);
    state_.store(state);
  }
  std::lock_guard<std::mutex> events(eventLock_);
  event_.notify_all();
}

void VxThread::startStep() {
  willStart();
  post(VxThreadStartingNotification, this);
}

void* VxThread::entry(void* self) {
  static_cast<VxThread*>(self)->procedure();
  return nullptr;
}

void VxThread::procedure() {
  procedureHere = this;
  if (invokeGuarded(&VxThread::attachStep)) invokeGuarded(&VxThread::bodyStep);
  // A failure inside the detach step must not leave the thread looking alive
  // or listed with its manager after this object is gone.
  if (!invokeGuarded(&VxThread::detachStep)) invokeGuarded(&VxThread::releaseStep);
  procedureHere = nullptr;
  // The last use of this object by its thread: once waitForEnd sees this, the
  // object may be destroyed.
  std::lock_guard<std::mutex> events(eventLock_);
  procedureActive_ = false;
  event_.notify_all();
}

void VxThread::attachStep() {
  nameOsThread(name_);
  {
    VxScopedLock<VxLock> guard(stateLock_);
    threadId_.store(static_cast<std::uint32_t>(gettid()));
  }
  manager_->registerThread(this);
  VxScopedLock<VxLock> guard(stateLock_);
  if (affinityMask_ != 0) {
    cpu_set_t processors;
    CPU_ZERO(&processors);
    for (int cpu = 0; cpu < 64; ++cpu) {
      if ((affinityMask_ >> cpu) & 1u) CPU_SET(cpu, &processors);
    }
    // A mask naming none of the processors this process may use is refused;
    // the thread then runs wherever it could before, which is what a thread
    // without a mask does, so the start goes on.
    pthread_setaffinity_np(pthread_self(), sizeof(processors), &processors);
  }
  applyPriority();
}

void VxThread::bodyStep() {
  didStart();
  post(VxThreadStartedNotification, this);
  setState(StateRunning);
  threadMain();
  setState(StateMainReturned);
  didFinish();
  post(VxThreadFinishedNotification, this);
}

void VxThread::detachStep() {
  setState(StateIdle);
  manager_->unregisterThread(this);
  // The thread was created detached: there is no handle to close.
  {
    VxScopedLock<VxLock> guard(stateLock_);
    threadId_.store(0);
  }
  didTerminate();
  post(VxThreadTerminatedNotification, this);
}

void VxThread::releaseStep() {
  if (state_.load() != StateIdle) setState(StateIdle);
  {
    VxScopedLock<VxLock> guard(stateLock_);
    threadId_.store(0);
  }
  manager_->unregisterThread(this);
}

void VxThread::deliverInvocation(std::int32_t sequence, const VxInvocation& invocation, VxObject* replyTarget) {
  VxScopedLock<VxLock> guard(invocationLock_);
  invocations_.insert_or_assign(sequence, DeliveredInvocation{sequence, invocation, replyTarget});
}

std::vector<VxThread::DeliveredInvocation> VxThread::takeDeliveredInvocations() {
  std::vector<DeliveredInvocation> taken;
  {
    VxScopedLock<VxLock> guard(invocationLock_);
    taken.reserve(invocations_.size());
    for (auto& entry : invocations_) taken.push_back(std::move(entry.second));
    invocations_.clear();
  }
  std::sort(taken.begin(), taken.end(),
            [](const DeliveredInvocation& a, const DeliveredInvocation& b) { return a.sequence < b.sequence; });
  return taken;
}

VxString VxThread::toString() const { return VxString::formatted(u"\"%@\"(%u)", name_, threadId_.load()); }

}  // namespace Orvo
