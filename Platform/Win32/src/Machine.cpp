// The machine folder and its drive table, read once per process (and again
// after resetMachine).
#include "PlatformWin32/Machine.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "PlatformWin32/IniFile.h"
#include "PlatformWin32/MachineSetup.h"
#include "PlatformWin32/TimeZone.h"
#include "PlatformWin32/Unicode.h"

namespace win32 {

namespace {

// Serves two roles: it is the [drives] part of a new machine.ini, and it is the drive table used
// in memory when machine.ini cannot be read or has no [drives] section.
constexpr const char* DefaultDrives =
    "[drives]\n"
    "C = drive_c\n";

// One loaded snapshot of the machine. It is built whole by loadState and never changed afterwards,
// so readers share it without holding the lock.
struct MachineState {
  std::string folder;
  // An empty slot means the letter is not mapped; mappedDriveLetters and driveConfig both read
  // this array.
  std::array<std::optional<DriveConfig>, 26> drives;  // index: letter - 'A'
  SystemSettings system;
};

// Asks the password database for the current uid first, then falls back to $USER, and finally to
// "User", so the result is never empty.
std::string hostUserName() {
  struct passwd pw {};
  struct passwd* result = nullptr;
  // A fixed 16384-byte buffer; if getpwuid_r fails for any reason, including a buffer that is too
  // small, the environment fallback is used.
  std::vector<char> buffer(16384);
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &result) == 0 && result != nullptr &&
      result->pw_name != nullptr && result->pw_name[0] != '\0') {
    return result->pw_name;
  }
  const char* user = std::getenv("USER");
  return (user != nullptr && user[0] != '\0') ? user : "User";
}

// The [system] keys with their defaults, in the order a new machine.ini lists them.
std::vector<std::pair<std::string, std::string>> defaultSystemKeys() {
  // The order of these keys sets the order of [system] in a new machine.ini. completeMachineIni
  // reuses the same list to add any keys that are missing, so the two always agree.
  return {
      {"version", "10.0.19045"},
      {"product_type", "1"},
      {"service_pack", "0.0"},
      {"user", hostUserName()},
      {"time_zone", hostTimeZoneKeyName()},
  };
}

// Produces the explanatory comment block, then [system] with one "key = value" line per default
// key, then DefaultDrives.
std::string defaultIniText() {
  std::string text =
      "; The machine: a folder that plays the part of one Windows computer.\n"
      "; [system] is the Windows it presents: version major.minor.build,\n"
      "; product_type (1 workstation, 3 server), service_pack major.minor, the\n"
      "; user name and time_zone (a key name under the registry's Time Zones).\n"
      "; [drives] maps drive letters to folders; relative folders are relative\n"
      "; to this machine folder. Optional per drive: C.type (3 fixed, 2\n"
      "; removable, 4 remote, 5 CD-ROM), C.total and C.free in bytes (suffixes\n"
      "; K, M, G, T) to simulate a volume of that size.\n"
      "[system]\n";
  for (const auto& [key, value] : defaultSystemKeys()) text += key + " = " + value + "\n";
  return text + DefaultDrives;
}

// Parses a byte count with an optional K/M/G/T suffix (powers of 1024) and an optional trailing B.
// For example, "512 MB" gives 512 and rest " MB"; the trailing B is stripped, leaving " M", then
// the leading blank, leaving "M"; the shift is 20, so the result is 536870912.
std::optional<std::uint64_t> parseBytes(const std::string& text) {
  // Requiring a leading digit rejects signs and leading blanks, which strtoull would otherwise
  // accept.
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0) return std::nullopt;
  // Whatever strtoull did not consume. "1.5G" leaves ".5G", which is longer than one character and
  // so is rejected at the branch below.
  std::string rest(end);
  while (!rest.empty() && (rest.back() == ' ' || rest.back() == 'B' || rest.back() == 'b')) rest.pop_back();
  while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  int shift = 0;
  if (rest.size() == 1) {
    switch (rest[0]) {
      case 'K': case 'k': shift = 10; break;
      case 'M': case 'm': shift = 20; break;
      case 'G': case 'g': shift = 30; break;
      case 'T': case 't': shift = 40; break;
      default: return std::nullopt;
    }
  } else if (!rest.empty()) {
    return std::nullopt;
  }
  // ~0ull >> shift is the largest count that still fits after shifting. For example, with T (shift
  // 40), any value above 16777215 returns nullopt instead of wrapping.
  if (shift > 0 && value > (~0ull >> shift)) return std::nullopt;
  return static_cast<std::uint64_t>(value) << shift;
}

