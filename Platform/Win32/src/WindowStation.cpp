// The machine's window station. Windows are records in <machine>/windows,
// one file per window named "<pid>-<start time>-<id>", so that a record
// belongs to one life of a pid exactly as a process-table record does. The
// owner listens on an abstract Unix-domain socket named in the record; a
// sender connects, checks that the peer is the record's process, writes one
// request and reads one reply. The owner checks that the peer runs as its own
// user (or as root) before it reads anything. See docs/machine-windows.md.
#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/WindowStation.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/Unicode.h"
#include "ProcessInternal.h"

namespace win32 {

namespace {

constexpr std::uint32_t Magic = 0x4e49575a;  // "ZWIN"
constexpr std::uint32_t Post = 1;
constexpr std::uint32_t Send = 2;
constexpr std::uint32_t Foreground = 3;
// How long the owner waits for a connected sender's request, and a poster for
// the owner's acknowledgement. The owner acknowledges before any handler
// runs, so only a stopped process ever reaches these.
constexpr int RequestMs = 5000;
constexpr int AcknowledgeMs = 10000;

struct Request {
  std::uint32_t magic;
  std::uint32_t kind;
  std::uint64_t hwnd;
  std::uint32_t message;
  std::uint32_t reserved;
  std::uint64_t wParam;
  std::int64_t lParam;
};

struct Reply {
  std::uint32_t magic;
  std::uint32_t status;  // a Win32 error code, 0 when delivered (and, if sent, handled)
  std::int64_t result;
};

struct Record {
  pid_t pid = 0;
  std::string socketName;  // "@name": an abstract socket
  DWORD threadId = 0;
  std::uint64_t sequence = 0;  // registration order across the machine
  std::u16string title;
};

std::string windowsFolder() { return machineFolder() + "/windows"; }

template <typename T>
bool parseNumber(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}


// Record text: socket name, pid, thread id, sequence, each on a line, then
// the title in UTF-8 up to the end of the file (a title may hold anything).
std::string recordText(const Record& r) {
  return r.socketName + "\n" + std::to_string(r.pid) + "\n" + std::to_string(r.threadId) + "\n" +
         std::to_string(r.sequence) + "\n" + narrow(r.title);
}

bool parseRecord(const std::string& text, Record& r) {
  std::string_view rest(text);
  std::string_view lines[4];
  for (auto& line : lines) {
    const auto nl = rest.find('\n');
    if (nl == std::string_view::npos) return false;
    line = rest.substr(0, nl);
    rest.remove_prefix(nl + 1);
  }
  r.socketName = std::string(lines[0]);
  r.title = widen(rest);
  return r.socketName.size() > 1 && r.socketName[0] == '@' && parseNumber(lines[1], r.pid) &&
         parseNumber(lines[2], r.threadId) && parseNumber(lines[3], r.sequence);
}

bool writeRecord(const std::string& path, const Record& r) {
  // Replaced whole, so that a reader never sees half a record.
  return replaceFile(path, recordText(r), 0644, Durability::Atomic);
}


// Calls visit(hwnd, record) for every window of a live process; records of
// processes that ended are removed on the way. visit returns false to stop.
template <typename Visit>
void forEachWindow(Visit visit) {
  const std::string folder = windowsFolder();
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    const auto first = name.find('-');
    const auto second = name.rfind('-');
    pid_t pid = 0;
    unsigned long long startTime = 0;
    std::uint32_t id = 0;
    if (first == std::string_view::npos || second == first || !parseNumber(name.substr(0, first), pid) ||
        !parseNumber(name.substr(first + 1, second - first - 1), startTime) ||
        !parseNumber(name.substr(second + 1), id)) {
      continue;  // a record being written, or not a record
    }
    const std::string path = folder + "/" + std::string(name);
    if (!detail::isSameLiveProcess(pid, startTime)) {
      ::unlink(path.c_str());
      continue;
    }
    std::string text;
    Record r;
    if (!readWholeFile(path, text) || !parseRecord(text, r) || r.pid != pid) continue;
    if (!visit((static_cast<HWND>(pid) << 32) | id, r)) break;
  }
  ::closedir(dir);
}

bool findRecord(HWND hwnd, Record& out) {
  bool found = false;
  forEachWindow([&](HWND h, const Record& r) {
    if (h != hwnd) return true;
    out = r;
    found = true;
    return false;
  });
  return found;
}

sockaddr_un abstractAddress(const std::string& name, socklen_t& length) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // "@name" stands for the abstract name: a leading zero byte, then name.
  const std::size_t n = std::min(name.size(), sizeof addr.sun_path);
  std::memcpy(addr.sun_path, name.data(), n);
  addr.sun_path[0] = '\0';
  length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + n);
  return addr;
}

