// A snapshot reads the machine the way a person inspecting it would, and
// never through the programs under test: the registry store with read-only
// SQL (one pass over each table, so a machine with a product installed reads
// in a few milliseconds), the folders with lstat and a SHA-256 of every file
// read in chunks, and the service states through the machine's own calls,
// which alone know how a run record and a live process make a state.
#include "ZorlaTesting/MachineSnapshot.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#include "PlatformSqlite/Sqlite.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/Services.h"
#include "PlatformWin32/Unicode.h"
#include "ZorlaTesting/StoreIntegrity.h"

namespace win32::testing {

namespace {

// The machine's own bookkeeping in its folder: what the machine changes by
// itself while programs run, whatever they install. Compared without case.
// Everything else in the machine folder (machine.ini, installer/, the drives
// inside it) belongs to the snapshot.
constexpr const char* MachineBookkeeping[] = {
    "registry.db", "registry.db-wal", "registry.db-shm", "registry.db-journal",  // read as the registry
    "debug.log",                                                                // debug output
    "processes",                                                                // the process table
    "mutex",                                                                    // named mutexes' lock files
    "services",   // run records and their lock: read as the services' states
    "windows",    // the window station's records of open windows
    "Journal",    // the journal of a setup run in progress
};

// Registry keys the machine keeps for itself, with their subkeys, in the
// folded form "hive\path". None today: the store's own bookkeeping ("seeded")
// lives in a table of its own, not under a key.
constexpr std::array<const char*, 0> RegistryBookkeeping{};

constexpr char RulesKey[] =
    "hklm\\system\\currentcontrolset\\services\\sharedaccess\\parameters\\firewallpolicy\\firewallrules";
constexpr char UninstallKey[] = "hklm\\software\\microsoft\\windows\\currentversion\\uninstall";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

bool bookkeeping(const std::string& name) {
  for (const char* b : MachineBookkeeping)
    if (lower(name) == lower(b)) return true;
  return false;
}

// Points this process's machine at the folder for the length of a scope,
// when it is not there already.
class MachineAt {
 public:
  explicit MachineAt(const std::string& folder) {
    const char* current = std::getenv("ZORLA_MACHINE");
    if (current != nullptr && folder == current) return;
    if (current != nullptr) saved_ = current;
    changed_ = true;
    ::setenv("ZORLA_MACHINE", folder.c_str(), 1);
    win32::resetMachine();
  }
  ~MachineAt() {
    if (!changed_) return;
    if (saved_) ::setenv("ZORLA_MACHINE", saved_->c_str(), 1);
    else ::unsetenv("ZORLA_MACHINE");
    win32::resetMachine();
  }
  MachineAt(const MachineAt&) = delete;
  MachineAt& operator=(const MachineAt&) = delete;