// Accepts only a whole decimal string that fits in 32 bits. "10x", "-1" and "" all give nullopt.
std::optional<DWORD> parseNumber(const std::string& text) {
  if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
  char* end = nullptr;
  errno = 0;
  unsigned long value = std::strtoul(text.c_str(), &end, 10);
  // *end must be the terminator, so trailing text of any kind, blanks included, makes the number
  // invalid.
  if (errno != 0 || *end != '\0' || value > 0xFFFFFFFFul) return std::nullopt;
  return static_cast<DWORD>(value);
}

// "a.b.c" (or fewer parts) into the given numbers; missing parts stay as they are.
void parseDotted(const std::string& text, DWORD* parts[], std::size_t count) {
  // Parts that parse before a bad part are already stored. For example, "10.x.5" sets only the
  // first number and leaves the other two unchanged.
  std::size_t pos = 0;
  // pos <= size lets a trailing dot be seen: "10." yields an empty second part, which fails
  // parseNumber and stops the parse.
  for (std::size_t i = 0; i < count && pos <= text.size(); ++i) {
    std::size_t dot = text.find('.', pos);
    if (dot == std::string::npos) dot = text.size();
    if (auto n = parseNumber(text.substr(pos, dot - pos))) *parts[i] = *n;
    else return;
    pos = dot + 1;
  }
}

// Whether "a\\b" (either separator) names a folder that stays below the
// drive root: no empty, "." or ".." component and no character Windows
// forbids in names. System32 is made below it on the host.
bool isFolderBelowRoot(const std::string& path) {
  // Walks the components split on either separator. Setting start = end + 1 past the last
  // component ends the loop, and "<=" ensures that the final component, even an empty one, is
  // checked.
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    for (char c : part) {
      // Control characters below 0x20 are rejected along with the listed punctuation.
      if (static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"|?*", c) != nullptr) return false;
    }
    start = end + 1;
  }
  return true;
}

// Starts from the SystemSettings defaults and overwrites only the fields whose keys parse. An
// invalid value therefore keeps the default rather than failing the load.
SystemSettings readSystem(const IniFile& ini) {
  SystemSettings s;
  if (auto v = ini.get("system", "version")) {
    DWORD* parts[] = {&s.majorVersion, &s.minorVersion, &s.buildNumber};
    parseDotted(*v, parts, 3);
  }
  if (auto v = ini.get("system", "product_type")) {
    if (auto n = parseNumber(*v)) s.productType = *n;
  }
  if (auto v = ini.get("system", "service_pack")) {
    DWORD* parts[] = {&s.servicePackMajor, &s.servicePackMinor};
    parseDotted(*v, parts, 2);
  }
  // An empty or missing user or time_zone falls back to the host's value, so both fields are never
  // left empty.
  s.userName = ini.get("system", "user").value_or(std::string());
  if (s.userName.empty()) s.userName = hostUserName();
  s.timeZone = ini.get("system", "time_zone").value_or(std::string());
  if (s.timeZone.empty()) s.timeZone = hostTimeZoneKeyName();
  if (auto v = ini.get("system", "windows")) {
    // Only a folder below a drive root: the system drive and System32 are
    // derived from it.
    std::string folder = *v;
    while (folder.size() > 3 && (folder.back() == '\\' || folder.back() == '/')) folder.pop_back();
    // Requires "X:" plus a separator plus at least one more character. "C:\\" alone (size 3) is
    // rejected, and trailing separators are stripped only down to that size.
    const bool drive = folder.size() > 3 && std::isalpha(static_cast<unsigned char>(folder[0])) && folder[1] == ':' &&
                       (folder[2] == '\\' || folder[2] == '/');
    if (drive && isFolderBelowRoot(folder.substr(3))) {
      // Normalizes to an upper-case letter and backslashes. For example, "c:/Windows/" becomes
      // "C:\\Windows".
      folder[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(folder[0])));
      std::replace(folder.begin(), folder.end(), '/', '\\');
      s.windowsFolder = folder;
    }
  }
  return s;
}

// Serializes loading and reset. gCurrent is read without the lock on the fast path in state().
std::mutex gMutex;
std::atomic<const MachineState*> gCurrent{nullptr};
// States are never freed while the process runs: machineFolder() hands out
// references, which must stay valid across resetMachine().
std::vector<std::unique_ptr<MachineState>>& allStates() {
  // Allocated with new and never deleted, so the states stay valid even during static destruction
  // at exit.
  static auto* states = new std::vector<std::unique_ptr<MachineState>>();
  return *states;
}