bool waitReadable(int fd, int timeoutMs) {
  pollfd p{fd, POLLIN, 0};
  for (;;) {
    const int r = ::poll(&p, 1, timeoutMs);
    if (r < 0 && errno == EINTR) continue;
    return r > 0;
  }
}

bool readExactly(int fd, void* data, std::size_t size) {
  auto* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, MSG_WAITALL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool writeExactly(int fd, const void* data, std::size_t size) {
  return ::send(fd, data, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size);
}

// ---------------------------------------------------------------------------
// The owner's side: one station per process, made with the first window.

struct Job {
  WindowMessage message;
  int replyFd = -1;  // the sender's connection for a sent message
};

struct Station {
  pid_t pid = 0;
  unsigned long long startTime = 0;
  std::string socketName;
  int listenFd = -1;

  std::mutex mutex;
  std::map<HWND, std::string> windows;  // handle -> record path
  std::uint32_t nextId = 1;
  WindowMessageHandler handler;
  std::deque<Job> jobs;
  std::condition_variable jobsReady;
  std::deque<WindowMessage> queue;  // for takeWindowMessage while there is no handler
  std::condition_variable queueReady;
  std::thread::id dispatchThread;
};

std::mutex gStationMutex;
// Held here and by the two threads; the threads outlive static destruction
// at exit, so they must not depend on this pointer staying alive.
std::shared_ptr<Station> gStation;

void reply(int fd, DWORD status, LRESULT result) {
  const Reply r{Magic, status, result};
  writeExactly(fd, &r, sizeof r);
  ::close(fd);
}

void dispatchLoop(std::shared_ptr<Station> station) {
  for (;;) {
    Job job;
    WindowMessageHandler handler;
    {
      std::unique_lock lock(station->mutex);
      station->jobsReady.wait(lock, [&] { return !station->jobs.empty(); });
      job = station->jobs.front();
      station->jobs.pop_front();
      handler = station->handler;
      if (!handler) {
        station->queue.push_back(job.message);
        station->queueReady.notify_all();
      }
    }
    const LRESULT result = handler ? handler(job.message) : 0;
    if (job.replyFd >= 0) reply(job.replyFd, 0, result);
  }
}

void serveConnection(Station& station, int fd) {
  ucred peer{};
  socklen_t length = sizeof peer;
  // Only our own user (or root, which may act for anyone anyway) may drive
  // our windows; anyone else is cut off before a byte of theirs is read.
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 ||
      (peer.uid != ::geteuid() && peer.uid != 0)) {
    ::close(fd);
    return;
  }
  Request request{};
  if (!waitReadable(fd, RequestMs) || !readExactly(fd, &request, sizeof request) || request.magic != Magic ||
      (request.kind != Post && request.kind != Send && request.kind != Foreground)) {
    ::close(fd);
    return;
  }
  Job job;
  job.message.hwnd = request.hwnd;
  job.message.message = request.kind == Foreground ? WM_MACHINE_FOREGROUND : request.message;
  job.message.wParam = request.kind == Foreground ? 0 : request.wParam;
  job.message.lParam = request.kind == Foreground ? 0 : request.lParam;
  job.message.senderProcessId = static_cast<DWORD>(peer.pid);
  job.message.sent = request.kind == Send;
  std::lock_guard lock(station.mutex);
  if (station.windows.count(request.hwnd) == 0) {
    reply(fd, ERROR_INVALID_WINDOW_HANDLE, 0);
    return;
  }
  // A posted message is delivered once it is queued. The acknowledgement goes
  // out before the dispatcher can see the message: its handler may end the
  // process at once (WM_CLOSE), and the sender must still hear "delivered".
  if (!job.message.sent) reply(fd, 0, 0);
  job.replyFd = job.message.sent ? fd : -1;
  station.jobs.push_back(job);
  station.jobsReady.notify_one();
}

