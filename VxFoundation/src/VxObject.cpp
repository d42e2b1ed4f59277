#include "VxFoundation/VxObject.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "VxFoundation/VxCrashReport.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxInvocation.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

// ---------------------------------------------------------------------------
// Processor faults inside guarded calls.
//
// A guarded call marks its thread; a fault signal that arrives while the mark
// is set writes a fault report and then lets the fault take its course: the
// handler that was installed before ours is put back and the faulting
// instruction runs again, so a sanitizer or the default action still sees it.

namespace {

thread_local int guardDepth = 0;

constexpr int faultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousActions[sizeof(faultSignals) / sizeof(faultSignals[0])];

void restorePreviousHandlers() {
  for (std::size_t i = 0; i < std::size(faultSignals); ++i) sigaction(faultSignals[i], &previousActions[i], nullptr);
}

void onFault(int sig, siginfo_t* info, void* context) {
  if (guardDepth > 0) {
    guardDepth = 0;
    VxFaultInfo fault;
    fault.signal = sig;
    fault.address = info ? info->si_addr : nullptr;
    fault.code = info ? info->si_code : 0;
    fault.signalInfo = info;
    fault.context = context;
    // The text of the report still allocates, which a fault inside the
    // allocator could turn into a hang; the alarm ends the process then, as
    // the fault would have.
    alarm(10);
    writeCrashReport(&fault, VxString(u"VxThread"));
    alarm(0);
  }
  restorePreviousHandlers();
}

void installFaultHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    prepareCrashReports();
    struct sigaction action = {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    for (std::size_t i = 0; i < std::size(faultSignals); ++i) sigaction(faultSignals[i], &action, &previousActions[i]);
  });
}

struct GuardMark {
  GuardMark() { ++guardDepth; }
  ~GuardMark() { --guardDepth; }
};

}  // namespace

VxObject::~VxObject() = default;

VxObject* VxObject::clone() const { return nullptr; }
void VxObject::saveToArchive(VxArchive&) const {}
void VxObject::loadFromArchive(VxArchive&) {}
void VxObject::saveToStream(VxStream&) const {}
void VxObject::loadFromStream(VxStream&) {}

void VxObject::onException(const VxException&) { std::abort(); }
void VxObject::onObjectThrown(const VxObject&) { std::abort(); }
void VxObject::onStdException(const std::exception& e) {
  // Kept in a string so that a debugger stopping at the abort can show it.
  volatile VxString text(e.what());
  (void)text;
  std::abort();
}
void VxObject::onUnknownException() { std::abort(); }

bool VxObject::invokeGuarded(GuardedCall call) {
  installFaultHandlers();
  try {
    GuardMark mark;
    (this->*call)();
    return true;
  } catch (const VxException& e) {
    onException(e);
  } catch (const VxObject& o) {
    onObjectThrown(o);
  } catch (const std::exception& e) {
    onStdException(e);
  } catch (...) {
    onUnknownException();
  }
  return false;
}

bool VxObject::handleInvocation(const VxInvocation&, VxStream&) { return true; }

void VxObject::deliverInvocation(std::int32_t sequence, const VxInvocation& invocation, VxObject* replyTarget) {
  auto* replier = dynamic_cast<VxInvocationReplier*>(replyTarget);
  VxMemoryStream result;
  result.init(32, true, 0);
  auto reply = [&](std::int32_t status) {
    if (!replier) return;
    result.seek(0);
    replier->replyInvocation(invocation.target(), sequence, status, result);
  };
  try {
    reply(1);
    bool handled = handleInvocation(invocation, result);
    reply(handled ? 2 : 4);
  } catch (const VxException& e) {
    result.init(32, true, 0);
    e.saveToStream(result);
    reply(5);
  }
}

std::uint32_t VxObject::hash() const { return 0; }

VxString VxObject::toString() const { return VxString(); }

}  // namespace Orvo
