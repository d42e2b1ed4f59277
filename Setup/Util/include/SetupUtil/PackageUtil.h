// The install engine's helpers for child processes, the program's own folder
// and the Windows version. Results are Win32 error codes (0 is success) or
// booleans, strings are wide (UTF-16) and paths are Windows paths of the
// machine (or native ones, which the machine accepts as they are).
#pragma once

#include <string_view>

#include "PlatformWin32/Win32Error.h"

namespace setup {

using win32::DWORD;

// Wait modes of runProcess and runProcessMediumIntegrity. The values are the
// ones the install engine has always passed; a value outside the list does
// not wait, as None.
enum class WaitMode : DWORD {
  Exit = 0,       // wait for the end, then fetch the exit code
  InputIdle = 1,  // wait until the program is idle for input
  None = 2,
};

// Starts a command line at normal priority with the show mode, in
// workingFolder (empty: ours). WaitMode::Exit waits up to timeoutMs and stores
// the exit code through exitCode when given; a process still running then
// gives 259 (STILL_ACTIVE) and goes on running. Returns 0 or the start error.
DWORD runProcess(std::u16string_view commandLine, std::u16string_view workingFolder, DWORD showMode, WaitMode waitMode,
                 DWORD timeoutMs, DWORD* exitCode = nullptr);

// As runProcess without a time limit, at medium integrity: the child does not
// keep the setup's elevation (started through sudo, it runs as the invoking
// user). When that identity cannot be prepared nothing is started and the
// error is returned.
DWORD runProcessMediumIntegrity(std::u16string_view commandLine, std::u16string_view workingFolder, DWORD showMode,
                                WaitMode waitMode);

// True when a process runs whose executable name is exactly exeName (letter
// case counts), with the id of the first such process in processId.
bool isProcessRunning(std::u16string_view exeName, DWORD* processId = nullptr);

// Ends the first process named exeName (matched as isProcessRunning does) and
// waits up to waitMs for its end: 0, WAIT_TIMEOUT (258) or the error of the
// failing call. 0 when no such process runs. The process ends with exit code
// 1, never 259, which would tell everyone asking that it still runs.
DWORD terminateProcess(std::u16string_view exeName, DWORD waitMs);

// The folder of the running program (its native path) into buffer, with a
// terminating zero. ERROR_INSUFFICIENT_BUFFER, with an empty text in a
// non-empty buffer, when size cannot hold it.
DWORD moduleFolder(char16_t* buffer, DWORD size);

// The major and minor Windows version the machine presents; either output
// may be null. 0 or the error.
DWORD osVersion(DWORD* major, DWORD* minor);

}  // namespace setup
