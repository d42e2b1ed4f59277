// The elevation policy and its restore on every way out.
//
// The durable record is written before any hive is raised and removed only
// after every raised hive was written back, so at any moment either the
// policy is as it was or the record says how to make it so.
//
// In-process restore: the raising process keeps the record armed (under
// policyMutex, which also covers the raise itself, so a restore can never
// run between the arming and the last raise write). Signal handlers cannot
// write the registry (its store takes locks and allocates), so they hand the
// signal to a watcher thread through a pipe:
//  - termination requests (SIGTERM, SIGINT, SIGHUP): the handler returns at
//    once; the watcher restores, puts the previous disposition back and
//    sends the signal again, which then ends the process as it would have;
//  - faults and aborts (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT): the
//    faulting thread cannot go on, so the handler waits, up to a limit, for
//    the watcher's acknowledgement and then hands the signal to the previous
//    handler (or the default action). When the faulting thread itself holds
//    the registry's locks the wait runs out and the durable record is left
//    for the next start.
// A forked child inherits the handlers but not the watcher; everything is
// tied to the process id that armed it, and a child that arms makes its own.
#include "SetupEngine/ElevationPolicy.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ChildRun.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"
#include "SetupEngine/EngineLimits.h"
#include "SetupUtil/RegistryUtil.h"

