// Starting, waiting for and ending processes of the machine.
//
// Every process handle holds a pidfd, so any thread can wait on it with
// poll() and signals can never reach a recycled pid. A child of ours is
// reaped exactly once, under its object's lock, by whichever wait or query
// first sees it ended; a child whose last handle goes away unreaped is handed
// to a reaper thread.
#include "PlatformWin32/Process.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "PlatformWin32/ChangeJournal.h"
#include "PlatformWin32/CommandLine.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"
#include "ProcessInternal.h"

extern char** environ;

#ifndef P_PIDFD
#define P_PIDFD 3
#endif
#ifndef CLOSE_RANGE_CLOEXEC
#define CLOSE_RANGE_CLOEXEC (1U << 2)
#endif

namespace win32 {

namespace detail {

namespace {

// Direct system calls: the C library's declarations of these are not usable
// from C++ on every distribution we build on.
int pidfdOpen(pid_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0U)); }
int pidfdSendSignal(int pidfd, int signal) {
  return static_cast<int>(::syscall(SYS_pidfd_send_signal, pidfd, signal, nullptr, 0U));
}

}  // namespace

class ProcessObject : public std::enable_shared_from_this<ProcessObject> {
 public:
  ProcessObject(pid_t pid, int pidfd, bool child, std::string record)
      : pid_(pid), pidfd_(pidfd), child_(child), record_(std::move(record)) {}
  ProcessObject(const ProcessObject&) = delete;
  ProcessObject& operator=(const ProcessObject&) = delete;
  ~ProcessObject();

  static ProcessHandle handle(std::shared_ptr<ProcessObject> object, DWORD access) {
    return ProcessHandle(std::move(object), access);
  }
  static ProcessObject* of(const ProcessHandle& h) { return h.object_.get(); }

  pid_t pid() const { return pid_; }
  bool isChild() const { return child_; }
  bool reaped() const { return reaped_.load(); }

  // WAIT_OBJECT_0 or WAIT_TIMEOUT; WAIT_FAILED with the last error.
  DWORD wait(DWORD timeoutMs);
  bool exitCode(DWORD& code);
  bool terminate(DWORD code);
  bool setNice(int nice);

 private:
  bool endedNow();  // a zero-time poll of the pidfd
  void reapLocked();

  const pid_t pid_;
  const int pidfd_;
  const bool child_;
  const std::string record_;
  std::mutex mutex_;
  std::atomic<bool> reaped_{false};
  std::optional<siginfo_t> status_;       // how a reaped child ended
  std::optional<DWORD> terminateCode_;    // the code terminate() asked for
};

namespace {

// Our unreaped children by pid, so that openProcess of one shares its state.
std::mutex gChildrenMutex;
std::unordered_map<pid_t, std::weak_ptr<ProcessObject>> gChildren;

void forgetChild(pid_t pid) {
  std::lock_guard lock(gChildrenMutex);
  auto it = gChildren.find(pid);
  if (it != gChildren.end() && it->second.expired()) gChildren.erase(it);
}

}  // namespace

ProcessObject::~ProcessObject() {
  if (child_ && !reaped_.load()) {
    forgetChild(pid_);
    // Closing a handle does not end the process; someone must still reap it.
    const int fd = pidfd_;
    const std::string record = record_;
    try {
      std::thread([fd, record] {
        siginfo_t info{};
        while (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(fd), &info, WEXITED) != 0 && errno == EINTR) {
        }
        forgetProcess(record);
        ::close(fd);
      }).detach();
      return;
    } catch (...) {
      // Without a thread the child stays a zombie until we exit; better than
      // blocking the caller until the child ends.
    }
  } else if (child_) {
    forgetChild(pid_);
  }
  ::close(pidfd_);
}

bool ProcessObject::endedNow() {
  pollfd p{pidfd_, POLLIN, 0};
  return ::poll(&p, 1, 0) > 0;
}

void ProcessObject::reapLocked() {
  if (!child_ || reaped_.load()) return;
  siginfo_t info{};
  if (::waitid(static_cast<idtype_t>(P_PIDFD), static_cast<id_t>(pidfd_), &info, WEXITED | WNOHANG) != 0 ||
      info.si_pid == 0) {
    return;
  }
  status_ = info;
  reaped_.store(true);
  forgetProcess(record_);
  std::lock_guard lock(gChildrenMutex);
  gChildren.erase(pid_);
}

