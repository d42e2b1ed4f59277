// The machine folder and its drive table, read once per process (and again
// after resetMachine).
#include "PlatformWin32/Machine.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "PlatformWin32/IniFile.h"

namespace win32 {

namespace {

constexpr const char* kDefaultIni =
    "; The machine: a folder that plays the part of one Windows computer.\n"
    "; [drives] maps drive letters to folders; relative folders are relative\n"
    "; to this machine folder.\n"
    "[drives]\n"
    "C = drive_c\n";

struct MachineState {
  std::string folder;
  std::array<std::optional<std::string>, 26> drives;  // index: letter - 'A'
};

std::mutex gMutex;
std::atomic<const MachineState*> gCurrent{nullptr};
// States are never freed while the process runs: machineFolder() hands out
// references, which must stay valid across resetMachine().
std::vector<std::unique_ptr<MachineState>>& allStates() {
  static auto* states = new std::vector<std::unique_ptr<MachineState>>();
  return *states;
}

std::string stripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string absolute(const std::string& path) {
  if (path.empty() || path[0] == '/') return path;
  std::string cwd;
  std::vector<char> buffer(4096);
  for (;;) {
    if (::getcwd(buffer.data(), buffer.size()) != nullptr) {
      cwd = buffer.data();
      break;
    }
    if (errno != ERANGE) return path;  // leave it relative
    buffer.resize(buffer.size() * 2);
  }
  std::string rest = path;
  while (rest.compare(0, 2, "./") == 0) {
    rest.erase(0, 2);
    while (!rest.empty() && rest[0] == '/') rest.erase(0, 1);
  }
  if (rest == ".") rest.clear();
  if (rest.empty()) return cwd;
  return (cwd == "/" ? "" : cwd) + "/" + rest;
}

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  struct passwd pw {};
  struct passwd* result = nullptr;
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_dir != nullptr && result->pw_dir[0] != '\0') {
    return result->pw_dir;
  }
  return {};
}

std::string chooseFolder() {
  const char* env = std::getenv("ZORLA_MACHINE");
  if (env != nullptr && env[0] != '\0') return stripTrailingSlashes(absolute(env));
  std::string data;
  const char* xdg = std::getenv("XDG_DATA_HOME");
  // A relative XDG_DATA_HOME is to be ignored, as the XDG base-directory rules require.
  if (xdg != nullptr && xdg[0] == '/') {
    data = xdg;
  } else {
    const std::string home = homeFolder();
    if (!home.empty()) {
      data = stripTrailingSlashes(home) + "/.local/share";
    } else {
      data = "/tmp/zorla-" + std::to_string(::getuid());
    }
  }
  return stripTrailingSlashes(data) + "/zorla/machine";
}

// mkdir -p; best effort.
void makeFolders(const std::string& path) {
  if (path.empty()) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (part.empty()) continue;
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      if (::stat(part.c_str(), &st) != 0) return;
    }
  }
}

// Writes the default machine.ini unless one exists; never replaces a file
// that another process or thread created meanwhile.
void createDefaultIni(const std::string& iniPath) {
  struct stat st {};
  if (::lstat(iniPath.c_str(), &st) == 0) return;
  std::string tmpl = iniPath + ".XXXXXX";
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, 0644);
  const std::string text = kDefaultIni;
  bool ok = true;
  const char* p = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  // link() fails with EEXIST when the name exists: the file appears whole
  // and at most once.
  if (ok) ::link(tmpl.c_str(), iniPath.c_str());
  ::unlink(tmpl.c_str());
}

std::string unquote(std::string value) {
  if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                            (value.front() == '\'' && value.back() == '\''))) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// "C", "c" or "C:" -> index 0..25.
std::optional<std::size_t> driveIndex(const std::string& key) {
  if (key.empty() || key.size() > 2) return std::nullopt;
  if (key.size() == 2 && key[1] != ':') return std::nullopt;
  char c = key[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return std::nullopt;
  return static_cast<std::size_t>(c - 'A');
}

std::unique_ptr<MachineState> loadState() {
  auto state = std::make_unique<MachineState>();
  state->folder = chooseFolder();
  makeFolders(state->folder);
  const std::string iniPath = state->folder + "/machine.ini";
  createDefaultIni(iniPath);

  IniFile ini;
  const bool loaded = ini.load(iniPath);
  if (!loaded || !ini.hasSection("drives")) {
    // No readable drive table: the default drive, in memory only (an
    // existing machine.ini is never rewritten).
    ini.parse(kDefaultIni);
  }
  for (const std::string& key : ini.keys("drives")) {
    const auto index = driveIndex(key);
    if (!index || state->drives[*index]) continue;  // first line of a letter wins
    std::string folder = unquote(ini.get("drives", key).value_or(std::string()));
    if (folder.empty()) continue;
    if (folder[0] != '/') folder = state->folder + "/" + folder;
    folder = stripTrailingSlashes(folder);
    makeFolders(folder);
    state->drives[*index] = std::move(folder);
  }
  return state;
}

const MachineState& state() {
  const MachineState* current = gCurrent.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  std::lock_guard<std::mutex> lock(gMutex);
  current = gCurrent.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  auto fresh = loadState();
  current = fresh.get();
  allStates().push_back(std::move(fresh));
  gCurrent.store(current, std::memory_order_release);
  return *current;
}

}  // namespace

const std::string& machineFolder() { return state().folder; }

std::string machineIniPath() { return machineFolder() + "/machine.ini"; }

std::optional<std::string> driveFolder(char16_t letter) {
  char16_t c = letter;
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  if (c < u'A' || c > u'Z') return std::nullopt;
  return state().drives[static_cast<std::size_t>(c - u'A')];
}

void resetMachine() {
  std::lock_guard<std::mutex> lock(gMutex);
  gCurrent.store(nullptr, std::memory_order_release);
}

}  // namespace win32
