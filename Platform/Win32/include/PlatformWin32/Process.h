// Processes of the machine: starting a Windows command line, waiting for the
// process, its exit code, terminating it and opening a running process by id.
// Process ids are the host's. How a command line becomes a native program
// and its argv is described in docs/machine-processes.md.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "PlatformWin32/Win32Error.h"
#include "PlatformWin32/WinUser.h"

namespace win32 {

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD STILL_ACTIVE = 259;
inline constexpr DWORD ERROR_NO_ASSOCIATION = 1155;

// Show modes (WinUser.h) are accepted and carried for the caller's sake; the
// host has no window for a console-less process to show or hide.

// Priority classes; each maps to a nice value of the host (see
// niceValueOfPriorityClass).
inline constexpr DWORD NORMAL_PRIORITY_CLASS = 0x20;
inline constexpr DWORD IDLE_PRIORITY_CLASS = 0x40;
inline constexpr DWORD HIGH_PRIORITY_CLASS = 0x80;
inline constexpr DWORD REALTIME_PRIORITY_CLASS = 0x100;
inline constexpr DWORD BELOW_NORMAL_PRIORITY_CLASS = 0x4000;
inline constexpr DWORD ABOVE_NORMAL_PRIORITY_CLASS = 0x8000;

// Access rights of a process handle. They are checked: an operation the
// handle was not opened for fails with ERROR_ACCESS_DENIED.
inline constexpr DWORD PROCESS_TERMINATE = 0x0001;
inline constexpr DWORD PROCESS_SET_INFORMATION = 0x0200;
inline constexpr DWORD PROCESS_QUERY_INFORMATION = 0x0400;
inline constexpr DWORD PROCESS_QUERY_LIMITED_INFORMATION = 0x1000;
inline constexpr DWORD SYNCHRONIZE = 0x00100000;
inline constexpr DWORD PROCESS_ALL_ACCESS = 0x001FFFFF;

namespace detail {
class ProcessObject;
}

// A handle to a process, as a Windows process handle is. Copies are
// duplicated handles: they refer to the same process and may be used from
// any thread at once. Dropping the last handle to a child that still runs
// leaves it running; it is reaped in the background when it ends, so no
// zombie stays behind.
class ProcessHandle {
 public:
  ProcessHandle() = default;

  bool valid() const { return object_ != nullptr; }
  explicit operator bool() const { return valid(); }
  DWORD processId() const;
  DWORD access() const { return access_; }
  void close();

 private:
  friend class detail::ProcessObject;
  ProcessHandle(std::shared_ptr<detail::ProcessObject> object, DWORD access)
      : object_(std::move(object)), access_(access) {}
  std::shared_ptr<detail::ProcessObject> object_;
  DWORD access_ = 0;
};

// What createProcess hands back. There is no thread handle: a native process
// has no primary thread object worth a handle of its own.
struct ProcessInformation {
  ProcessHandle process;
  DWORD processId = 0;
};

// Starts a Windows command line. The program is the first word of the
// command line, found as described in docs/machine-processes.md; an ELF file
// runs directly, a "#!" script through its interpreter (no execute bit
// needed), anything else fails with ERROR_BAD_EXE_FORMAT; a missing program
// is ERROR_FILE_NOT_FOUND. workingFolder (a Windows or native path) is the
// child's current folder; empty keeps ours, a missing one is ERROR_DIRECTORY.
// priorityClass is one of the *_PRIORITY_CLASS values or 0 for our own.
// The child gets ZORLA_MACHINE and a PATH that starts with the native
// System32 folder; its argv is splitCommandLine(commandLine). The process is
// in the machine's process table before this returns.
bool createProcess(std::u16string_view commandLine, std::u16string_view workingFolder, DWORD showMode,
                   DWORD priorityClass, ProcessInformation& info);

// As createProcess, at the invoking user's level: when we run as root through
// sudo (SUDO_UID names another user), the child runs as that user with the
// user's groups and HOME, USER and LOGNAME; otherwise the child runs as we
// do. Fails with ERROR_ACCESS_DENIED, starting nothing, when the user's
// identity cannot be prepared.
bool createProcessAsInvokingUser(std::u16string_view commandLine, std::u16string_view workingFolder,
                                 DWORD showMode, DWORD priorityClass, ProcessInformation& info);

// As createProcess, with the child's standard output and standard error
// going to outputFile (a native path, created or emptied; readable by us
// alone), as a program started with its standard handles set to a file:
// the caller keeps what the program reported. Fails with the file's error,
// starting nothing, when the file cannot be opened.
bool createProcessWithOutput(std::u16string_view commandLine, std::u16string_view workingFolder, DWORD showMode,
                             DWORD priorityClass, const std::string& outputFile, ProcessInformation& info);

// Opens a running process by id with the given access rights.
// ERROR_INVALID_PARAMETER when no such process exists (or pid is 0),
// ERROR_ACCESS_DENIED when the host does not let us signal it and
// PROCESS_TERMINATE was asked for. A child of ours opened this way shares the
// state of the handle createProcess gave, its exit code included.
ProcessHandle openProcess(DWORD processId, DWORD access);

// Waits until the process has ended or timeoutMs (INFINITE: no limit) has
// passed: WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED with the last error.
// Needs SYNCHRONIZE.
DWORD waitForSingleObject(const ProcessHandle& process, DWORD timeoutMs);

// The exit code, or STILL_ACTIVE while the process runs. A process killed by
// terminateProcess gives the code passed there; one killed by a signal from
// elsewhere gives 128 + the signal number. For a process that is not our
// child and ended on its own the host keeps no exit code: false with
// ERROR_NOT_SUPPORTED. Needs PROCESS_QUERY_(LIMITED_)INFORMATION.
bool getExitCodeProcess(const ProcessHandle& process, DWORD& exitCode);

// Returns at once with 0 for a running or ended process: the machine's
// programs have no message queue whose idleness could be awaited.
// WAIT_FAILED with the last error for an invalid handle.
DWORD waitForInputIdle(const ProcessHandle& process, DWORD timeoutMs);

// Ends the process at once; its exit code becomes exitCode. A process that
// has already ended fails with ERROR_ACCESS_DENIED, as on Windows. The call
// does not wait; wait on the handle for the end. Needs PROCESS_TERMINATE.
bool terminateProcess(const ProcessHandle& process, DWORD exitCode);

// Changes a running process's priority class. A raise the host refuses (only
// root may lower a nice value) fails with ERROR_ACCESS_DENIED.
// Needs PROCESS_SET_INFORMATION.
bool setPriorityClass(const ProcessHandle& process, DWORD priorityClass);

// What the first bytes of a file make of it for the machine: an ELF program
// runs directly, a "#!" script through its interpreter, anything else is no
// program (ERROR_BAD_EXE_FORMAT when started). Four bytes are enough to tell;
// fewer can only be a script or nothing.
enum class ProgramFormat { None, Elf, Script };
ProgramFormat programFormat(std::string_view firstBytes);

// Whether the native file starts as a program does (an ELF header or "#!");
// false when it cannot be read. The execute bits play no part (the installer
// sets them on every such file it writes).
bool isProgramFile(const std::string& nativePath);

// The host nice value of a priority class: idle +19, below normal +10,
// normal 0, above normal -5, high -10, realtime -15; false for anything else.
bool niceValueOfPriorityClass(DWORD priorityClass, int& nice);

}  // namespace win32