 private:
  bool changed_ = false;
  std::optional<std::string> saved_;
};

// ---- registry ----

std::string hex(const unsigned char* data, std::size_t size) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::u16string utf16(const unsigned char* data, std::size_t size) {
  std::u16string s(size / 2, u'\0');
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  return s;
}

std::string quote(const std::u16string& s) { return "\"" + narrow(s) + "\""; }

std::string describeValue(DWORD type, const unsigned char* data, std::size_t size) {
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ: {
      if (size % 2 != 0) break;
      std::u16string s = utf16(data, size);
      while (!s.empty() && s.back() == u'\0') s.pop_back();
      return std::string(type == REG_SZ ? "REG_SZ " : "REG_EXPAND_SZ ") + quote(s);
    }
    case REG_MULTI_SZ: {
      if (size % 2 != 0) break;
      std::u16string s = utf16(data, size);
      while (!s.empty() && s.back() == u'\0') s.pop_back();
      std::string out = "REG_MULTI_SZ [";
      std::size_t from = 0;
      for (bool first = true; from <= s.size(); first = false) {
        const std::size_t zero = std::min(s.find(u'\0', from), s.size());
        out += (first ? "" : ", ") + quote(s.substr(from, zero - from));
        from = zero + 1;
      }
      return out + "]";
    }
    case REG_DWORD:
      if (size != 4) break;
      return "REG_DWORD 0x" + hex(std::vector<unsigned char>{data[3], data[2], data[1], data[0]}.data(), 4);
    case REG_QWORD: {
      if (size != 8) break;
      unsigned char be[8];
      for (int i = 0; i < 8; ++i) be[i] = data[7 - i];
      return "REG_QWORD 0x" + hex(be, 8);
    }
    default: break;
  }
  return "type " + std::to_string(type) + " " + hex(data, size);
}

const char* hiveName(std::int64_t id) {
  switch (id) {
    case 1: return "HKCR";
    case 2: return "HKCU";
    case 3: return "HKLM";
    case 4: return "HKU";
    default: return nullptr;
  }
}

// Whether the folded key path is the key or below it.
bool within(const std::string& folded, const std::string& key) {
  if (key.empty()) return false;
  return folded == key || (folded.size() > key.size() && folded.compare(0, key.size(), key) == 0 &&
                           folded[key.size()] == '\\');
}

bool excludedKey(const std::string& folded) {
  for (const char* key : RegistryBookkeeping)
    if (within(folded, key)) return true;
  return false;
}

// A stored rule: "v2.10|Action=Allow|...|Name=X|": its name is the Name field.
std::string ruleName(const std::string& rule) {
  const std::size_t at = rule.find("|Name=");
  if (at == std::string::npos) return {};
  const std::size_t from = at + 6;
  return rule.substr(from, rule.find('|', from) - from);
}

// Fills registry, rules and the Uninstall part of products.
void readRegistry(const std::string& folder, MachineSnapshot& s) {
  sqlite::Database db;
  if (db.open(folder + "/registry.db", SQLITE_OPEN_READONLY) != SQLITE_OK) {
    s.registry["(store)"] = "cannot be opened";
    return;
  }
  db.setBusyTimeout(30000);
  db.begin(false);  // one consistent view of both tables
  struct Key {
    std::string path;    // as written: "HKLM\SOFTWARE\ZORLA"
    std::string folded;  // lower case, for the exclusions
  };
  std::unordered_map<std::int64_t, Key> keys;
  {
    // A key is created after its parent, so ids grow downwards in the tree.
    sqlite::Statement q(db, "SELECT id, parent, name FROM reg_key ORDER BY id");
    while (q.step() == SQLITE_ROW) {
      const std::int64_t id = q.integer(0);
      Key k;
      if (const char* hive = q.integer(1) == 0 ? hiveName(id) : nullptr) {
        k.path = hive;
      } else {
        const auto parent = keys.find(q.integer(1));
        k.path = (parent == keys.end() ? std::string("(lost parent)") : parent->second.path) + "\\" + q.text(2);
      }
      k.folded = lower(k.path);
      if (!excludedKey(k.folded) && q.integer(1) != 0) s.registry[k.path + "\\"] = "key";
      keys.emplace(id, std::move(k));
    }
  }
  std::map<std::string, std::map<std::string, std::string>> uninstall;  // code -> value name -> text
  sqlite::Statement q(db, "SELECT key, name, type, data FROM reg_value");
  while (q.step() == SQLITE_ROW) {
    const auto key = keys.find(q.integer(0));
    const std::string path = key == keys.end() ? "(lost key)" : key->second.path;
    const std::string folded = lower(path);
    if (excludedKey(folded)) continue;
    const std::string name = q.text(1);
    const auto* data = static_cast<const unsigned char*>(q.blob(3));
    const std::string text = describeValue(static_cast<DWORD>(q.integer(2)), data, q.bytes(3));
    if (folded == RulesKey) {
      const std::string rule = text.rfind("REG_SZ \"", 0) == 0 ? text.substr(8, text.size() - 9) : text;
      std::string ruleKey = ruleName(rule);
      if (s.rules.count(ruleKey)) ruleKey += " [" + name + "]";  // two rules of one name: told apart by their ids
      s.rules[ruleKey] = rule;
      continue;
    }
    if (within(folded, UninstallKey) && folded.size() > sizeof UninstallKey)
      uninstall[path.substr(sizeof UninstallKey)][name] = text;
    s.registry[path + " [" + (name.empty() ? "@" : name) + "]"] = text;
  }
  db.end(true);
  for (const auto& [code, values] : uninstall) {
    std::string entry;
    for (const char* field : {"DisplayName", "DisplayVersion", "InstallLocation"}) {
      const auto v = values.find(field);
      if (v != values.end()) entry += std::string(entry.empty() ? "" : ", ") + field + "=" + v->second;
    }
    s.products[code] = entry;
  }
}

// ---- files ----

// SHA-256 of a file's content, read in chunks; empty when it cannot be read.
std::string sha256(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
  EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr);
  static thread_local std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_DigestFinal_ex(ctx.get(), digest, &size);
  return ok ? hex(digest, size) : std::string();
}

std::string octal(mode_t mode) {
  char out[8];
  std::snprintf(out, sizeof out, "%04o", static_cast<unsigned>(mode & 07777));
  return out;
}

struct Walk {
  MachineSnapshot& snapshot;
  std::set<std::string> skip;  // native folders walked on their own (drives inside the machine folder)
  char separator;
};

