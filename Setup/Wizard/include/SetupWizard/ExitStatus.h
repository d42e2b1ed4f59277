// How a run of the setup ended: the exit status of Install.
#pragma once

namespace setup {

enum class ExitStatus : int {
  Completed = 0,     // Install, Repair or Remove done
  Alert = 1,         // an alert (or a silent failure) ended it
  Cancelled = 2,     // the user cancelled
  AnotherSetup = 3,  // another setup runs
  NoInterface = 4,   // no dialog backend
};

// The process's exit code for a status.
constexpr int exitCode(ExitStatus status) { return static_cast<int>(status); }

}  // namespace setup
