// Result codes of the installer engine. They continue the Win32 error codes
// (0 is success, ERROR_INVALID_PARAMETER stays 87) with the numbers callers
// know from Windows Installer, so that a code can be shown to the user as is.
#pragma once

#include <string>

#include "PlatformWin32/Win32Error.h"

namespace win32 {

inline constexpr DWORD ERROR_INSTALL_USEREXIT = 1602;         // the handler cancelled
inline constexpr DWORD ERROR_INSTALL_FAILURE = 1603;          // anything failed while installing
inline constexpr DWORD ERROR_UNKNOWN_PRODUCT = 1605;
inline constexpr DWORD ERROR_INSTALL_ALREADY_RUNNING = 1618;  // another installation holds the machine
inline constexpr DWORD ERROR_INSTALL_PACKAGE_OPEN_FAILED = 1619;
inline constexpr DWORD ERROR_INSTALL_PACKAGE_INVALID = 1620;
inline constexpr DWORD ERROR_INSTALL_LOG_FAILURE = 1622;      // the log file could not be opened
inline constexpr DWORD ERROR_INVALID_COMMAND_LINE = 1639;

// The one-line meaning of a result code, for tools and logs ("unknown error"
// for codes the engine never returns).
std::string msiErrorText(DWORD code);

}  // namespace win32
