// Fault reports written beside the running program when an assertion fails, a
// lock wait never ends or a guarded call dies of a processor fault. Best
// effort throughout: the writer's own failures are not reported.
#pragma once

#include "VxFoundation/VxString.h"

namespace Orvo {

// What is known of a processor fault: the signal and the faulting address.
struct VxFaultInfo {
  int signal = 0;
  const void* address = nullptr;
  int code = 0;
};

// The base name of the next report: "<program>.<tag>.<yyyymmddhhmmss>_<n>",
// the tag with each of \/:*?"<>| replaced by '_', n the process-wide report
// counter (incremented).
VxString crashReportBaseName(const VxString& tag);

// Writes the text report "<base>.dmz" (UTF-16, with its terminating zero) and
// returns its path, or an empty string when it could not be written.
VxString writeCrashReport(const VxFaultInfo* fault, const VxString& tag);

}  // namespace Orvo