void listenLoop(std::shared_ptr<Station> station) {
  for (;;) {
    const int fd = ::accept4(station->listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      // Out of descriptors: let the others finish instead of spinning.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    serveConnection(*station, fd);
  }
}

std::uint64_t nowSequence() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::uint64_t>(ts.tv_sec) * 1000000000ULL + static_cast<std::uint64_t>(ts.tv_nsec);
}

// The station of this process, started on first use. A child made by fork
// finds its parent's station, whose threads it does not have: it starts its
// own.
std::shared_ptr<Station> station(bool create) {
  std::lock_guard lock(gStationMutex);
  if (gStation && gStation->pid == ::getpid()) return gStation;
  if (gStation) {
    ::close(gStation->listenFd);
    gStation.reset();
  }
  if (!create) return nullptr;

  auto s = std::make_shared<Station>();
  s->pid = ::getpid();
  detail::HostProcessStat st;
  if (!detail::readHostProcessStat(s->pid, st)) {
    setLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  s->startTime = st.startTime;
  s->socketName = "@zorla-windows-" + std::to_string(s->pid) + "-" + std::to_string(s->startTime);
  s->listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s->listenFd < 0) {
    setLastErrorFromErrno(errno);
    return nullptr;
  }
  socklen_t length = 0;
  const sockaddr_un addr = abstractAddress(s->socketName, length);
  if (::bind(s->listenFd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 ||
      ::listen(s->listenFd, 64) != 0) {
    setLastErrorFromErrno(errno);
    ::close(s->listenFd);
    return nullptr;
  }
  std::thread dispatcher(dispatchLoop, s);
  s->dispatchThread = dispatcher.get_id();
  dispatcher.detach();
  std::thread(listenLoop, s).detach();
  gStation = s;
  return s;
}

// ---------------------------------------------------------------------------
// The sender's side.

bool deliver(HWND hwnd, std::uint32_t kind, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
             LRESULT* result) {
  Record record;
  if (hwnd == 0 || !findRecord(hwnd, record)) {
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  // A handler that sends to a window of its own process would wait for
  // itself; it is called directly, as a window procedure would be.
  if (kind == Send && record.pid == ::getpid()) {
    auto s = station(false);
    if (s && std::this_thread::get_id() == s->dispatchThread) {
      WindowMessageHandler handler;
      {
        std::lock_guard lock(s->mutex);
        handler = s->handler;
      }
      const WindowMessage m{hwnd, message, wParam, lParam, static_cast<DWORD>(::getpid()), true};
      *result = handler ? handler(m) : 0;
      return true;
    }
  }

  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    setLastErrorFromErrno(errno);
    return false;
  }
  socklen_t length = 0;
  const sockaddr_un addr = abstractAddress(record.socketName, length);
  ucred peer{};
  socklen_t peerLength = sizeof peer;
  // The name could have been taken by another process before the owner
  // bound it; only the process the record names may receive the message.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), length) != 0 ||
      ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerLength) != 0 || peer.pid != record.pid) {
    ::close(fd);
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  const Request request{Magic, kind, hwnd, message, 0, wParam, lParam};
  if (!writeExactly(fd, &request, sizeof request)) {
    // The owner closed before our request went out: it refused us, as when
    // it closes without an answer below.
    ::close(fd);
    setLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  const int waitMs = kind == Send ? (timeoutMs == INFINITE ? -1 : static_cast<int>(std::min<DWORD>(timeoutMs, 0x7FFFFFFF)))
                                   : AcknowledgeMs;
  Reply answer{};
  if (!waitReadable(fd, waitMs)) {
    ::close(fd);
    setLastError(ERROR_TIMEOUT);
    return false;
  }
  const bool complete = readExactly(fd, &answer, sizeof answer) && answer.magic == Magic;
  ::close(fd);
  if (!complete) {
    // Closed without an answer: the owner refused us, or ended meanwhile.
    setLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  if (answer.status != 0) {
    setLastError(answer.status);
    return false;
  }
  if (result != nullptr) *result = answer.result;
  return true;
}

}  // namespace

HWND registerWindow(std::u16string_view title) {
  auto s = station(true);
  if (!s) return 0;
  const std::string folder = windowsFolder();
  // Not writable by others: a record decides where messages for a title go.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    setLastErrorFromErrno(errno);
    return 0;
  }
  std::lock_guard lock(s->mutex);
  const std::uint32_t id = s->nextId++;
  const HWND hwnd = (static_cast<HWND>(s->pid) << 32) | id;
  const std::string path =
      folder + "/" + std::to_string(s->pid) + "-" + std::to_string(s->startTime) + "-" + std::to_string(id);
  Record r;
  r.pid = s->pid;
  r.socketName = s->socketName;
  r.threadId = static_cast<DWORD>(::gettid());
  r.sequence = nowSequence();
  r.title = std::u16string(title);
  if (!writeRecord(path, r)) {
    setLastErrorFromErrno(errno);
    return 0;
  }
  s->windows[hwnd] = path;
  return hwnd;
}

