// The machine's process table as a snapshot, in the manner of a Toolhelp
// process snapshot: every process of the host, with the Windows file name it
// was started by when one of the machine's programs started it.
#pragma once

#include <string>
#include <vector>

#include "PlatformWin32/Win32Error.h"

namespace win32 {

struct ProcessEntry {
  DWORD processId = 0;        // the host's process id
  DWORD parentProcessId = 0;  // the host's parent process id
  // The file name of the program: for a process started through
  // createProcess the last component of the program as it was started
  // ("VxClient.exe", case as written, ".exe" added as the search added it),
  // for any other process the file name of its host executable (or the
  // kernel's short name when the executable cannot be read).
  std::u16string exeFile;
  // The program as started ("C:\Tavro\Client\VxClient.exe", or a native path
  // for a native program); empty for a process not started by the machine.
  std::u16string imagePath;
};

// Fills entries with the processes running now, ordered by process id.
// Ended processes (zombies included) are not listed. Table entries of ended
// processes, and of pids the host has since given to another process, are
// removed on the way. False with the last error only when /proc cannot be read.
bool processSnapshot(std::vector<ProcessEntry>& entries);

}  // namespace win32
