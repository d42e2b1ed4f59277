// Fault reports written beside the running program when an assertion fails, a
// lock wait never ends or a guarded call dies of a processor fault. Best
// effort throughout: the writer's own failures are not reported.
#pragma once

#include "VxFoundation/VxString.h"

namespace Orvo {

// What is known of a processor fault: the signal, the faulting address and,
// when the fault came through a signal handler, its siginfo_t and
// ucontext_t (the registers at the fault).
struct VxFaultInfo {
  int signal = 0;
  const void* address = nullptr;
  int code = 0;
  const void* signalInfo = nullptr;
  const void* context = nullptr;
};

// The base name of the next report: "<program>.<tag>.<yyyymmddhhmmss>_<n>",
// the tag with each of \/:*?"<>| replaced by '_', n the process-wide report
// counter (incremented).
VxString crashReportBaseName(const VxString& tag);

// Writes the text report "<base>.dmz" and the minidump "<base>.dmp" beside the
// program, and returns the text report's path (empty when it could not be
// written). The text, UTF-16 with its terminating zero and lines separated by
// CR LF, names the Windows version, the process, for a fault the faulting
// module, exception code, instruction bytes and registers, and a call stack
// of at most 20 frames along the frame-pointer chain (from the fault, or from
// the writer itself without one). Safe to call on the way down from a fault
// signal in so far as it is prepared: the text still allocates.
VxString writeCrashReport(const VxFaultInfo* fault, const VxString& tag);

// Caches what the writer needs before any fault happens; called when the
// fault handlers are installed.
void prepareCrashReports();

}  // namespace Orvo
