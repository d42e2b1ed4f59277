// The shell's part of the machine: running a program through the "open" verb
// and the silent recursive copy and delete of folder trees that installers
// ask the shell for. Paths are Windows paths (or native ones).
#pragma once

#include <string_view>

#include "PlatformWin32/Process.h"
#include "PlatformWin32/Win32Error.h"

namespace win32 {

// Opens file with parameters as the shell's "open" verb does for a program:
// the command line is the quoted file followed by the parameters, started
// with createProcess in directory (may be empty) with the normal priority
// class. verb may be empty or "open" (any case); others fail with
// ERROR_NO_ASSOCIATION. A file name holding a quote is ERROR_INVALID_NAME.
// When process is given it receives the process handle; otherwise the
// process runs on unobserved.
bool shellExecute(std::u16string_view verb, std::u16string_view file, std::u16string_view parameters,
                  std::u16string_view directory, DWORD showMode, ProcessHandle* process = nullptr);

// Copies a file or folder into intoFolder, keeping its name: copying
// "C:\Old\Client\profile" into "C:\New\Client" gives "C:\New\Client\profile".
// intoFolder and everything below it is created as needed; files already
// there are replaced, others are left. Symbolic links are copied as links,
// never followed. Copying a folder into itself or below itself fails with
// ERROR_INVALID_PARAMETER; a missing source with ERROR_FILE_NOT_FOUND.
bool shellCopyTree(std::u16string_view from, std::u16string_view intoFolder);

// Deletes a file or a folder with everything in it, without asking; read-only
// entries go too. A missing path fails with ERROR_FILE_NOT_FOUND, which
// callers that only want the path gone may ignore. A drive root or drive
// folder, the machine folder and any folder holding it ("/" included), and
// anything outside the machine's drives, are refused with ERROR_ACCESS_DENIED.
bool shellDeleteTree(std::u16string_view path);

}  // namespace win32