namespace setup {

namespace {

// ---------------------------------------------------------------------------
// The policy values and the durable record.

ElevatedInstallHive readHive(win32::HKEY hive) {
  ElevatedInstallHive h;
  DWORD value = 0;
  h.readOk = readNumber(hive, InstallerPolicyKey, AlwaysInstallElevated, value) == 0;
  h.value = h.readOk ? value : 0;
  return h;
}

DWORD storeRecord(const ElevatedInstallRecord& record) {
  const DWORD data[4] = {record.user.readOk ? 1u : 0u, record.user.value, record.machine.readOk ? 1u : 0u,
                         record.machine.value};
  win32::RegKey key;
  if (const DWORD error = key.create(win32::HKEY_LOCAL_MACHINE, SetupStateKey); error != 0) return error;
  return key.setBinary(ElevatedInstallRecordValue, data, sizeof data);
}

std::optional<ElevatedInstallRecord> loadRecord() {
  win32::RegKey key;
  win32::RegKey::Value value;
  if (key.open(win32::HKEY_LOCAL_MACHINE, SetupStateKey, win32::KEY_QUERY_VALUE) != 0 ||
      key.queryValue(ElevatedInstallRecordValue, value) != 0) {
    return std::nullopt;
  }
  DWORD data[4] = {0, 0, 0, 0};
  if (value.data.size() != sizeof data) {
    // Not ours to interpret: put back what restoring an unknown state means,
    // both hives raised by us.
    return ElevatedInstallRecord{};
  }
  std::memcpy(data, value.data.data(), sizeof data);
  ElevatedInstallRecord record;
  record.user = {data[0] != 0, data[1]};
  record.machine = {data[2] != 0, data[3]};
  return record;
}

// Deletes the key when it holds nothing (no value, no subkey); true when it
// is gone. The look and the deletion are one transaction of the store, so a
// value another process writes meanwhile is never deleted with the key.
bool deleteKeyIfEmpty(std::u16string_view path) {
  bool gone = false;
  win32::regTransact([&]() -> DWORD {
    DWORD subKeys = 0;
    DWORD values = 0;
    {
      win32::RegKey key;
      if (key.open(win32::HKEY_LOCAL_MACHINE, path, win32::KEY_QUERY_VALUE) != 0) {
        gone = true;
        return 0;
      }
      if (win32::regQueryInfoKey(key.get(), &subKeys, nullptr, &values, nullptr, nullptr) != 0) return 0;
    }
    if (subKeys != 0 || values != 0) return 0;
    gone = win32::regDeleteKey(win32::HKEY_LOCAL_MACHINE, path) == 0;
    return 0;
  });
  return gone;
}

// Removes the record and, when that leaves them empty, the keys that storing
// it may have made: a machine where a setup only ran (cancelled, or a
// removal) keeps no trace of it.
void removeRecord() {
  {
    win32::RegKey key;
    if (key.open(win32::HKEY_LOCAL_MACHINE, SetupStateKey, win32::KEY_SET_VALUE) != 0) return;
    key.deleteValue(ElevatedInstallRecordValue);
  }
  if (deleteKeyIfEmpty(SetupStateKey)) deleteKeyIfEmpty(SetupParentKey);
}

// Writes 0 back to every hive the record raised; removes the durable record
// when all of that succeeded. The result of the last write.
DWORD writeBack(const ElevatedInstallRecord& record) {
  DWORD result = 0;
  bool allWritten = true;
  for (const auto& [hive, state] : {std::pair{win32::HKEY_CURRENT_USER, record.user},
                                    std::pair{win32::HKEY_LOCAL_MACHINE, record.machine}}) {
    if (!state.raisedByUs()) continue;
    result = writeNumber(hive, InstallerPolicyKey, AlwaysInstallElevated, 0);
    allWritten = allWritten && result == 0;
  }
  if (allWritten) removeRecord();
  else detail::debugLine(u"[ELEVATION] the installer policy could not be put back; its record is kept");
  return result;
}

// ---------------------------------------------------------------------------
// The process-wide restore.

std::mutex policyMutex;                        // the armed record, arming, raising and restoring
std::optional<ElevatedInstallRecord> armed;    // under policyMutex
std::atomic<pid_t> armedBy{0};                 // the process that armed, 0 when nothing is armed
std::atomic<pid_t> hooksOwner{0};              // the process whose watcher reads the pipes
std::atomic<int> faultWaitMs{5000};
std::atomic<void (*)(int)> terminationHook{nullptr};
int requestPipe[2] = {-1, -1};
int donePipe[2] = {-1, -1};

constexpr int TerminationSignals[] = {SIGTERM, SIGINT, SIGHUP};
constexpr int FaultSignals[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL};
struct sigaction previousActions[NSIG];
bool installed[NSIG] = {};

bool isFault(int sig) {
  for (int s : FaultSignals) {
    if (s == sig) return true;
  }
  return false;
}

// Restores the armed record of this process, if any; the caller holds
// policyMutex.
void restoreArmedLocked() {
  if (!armed || armedBy.load() != ::getpid()) return;
  const ElevatedInstallRecord record = *armed;
  armed.reset();
  armedBy.store(0);
  writeBack(record);
}

void restoreArmed() {
  std::lock_guard<std::mutex> lock(policyMutex);
  restoreArmedLocked();
}

// Hands the signal to whatever was there before us.
void passOn(int sig, siginfo_t* info, void* context) {
  const struct sigaction& previous = previousActions[sig];
  if ((previous.sa_flags & SA_SIGINFO) != 0) {
    if (previous.sa_sigaction != nullptr) previous.sa_sigaction(sig, info, context);
    return;
  }
  if (previous.sa_handler == SIG_IGN) return;
  if (previous.sa_handler == SIG_DFL) {
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    sigaction(sig, &fallback, nullptr);
    // Blocked while this handler runs: delivered, with the default action,
    // as soon as it returns.
    raise(sig);
    return;
  }
  previous.sa_handler(sig);
}

void onSignal(int sig, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const pid_t self = ::getpid();
  const bool armedHere = armedBy.load() == self || (terminationHook.load() != nullptr && !isFault(sig));
  if (armedHere && hooksOwner.load() == self) {
    const unsigned char byte = static_cast<unsigned char>(sig);
    if (::write(requestPipe[1], &byte, 1) == 1) {
      if (!isFault(sig)) {
        errno = savedErrno;
        return;  // the watcher restores and sends the signal again
      }
      pollfd done{donePipe[0], POLLIN, 0};
      if (::poll(&done, 1, faultWaitMs.load()) == 1) {
        unsigned char ack = 0;
        [[maybe_unused]] const ssize_t n = ::read(donePipe[0], &ack, 1);
      }
    }
  }
  passOn(sig, info, context);
  errno = savedErrno;
}

void watch(int requestFd, int doneFd) {
  for (;;) {
    unsigned char byte = 0;
    const ssize_t n = ::read(requestFd, &byte, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n != 1) return;
    const int sig = byte;
    restoreArmed();
    detail::debugLine(u"[ELEVATION] installer policy put back on signal " + win32::widen(std::to_string(sig)));
    // After the policy's own restore, whose writes the hook's undo then
    // takes back with the rest.
    if (!isFault(sig)) {
      if (void (*hook)(int) = terminationHook.load(); hook != nullptr) hook(sig);
    }
    if (isFault(sig)) {
      const unsigned char ack = 1;
      [[maybe_unused]] const ssize_t written = ::write(doneFd, &ack, 1);
      continue;
    }
    sigaction(sig, &previousActions[sig], nullptr);
    ::kill(::getpid(), sig);
  }
}

void restoreAtExit() {
  if (armedBy.load() == ::getpid()) restoreArmed();
}

// Installs the handlers, the exit hook and this process's watcher; the
// caller holds policyMutex.
bool ensureHooksLocked() {
  const pid_t self = ::getpid();
  if (hooksOwner.load() == self) return true;
  // A forked child: the pipes lead to the parent's watcher, which must never
  // restore on the child's behalf.
  for (int* fds : {requestPipe, donePipe}) {
    for (int i = 0; i < 2; ++i) {
      if (fds[i] >= 0) ::close(fds[i]);
      fds[i] = -1;
    }
  }
  if (::pipe2(requestPipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(donePipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  std::thread(watch, requestPipe[0], donePipe[1]).detach();

  static std::once_flag exitHook;
  std::call_once(exitHook, [] { std::atexit(restoreAtExit); });

  struct sigaction action {};
  action.sa_sigaction = onSignal;
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  const auto hook = [&action](int sig, bool keepIgnored) {
    if (installed[sig]) return;
    struct sigaction previous {};
    sigaction(sig, nullptr, &previous);
    if (keepIgnored && (previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler == SIG_IGN) return;
    previousActions[sig] = previous;
    installed[sig] = true;
    sigaction(sig, &action, nullptr);
  };
  // A setup started to ignore hang-ups (or interrupts) keeps ignoring them.
  for (int sig : TerminationSignals) hook(sig, true);
  for (int sig : FaultSignals) hook(sig, false);
  hooksOwner.store(self);
  return true;
}

bool isNt6OrLater() { return win32::SystemVersion::isNt6OrLater(); }

}  // namespace

void setTerminationHook(void (*hook)(int signal)) {
  std::lock_guard<std::mutex> lock(policyMutex);
  terminationHook.store(hook);
  if (hook != nullptr && !ensureHooksLocked()) {
    detail::debugLine(u"[ELEVATION] no handling of termination requests in this process");
  }
}

DWORD enableElevatedInstall(ElevatedInstallRecord& record) {
  if (!isNt6OrLater()) return 0;
  recoverElevatedInstall();

  std::lock_guard<std::mutex> lock(policyMutex);
  record.user = readHive(win32::HKEY_CURRENT_USER);
  record.machine = readHive(win32::HKEY_LOCAL_MACHINE);
  if (!record.user.raisedByUs() && !record.machine.raisedByUs()) return 0;

  if (const DWORD error = storeRecord(record); error != 0) {
    detail::debugLine(u"[ELEVATION] cannot record the installer policy; it is left as it is");
    return error;
  }
  faultWaitMs.store(static_cast<int>(engineLimits().signalRestoreMs));
  if (!ensureHooksLocked()) {
    detail::debugLine(u"[ELEVATION] no restore on signals in this process; the durable record covers it");
  }
  armed = record;
  armedBy.store(::getpid());

  DWORD result = 0;
  if (record.user.raisedByUs()) result = writeNumber(win32::HKEY_CURRENT_USER, InstallerPolicyKey, AlwaysInstallElevated, 1);
  if (record.machine.raisedByUs()) {
    result = writeNumber(win32::HKEY_LOCAL_MACHINE, InstallerPolicyKey, AlwaysInstallElevated, 1);
  }
  return result;
}

DWORD restoreElevatedInstall(const ElevatedInstallRecord& record) {
  if (!isNt6OrLater()) return 0;
  std::lock_guard<std::mutex> lock(policyMutex);
  if (armedBy.load() == ::getpid()) {
    armed.reset();
    armedBy.store(0);
  }
  return writeBack(record);
}

bool recoverElevatedInstall() {
  std::lock_guard<std::mutex> lock(policyMutex);
  const std::optional<ElevatedInstallRecord> left = loadRecord();
  if (!left) return false;
  detail::debugLine(u"[ELEVATION] an earlier run left the installer policy raised; putting it back");
  writeBack(*left);
  return true;
}

ElevatedInstallGuard::ElevatedInstallGuard() {
  recoverElevatedInstall();  // also below NT 6.0, where enabling does nothing
  enableResult_ = enableElevatedInstall(record_);
}

ElevatedInstallGuard::~ElevatedInstallGuard() { restoreElevatedInstall(record_); }

}  // namespace setup