DWORD ProcessObject::wait(DWORD timeoutMs) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    int slice = -1;
    if (timeoutMs != INFINITE) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      slice = static_cast<int>(std::clamp<long long>(left, 0, INT_MAX));
    }
    pollfd p{pidfd_, POLLIN, 0};
    const int n = ::poll(&p, 1, slice);
    if (n > 0) break;
    if (n < 0 && errno != EINTR) {
      setLastErrorFromErrno(errno);
      return WAIT_FAILED;
    }
    if (n == 0 && timeoutMs != INFINITE && Clock::now() >= deadline) return WAIT_TIMEOUT;
  }
  std::lock_guard lock(mutex_);
  reapLocked();  // no zombie outlives a wait that saw the end
  return WAIT_OBJECT_0;
}

bool ProcessObject::exitCode(DWORD& code) {
  std::lock_guard lock(mutex_);
  if (!reaped_.load()) {
    if (!endedNow()) {
      code = STILL_ACTIVE;
      return true;
    }
    reapLocked();
  }
  if (child_ && status_) {
    if (status_->si_code == CLD_EXITED) {
      code = static_cast<DWORD>(status_->si_status);
    } else if (status_->si_status == SIGKILL && terminateCode_) {
      code = *terminateCode_;
    } else {
      code = 128 + static_cast<DWORD>(status_->si_status);
    }
    return true;
  }
  if (terminateCode_) {
    code = *terminateCode_;
    return true;
  }
  // Only a parent learns how a process ended.
  setLastError(ERROR_NOT_SUPPORTED);
  return false;
}

