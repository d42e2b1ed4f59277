// The service control manager of the machine.
//
// Configuration is the registry key of the service. What the registry cannot
// tell is whether the service runs: that is a small run record per service in
// <machine>/services, "<pid> <start time> <stop requested>", written by
// whichever process started or stopped the service. The state is derived
// from the record and the host's view of that pid whenever it is asked for,
// so every process of the machine sees the same state without a manager
// process, and a service whose starter has long exited is still found. The
// start time ties the record to one life of the pid, as in the process table.
//
// Changes of the run state (start, stop, removal) happen under an exclusive
// lock of <machine>/services/.lock, so that two processes cannot both start
// a service or remove one that another is starting.
#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/Services.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>

#include "PathInternal.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"
#include "ProcessInternal.h"

namespace win32 {

namespace detail {

struct ScObject {
  bool manager = false;
  DWORD access = 0;
  std::u16string name;  // the service's name as its key spells it

  static ScHandle handle(bool manager, DWORD access, std::u16string name) {
    auto object = std::make_unique<ScObject>();
    object->manager = manager;
    object->access = access;
    object->name = std::move(name);
    return ScHandle(std::move(object));
  }
  static ScObject* of(const ScHandle& h) { return h.object_.get(); }
};

}  // namespace detail

ScHandle::ScHandle(std::unique_ptr<detail::ScObject> object) : object_(std::move(object)) {}
ScHandle::ScHandle() = default;
ScHandle::~ScHandle() = default;
ScHandle::ScHandle(ScHandle&&) noexcept = default;
ScHandle& ScHandle::operator=(ScHandle&&) noexcept = default;
void ScHandle::close() { object_.reset(); }

namespace {

using detail::ScObject;

constexpr DWORD StopWaitHint = 2000;

// Checks a handle for an operation; sets the last error when it fails.
const ScObject* usable(const ScHandle& h, bool manager, DWORD needed) {
  const ScObject* object = ScObject::of(h);
  if (object == nullptr || object->manager != manager) {
    setLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if ((object->access & needed) != needed) {
    setLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  return object;
}

bool fail(DWORD err) {
  setLastError(err);
  return false;
}

bool validName(std::u16string_view name) {
  return !name.empty() && name.size() <= 256 && name.find_first_of(u"\\/") == std::u16string_view::npos &&
         name.find(u'\0') == std::u16string_view::npos;
}

std::u16string keyPath(std::u16string_view name) { return std::u16string(ServicesKeyPath) + u"\\" + std::u16string(name); }

// The file name of a service's run record: the case-folded name with every
// byte outside [a-z0-9._-] written as %XX, so that any service name makes a
// safe file name and names differing only in case share one record.
std::string recordFileName(std::u16string_view name) {
  const std::u16string folded = foldCase(name);
  std::string out;
  for (unsigned char c : narrow(folded)) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-') {
      out.push_back(static_cast<char>(c));
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out + ".run";
}

std::string servicesFolder() { return machineFolder() + "/services"; }

bool ensureFolder() {
  // Not writable by others: a record names a process that a stop signals.
  return ::mkdir(servicesFolder().c_str(), 0755) == 0 || errno == EEXIST;
}

// The exclusive lock of the run state; released when it goes out of scope.
class StateLock {
 public:
  StateLock() {
    if (!ensureFolder()) return;
    fd_ = ::open((servicesFolder() + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno != EINTR) {
        ::close(fd_);
        fd_ = -1;
        return;
      }
    }
  }
  ~StateLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;
  bool held() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

struct RunRecord {
  pid_t pid = 0;
  unsigned long long startTime = 0;
  bool stopRequested = false;
};

bool readRecord(std::u16string_view name, RunRecord& record) {
  FILE* f = std::fopen((servicesFolder() + "/" + recordFileName(name)).c_str(), "re");
  if (f == nullptr) return false;
  long long pid = 0;
  unsigned long long start = 0;
  int stop = 0;
  const bool ok = std::fscanf(f, "%lld %llu %d", &pid, &start, &stop) == 3 && pid > 0;
  std::fclose(f);
  if (!ok) return false;
  record.pid = static_cast<pid_t>(pid);
  record.startTime = start;
  record.stopRequested = stop != 0;
  return true;
}

bool writeRecord(std::u16string_view name, const RunRecord& record) {
  if (!ensureFolder()) return false;
  const std::string path = servicesFolder() + "/" + recordFileName(name);
  const std::string text = std::to_string(record.pid) + " " + std::to_string(record.startTime) + " " +
                           (record.stopRequested ? "1" : "0") + "\n";
  // A run record names a live process; a lost one after a power cut only
  // means the service shows as stopped, so no fsync.
  return replaceFile(path, text, 0644, Durability::Atomic);
}

void removeRecord(std::u16string_view name) { ::unlink((servicesFolder() + "/" + recordFileName(name)).c_str()); }

bool alive(const RunRecord& record) { return detail::isSameLiveProcess(record.pid, record.startTime); }

struct Stored {
  ServiceConfig config;
  bool markedForDeletion = false;
};

DWORD readStored(std::u16string_view name, Stored& out) {
  RegKey key;
  DWORD err = key.open(HKEY_LOCAL_MACHINE, keyPath(name), KEY_READ);
  if (err == ERROR_FILE_NOT_FOUND) return ERROR_SERVICE_DOES_NOT_EXIST;
  if (err != ERROR_SUCCESS) return err;
  // A key without a type is not a service (the Tcpip parameters, say).
  if (key.queryDword(u"Type", out.config.serviceType) != ERROR_SUCCESS) return ERROR_SERVICE_DOES_NOT_EXIST;
  out.config.startType = SERVICE_DEMAND_START;
  key.queryDword(u"Start", out.config.startType);
  out.config.errorControl = SERVICE_ERROR_NORMAL;
  key.queryDword(u"ErrorControl", out.config.errorControl);
  key.queryString(u"ImagePath", out.config.binaryPathName);
  key.queryString(u"Group", out.config.loadOrderGroup);
  key.queryMultiString(u"DependOnService", out.config.dependencies);
  if (key.queryString(u"ObjectName", out.config.serviceStartName) != ERROR_SUCCESS) {
    out.config.serviceStartName = u"LocalSystem";
  }
  if (key.queryString(u"DisplayName", out.config.displayName) != ERROR_SUCCESS) out.config.displayName = name;
  DWORD flag = 0;
  out.markedForDeletion = key.queryDword(u"DeleteFlag", flag) == ERROR_SUCCESS && flag != 0;
  return ERROR_SUCCESS;
}

// A service that may still be changed: it exists and is not marked for
// deletion; both others answer as a service marked for deletion does.
DWORD liveService(std::u16string_view name) {
  Stored stored;
  const DWORD found = readStored(name, stored);
  if (found == ERROR_SERVICE_DOES_NOT_EXIST || (found == ERROR_SUCCESS && stored.markedForDeletion)) {
    return ERROR_SERVICE_MARKED_FOR_DELETE;
  }
  return found;
}

// The status of a service from its run record.
ServiceStatus statusOf(std::u16string_view name, DWORD serviceType) {
  ServiceStatus s;
  s.serviceType = serviceType;
  RunRecord record;
  if (!readRecord(name, record)) {
    s.win32ExitCode = ERROR_SERVICE_NEVER_STARTED;
    return s;
  }
  if (!alive(record)) {
    s.win32ExitCode = record.stopRequested ? ERROR_SUCCESS : ERROR_PROCESS_ABORTED;
    return s;
  }
  s.processId = static_cast<DWORD>(record.pid);
  if (record.stopRequested) {
    s.currentState = SERVICE_STOP_PENDING;
    s.waitHint = StopWaitHint;
  } else {
    s.currentState = SERVICE_RUNNING;
  }
  s.controlsAccepted = SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN;
  return s;
}

DWORD deleteKeyTree(std::u16string_view path) {
  RegKey key;
  DWORD err = key.open(HKEY_LOCAL_MACHINE, path, KEY_READ);
  if (err != ERROR_SUCCESS) return err;
  std::vector<std::u16string> children;
  err = key.subKeyNames(children);
  if (err != ERROR_SUCCESS) return err;
  key.close();
  for (const auto& child : children) {
    err = deleteKeyTree(std::u16string(path) + u"\\" + child);
    if (err != ERROR_SUCCESS) return err;
  }
  return regDeleteKey(HKEY_LOCAL_MACHINE, path);
}

// Removes a service marked for deletion once it has stopped; true when it
// was removed (or had gone already). Called under the state lock.
bool removeIfDue(std::u16string_view name) {
  Stored stored;
  const DWORD err = readStored(name, stored);
  if (err == ERROR_SERVICE_DOES_NOT_EXIST) return true;
  if (err != ERROR_SUCCESS || !stored.markedForDeletion) return false;
  if (statusOf(name, stored.config.serviceType).currentState != SERVICE_STOPPED) return false;
  if (regTransact([&] { return deleteKeyTree(keyPath(name)); }) != ERROR_SUCCESS) return false;
  removeRecord(name);
  return true;
}

// The spelling of an existing service's key, found case-insensitively.
std::u16string storedSpelling(std::u16string_view name) {
  RegKey services;
  std::vector<std::u16string> names;
  if (services.open(HKEY_LOCAL_MACHINE, ServicesKeyPath, KEY_READ) == ERROR_SUCCESS &&
      services.subKeyNames(names) == ERROR_SUCCESS) {
    for (const auto& n : names) {
      if (equalNoCase(n, name)) return n;
    }
  }
  return std::u16string(name);
}

bool validType(DWORD type) {
  const DWORD base = type & ~SERVICE_INTERACTIVE_PROCESS;
  return base == SERVICE_WIN32_OWN_PROCESS || base == SERVICE_WIN32_SHARE_PROCESS;
}

// Boot and system starts belong to drivers, which the machine has none of.
bool validStart(DWORD start) { return start >= SERVICE_AUTO_START && start <= SERVICE_DISABLED; }

bool validErrorControl(DWORD control) { return control <= SERVICE_ERROR_CRITICAL; }

// True when following DependOnService from `from` reaches `target`. A name
// is followed once, so that a cycle already stored cannot loop for ever.
bool dependsOn(std::u16string_view from, std::u16string_view target, std::vector<std::u16string>& followed) {
  for (const auto& f : followed) {
    if (equalNoCase(f, from)) return false;
  }
  followed.emplace_back(from);
  Stored stored;
  if (readStored(from, stored) != ERROR_SUCCESS) return false;
  for (const auto& d : stored.config.dependencies) {
    if (equalNoCase(d, target) || dependsOn(d, target, followed)) return true;
  }
  return false;
}

// Whether the service may depend on these: no group ('+'), no empty name,
// and no chain of dependencies that leads back to the service.
DWORD checkDependencies(std::u16string_view name, const std::vector<std::u16string>& dependencies) {
  for (const auto& d : dependencies) {
    if (d.empty() || d[0] == u'+' || !validName(d)) return ERROR_INVALID_PARAMETER;
  }
  for (const auto& d : dependencies) {
    std::vector<std::u16string> followed;
    if (equalNoCase(d, name) || dependsOn(d, name, followed)) return ERROR_CIRCULAR_DEPENDENCY;
  }
  return ERROR_SUCCESS;
}

DWORD storeDependencies(RegKey& key, const std::vector<std::u16string>& dependencies) {
  if (!dependencies.empty()) return key.setMultiString(u"DependOnService", dependencies);
  const DWORD e = key.deleteValue(u"DependOnService");
  return e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;
}

// The dependencies of a service, each after its own, without repeats; false
// with the error when one does not exist.
bool dependencyOrder(std::u16string_view name, std::vector<std::u16string>& order, std::vector<std::u16string>& seen) {
  for (const auto& s : seen) {
    if (equalNoCase(s, name)) return true;
  }
  seen.emplace_back(name);
  Stored stored;
  if (readStored(name, stored) != ERROR_SUCCESS || stored.markedForDeletion) return false;
  for (const auto& d : stored.config.dependencies) {
    if (!dependencyOrder(d, order, seen)) return false;
    bool listed = false;
    for (const auto& o : order) listed = listed || equalNoCase(o, d);
    if (!listed) order.push_back(d);
  }
  return true;
}

// A running (or stopping) service that depends on this one directly.
bool runningDependent(std::u16string_view name) {
  RegKey key;
  std::vector<std::u16string> names;
  if (key.open(HKEY_LOCAL_MACHINE, ServicesKeyPath, KEY_READ) != ERROR_SUCCESS || key.subKeyNames(names) != ERROR_SUCCESS) {
    return false;
  }
  for (const auto& other : names) {
    Stored stored;
    if (readStored(other, stored) != ERROR_SUCCESS) continue;
    for (const auto& d : stored.config.dependencies) {
      if (equalNoCase(d, name) && statusOf(other, stored.config.serviceType).currentState != SERVICE_STOPPED) return true;
    }
  }
  return false;
}

// Sends SIGTERM to the service's process group, provided the record's
// process is still the one it names. The pidfd pins the process: when its
// start time still matches after the open, the descriptor is that process,
// and while the leader lives its pid cannot name another group.
bool askToEnd(const RunRecord& record) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, record.pid, 0U));
  if (pidfd < 0) return false;
  bool sent = false;
  if (alive(record)) {
    sent = ::kill(-record.pid, SIGTERM) == 0 ||
           ::syscall(SYS_pidfd_send_signal, pidfd, SIGTERM, nullptr, 0U) == 0;
  }
  ::close(pidfd);
  return sent;
}

}  // namespace

ScHandle openSCManager(std::u16string_view machineName, std::u16string_view databaseName, DWORD access) {
  if (!machineName.empty()) {
    setLastError(RPC_S_SERVER_UNAVAILABLE);
    return {};
  }
  if (!databaseName.empty() && !equalNoCase(databaseName, u"ServicesActive")) {
    setLastError(ERROR_DATABASE_DOES_NOT_EXIST);
    return {};
  }
  return ScObject::handle(true, access, {});
}

ScHandle createService(const ScHandle& manager, std::u16string_view serviceName, std::u16string_view displayName,
                       DWORD access, DWORD serviceType, DWORD startType, DWORD errorControl,
                       std::u16string_view binaryPath, const std::vector<std::u16string>& dependencies) {
  if (usable(manager, true, SC_MANAGER_CREATE_SERVICE) == nullptr) return {};
  if (!validName(serviceName)) {
    setLastError(ERROR_INVALID_NAME);
    return {};
  }
  if (!validType(serviceType) || !validStart(startType) || !validErrorControl(errorControl) || binaryPath.empty() ||
      binaryPath.find(u'\0') != std::u16string_view::npos) {
    setLastError(ERROR_INVALID_PARAMETER);
    return {};
  }
  const std::u16string display(displayName.empty() ? serviceName : displayName);
  // One transaction: two processes creating the same name cannot both succeed.
  const DWORD err = regTransact([&]() -> DWORD {
    Stored existing;
    const DWORD found = readStored(serviceName, existing);
    if (found == ERROR_SUCCESS) {
      return existing.markedForDeletion ? ERROR_SERVICE_MARKED_FOR_DELETE : ERROR_SERVICE_EXISTS;
    }
    if (found != ERROR_SERVICE_DOES_NOT_EXIST) return found;
    if (const DWORD refused = checkDependencies(serviceName, dependencies); refused != ERROR_SUCCESS) return refused;
    RegKey key;
    DWORD e = key.create(HKEY_LOCAL_MACHINE, keyPath(serviceName));
    if (e == ERROR_SUCCESS) e = key.setDword(u"Type", serviceType);
    if (e == ERROR_SUCCESS) e = key.setDword(u"Start", startType);
    if (e == ERROR_SUCCESS) e = key.setDword(u"ErrorControl", errorControl);
    if (e == ERROR_SUCCESS) e = key.setString(u"ImagePath", binaryPath, REG_EXPAND_SZ);
    if (e == ERROR_SUCCESS) e = key.setString(u"DisplayName", display);
    if (e == ERROR_SUCCESS) e = key.setString(u"ObjectName", u"LocalSystem");
    if (e == ERROR_SUCCESS && !dependencies.empty()) e = storeDependencies(key, dependencies);
    return e;
  });
  if (err != ERROR_SUCCESS) {
    setLastError(err);
    return {};
  }
  {
    // A record left by an earlier service of that name is not this one's.
    StateLock lock;
    removeRecord(serviceName);
  }
  return ScObject::handle(false, access, storedSpelling(serviceName));
}

ScHandle openService(const ScHandle& manager, std::u16string_view serviceName, DWORD access) {
  if (usable(manager, true, SC_MANAGER_CONNECT) == nullptr) return {};
  if (!validName(serviceName)) {
    setLastError(ERROR_INVALID_NAME);
    return {};
  }
  Stored stored;
  DWORD err = readStored(serviceName, stored);
  if (err == ERROR_SUCCESS && stored.markedForDeletion) {
    StateLock lock;
    if (removeIfDue(serviceName)) err = ERROR_SERVICE_DOES_NOT_EXIST;
  }
  if (err != ERROR_SUCCESS) {
    setLastError(err);
    return {};
  }
  return ScObject::handle(false, access, storedSpelling(serviceName));
}

bool queryServiceStatus(const ScHandle& service, ServiceStatus& status) {
  const ScObject* object = usable(service, false, SERVICE_QUERY_STATUS);
  if (object == nullptr) return false;
  Stored stored;
  const DWORD err = readStored(object->name, stored);
  if (err == ERROR_SERVICE_DOES_NOT_EXIST) {
    // Removed after deletion while this handle was open: it has stopped.
    status = ServiceStatus{};
    status.serviceType = SERVICE_WIN32_OWN_PROCESS;
    return true;
  }
  if (err != ERROR_SUCCESS) return fail(err);
  status = statusOf(object->name, stored.config.serviceType);
  if (stored.markedForDeletion && status.currentState == SERVICE_STOPPED) {
    StateLock lock;
    removeIfDue(object->name);
  }
  return true;
}

bool queryServiceConfig(const ScHandle& service, ServiceConfig& config) {
  const ScObject* object = usable(service, false, SERVICE_QUERY_CONFIG);
  if (object == nullptr) return false;
  Stored stored;
  const DWORD err = readStored(object->name, stored);
  if (err != ERROR_SUCCESS) return fail(err == ERROR_SERVICE_DOES_NOT_EXIST ? ERROR_SERVICE_MARKED_FOR_DELETE : err);
  config = std::move(stored.config);
  return true;
}

namespace {

// Starts one service, its dependencies aside.
bool startOne(std::u16string_view name) {
  StateLock lock;
  if (!lock.held()) return fail(errorFromErrno(errno));
  Stored stored;
  const DWORD err = readStored(name, stored);
  if (err == ERROR_SERVICE_DOES_NOT_EXIST || stored.markedForDeletion) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
  if (err != ERROR_SUCCESS) return fail(err);
  if (stored.config.startType == SERVICE_DISABLED) return fail(ERROR_SERVICE_DISABLED);
  if (statusOf(name, stored.config.serviceType).currentState != SERVICE_STOPPED) {
    return fail(ERROR_SERVICE_ALREADY_RUNNING);
  }
  std::u16string system32 = getSystemDirectory();
  std::string native;
  struct stat st {};
  if (!toNativePath(system32, native) || ::stat(native.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) system32.clear();
  ProcessInformation info;
  if (!detail::startDetachedProcess(stored.config.binaryPathName, system32, info)) return false;
  RunRecord record;
  record.pid = static_cast<pid_t>(info.processId);
  detail::HostProcessStat hs;
  const bool known = detail::readHostProcessStat(record.pid, hs);
  record.startTime = hs.startTime;
  if (!known || !writeRecord(name, record)) {
    // Unrecorded, the service could never be stopped through us: do not
    // leave it running.
    const DWORD recordError = known ? errorFromErrno(errno) : ERROR_ACCESS_DENIED;
    terminateProcess(info.process, 1);
    waitForSingleObject(info.process, INFINITE);
    return fail(recordError);
  }
  // Dropping our handle leaves the process running; the process layer reaps
  // it when it ends, so it never lingers as a zombie that looks alive.
  return true;
}

}  // namespace

bool startService(const ScHandle& service) {
  const ScObject* object = usable(service, false, SERVICE_START);
  if (object == nullptr) return false;
  {
    // The service's own refusals come before any dependency is touched.
    Stored stored;
    const DWORD err = readStored(object->name, stored);
    if (err == ERROR_SERVICE_DOES_NOT_EXIST || stored.markedForDeletion) return fail(ERROR_SERVICE_MARKED_FOR_DELETE);
    if (err != ERROR_SUCCESS) return fail(err);
    if (stored.config.startType == SERVICE_DISABLED) return fail(ERROR_SERVICE_DISABLED);
    if (statusOf(object->name, stored.config.serviceType).currentState != SERVICE_STOPPED) {
      return fail(ERROR_SERVICE_ALREADY_RUNNING);
    }
  }
  std::vector<std::u16string> order, seen;
  if (!dependencyOrder(object->name, order, seen)) return fail(ERROR_SERVICE_DEPENDENCY_DELETED);
  for (const auto& dependency : order) {
    if (!startOne(dependency) && getLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
      return fail(ERROR_SERVICE_DEPENDENCY_FAIL);
    }
  }
  return startOne(object->name);
}

bool controlService(const ScHandle& service, DWORD control, ServiceStatus& status) {
  DWORD needed = 0;
  switch (control) {
    case SERVICE_CONTROL_STOP: needed = SERVICE_STOP; break;
    case SERVICE_CONTROL_INTERROGATE: needed = SERVICE_INTERROGATE; break;
    case SERVICE_CONTROL_PAUSE:
    case SERVICE_CONTROL_CONTINUE: needed = SERVICE_PAUSE_CONTINUE; break;
    default: return fail(ERROR_INVALID_PARAMETER);
  }
  const ScObject* object = usable(service, false, needed);
  if (object == nullptr) return false;
  StateLock lock;
  if (!lock.held()) return fail(errorFromErrno(errno));
  Stored stored;
  const DWORD err = readStored(object->name, stored);
  if (err != ERROR_SUCCESS) return fail(err == ERROR_SERVICE_DOES_NOT_EXIST ? ERROR_SERVICE_NOT_ACTIVE : err);
  status = statusOf(object->name, stored.config.serviceType);
  if (status.currentState == SERVICE_STOPPED) return fail(ERROR_SERVICE_NOT_ACTIVE);
  if (control == SERVICE_CONTROL_INTERROGATE) return true;
  if (control != SERVICE_CONTROL_STOP) return fail(ERROR_INVALID_SERVICE_CONTROL);
  if (status.currentState == SERVICE_STOP_PENDING) return fail(ERROR_SERVICE_CANNOT_ACCEPT_CTRL);
  if (runningDependent(object->name)) return fail(ERROR_DEPENDENT_SERVICES_RUNNING);
  RunRecord record;
  if (!readRecord(object->name, record)) return fail(ERROR_SERVICE_NOT_ACTIVE);
  record.stopRequested = true;
  // The mark goes first: a process that ends at once must not be taken for
  // one that ended by itself.
  if (!writeRecord(object->name, record)) return fail(errorFromErrno(errno));
  askToEnd(record);
  status = statusOf(object->name, stored.config.serviceType);
  if (status.currentState == SERVICE_STOPPED && stored.markedForDeletion) removeIfDue(object->name);
  return true;
}

bool changeServiceConfig(const ScHandle& service, DWORD serviceType, DWORD startType, DWORD errorControl,
                         std::optional<std::u16string_view> binaryPath,
                         std::optional<std::u16string_view> displayName,
                         const std::optional<std::vector<std::u16string>>& dependencies) {
  const ScObject* object = usable(service, false, SERVICE_CHANGE_CONFIG);
  if (object == nullptr) return false;
  if ((serviceType != SERVICE_NO_CHANGE && !validType(serviceType)) ||
      (startType != SERVICE_NO_CHANGE && !validStart(startType)) ||
      (errorControl != SERVICE_NO_CHANGE && !validErrorControl(errorControl)) ||
      (binaryPath && (binaryPath->empty() || binaryPath->find(u'\0') != std::u16string_view::npos)) ||
      (displayName && displayName->find(u'\0') != std::u16string_view::npos)) {
    return fail(ERROR_INVALID_PARAMETER);
  }
  const DWORD err = regTransact([&]() -> DWORD {
    if (const DWORD found = liveService(object->name); found != ERROR_SUCCESS) return found;
    if (dependencies) {
      if (const DWORD refused = checkDependencies(object->name, *dependencies); refused != ERROR_SUCCESS) return refused;
    }
    RegKey key;
    DWORD e = key.open(HKEY_LOCAL_MACHINE, keyPath(object->name), KEY_ALL_ACCESS);
    if (e == ERROR_SUCCESS && dependencies) e = storeDependencies(key, *dependencies);
    if (e == ERROR_SUCCESS && serviceType != SERVICE_NO_CHANGE) e = key.setDword(u"Type", serviceType);
    if (e == ERROR_SUCCESS && startType != SERVICE_NO_CHANGE) e = key.setDword(u"Start", startType);
    if (e == ERROR_SUCCESS && errorControl != SERVICE_NO_CHANGE) e = key.setDword(u"ErrorControl", errorControl);
    if (e == ERROR_SUCCESS && binaryPath) e = key.setString(u"ImagePath", *binaryPath, REG_EXPAND_SZ);
    if (e == ERROR_SUCCESS && displayName) {
      e = key.setString(u"DisplayName", displayName->empty() ? std::u16string_view(object->name) : *displayName);
    }
    return e;
  });
  return err == ERROR_SUCCESS || fail(err);
}

namespace {

// Writes (or, with nullopt, removes) one value of a service's key that the
// main configuration does not cover.
bool changeOptional(const ScHandle& service, std::u16string_view value, const std::optional<std::u16string>& text,
                    std::optional<DWORD> number) {
  const ScObject* object = usable(service, false, SERVICE_CHANGE_CONFIG);
  if (object == nullptr) return false;
  const DWORD err = regTransact([&]() -> DWORD {
    if (const DWORD found = liveService(object->name); found != ERROR_SUCCESS) return found;
    RegKey key;
    DWORD e = key.open(HKEY_LOCAL_MACHINE, keyPath(object->name), KEY_ALL_ACCESS);
    if (e != ERROR_SUCCESS) return e;
    if (text) return key.setString(value, *text);
    if (number) return key.setDword(value, *number);
    e = key.deleteValue(value);
    return e == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : e;
  });
  return err == ERROR_SUCCESS || fail(err);
}

// Opens a service's key for one of the optional values.
bool openForQuery(const ScHandle& service, RegKey& key) {
  const ScObject* object = usable(service, false, SERVICE_QUERY_CONFIG);
  if (object == nullptr) return false;
  Stored stored;
  const DWORD found = readStored(object->name, stored);
  if (found != ERROR_SUCCESS) return fail(found == ERROR_SERVICE_DOES_NOT_EXIST ? ERROR_SERVICE_MARKED_FOR_DELETE : found);
  const DWORD e = key.open(HKEY_LOCAL_MACHINE, keyPath(object->name), KEY_READ);
  return e == ERROR_SUCCESS || fail(e);
}

}  // namespace

bool changeServiceDescription(const ScHandle& service, std::u16string_view description) {
  if (description.find(u'\0') != std::u16string_view::npos) return fail(ERROR_INVALID_PARAMETER);
  std::optional<std::u16string> text;
  if (!description.empty()) text = std::u16string(description);
  return changeOptional(service, u"Description", text, std::nullopt);
}

bool queryServiceDescription(const ScHandle& service, std::u16string& description) {
  RegKey key;
  if (!openForQuery(service, key)) return false;
  description.clear();
  key.queryString(u"Description", description);
  return true;
}

bool changeDelayedAutoStart(const ScHandle& service, bool delayed) {
  return changeOptional(service, u"DelayedAutostart", std::nullopt, delayed ? std::optional<DWORD>(1) : std::nullopt);
}

bool queryDelayedAutoStart(const ScHandle& service, bool& delayed) {
  RegKey key;
  if (!openForQuery(service, key)) return false;
  DWORD flag = 0;
  delayed = key.queryDword(u"DelayedAutostart", flag) == ERROR_SUCCESS && flag != 0;
  return true;
}

bool deleteService(const ScHandle& service) {
  const ScObject* object = usable(service, false, DELETE);
  if (object == nullptr) return false;
  StateLock lock;
  if (!lock.held()) return fail(errorFromErrno(errno));
  const DWORD err = regTransact([&]() -> DWORD {
    if (const DWORD found = liveService(object->name); found != ERROR_SUCCESS) return found;
    RegKey key;
    DWORD e = key.open(HKEY_LOCAL_MACHINE, keyPath(object->name), KEY_ALL_ACCESS);
    if (e == ERROR_SUCCESS) e = key.setDword(u"DeleteFlag", 1);
    return e;
  });
  if (err != ERROR_SUCCESS) return fail(err);
  removeIfDue(object->name);
  return true;
}

bool enumServicesStatus(const ScHandle& manager, DWORD serviceState, std::vector<EnumServiceStatus>& services) {
  if (usable(manager, true, SC_MANAGER_ENUMERATE_SERVICE) == nullptr) return false;
  if (serviceState == 0 || (serviceState & ~SERVICE_STATE_ALL) != 0) return fail(ERROR_INVALID_PARAMETER);
  services.clear();
  RegKey key;
  std::vector<std::u16string> names;
  DWORD err = key.open(HKEY_LOCAL_MACHINE, ServicesKeyPath, KEY_READ);
  if (err == ERROR_FILE_NOT_FOUND) return true;
  if (err == ERROR_SUCCESS) err = key.subKeyNames(names);
  if (err != ERROR_SUCCESS) return fail(err);
  for (const auto& name : names) {
    Stored stored;
    if (readStored(name, stored) != ERROR_SUCCESS) continue;
    EnumServiceStatus entry;
    entry.serviceName = name;
    entry.displayName = stored.config.displayName;
    entry.status = statusOf(name, stored.config.serviceType);
    if (stored.markedForDeletion && entry.status.currentState == SERVICE_STOPPED) {
      StateLock lock;
      if (removeIfDue(name)) continue;
    }
    const bool active = entry.status.currentState != SERVICE_STOPPED;
    if ((active && (serviceState & SERVICE_ACTIVE) != 0) || (!active && (serviceState & SERVICE_INACTIVE) != 0)) {
      services.push_back(std::move(entry));
    }
  }
  return true;
}

}  // namespace win32