// Keeps a lone "/" intact, so the root never turns into an empty string.
std::string stripTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// Prefixes the working directory to a relative path and drops leading "./" parts. For example,
// with cwd "/home/a", "./m" becomes "/home/a/m" and "." becomes "/home/a". If cwd is "/", the "//"
// result is avoided.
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
    // getcwd reports ERANGE when the buffer is too short, so the buffer is doubled until the path
    // fits.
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

// Prefers $HOME and only then the password database. It returns an empty string when neither gives
// a home.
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

// Picks the folder in this order: ZORLA_MACHINE (made absolute); otherwise XDG_DATA_HOME if it is
// absolute; otherwise ~/.local/share; and with no home at all, /tmp/zorla-<uid>. The result has
// "/zorla/machine" appended. It only computes a path and creates nothing.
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
  // An existing path returns at once. Otherwise each prefix up to the next '/' is created in turn,
  // starting the search at 1 so the leading root slash is not a prefix of its own.
  if (path.empty()) return;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return;
  std::size_t pos = 0;
  while (pos != std::string::npos) {
    pos = path.find('/', pos + 1);
    const std::string part = path.substr(0, pos);
    if (part.empty()) continue;
    // Mode 0777 is reduced by the process umask. A failure other than EEXIST stops the walk only
    // when the prefix really does not exist.
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
      if (::stat(part.c_str(), &st) != 0) return;
    }
  }
}

// Writes the default machine.ini unless one exists; never replaces a file
// that another process or thread created meanwhile.
void createDefaultIni(const std::string& iniPath) {
  struct stat st {};
  // lstat treats a dangling symlink as existing, so a link at that name is never written through.
  if (::lstat(iniPath.c_str(), &st) == 0) return;
  std::string tmpl = iniPath + ".XXXXXX";
  // The temporary file is made beside machine.ini so that link() stays on one filesystem.
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);
  if (fd < 0) return;
  ::fchmod(fd, 0644);
  const std::string text = defaultIniText();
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
  // The data is flushed to disk before the name appears, so a reader never sees a partial
  // machine.ini after a crash.
  ok = ok && ::fsync(fd) == 0;
  ::close(fd);
  // link() fails with EEXIST when the name exists: the file appears whole
  // and at most once.
  if (ok) ::link(tmpl.c_str(), iniPath.c_str());
  ::unlink(tmpl.c_str());
}