namespace {

// The record path of a window of this process; the last error tells why not.
bool ownWindow(HWND hwnd, std::shared_ptr<Station>& s, std::string& path) {
  s = station(false);
  if (s) {
    std::lock_guard lock(s->mutex);
    const auto it = s->windows.find(hwnd);
    if (it != s->windows.end()) {
      path = it->second;
      return true;
    }
  }
  Record other;
  setLastError(hwnd != 0 && findRecord(hwnd, other) ? ERROR_ACCESS_DENIED : ERROR_INVALID_WINDOW_HANDLE);
  return false;
}

}  // namespace

bool setWindowText(HWND hwnd, std::u16string_view title) {
  std::shared_ptr<Station> s;
  std::string path;
  if (!ownWindow(hwnd, s, path)) return false;
  std::string text;
  Record r;
  if (!readWholeFile(path, text) || !parseRecord(text, r)) {
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return false;
  }
  r.title = std::u16string(title);
  if (!writeRecord(path, r)) {
    setLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

bool destroyWindow(HWND hwnd) {
  std::shared_ptr<Station> s;
  std::string path;
  if (!ownWindow(hwnd, s, path)) return false;
  std::lock_guard lock(s->mutex);
  s->windows.erase(hwnd);
  ::unlink(path.c_str());
  return true;
}

HWND findWindow(std::u16string_view title) {
  HWND best = 0;
  std::uint64_t bestSequence = 0;
  forEachWindow([&](HWND h, const Record& r) {
    if (r.title == title && (best == 0 || r.sequence > bestSequence)) {
      best = h;
      bestSequence = r.sequence;
    }
    return true;
  });
  return best;
}

std::vector<WindowInfo> enumWindows() {
  std::vector<std::pair<std::uint64_t, WindowInfo>> found;
  forEachWindow([&](HWND h, const Record& r) {
    found.push_back({r.sequence, WindowInfo{h, r.title, static_cast<DWORD>(r.pid)}});
    return true;
  });
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<WindowInfo> windows;
  for (auto& f : found) windows.push_back(std::move(f.second));
  return windows;
}

DWORD getWindowThreadProcessId(HWND hwnd, DWORD* processId) {
  Record r;
  if (hwnd == 0 || !findRecord(hwnd, r)) {
    setLastError(ERROR_INVALID_WINDOW_HANDLE);
    return 0;
  }
  if (processId != nullptr) *processId = static_cast<DWORD>(r.pid);
  return r.threadId;
}

bool setForegroundWindow(HWND hwnd) { return deliver(hwnd, Foreground, 0, 0, 0, 0, nullptr); }

bool postMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return deliver(hwnd, Post, message, wParam, lParam, 0, nullptr);
}

bool sendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, LRESULT& result) {
  return deliver(hwnd, Send, message, wParam, lParam, timeoutMs, &result);
}

void setWindowMessageHandler(WindowMessageHandler handler) {
  auto s = station(true);
  if (!s) return;
  std::lock_guard lock(s->mutex);
  s->handler = std::move(handler);
}

bool takeWindowMessage(WindowMessage& message, DWORD timeoutMs) {
  auto s = station(false);
  if (!s) return false;
  std::unique_lock lock(s->mutex);
  const auto ready = [&] { return !s->queue.empty(); };
  if (timeoutMs == INFINITE) {
    s->queueReady.wait(lock, ready);
  } else if (!s->queueReady.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready)) {
    return false;
  }
  message = s->queue.front();
  s->queue.pop_front();
  return true;
}

}  // namespace win32
