// How the engine's steps start programs: every program path is quoted on the
// command line in one place, system tools are named by their full path in
// System32, and every wait has its limit. Internal to the engine.
#pragma once

#include <string>
#include <string_view>

#include "PlatformWin32/Win32Error.h"

namespace setup::detail {

using win32::DWORD;

// The full path of a system tool: "C:\Windows\System32\netsh.exe". A bare
// name would also be looked for in the setup's own folder and the working
// folder first, where anyone who can write there could put a program of
// that name.
std::u16string systemToolPath(std::u16string_view name);

// "\"program\" arguments" (no blank when arguments is empty). False for a
// program path holding a quote, which no file name can hold and which would
// otherwise end the quoting early and turn the rest of the path into
// arguments.
bool commandLineOf(std::u16string_view program, std::u16string_view arguments, std::u16string& commandLine);

void debugLine(std::u16string_view text);

// Starts the program with its arguments in workingFolder and waits up to
// limitMs for it to end. Returns 0 when it ended in time (its exit code in
// *exitCode when given), the start error when it could not be started, or
// WAIT_TIMEOUT after a child that overran was ended. Failures write a debug
// line naming the command. With output, the child's standard output and
// error are kept (in a temporary file of ours) and handed back once it
// ended; without, it writes where we do.
DWORD runBounded(std::u16string_view program, std::u16string_view arguments, std::u16string_view workingFolder,
                 DWORD showMode, DWORD limitMs, DWORD* exitCode = nullptr, std::string* output = nullptr);

// Starts a program for the person at the machine and leaves it running: on
// NT 6 and later at medium integrity (started through sudo, it runs as the
// invoking user), on older systems as we run. Waits until it is ready for
// input. 0, or the start error with a debug line naming the command.
DWORD startForUser(std::u16string_view program, std::u16string_view arguments, std::u16string_view workingFolder,
                   DWORD showMode);

// Sleeps for ms milliseconds.
void sleepMs(DWORD ms);

}  // namespace setup::detail
