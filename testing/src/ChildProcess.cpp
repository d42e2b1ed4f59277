// Child processes of tests. A child body runs in a new start of the test
// binary: the parent starts /proc/self/exe with ZORLA_TEST_CHILD naming the
// body and a filter on the test that asked for it; a global test environment
// of that start, set up after GoogleTest has read its flags and before any
// test runs, finds the name, runs the body and leaves with its result. The
// filter only has to select some test, so that GoogleTest sets up its
// environments at all.
#include "ZorlaTesting/ChildProcess.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "ZorlaTesting/Files.h"
#include "ZorlaTesting/Wait.h"

extern char** environ;

namespace win32::testing {
namespace {

constexpr char NameVariable[] = "ZORLA_TEST_CHILD";
constexpr char CountVariable[] = "ZORLA_TEST_CHILD_ARGC";
constexpr char ArgumentPrefix[] = "ZORLA_TEST_CHILD_ARG";
// A child never has a body of its own to look up when it did not find one.
constexpr int UnknownChild = 126;

std::map<std::string, ChildBody>& bodies() {
  static std::map<std::string, ChildBody> registered;
  return registered;
}

bool startsWith(const char* entry, const char* prefix) { return std::strncmp(entry, prefix, std::strlen(prefix)) == 0; }

// The test's environment without the variables of a child start and of
// GoogleTest's sharding (a shard could leave the child no test to select).
std::vector<std::string> inheritedEnvironment() {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    if (startsWith(*e, NameVariable) || startsWith(*e, "GTEST_SHARD_") || startsWith(*e, "GTEST_TOTAL_SHARDS=")) {
      continue;
    }
    entries.emplace_back(*e);
  }
  return entries;
}

class ChildEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv(NameVariable);
    if (name == nullptr) return;
    const auto found = bodies().find(name);
    if (found == bodies().end()) {
      std::fprintf(stderr, "no test child named \"%s\"\n", name);
      std::_Exit(UnknownChild);
    }
    std::vector<std::string> args;
    const char* count = std::getenv(CountVariable);
    const int n = count != nullptr ? std::atoi(count) : 0;
    for (int i = 0; i < n; ++i) {
      const char* arg = std::getenv((ArgumentPrefix + std::to_string(i)).c_str());
      args.emplace_back(arg != nullptr ? arg : "");
    }
    // What the body starts is not a child body.
    ::unsetenv(NameVariable);
    const int code = found->second(args);
    std::fflush(nullptr);
    // Leaves without GoogleTest's report or the runner's exit handlers.
    ::_exit(code);
  }
};

[[maybe_unused]] ::testing::Environment* const childEnvironment =
    ::testing::AddGlobalTestEnvironment(new ChildEnvironment);

}  // namespace

bool registerChild(const char* name, ChildBody body) {
  if (!bodies().emplace(name, body).second) {
    std::fprintf(stderr, "two test children named \"%s\"\n", name);
    std::abort();
  }
  return true;
}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    end();
    pid_ = other.pid_;
    other.pid_ = -1;
  }
  return *this;
}

ChildProcess::~ChildProcess() { end(); }

void ChildProcess::end() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

int ChildProcess::wait(std::chrono::milliseconds limit) {
  if (pid_ <= 0) return -1;
  int status = 0;
  pid_t done = 0;
  const bool ended = eventually(
      [&] {
        done = ::waitpid(pid_, &status, WNOHANG);
        return done == pid_ || (done < 0 && errno != EINTR);
      },
      limit, std::chrono::milliseconds(5));
  if (!ended) {
    ADD_FAILURE() << "child process " << pid_ << " still ran after " << limit.count() << " ms; killed";
    end();
    return ChildTimedOut;
  }
  pid_ = -1;
  if (done < 0) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

void ChildProcess::kill(int signal) const {
  if (pid_ > 0) ::kill(pid_, signal);
}

pid_t ChildProcess::release() {
  const pid_t pid = pid_;
  pid_ = -1;
  return pid;
}

// posix_spawn builds the child from what is prepared here; the test's image
// runs no code in it.
ChildProcess startProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                          const ChildStreams& streams) {
  if (argv.empty()) return ChildProcess();
  std::vector<std::string> entries = inheritedEnvironment();
  for (const std::string& added : environment) {
    const std::size_t equals = added.find('=');
    if (equals == std::string::npos) continue;  // not an entry
    const std::string name = added.substr(0, equals + 1);
    std::erase_if(entries, [&](const std::string& e) { return e.compare(0, name.size(), name) == 0; });
    entries.push_back(added);
  }
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : entries) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return ChildProcess();
  if (!streams.stdinFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 0, streams.stdinFile.c_str(), O_RDONLY, 0);
  }
  if (!streams.stdoutFile.empty()) {
    posix_spawn_file_actions_addopen(&actions, 1, streams.stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  if (!streams.stderrFile.empty()) {
    if (streams.stderrFile == streams.stdoutFile) {
      posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else {
      posix_spawn_file_actions_addopen(&actions, 2, streams.stderrFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
  }
  pid_t pid = -1;
  // A bare name is looked up on PATH, as a shell would.
  const bool bare = argv[0].find('/') == std::string::npos;
  const int failed = bare ? ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data())
                          : ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed != 0 ? ChildProcess() : ChildProcess(pid);
}

ChildProcess startChild(const std::string& name, const std::vector<std::string>& args) {
  char self[PATH_MAX] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return ChildProcess();
  std::vector<std::string> argv{self};
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  argv.push_back(std::string("--gtest_filter=") +
                 (test != nullptr ? std::string(test->test_suite_name()) + "." + test->name() : "*"));
  std::vector<std::string> environment{std::string(NameVariable) + "=" + name,
                                       std::string(CountVariable) + "=" + std::to_string(args.size())};
  for (std::size_t i = 0; i < args.size(); ++i) {
    environment.push_back(ArgumentPrefix + std::to_string(i) + "=" + args[i]);
  }
  // GoogleTest's banner of the child start is no part of the test's output.
  return startProgram(argv, environment, {"", "/dev/null", ""});
}

int runInChild(const std::string& name, const std::vector<std::string>& args) {
  ChildProcess child = startChild(name, args);
  if (!child.started()) {
    ADD_FAILURE() << "cannot start the test child \"" << name << "\"";
    return -1;
  }
  return child.wait();
}

// The state is the field after the program's name in /proc/<pid>/stat; the
// name stands in parentheses and may hold a ')' itself, so the last one ends it.
bool alive(pid_t pid) {
  const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
  const std::size_t state = stat.rfind(')');
  return state != std::string::npos && state + 2 < stat.size() && stat[state + 2] != 'Z';
}

}  // namespace win32::testing
