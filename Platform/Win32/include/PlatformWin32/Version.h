// The Windows version the machine presents, from machine.ini [system]
// (keys major, minor, build; 10.0 build 19045 when absent).
#pragma once

#include "PlatformWin32/Win32Error.h"

namespace win32 {

inline constexpr DWORD ERROR_INVALID_DATA = 13;

// Fills the three numbers. A value that is not a decimal number fails with
// ERROR_INVALID_DATA and leaves the outputs alone; an unreadable machine.ini
// fails with the error of the read.
bool getVersionBasic(DWORD& major, DWORD& minor, DWORD& build);

}  // namespace win32