bool ProcessObject::terminate(DWORD code) {
  std::lock_guard lock(mutex_);
  if (reaped_.load() || endedNow()) {
    setLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const std::optional<DWORD> previous = terminateCode_;
  terminateCode_ = code;
  if (pidfdSendSignal(pidfd_, SIGKILL) != 0) {
    const int err = errno;
    terminateCode_ = previous;
    setLastError(err == ESRCH ? ERROR_ACCESS_DENIED : errorFromErrno(err));
    return false;
  }
  return true;
}

bool ProcessObject::setNice(int nice) {
  // Under the lock a child cannot be reaped meanwhile, so its pid is still
  // its own when setpriority() runs.
  std::lock_guard lock(mutex_);
  if (reaped_.load() || endedNow()) {
    setLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (::setpriority(PRIO_PROCESS, static_cast<id_t>(pid_), nice) != 0) {
    setLastError(errno == ESRCH || errno == EPERM || errno == EACCES ? ERROR_ACCESS_DENIED : errorFromErrno(errno));
    return false;
  }
  return true;
}

}  // namespace detail

using detail::ProcessObject;

DWORD ProcessHandle::processId() const { return object_ ? static_cast<DWORD>(object_->pid()) : 0; }

void ProcessHandle::close() {
  object_.reset();
  access_ = 0;
}

namespace {

// Checks a handle for an operation; sets the last error when it fails.
ProcessObject* usable(const ProcessHandle& h, DWORD needed) {
  ProcessObject* object = detail::ProcessObject::of(h);
  if (object == nullptr) {
    setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((h.access() & needed) == 0) {
    setLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return object;
}

// Who the child runs as when it must not run as us.
struct Identity {
  uid_t uid = 0;
  gid_t gid = 0;
  std::vector<gid_t> groups;
  std::string user;
  std::string home;
};

bool parseId(const char* text, unsigned& value) {
  if (text == nullptr || *text == '\0') return false;
  const char* end = text + std::char_traits<char>::length(text);
  const auto [ptr, ec] = std::from_chars(text, end, value);
  return ec == std::errc() && ptr == end;
}

// The invoking user of a root process started through sudo, or nothing when
// the child should simply run as we do. False when sudo named a user we
// cannot turn into a complete identity: the child must then not start as
// root by accident.
bool invokingUser(std::optional<Identity>& out) {
  out.reset();
  if (::geteuid() != 0) return true;
  const char* sudoUid = std::getenv("SUDO_UID");
  if (sudoUid == nullptr) return true;
  unsigned uid = 0;
  if (!parseId(sudoUid, uid)) return false;
  if (uid == 0) return true;
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  if (::getpwuid_r(uid, &pw, buffer.data(), buffer.size(), &found) != 0 || found == nullptr) return false;
  Identity id;
  id.uid = pw.pw_uid;
  id.gid = pw.pw_gid;
  unsigned sudoGid = 0;
  if (parseId(std::getenv("SUDO_GID"), sudoGid)) id.gid = sudoGid;
  id.user = pw.pw_name;
  id.home = pw.pw_dir;
  int count = 64;
  id.groups.resize(static_cast<std::size_t>(count));
  while (::getgrouplist(pw.pw_name, id.gid, id.groups.data(), &count) < 0) {
    id.groups.resize(static_cast<std::size_t>(count) + 16);
    count = static_cast<int>(id.groups.size());
  }
  id.groups.resize(static_cast<std::size_t>(count));
  out = std::move(id);
  return true;
}

// The child's environment: ours, with the machine, a PATH led by System32 and,
// for another user, that user's names.
// A detached child (a service, a program left running) belongs to the
// machine, not to the run that started it: it does not work under the run's
// change journal.
std::vector<std::string> childEnvironment(const std::optional<Identity>& id, bool detached) {
  std::string system32;
  if (!toNativePath(getSystemDirectory(), system32)) system32.clear();
  std::vector<std::string> env;
  std::string path;
  const auto replaced = [&](std::string_view entry) {
    for (std::string_view name : {"ZORLA_MACHINE=", "PATH=", "ZORLA_RUN_JOURNAL="}) {
      if (entry.substr(0, name.size()) == name) return true;
    }
    if (id) {
      for (std::string_view name : {"HOME=", "USER=", "LOGNAME="}) {
        if (entry.substr(0, name.size()) == name) return true;
      }
    }
    return false;
  };
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (entry.substr(0, 5) == "PATH=") path = entry.substr(5);
    if (!replaced(entry)) env.emplace_back(entry);
  }
  if (path.empty()) path = "/usr/local/bin:/usr/bin:/bin";
  env.push_back("ZORLA_MACHINE=" + machineFolder());
  env.push_back("PATH=" + (system32.empty() ? path : system32 + ":" + path));
  if (!detached) {
    const std::string journal = activeJournalId();
    if (!journal.empty()) env.push_back("ZORLA_RUN_JOURNAL=" + journal);
  }
  if (id) {
    env.push_back("HOME=" + id->home);
    env.push_back("USER=" + id->user);
    env.push_back("LOGNAME=" + id->user);
  }
  return env;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

[[noreturn]] void childFails(int errorPipe, int err) {
  while (::write(errorPipe, &err, sizeof err) < 0 && errno == EINTR) {
  }
  ::_exit(127);
}

// outputFd, when not -1, becomes the child's standard output and error.
bool startProcess(std::u16string_view commandLine, std::u16string_view workingFolder, DWORD priorityClass,
                  bool asInvokingUser, bool detached, ProcessInformation& info, int outputFd = -1) {
  info = ProcessInformation{};
  if (commandLine.find(u'\0') != std::u16string_view::npos || workingFolder.find(u'\0') != std::u16string_view::npos) {
    setLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  int nice = 0;
  const bool setNice = priorityClass != 0;
  if (setNice && !niceValueOfPriorityClass(priorityClass, nice)) {
    setLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const std::vector<std::u16string> words = splitCommandLine(commandLine);
  if (words.empty()) {
    setLastError(ERROR_INVALID_PARAMETER);
    return false;
  }

  std::string workingNative;
  if (!workingFolder.empty()) {
    struct stat st {};
    if (!toNativePath(workingFolder, workingNative) || ::stat(workingNative.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      setLastError(ERROR_DIRECTORY);
      return false;
    }
  }

  detail::ProgramImage image;
  if (!detail::locateProgram(words[0], workingFolder, workingNative, image)) return false;
  if (!detail::classifyProgram(image)) return false;

  std::optional<Identity> identity;
  if (asInvokingUser && !invokingUser(identity)) {
    setLastError(ERROR_ACCESS_DENIED);
    return false;
  }

  // Everything the child needs is built here: after fork() only
  // async-signal-safe calls are allowed, as other threads may hold locks.
  std::vector<std::string> args;
  std::string executable;
  if (image.interpreter.empty()) {
    executable = image.nativePath;
    args.push_back(narrow(words[0]));
  } else {
    executable = image.interpreter;
    args.push_back(image.interpreter);
    if (!image.interpreterArgument.empty()) args.push_back(image.interpreterArgument);
    args.push_back(image.nativePath);
  }
  for (std::size_t i = 1; i < words.size(); ++i) args.push_back(narrow(words[i]));
  std::vector<std::string> env = childEnvironment(identity, detached);
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);
  const char* chdirTo = workingNative.empty() ? nullptr : workingNative.c_str();

  // A detached child's standard handles; opened here, as the child may only
  // duplicate descriptors.
  int nullFd = -1;
  if (detached && (nullFd = ::open("/dev/null", O_RDWR | O_CLOEXEC)) < 0) {
    setLastErrorFromErrno(errno);
    return false;
  }
  int errorPipe[2];
  if (::pipe2(errorPipe, O_CLOEXEC) != 0) {
    setLastErrorFromErrno(errno);
    if (nullFd >= 0) ::close(nullFd);
    return false;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    setLastErrorFromErrno(errno);
    ::close(errorPipe[0]);
    ::close(errorPipe[1]);
    if (nullFd >= 0) ::close(nullFd);
    return false;
  }
  if (pid == 0) {
    ::close(errorPipe[0]);
    if (detached) {
      // A session of its own: no terminal signal of the starter reaches it,
      // and its process group can be asked to end as a whole.
      ::setsid();
      for (int fd = 0; fd <= 2; ++fd) {
        if (::dup2(nullFd, fd) < 0) childFails(errorPipe[1], errno);
      }
      // dup2 onto itself keeps close-on-exec; our own standard handles were closed.
      if (nullFd <= 2) ::fcntl(nullFd, F_SETFD, 0);
    }
    if (outputFd >= 0) {
      if (::dup2(outputFd, 1) < 0 || ::dup2(outputFd, 2) < 0) childFails(errorPipe[1], errno);
    }
    sigset_t all;
    ::sigemptyset(&all);
    ::sigprocmask(SIG_SETMASK, &all, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigaction(SIGPIPE, &dfl, nullptr);
    if (setNice) {
      // Before giving up root, which alone may raise priority. A raise the
      // host refuses is ignored: Windows grants the class to an
      // administrator, and the child is no less correct at its old priority.
      ::setpriority(PRIO_PROCESS, 0, nice);
    }
    if (identity) {
      // Raw system calls: in the forked child there is one thread, and the
      // library wrappers would try to reach all the parent's threads.
      if (::syscall(SYS_setgroups, identity->groups.size(), identity->groups.data()) != 0 ||
          ::syscall(SYS_setresgid, identity->gid, identity->gid, identity->gid) != 0 ||
          ::syscall(SYS_setresuid, identity->uid, identity->uid, identity->uid) != 0) {
        childFails(errorPipe[1], errno);
      }
    }
    if (chdirTo != nullptr && ::chdir(chdirTo) != 0) childFails(errorPipe[1], errno);
    // Windows passes no handles unless asked to; nor do we.
    ::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
    ::execve(executable.c_str(), argv.data(), envp.data());
    childFails(errorPipe[1], errno);
  }

  ::close(errorPipe[1]);
  if (nullFd >= 0) ::close(nullFd);
  const int pidfd = detail::pidfdOpen(pid);  // cannot miss: the child is unreaped
  const int pidfdError = errno;
  int childError = 0;
  ssize_t n = 0;
  while ((n = ::read(errorPipe[0], &childError, sizeof childError)) < 0 && errno == EINTR) {
  }
  ::close(errorPipe[0]);
  if (n > 0 || pidfd < 0) {
    if (n <= 0) ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    if (pidfd >= 0) ::close(pidfd);
    setLastError(n > 0 ? errorFromErrno(childError) : errorFromErrno(pidfdError));
    return false;
  }

  detail::HostProcessStat st;
  std::string record;
  if (detail::readHostProcessStat(pid, st)) record = detail::recordProcess(pid, st.startTime, image.imagePath);
  auto object = std::make_shared<ProcessObject>(pid, pidfd, true, std::move(record));
  {
    std::lock_guard lock(detail::gChildrenMutex);
    detail::gChildren[pid] = object;
  }
  info.process = ProcessObject::handle(std::move(object), PROCESS_ALL_ACCESS);
  info.processId = static_cast<DWORD>(pid);
  return true;
}

}  // namespace

bool niceValueOfPriorityClass(DWORD priorityClass, int& nice) {
  switch (priorityClass) {
    case IDLE_PRIORITY_CLASS: nice = 19; return true;
    case BELOW_NORMAL_PRIORITY_CLASS: nice = 10; return true;
    case NORMAL_PRIORITY_CLASS: nice = 0; return true;
    case ABOVE_NORMAL_PRIORITY_CLASS: nice = -5; return true;
    case HIGH_PRIORITY_CLASS: nice = -10; return true;
    case REALTIME_PRIORITY_CLASS: nice = -15; return true;
    default: return false;
  }
}

bool createProcess(std::u16string_view commandLine, std::u16string_view workingFolder, DWORD /*showMode*/,
                   DWORD priorityClass, ProcessInformation& info) {
  return startProcess(commandLine, workingFolder, priorityClass, false, false, info);
}

bool createProcessAsInvokingUser(std::u16string_view commandLine, std::u16string_view workingFolder,
                                 DWORD /*showMode*/, DWORD priorityClass, ProcessInformation& info) {
  return startProcess(commandLine, workingFolder, priorityClass, true, false, info);
}

bool createProcessWithOutput(std::u16string_view commandLine, std::u16string_view workingFolder, DWORD /*showMode*/,
                             DWORD priorityClass, const std::string& outputFile, ProcessInformation& info) {
  const int fd = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    setLastErrorFromErrno(errno);
    return false;
  }
  const bool started = startProcess(commandLine, workingFolder, priorityClass, false, false, info, fd);
  const DWORD error = getLastError();
  ::close(fd);
  if (!started) setLastError(error);
  return started;
}

namespace detail {

bool startDetachedProcess(std::u16string_view commandLine, std::u16string_view workingFolder,
                          ProcessInformation& info) {
  return startProcess(commandLine, workingFolder, 0, false, true, info);
}

}  // namespace detail

ProcessHandle openProcess(DWORD processId, DWORD access) {
  if (processId == 0 || processId > static_cast<DWORD>(INT_MAX)) {
    setLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  const auto pid = static_cast<pid_t>(processId);
  std::shared_ptr<ProcessObject> child;
  {
    std::lock_guard lock(detail::gChildrenMutex);
    auto it = detail::gChildren.find(pid);
    if (it != detail::gChildren.end()) child = it->second.lock();
  }
  // Outside the lock: dropping the last reference may destroy the object,
  // whose destructor takes the lock itself.
  if (child && !child->reaped()) return ProcessObject::handle(std::move(child), access);
  child.reset();
  const int pidfd = detail::pidfdOpen(pid);
  if (pidfd < 0) {
    setLastError(errno == ESRCH ? ERROR_INVALID_PARAMETER : errorFromErrno(errno));
    return {};
  }
  // Windows checks the rights when the handle is opened, not when used.
  if ((access & PROCESS_TERMINATE) != 0 && detail::pidfdSendSignal(pidfd, 0) != 0 && errno == EPERM) {
    ::close(pidfd);
    setLastError(ERROR_ACCESS_DENIED);
    return {};
  }
  return ProcessObject::handle(std::make_shared<ProcessObject>(pid, pidfd, false, std::string()), access);
}

DWORD waitForSingleObject(const ProcessHandle& process, DWORD timeoutMs) {
  ProcessObject* object = usable(process, SYNCHRONIZE);
  return object == nullptr ? WAIT_FAILED : object->wait(timeoutMs);
}

bool getExitCodeProcess(const ProcessHandle& process, DWORD& exitCode) {
  ProcessObject* object = usable(process, PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION);
  return object != nullptr && object->exitCode(exitCode);
}

DWORD waitForInputIdle(const ProcessHandle& process, DWORD /*timeoutMs*/) {
  return usable(process, SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_QUERY_LIMITED_INFORMATION) == nullptr
             ? WAIT_FAILED
             : 0;
}

bool terminateProcess(const ProcessHandle& process, DWORD exitCode) {
  ProcessObject* object = usable(process, PROCESS_TERMINATE);
  return object != nullptr && object->terminate(exitCode);
}

bool setPriorityClass(const ProcessHandle& process, DWORD priorityClass) {
  ProcessObject* object = usable(process, PROCESS_SET_INFORMATION);
  if (object == nullptr) return false;
  int nice = 0;
  if (!niceValueOfPriorityClass(priorityClass, nice)) {
    setLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return object->setNice(nice);
}

}  // namespace win32