// Adds every entry below native (not native itself) as display + sep + name.
void walk(Walk& w, const std::string& native, const std::string& display, bool machineRoot) {
  DIR* dir = ::opendir(native.c_str());
  if (dir == nullptr) {
    w.snapshot.files[display] = "folder (unreadable)";
    return;
  }
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    if (machineRoot && bookkeeping(name)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  for (const std::string& name : names) {
    const std::string path = native + "/" + name;
    const std::string shown = display + w.separator + name;
    if (w.skip.count(path)) continue;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // gone since the listing
    if (S_ISDIR(st.st_mode)) {
      w.snapshot.files[shown] = "folder " + octal(st.st_mode);
      walk(w, path, shown, false);
    } else if (S_ISREG(st.st_mode)) {
      const std::string digest = sha256(path);
      w.snapshot.files[shown] = "file " + octal(st.st_mode) + " " + std::to_string(st.st_size) + " sha256:" +
                                (digest.empty() ? "(unreadable)" : digest);
    } else if (S_ISLNK(st.st_mode)) {
      std::error_code ec;
      w.snapshot.files[shown] = "link -> " + std::filesystem::read_symlink(path, ec).string();
    } else {
      w.snapshot.files[shown] = "special " + octal(st.st_mode);
    }
  }
}

std::string canonical(const std::string& path) {
  std::error_code ec;
  const auto p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

void readFiles(const std::string& folder, MachineSnapshot& s) {
  const std::string root = canonical(folder);
  std::vector<std::pair<std::string, std::string>> drives;  // display, native
  for (char letter : win32::mappedDriveLetters()) {
    if (auto native = win32::driveFolder(static_cast<char16_t>(letter)))
      drives.emplace_back(std::string(1, letter) + ":", canonical(*native));
  }
  Walk machine{s, {}, '/'};
  for (const auto& drive : drives) machine.skip.insert(drive.second);
  walk(machine, root, "<machine>", true);
  for (const auto& [display, native] : drives) {
    Walk w{s, {}, '\\'};
    walk(w, native, display, false);
  }
  // A product the installer keeps a record of, with or without an Uninstall entry.
  for (const auto& [path, what] : s.files) {
    const std::string prefix = "<machine>/installer/";
    if (path.rfind(prefix, 0) != 0 || path.size() < prefix.size() + 4 || path.compare(path.size() - 4, 4, ".txt") != 0)
      continue;
    const std::string code = path.substr(prefix.size(), path.size() - prefix.size() - 4);
    auto it = std::find_if(s.products.begin(), s.products.end(),
                           [&](const auto& p) { return lower(p.first) == lower(code); });
    if (it == s.products.end()) s.products[code] = "(no Uninstall entry), record";
    else it->second += ", record";
  }
}

// ---- services ----

const char* startName(DWORD start) {
  switch (start) {
    case SERVICE_AUTO_START: return "auto";
    case SERVICE_DEMAND_START: return "demand";
    case SERVICE_DISABLED: return "disabled";
    default: return "start?";
  }
}

const char* stateName(DWORD state) {
  switch (state) {
    case SERVICE_STOPPED: return "stopped";
    case SERVICE_START_PENDING: return "start pending";
    case SERVICE_STOP_PENDING: return "stop pending";
    case SERVICE_RUNNING: return "running";
    default: return "state?";
  }
}

void readServices(MachineSnapshot& s) {
  const ScHandle manager = openSCManager(u"", u"", SC_MANAGER_CONNECT | SC_MANAGER_ENUMERATE_SERVICE);
  std::vector<EnumServiceStatus> all;
  if (!manager || !enumServicesStatus(manager, SERVICE_STATE_ALL, all)) {
    s.services["(manager)"] = "cannot be read";
    return;
  }
  for (const EnumServiceStatus& e : all) {
    std::string text;
    ServiceConfig config;
    const ScHandle service = openService(manager, e.serviceName, SERVICE_QUERY_CONFIG);
    if (service && queryServiceConfig(service, config))
      text = std::string(startName(config.startType)) + " " + quote(config.binaryPathName) + " ";
    s.services[narrow(e.serviceName)] = text + stateName(e.status.currentState);
  }
}

// ---- printing and comparing ----

struct Part {
  const char* name;
  const std::map<std::string, std::string> MachineSnapshot::*entries;
};

constexpr Part Parts[] = {
    {"registry", &MachineSnapshot::registry}, {"file", &MachineSnapshot::files},
    {"service", &MachineSnapshot::services},  {"rule", &MachineSnapshot::rules},
    {"product", &MachineSnapshot::products},
};

// Long texts (a binary value, a rule) keep their start, which tells them apart.
std::string shortened(const std::string& text) {
  constexpr std::size_t Limit = 140;
  return text.size() <= Limit ? text : text.substr(0, Limit) + "...";
}

}  // namespace

MachineSnapshot MachineSnapshot::take(const std::string& machineFolder) {
  MachineSnapshot s;
  const MachineAt at(machineFolder);
  // The machine creates its registry store, with its default content, on
  // the first use by any of its programs: a machine whose store is not made
  // yet holds that content all the same, and a run that makes it has not
  // changed the machine by that.
  RegKey software;
  software.open(HKEY_LOCAL_MACHINE, u"SOFTWARE");
  readRegistry(machineFolder, s);
  readFiles(machineFolder, s);
  readServices(s);
  s.integrity = win32::testing::integrity(machineFolder + "/registry.db");
  return s;
}

std::string MachineSnapshot::print() const {
  std::ostringstream out;
  for (const Part& part : Parts)
    for (const auto& [name, text] : this->*part.entries) out << part.name << " " << name << ": " << text << "\n";
  out << "integrity: " << integrity << "\n";
  return out.str();
}

namespace {

// Walks two parts in step and calls what for each entry that differs: '+'
// with the new entry, '-' with the old one, '~' with both.
using Visit = std::function<void(char sign, const std::string& name, const std::string* was, const std::string* now)>;

void compare(const std::map<std::string, std::string>& was, const std::map<std::string, std::string>& now,
             const Visit& what) {
  auto a = was.begin();
  auto b = now.begin();
  while (a != was.end() || b != now.end()) {
    if (b == now.end() || (a != was.end() && a->first < b->first)) {
      what('-', a->first, &a->second, nullptr);
      ++a;
    } else if (a == was.end() || b->first < a->first) {
      what('+', b->first, nullptr, &b->second);
      ++b;
    } else {
      if (a->second != b->second) what('~', a->first, &a->second, &b->second);
      ++a;
      ++b;
    }
  }
}

}  // namespace

std::vector<std::string> diff(const MachineSnapshot& before, const MachineSnapshot& after) {
  std::vector<std::string> lines;
  std::size_t total = 0;
  const auto add = [&](std::string line) {
    if (++total <= MaxDiffLines) lines.push_back(std::move(line));
  };
  for (const Part& part : Parts) {
    compare(before.*part.entries, after.*part.entries,
            [&](char sign, const std::string& name, const std::string* was, const std::string* now) {
              std::string line = std::string(1, sign) + " " + part.name + " " + name + ": ";
              if (was != nullptr) line += shortened(*was);
              if (was != nullptr && now != nullptr) line += " -> ";
              if (now != nullptr) line += shortened(*now);
              add(std::move(line));
            });
  }
  if (before.integrity != after.integrity) add("~ integrity: " + before.integrity + " -> " + after.integrity);
  if (total > MaxDiffLines) lines.push_back("... and " + std::to_string(total - MaxDiffLines) + " more");
  return lines;
}

std::string diffText(const MachineSnapshot& before, const MachineSnapshot& after) {
  std::string text;
  for (const std::string& line : diff(before, after)) text += line + "\n";
  return text;
}

std::string diffSummary(const MachineSnapshot& before, const MachineSnapshot& after) {
  std::string text;
  for (const Part& part : Parts) {
    std::size_t counts[3] = {0, 0, 0};  // + - ~
    compare(before.*part.entries, after.*part.entries,
            [&](char sign, const std::string&, const std::string*, const std::string*) {
              ++counts[sign == '+' ? 0 : sign == '-' ? 1 : 2];
            });
    if (counts[0] + counts[1] + counts[2] == 0) continue;
    text += std::string(text.empty() ? "" : "; ") + part.name + " +" + std::to_string(counts[0]) + " -" +
            std::to_string(counts[1]) + " ~" + std::to_string(counts[2]);
  }
  if (before.integrity != after.integrity) text += std::string(text.empty() ? "" : "; ") + "integrity " + after.integrity;
  return text;
}

void printDiff(const std::string& title, const MachineSnapshot& before, const MachineSnapshot& after) {
  const std::string summary = diffSummary(before, after);
  std::string text = "[ machine ] " + title + ": " + (summary.empty() ? "unchanged" : summary) + "\n";
  if (!summary.empty()) text += diffText(before, after);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

::testing::AssertionResult sameMachine(const MachineSnapshot& before, const MachineSnapshot& after) {
  const std::string text = diffText(before, after);
  if (text.empty()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the machine changed:\n" << text;
}

}  // namespace win32::testing
