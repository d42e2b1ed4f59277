// Private pieces shared by the process files: the host's view of one process
// and the machine's process-table records.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "PlatformWin32/Process.h"

namespace win32::detail {

// The fields of /proc/<pid>/stat the machine relies on.
struct HostProcessStat {
  char state = '?';                 // 'Z' and 'X' mean ended
  pid_t parentPid = 0;
  unsigned long long startTime = 0;  // clock ticks after boot; tells a recycled pid apart
};

bool readHostProcessStat(pid_t pid, HostProcessStat& out);

// True while the process pid runs and is the one that started at startTime:
// a recycled pid, or a process that has ended but not yet been collected by
// its parent (a zombie), is not. The process's fields go to stat when given.
bool isSameLiveProcess(pid_t pid, unsigned long long startTime, HostProcessStat* stat = nullptr);

// Records a started process in the machine's process table and returns the
// record's path (empty when it could not be written: the process then shows
// under its host executable's name only).
std::string recordProcess(pid_t pid, unsigned long long startTime, std::u16string_view imagePath);

// Removes a record made by recordProcess once its process has been reaped.
void forgetProcess(const std::string& recordPath);

// As createProcess, for a service: the child leads a session (and process
// group) of its own, so that it outlives its starter and can be asked to end
// as a group, and its standard input, output and error are /dev/null.
bool startDetachedProcess(std::u16string_view commandLine, std::u16string_view workingFolder,
                          ProcessInformation& info);

}  // namespace win32::detail

namespace win32::detail {

// A program file found for a command line, and how to run it.
struct ProgramImage {
  std::string nativePath;        // absolute native path of the program file
  std::u16string imagePath;      // the program as started, for the process table
  std::string interpreter;       // a script's interpreter; empty for an ELF program
  std::string interpreterArgument;  // the optional argument on a script's "#!" line
};

// Finds the program named by the first word of a command line: an explicit
// path as given, else the program folder, the working folder and System32;
// ".exe" is added to a Windows name without extension. workingFolder is the
// folder as the caller wrote it, workingNative its native form (both may be
// empty). ERROR_FILE_NOT_FOUND (or the path error) when there is none.
bool locateProgram(std::u16string_view program, std::u16string_view workingFolder,
                   const std::string& workingNative, ProgramImage& out);

// Reads the program's first bytes: ELF runs directly, "#!" names the
// interpreter, anything else is ERROR_BAD_EXE_FORMAT.
bool classifyProgram(ProgramImage& image);

}  // namespace win32::detail
