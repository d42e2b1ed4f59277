/*
 * Wraps the platform's process, snapshot, module-path and version calls into Win32-style results.
 * Both run functions create the child and pass its handle to waitAsAsked, so they differ only in
 * how the process is created and in its timeout. Their result reports only the start, never how
 * the wait went. isProcessRunning and terminateProcess share findProcess, which takes one snapshot
 * and stops at the first exact, case-sensitive name match. With several processes of one name,
 * only the first in snapshot order is seen or ended.
 */
#include "SetupUtil/PackageUtil.h"

#include <vector>

#include "PlatformWin32/Process.h"
#include "PlatformWin32/ProcessTable.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/WinPath.h"

namespace setup {

namespace {

// Only Exit and InputIdle wait; every other value, including values outside the enum, returns at
// once. With Exit the code is queried whatever the wait returned, so after a timeout the query
// gives STILL_ACTIVE (259).
void waitAsAsked(const win32::ProcessHandle& process, WaitMode waitMode, DWORD timeoutMs, DWORD* exitCode) {
  if (waitMode == WaitMode::Exit) {
    // A failed wait or query leaves the caller's exit code alone; the start
    // succeeded, and that is what the result reports.
    win32::waitForSingleObject(process, timeoutMs);
    DWORD code = 0;
    if (exitCode != nullptr && win32::getExitCodeProcess(process, code)) *exitCode = code;
  } else if (waitMode == WaitMode::InputIdle) {
    win32::waitForInputIdle(process, timeoutMs);
  }
}

// processId is written only on a match. A failed snapshot also returns false, so callers cannot
// tell it from an absent process.
bool findProcess(std::u16string_view exeName, DWORD& processId) {
  std::vector<win32::ProcessEntry> entries;
  if (!win32::processSnapshot(entries)) return false;
  for (const win32::ProcessEntry& e : entries) {
    if (e.exeFile == exeName) {
      processId = e.processId;
      return true;
    }
  }
  return false;
}

}  // namespace

DWORD runProcess(std::u16string_view commandLine, std::u16string_view workingFolder, DWORD showMode, WaitMode waitMode,
                 DWORD timeoutMs, DWORD* exitCode) {
  win32::ProcessInformation info;
  if (!win32::createProcess(commandLine, workingFolder, showMode, win32::NORMAL_PRIORITY_CLASS, info)) {
    return win32::getLastError();
  }
  waitAsAsked(info.process, waitMode, timeoutMs, exitCode);
  return 0;
}

DWORD runProcessMediumIntegrity(std::u16string_view commandLine, std::u16string_view workingFolder, DWORD showMode,
                                WaitMode waitMode) {
  win32::ProcessInformation info;
  if (!win32::createProcessAsInvokingUser(commandLine, workingFolder, showMode, win32::NORMAL_PRIORITY_CLASS,
                                          info)) {
    return win32::getLastError();
  }
  // There is no timeout parameter here, so Exit waits without limit and no exit code is ever
  // handed back.
  waitAsAsked(info.process, waitMode, win32::INFINITE, nullptr);
  return 0;
}

bool isProcessRunning(std::u16string_view exeName, DWORD* processId) {
  DWORD pid = 0;
  if (!findProcess(exeName, pid)) return false;
  if (processId != nullptr) *processId = pid;
  return true;
}

DWORD terminateProcess(std::u16string_view exeName, DWORD waitMs) {
  DWORD pid = 0;
  if (!findProcess(exeName, pid)) return 0;
  // Terminate access to end it, limited query access for the exit code check below, and
  // synchronize access for the final wait.
  const win32::ProcessHandle process =
      win32::openProcess(pid, win32::PROCESS_TERMINATE | win32::PROCESS_QUERY_LIMITED_INFORMATION | win32::SYNCHRONIZE);
  if (!process) return win32::getLastError();
  DWORD code = 0;
  // A process that ended between the snapshot and the open is left alone and counts as success. A
  // failed query falls through to the terminate.
  if (win32::getExitCodeProcess(process, code) && code != win32::STILL_ACTIVE) return 0;  // ended meanwhile
  if (!win32::terminateProcess(process, 1)) return win32::getLastError();
  // Anything other than signalled or timed out, such as WAIT_FAILED, is reported through the last
  // error.
  switch (win32::waitForSingleObject(process, waitMs)) {
    case win32::WAIT_OBJECT_0:
      return 0;
    case win32::WAIT_TIMEOUT:
      return win32::WAIT_TIMEOUT;
    default:
      return win32::getLastError();
  }
}

DWORD moduleFolder(char16_t* buffer, DWORD size) {
  if (buffer == nullptr) return win32::ERROR_INVALID_PARAMETER;
  std::u16string folder = win32::widen(win32::modulePath());
  const auto slash = folder.find_last_of(u"\\/");
  // Cuts at the last slash of either kind: "C:\\Setup\\setup.exe" (slash at 8) becomes
  // "C:\\Setup". A slash at 0 keeps just the root, and no slash gives an empty folder.
  folder.resize(slash == std::u16string::npos ? 0 : (slash == 0 ? 1 : slash));
  // The text plus its terminator must fit: an 8-character folder needs size 9 or more.
  if (folder.size() + 1 > size) {
    if (size > 0) buffer[0] = 0;
    return win32::ERROR_INSUFFICIENT_BUFFER;
  }
  folder.copy(buffer, folder.size());
  buffer[folder.size()] = 0;
  return 0;
}

DWORD osVersion(DWORD* major, DWORD* minor) {
  win32::OsVersionInfo info;
  if (!win32::getVersionEx(info)) return win32::getLastError();
  if (major != nullptr) *major = info.majorVersion;
  if (minor != nullptr) *minor = info.minorVersion;
  return 0;
}

}  // namespace setup
