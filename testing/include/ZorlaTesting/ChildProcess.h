// Runs a piece of a test in a forked child process and reports how it ended,
// for the behaviour that only shows between processes.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace win32::testing {

// The child's exit code, or 128 + the signal that ended it; -1 when fork fails.
// The child leaves with _exit, so that nothing of the test runner's state
// (atexit handlers, buffered output) runs twice.
inline int runInChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) ::_exit(body());
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace win32::testing