std::string lowerAscii(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Removes one pair of matching outer quotes, either '"…"' or "'…'". Mismatched quotes stay as
// written.
std::string unquote(std::string value) {
  if (value.size() >= 2 && ((value.front() == '"' && value.back() == '"') ||
                            (value.front() == '\'' && value.back() == '\''))) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// "C", "c" or "C:" -> index 0..25.
std::optional<std::size_t> driveIndex(const std::string& key) {
  // Anything longer than two characters, such as "CD" or "C.type", is not a drive key.
  if (key.empty() || key.size() > 2) return std::nullopt;
  if (key.size() == 2 && key[1] != ':') return std::nullopt;
  char c = key[0];
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (c < 'A' || c > 'Z') return std::nullopt;
  return static_cast<std::size_t>(c - 'A');
}

// Called only from state() under gMutex. It creates the machine folder and default ini if needed,
// reads the drives and [system], and creates each drive folder plus the System32 folder of the
// Windows folder.
std::unique_ptr<MachineState> loadState() {
  auto state = std::make_unique<MachineState>();
  state->folder = chooseFolder();
  makeFolders(state->folder);
  const std::string iniPath = state->folder + "/machine.ini";
  createDefaultIni(iniPath);

  IniFile ini;
  ini.setInlineComments(true);
  // Inline comments are on, so "C = drive_c ; main" maps C to "drive_c".
  const bool loaded = ini.load(iniPath);
  if (!loaded || !ini.hasSection("drives")) {
    // No readable drive table: the default drive, in memory only (an
    // existing machine.ini is never rewritten).
    IniFile drives;
    drives.parse(DefaultDrives);
    // Copies the default drive keys into this in-memory document only; nothing is saved here.
    for (const std::string& key : drives.keys("drives")) ini.set("drives", key, *drives.get("drives", key));
  }
  for (const std::string& key : ini.keys("drives")) {
    const auto index = driveIndex(key);
    // Both "C" and "C:" map to index 0; only the one listed first takes effect.
    if (!index || state->drives[*index]) continue;  // first line of a letter wins
    std::string folder = unquote(ini.get("drives", key).value_or(std::string()));
    if (folder.empty()) continue;
    // A relative folder is resolved against the machine folder, not the working directory. For
    // example, "drive_c" becomes "<machine>/drive_c".
    if (folder[0] != '/') folder = state->folder + "/" + folder;
    folder = stripTrailingSlashes(folder);
    makeFolders(folder);
    DriveConfig drive;
    drive.folder = std::move(folder);
    const std::string letter(1, static_cast<char>('A' + *index));
    if (auto type = ini.get("drives", letter + ".type")) {
      if (auto n = parseNumber(*type)) drive.type = *n;
    }
    // A value that does not parse stores nullopt, the same as no key at all.
    if (auto total = ini.get("drives", letter + ".total")) drive.totalBytes = parseBytes(*total);
    if (auto free = ini.get("drives", letter + ".free")) drive.freeBytes = parseBytes(*free);
    state->drives[*index] = std::move(drive);
  }
  state->system = readSystem(ini);
  // Where the system tools live; programs are looked up there.
  const std::string& windows = state->system.windowsFolder;
  if (const auto& drive = state->drives[windows[0] - 'A']) {
    std::string relative = windows.substr(3);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    makeFolders(drive->folder + "/" + relative + "/System32");
  }
  return state;
}

// Double-checked initialization. The acquire load pairs with the release store below, so a
// non-null pointer always refers to a fully built state. The second check under the lock stops two
// threads from both loading.
const MachineState& state() {
  const MachineState* current = gCurrent.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  std::lock_guard<std::mutex> lock(gMutex);
  current = gCurrent.load(std::memory_order_acquire);
  if (current != nullptr) return *current;
  auto fresh = loadState();
  current = fresh.get();
  // Ownership goes to allStates before publication, so the returned reference never dangles.
  allStates().push_back(std::move(fresh));
  gCurrent.store(current, std::memory_order_release);
  return *current;
}

}  // namespace

// The reference stays valid after resetMachine, because old states are kept in allStates.
const std::string& machineFolder() { return state().folder; }

// Recomputes the choice from the environment without loading the machine or creating any folder.
std::string machineFolderChoice() { return chooseFolder(); }

std::string machineIniPath() { return machineFolder() + "/machine.ini"; }

// Folds a lower-case letter to upper case. Any other character, including non-ASCII UTF-16 units,
// returns nullopt.
std::optional<DriveConfig> driveConfig(char16_t letter) {
  char16_t c = letter;
  if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - u'a' + u'A');
  if (c < u'A' || c > u'Z') return std::nullopt;
  return state().drives[static_cast<std::size_t>(c - u'A')];
}

std::optional<std::string> driveFolder(char16_t letter) {
  auto drive = driveConfig(letter);
  if (!drive) return std::nullopt;
  return drive->folder;
}

// Letters come out in alphabetical order. For example, with C and D mapped the result is "CD".
std::string mappedDriveLetters() {
  std::string letters;
  const MachineState& s = state();
  for (std::size_t i = 0; i < s.drives.size(); ++i) {
    if (s.drives[i]) letters += static_cast<char>('A' + i);
  }
  return letters;
}

const SystemSettings& systemSettings() { return state().system; }

// Adds the missing default [system] keys to machine.ini and writes only when something was added.
// After saving, it resets so the next state() rereads the file. A missing file loads as an empty
// document, so the file saved then holds only the [system] keys.
bool completeMachineIni() {
  const std::string path = machineIniPath();
  IniFile ini;
  ini.setInlineComments(true);
  if (!ini.load(path)) return false;
  bool changed = false;
  for (const auto& [key, value] : defaultSystemKeys()) {
    if (!ini.get("system", key)) {
      ini.set("system", key, value);
      changed = true;
    }
  }
  if (!changed) return true;
  if (!ini.save(path)) return false;
  resetMachine();
  return true;
}

namespace {

// "a.b.c" with at most parts numbers, each a number.
bool isDotted(const std::string& text, std::size_t parts) {
  // Requires each part, up to parts of them, to be a number. For example, with parts 3, "10" and
  // "10.0.19045" pass, while "10.0.19045.1" and "" fail.
  std::size_t pos = 0;
  for (std::size_t i = 0; i < parts; ++i) {
    std::size_t dot = text.find('.', pos);
    const bool last = dot == std::string::npos;
    if (last) dot = text.size();
    if (!parseNumber(text.substr(pos, dot - pos))) return false;
    if (last) return true;
    pos = dot + 1;
  }
  return false;
}

}  // namespace

