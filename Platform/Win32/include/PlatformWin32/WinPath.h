// Windows paths on the machine. "C:\Tavro\Server" maps to
// "<drive C folder>/Tavro/Server"; '\' and '/' both separate; a component that
// does not exist with its exact case is matched case-insensitively against the
// entries that do exist; ".." stops at the drive root. A path without a drive
// letter is a native path (backslashes become slashes). An unmapped drive or a
// UNC path has no native path.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// The native path for a Windows path. On failure returns false and sets the
// last error to ERROR_PATH_NOT_FOUND (unmapped drive, UNC path) or
// ERROR_INVALID_NAME (an embedded zero character).
bool toNativePath(std::u16string_view windowsPath, std::string& nativePath);

// Whether a native path lies in the folder of one of the machine's drives,
// links in the folders above it followed. The tools that change or delete
// files act only there, so that a slip or a native path cannot reach the
// host's own files.
bool isOnMachineDrive(const std::string& nativePath);

// The native path of the running program's executable.
std::string modulePath();

}  // namespace win32
