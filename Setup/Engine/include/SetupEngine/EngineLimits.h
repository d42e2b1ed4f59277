// The time limits and poll intervals of the install engine's waits, kept in
// one place. Nothing the engine starts or asks is waited for without limit:
// a child that overruns its limit is ended and its step fails. The poll
// intervals are the engine's own pacing; tests shorten all of them.
#pragma once

#include "PlatformWin32/Win32Error.h"

namespace setup {

using win32::DWORD;

struct EngineLimits {
  // A prerequisite's installer (runtime, .NET Framework, discovery responder).
  DWORD installerMs = 30 * 60 * 1000;
  // A previous program's "stop" command, and each run of a system tool
  // (net, sc, netsh, cacls) and of the responder's "-remove".
  DWORD stopCommandMs = 3 * 60 * 1000;
  // stopService gives up after this long and reports the service as left running.
  DWORD stopServiceMs = 5 * 60 * 1000;
  // The message to the client checker's window.
  DWORD windowMessageMs = 5000;

  // waitForExit: one poll every exitPollMs; a program still there after the
  // last poll is terminated and given terminateWaitMs to go.
  DWORD exitPollMs = 500;
  DWORD terminateWaitMs = 500;
  // removeResponder: up to 20 polls this far apart for the responder to end.
  DWORD responderPollMs = 1000;
  // stopService sleeps a tenth of the service's wait hint, within these bounds.
  DWORD servicePollMinMs = 1000;
  DWORD servicePollMaxMs = 10000;
  // How long a fault handler waits for the elevation policy to be put back
  // before it lets the process die (the durable record covers the rest).
  DWORD signalRestoreMs = 5000;
};

// The process-wide limits. Set them before any install step runs; they are
// read without a lock.
EngineLimits& engineLimits();

// Replaces the limits for its own lifetime (for tests).
class ScopedEngineLimits {
 public:
  explicit ScopedEngineLimits(const EngineLimits& limits) : saved_(engineLimits()) { engineLimits() = limits; }
  ~ScopedEngineLimits() { engineLimits() = saved_; }
  ScopedEngineLimits(const ScopedEngineLimits&) = delete;
  ScopedEngineLimits& operator=(const ScopedEngineLimits&) = delete;

 private:
  EngineLimits saved_;
};

}  // namespace setup