// Validates the machine with the same folder choice as loading but without creating anything.
// Folder and read problems are fatal and end the check. Stray lines are fatal but the check goes
// on. Bad values are warnings that point at their line via lineOf.
std::vector<MachineProblem> checkMachine() {
  std::vector<MachineProblem> out;
  auto fatal = [&](std::string text) { out.push_back({true, std::move(text)}); };
  auto warn = [&](std::string text) { out.push_back({false, std::move(text)}); };
  const std::string folder = chooseFolder();
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    fatal("the machine folder " + folder + " cannot be used: " + std::strerror(errno));
    return out;
  }
  if (!S_ISDIR(st.st_mode)) {
    fatal("the machine folder " + folder + " is not a folder (does ZORLA_MACHINE name a file?)");
    return out;
  }
  if (::access(folder.c_str(), R_OK | W_OK | X_OK) != 0) {
    fatal("the machine folder " + folder + " cannot be used: " + std::strerror(errno));
    return out;
  }
  const std::string iniPath = folder + "/machine.ini";
  IniFile ini;
  ini.setInlineComments(true);
  if (!ini.load(iniPath)) {
    fatal(iniPath + ": cannot be read: " + std::strerror(errno));
    return out;
  }
  for (int line : ini.strayLines()) {
    fatal(iniPath + ":" + std::to_string(line) + ": not a \"[section]\" or \"key = value\" line");
  }
  auto at = [&](const char* section, const std::string& key, const std::string& value) {
    return iniPath + ":" + std::to_string(ini.lineOf(section, key)) + ": " + key + " = " + value + ": ";
  };
  if (auto v = ini.get("system", "version"); v && !isDotted(*v, 3)) {
    warn(at("system", "version", *v) + "not major.minor.build (such as 10.0.19045); the default is used");
  }
  if (auto v = ini.get("system", "product_type"); v && !(*v == "1" || *v == "2" || *v == "3")) {
    warn(at("system", "product_type", *v) + "not 1 (workstation), 2 (domain controller) or 3 (server)");
  }
  if (auto v = ini.get("system", "service_pack"); v && !isDotted(*v, 2)) {
    warn(at("system", "service_pack", *v) + "not major.minor (such as 1.0); the default is used");
  }
  // An empty time_zone is not flagged, since readSystem then uses the host's zone.
  if (auto v = ini.get("system", "time_zone"); v && !v->empty() && !findWindowsTimeZone(widen(*v))) {
    warn(at("system", "time_zone", *v) +
         "not a time zone of this machine (a key name under Time Zones, such as W. Europe Standard Time)");
  }
  bool mapsADrive = false;
  for (const std::string& key : ini.keys("drives")) {
    const std::string value = ini.get("drives", key).value_or(std::string());
    // Any plain letter key counts as mapping a drive, even one whose folder is empty.
    if (driveIndex(key)) {
      mapsADrive = true;
      if (unquote(value).empty()) warn(at("drives", key, value) + "no folder given; the drive is not mapped");
      continue;
    }
    const auto dot = key.find('.');
    const std::string what = dot == std::string::npos ? std::string() : lowerAscii(key.substr(dot + 1));
    if (dot == std::string::npos || !driveIndex(key.substr(0, dot)) ||
        (what != "type" && what != "total" && what != "free")) {
      warn(at("drives", key, value) + "not a drive letter or LETTER.type, LETTER.total or LETTER.free");
    } else if (what == "type" ? !parseNumber(value) : !parseBytes(value)) {
      warn(at("drives", key, value) +
           (what == "type" ? "not a drive type number (3 fixed, 2 removable, 4 remote, 5 CD-ROM)"
                           : "not a number of bytes (K, M, G or T may follow); the real figure is used"));
    }
  }
  if (!ini.hasSection("drives")) {
    warn(iniPath + ": there is no [drives] section; drive C is drive_c");
  } else if (!mapsADrive) {
    warn(iniPath + ": [drives] maps no drive: the machine has none");
  }
  return out;
}

// Only clears the published pointer under the lock; the old state stays alive in allStates. The
// next state() call reloads from disk.
void resetMachine() {
  std::lock_guard<std::mutex> lock(gMutex);
  gCurrent.store(nullptr, std::memory_order_release);
}

}  // namespace win32
