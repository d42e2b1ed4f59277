// Child processes of tests, for the behaviour that only shows between
// processes. A child is always a fresh program: after a fork in a threaded
// test (a dialog's modal loop, a sanitizer's own threads) the forked image
// may hold locks of threads that did not come along, so it may run nothing
// but exec. A child body of the test binary itself is registered by name
// (ZORLA_TEST_CHILD) and runs in a new start of that binary, which runs the
// body instead of any test and leaves with its result.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace win32::testing {

// A child body: takes the arguments the test passed and returns the child's
// exit code. It runs in a process of its own with the test's environment as
// it was at the start (ZORLA_MACHINE and the like), but none of its memory:
// everything it needs comes through its arguments.
using ChildBody = int (*)(const std::vector<std::string>& args);

// Registers a body under a name unique in the test binary (a second body
// of the same name ends the binary at start-up); used through
// ZORLA_TEST_CHILD at static initialisation.
bool registerChild(const char* name, ChildBody body);

#define ZORLA_TEST_CHILD_CAT2(a, b) a##b
#define ZORLA_TEST_CHILD_CAT(a, b) ZORLA_TEST_CHILD_CAT2(a, b)
// ZORLA_TEST_CHILD(Name) { ... return code; } defines and registers a child
// body; its arguments are `args`.
#define ZORLA_TEST_CHILD(Name)                                                                      \
  static int ZORLA_TEST_CHILD_CAT(zorlaChildBody, Name)(const std::vector<std::string>& args);      \
  [[maybe_unused]] static const bool ZORLA_TEST_CHILD_CAT(zorlaChildRegistered, Name) =            \
      ::win32::testing::registerChild(#Name, &ZORLA_TEST_CHILD_CAT(zorlaChildBody, Name));          \
  int ZORLA_TEST_CHILD_CAT(zorlaChildBody, Name)([[maybe_unused]] const std::vector<std::string>& args)

// How long a test waits for a child before it ends it and fails: far above
// any child's real run, even under the sanitizers.
constexpr std::chrono::seconds ChildTimeLimit{120};

// Returned by wait when the time limit passed (the child was killed).
constexpr int ChildTimedOut = -2;

// Where a started program's standard streams go: empty is inherited from
// the test; stderrFile equal to stdoutFile shares one file.
struct ChildStreams {
  std::string stdinFile;
  std::string stdoutFile;
  std::string stderrFile;
};

// A program started by a test, ended (SIGKILL) and reaped by the destructor
// when it still runs.
class ChildProcess {
 public:
  ChildProcess() = default;
  explicit ChildProcess(pid_t pid) : pid_(pid) {}
  ChildProcess(ChildProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ~ChildProcess();

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }

  // The exit code, or 128 + the signal that ended it; -1 when nothing was
  // started. Past the limit the child is killed, a test failure is recorded
  // and ChildTimedOut comes back.
  int wait(std::chrono::milliseconds limit = ChildTimeLimit);
  void kill(int signal) const;
  // Gives up the process: the caller waits for it by its id from now on.
  pid_t release();

 private:
  void end();

  pid_t pid_ = -1;
};

// Starts a program (argv[0] is its path, or a name looked up on PATH) with the test's environment plus
// the "NAME=value" entries given; nothing runs between the fork and the exec.
ChildProcess startProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {},
                          const ChildStreams& streams = {});

// Starts the registered body `name` in a new start of this test binary.
ChildProcess startChild(const std::string& name, const std::vector<std::string>& args = {});

// Runs the registered body `name` in a child and returns how it ended, as
// ChildProcess::wait does.
int runInChild(const std::string& name, const std::vector<std::string>& args = {});

// Whether the process runs: it exists and has not ended. An ended process
// that its parent has not reaped yet (a zombie) has ended.
bool alive(pid_t pid);

}  // namespace win32::testing
