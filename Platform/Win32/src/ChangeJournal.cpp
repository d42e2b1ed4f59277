// Change journals; see the header for what they cover.
//
// The journal file, one record a line, fields separated by tabs (texts
// escaped: '\\', '\t' and '\n' as "\\\\", "\\t", "\\n"):
//   zorla-journal 1
//   owner    <pid> <start time of the process, /proc ticks> <UTC start> <title>
//   service  <name>                     running when the journal began
//   guard    <aside name or -> existed|absent <native folder>
//   committed
// A guard record is written once what it announces is durable: for an
// existing folder the links in "aside/<name>/" (named by number) and the
// list "aside/<name>.list":
//   <kind f|d|l> <mode, octal> <device> <inode> <index or link target> <relative path>
// A guard whose record never made it leaves an unlisted aside folder, which
// the end of the journal deletes with the rest.
#include "PlatformWin32/ChangeJournal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/Services.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"
#include "RegistryInternal.h"

namespace win32 {

namespace {

// Carries the run's journal id to the programs the run starts. activeJournalId reads it when no id
// has been settled yet.
constexpr const char* EnvName = "ZORLA_RUN_JOURNAL";
constexpr const char* Header = "zorla-journal\t1";

std::mutex activeMutex;
// An empty string means this process works under no journal. The optional is unset only until
// activeJournalId first settles it.
std::optional<std::string> active;  // under activeMutex; unset until first asked

// Ids become folder names under journalsRoot and may come from the environment. Only letters,
// digits, '-' and '_' are accepted, up to 64 of them, so an id can hold neither '/' nor "..".
bool validId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
  });
}

std::string journalsRoot() { return machineFolder() + "/Journal"; }

void setActive(const std::string& id) {
  std::lock_guard<std::mutex> lock(activeMutex);
  active = id;
}

// Keeps a tab or newline inside a title or path from splitting a field or a record. unescape
// reverses it.
std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else out += c;
  }
  return out;
}

// "\\t" gives a tab and "\\n" a newline; any other escaped character is kept as it is. A lone
// backslash at the very end is kept unchanged.
std::string unescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size()) {
      const char n = text[++i];
      out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
    } else {
      out += text[i];
    }
  }
  return out;
}

// "guard\t-\tabsent\t/x" gives four fields. An empty line gives one empty field, and two tabs in a
// row give an empty field between them. Every field is unescaped.
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = line.find('\t', start);
    out.push_back(unescape(std::string_view(line).substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
    if (tab == std::string::npos) break;
    start = tab + 1;
  }
  return out;
}

// On a folder, fsync makes the entries just created in it durable, not only their contents.
bool syncPath(const std::string& path, bool directory) {
  const int fd = ::open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// "/a/b" gives "/a", while "/a" and a path with no slash at all give "/".
std::string parentOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// Appends records and syncs them before returning: what they announce may
// happen only afterwards.
bool appendRecords(const std::string& folder, const std::string& lines, std::string& error) {
  const std::string path = folder + "/journal";
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot write the change journal " + path + ": " + std::strerror(errno);
    return false;
  }
  // errno is saved because close may overwrite it before the message is built.
  const bool ok = writeAll(fd, lines) && ::fdatasync(fd) == 0;
  const int saved = errno;
  ::close(fd);
  if (!ok) error = "cannot write the change journal " + path + ": " + std::strerror(saved);
  return ok;
}

// The start time of a process in clock ticks since boot (field 22 of its
// stat), which tells a process from a later one that reuses its id; 0 when
// there is no such process.
unsigned long long processStartTime(pid_t pid) {
  std::string stat;
  if (!readWholeFile("/proc/" + std::to_string(pid) + "/stat", stat)) return 0;
  // The command name in parentheses can itself contain ')' or spaces, so the last ')' is used.
  // Skipping two characters moves past ") " to the state field, which is the third field.
  const std::size_t paren = stat.rfind(')');
  if (paren == std::string::npos) return 0;
  std::istringstream in(stat.substr(paren + 2));
  std::string field;
  // Fields from the third on; the start time is the 22nd.
  for (int i = 3; i <= 22 && (in >> field); ++i) {
    if (i == 22) return std::strtoull(field.c_str(), nullptr, 10);
  }
  return 0;
}

// Each format used here expands to at most 19 characters, well within the buffer.
std::string utcNow(const char* format) {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  char text[32];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

// One guard record. aside names the folders "aside/<aside>" and "aside/<aside>.list", and path is
// the guarded native folder.
struct Guard {
  std::string aside;  // "-" for a folder that did not exist
  bool existed = false;
  std::string path;
};

struct Parsed {
  JournalSummary summary;
  unsigned long long ownerStart = 0;
  std::vector<Guard> guards;
};

// Returns false when the file cannot be read or its first non-empty line is not the header.
// Records it does not know are skipped. A second owner record overrides the first, and guards keep
// their file order.
bool parseJournal(const std::string& folder, Parsed& out) {
  std::string text;
  if (!readWholeFile(folder + "/journal", text)) return false;
  std::istringstream in(text);
  std::string line;
  bool headed = false;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    if (!headed) {
      if (line != Header) return false;
      headed = true;
      continue;
    }
    const std::vector<std::string> f = fields(line);
    if (f[0] == "owner" && f.size() >= 5) {
      out.summary.owner = static_cast<pid_t>(std::strtol(f[1].c_str(), nullptr, 10));
      out.ownerStart = std::strtoull(f[2].c_str(), nullptr, 10);
      out.summary.started = f[3];
      out.summary.title = f[4];
    } else if (f[0] == "service" && f.size() >= 2) {
      out.summary.runningServices.push_back(f[1]);
    } else if (f[0] == "guard" && f.size() >= 4) {
      out.guards.push_back({f[1], f[2] == "existed", f[3]});
      out.summary.folders.push_back(f[3]);
    } else if (f[0] == "committed") {
      out.summary.committed = true;
    }
    // A line cut by a crash is ignored: its change never started.
  }
  if (!headed) return false;
  out.summary.folder = folder;
  // Both the pid and the recorded start time must match, so a later process that reuses the pid
  // does not count as the owner. A journal with no owner record has owner 0 and counts as not
  // alive.
  out.summary.ownerAlive = out.summary.owner > 0 && processStartTime(out.summary.owner) == out.ownerStart;
  return true;
}

// The Windows form of a native path inside a drive, for what people read.
std::string displayPath(const std::string& native) {
  for (char16_t letter = u'A'; letter <= u'Z'; ++letter) {
    const std::optional<std::string> drive = driveFolder(letter);
    if (!drive || drive->empty()) continue;
    std::string root = *drive;
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    if (native == root || native.rfind(root + "/", 0) == 0) {
      std::string rest = native.substr(root.size());
      std::replace(rest.begin(), rest.end(), '/', '\\');
      if (rest.empty()) rest = "\\";
      return std::string(1, static_cast<char>(letter)) + ":" + rest;
    }
  }
  return native;
}

bool removeTree(const std::string& path, std::string& error) {
  std::error_code ec;
  // A path that does not exist is not an error for remove_all, so undoing twice does no harm.
  std::filesystem::remove_all(path, ec);
  if (ec) {
    error = "cannot remove " + displayPath(path) + ": " + ec.message();
    return false;
  }
  return true;
}

std::string normalized(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The match respects folder boundaries: "/a/bc" is not inside "/a/b", and every absolute path is
// inside "/".
bool inside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            (folder == "/" || path[folder.size()] == '/'));
}

// ---------------------------------------------------------------------------
// Guarding a folder that exists: every entry listed, every file linked aside.

// The names a folder holds, "." and ".." left out; false with errno set
// when it cannot be read.
bool entryNames(const std::string& dir, std::vector<std::string>& names) {
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return false;
  while (const dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  }
  ::closedir(d);
  return true;
}

struct Entry {
  char kind = 'f';
  mode_t mode = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string extra;  // the aside index of a file, the target of a link
  std::string rel;
};

bool copyFile(const std::string& from, const std::string& to) {
  // O_NOFOLLOW keeps a link from being followed. O_EXCL on the target fails if an aside file of
  // that number already exists. Any failure returns false, leaving errno from the failing call for
  // the caller's message.
  const FileDescriptor in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!in) return false;
  FileDescriptor out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (!out) return false;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) break;
    if (!writeAll(out.get(), std::string_view(buffer, static_cast<std::size_t>(n)))) return false;
  }
  // The copy is synced before the list that points to it is written.
  return ::fsync(out.get()) == 0 && out.close();
}

// Records a folder tree for guardIn and sets each regular file aside under a numbered name. run
// lists the root first, with an empty relative path. walk then goes depth-first, so a folder's
// entry always comes before the entries it holds. Numbers come from next_ in walk order, starting
// at 0. list renders the entries in the layout that readList parses.
class Lister {
 public:
  Lister(std::string root, std::string aside) : root_(std::move(root)), aside_(std::move(aside)) {}

  bool run(std::string& error) {
    struct stat st {};
    if (::lstat(root_.c_str(), &st) != 0) {
      error = "cannot read " + displayPath(root_) + ": " + std::strerror(errno);
      return false;
    }
    entries_.push_back({'d', st.st_mode & 07777, st.st_dev, st.st_ino, {}, {}});
    return walk(root_, {}, error);
  }

  std::string list() const {
    std::string out;
    for (const Entry& e : entries_) {
      char mode[16];
      std::snprintf(mode, sizeof mode, "%o", static_cast<unsigned>(e.mode));
      out += std::string(1, e.kind) + '\t' + mode + '\t' + std::to_string(e.dev) + '\t' + std::to_string(e.ino) +
             '\t' + escape(e.extra) + '\t' + escape(e.rel) + '\n';
    }
    return out;
  }

 private:
  bool walk(const std::string& dir, const std::string& rel, std::string& error) {
    std::vector<std::string> names;
    if (!entryNames(dir, names)) {
      error = "cannot read " + displayPath(dir) + ": " + std::strerror(errno);
      return false;
    }
    for (const std::string& name : names) {
      const std::string path = dir + "/" + name;
      const std::string childRel = rel.empty() ? name : rel + "/" + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) {
        // An entry that vanished between readdir and lstat is skipped.
        if (errno == ENOENT) continue;
        error = "cannot read " + displayPath(path) + ": " + std::strerror(errno);
        return false;
      }
      Entry entry{'f', st.st_mode & 07777, st.st_dev, st.st_ino, {}, childRel};
      if (S_ISDIR(st.st_mode)) {
        entry.kind = 'd';
        entries_.push_back(entry);
        if (!walk(path, childRel, error)) return false;
        continue;
      }
      if (S_ISLNK(st.st_mode)) {
        entry.kind = 'l';
        char target[4096];
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
        if (n < 0) {
          error = "cannot read " + displayPath(path) + ": " + std::strerror(errno);
          return false;
        }
        entry.extra.assign(target, static_cast<std::size_t>(n));
        entries_.push_back(entry);
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;  // sockets, pipes: nothing to keep
      // The number names both the aside link and the list's reference to it.
      entry.extra = std::to_string(next_++);
      const std::string kept = aside_ + "/" + entry.extra;
      // A link keeps the content without copying it; a file on another file
      // system (a drive mapped elsewhere) is copied.
      if (::link(path.c_str(), kept.c_str()) != 0 && !copyFile(path, kept)) {
        error = "cannot set " + displayPath(path) + " aside in " + kept + ": " + std::strerror(errno);
        return false;
      }
      entries_.push_back(entry);
    }
    return true;
  }

  std::string root_;
  std::string aside_;
  std::vector<Entry> entries_;
  std::size_t next_ = 0;
};

// ok turns false when the file cannot be read or a line is not six fields with a one-character
// kind. The entries read up to that point are still returned. The mode is parsed as octal,
// matching the %o used by list.
std::vector<Entry> readList(const std::string& path, bool& ok) {
  std::vector<Entry> out;
  std::string text;
  ok = readWholeFile(path, text);
  if (!ok) return out;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const std::vector<std::string> f = fields(line);
    if (f.size() != 6 || f[0].size() != 1) {
      ok = false;
      return out;
    }
    out.push_back({f[0][0], static_cast<mode_t>(std::strtoul(f[1].c_str(), nullptr, 8)),
                   static_cast<dev_t>(std::strtoull(f[2].c_str(), nullptr, 10)),
                   static_cast<ino_t>(std::strtoull(f[3].c_str(), nullptr, 10)), f[4], f[5]});
  }
  return out;
}

// Together with the pid, this makes aside names unique when several processes of one run guard
// folders in the same journal.
std::atomic<unsigned> asideCounter{0};

// Reads the journal again on every call, so guards written by other processes of the run are taken
// into account. A folder already inside a guarded one needs nothing more. A missing folder is
// guarded as absent, while an existing folder is listed and its files set aside. As the header
// requires, everything set aside and the list are synced before the guard record is written.
bool guardIn(const std::string& journalFolder, const std::string& nativeFolder, std::string& error) {
  const std::string target = normalized(nativeFolder);
  Parsed parsed;
  if (!parseJournal(journalFolder, parsed)) {
    error = "cannot read the change journal in " + journalFolder;
    return false;
  }
  for (const Guard& g : parsed.guards) {
    if (inside(target, normalized(g.path))) return true;
  }
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0) {
    if (errno != ENOENT) {
      error = "cannot read " + displayPath(target) + ": " + std::strerror(errno);
      return false;
    }
    // The topmost folder that is missing is what the run makes.
    std::string top = target;
    // For the target /d/c/A/B/C where only /d/c/A exists, top ends as /d/c/A/B. parentOf("/") is
    // "/", which ends the loop at the root.
    for (std::string up = parentOf(top); up != top && ::lstat(up.c_str(), &st) != 0 && errno == ENOENT;
         up = parentOf(up)) {
      top = up;
    }
    // For example, an earlier absent guard on /d/c/A/B already covers a later request for
    // /d/c/A/B/X.
    for (const Guard& g : parsed.guards) {
      if (inside(top, normalized(g.path))) return true;
    }
    return appendRecords(journalFolder, "guard\t-\tabsent\t" + escape(top) + "\n", error);
  }
  if (!S_ISDIR(st.st_mode)) {
    error = displayPath(target) + " is not a folder";
    return false;
  }
  const std::string name = std::to_string(::getpid()) + "-" + std::to_string(asideCounter++);
  const std::string aside = journalFolder + "/aside/" + name;
  if (::mkdir(aside.c_str(), 0700) != 0) {
    error = "cannot make " + aside + ": " + std::strerror(errno);
    return false;
  }
  Lister lister(target, aside);
  if (!lister.run(error)) return false;
  // Writes the list durably, then syncs the aside folder so the links made in it survive a crash.
  if (!replaceFile(aside + ".list", lister.list(), 0600, Durability::Durable) || !syncPath(aside, true)) {
    error = "cannot write the list of " + displayPath(target) + " in " + aside + ": " + std::strerror(errno);
    return false;
  }
  return appendRecords(journalFolder, "guard\t" + escape(name) + "\texisted\t" + escape(target) + "\n", error);
}

// ---------------------------------------------------------------------------
// Putting a folder back.

struct Restorer {
  std::map<std::string, Entry> byRel;
  std::string root;
  std::string aside;
  std::size_t removed = 0;
  std::size_t putBack = 0;
  std::vector<std::string>* left = nullptr;

  // Folders match by kind alone and links by their target text. Files match only when device and
  // inode equal the listed ones, so a file replaced by a new one is removed and its kept link is
  // moved back.
  bool same(const Entry& e, const struct stat& st, const std::string& path) const {
    if (e.kind == 'd') return S_ISDIR(st.st_mode);
    if (e.kind == 'l') {
      if (!S_ISLNK(st.st_mode)) return false;
      char target[4096];
      const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
      return n >= 0 && std::string(target, static_cast<std::size_t>(n)) == e.extra;
    }
    return S_ISREG(st.st_mode) && st.st_dev == e.dev && st.st_ino == e.ino;
  }

  // Removes what the folder did not hold and what changed its identity.
  void prune(const std::string& dir, const std::string& rel) {
    std::vector<std::string> names;
    if (!entryNames(dir, names)) return;
    for (const std::string& name : names) {
      const std::string path = dir + "/" + name;
      const std::string childRel = rel.empty() ? name : rel + "/" + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0) continue;
      const auto it = byRel.find(childRel);
      if (it != byRel.end() && same(it->second, st, path)) {
        if (it->second.kind == 'd') prune(path, childRel);
        continue;
      }
      std::string error;
      if (removeTree(path, error)) {
        ++removed;
      } else {
        left->push_back(error);
      }
    }
  }

  void fill() {
    // std::map orders a folder before what it holds.
    for (const auto& [rel, e] : byRel) {
      const std::string path = rel.empty() ? root : root + "/" + rel;
      struct stat st {};
      const bool present = ::lstat(path.c_str(), &st) == 0;
      bool ok = true;
      if (!present) {
        if (e.kind == 'd') {
          ok = ::mkdir(path.c_str(), e.mode) == 0;
        } else if (e.kind == 'l') {
          ok = ::symlink(e.extra.c_str(), path.c_str()) == 0;
        } else {
          const std::string kept = aside + "/" + e.extra;
          // Moving the kept link back restores the original inode, which is the identity that
          // same() checks. A hard link is tried if the rename fails.
          ok = ::rename(kept.c_str(), path.c_str()) == 0 || ::link(kept.c_str(), path.c_str()) == 0;
        }
        if (ok) ++putBack;
      }
      // Present entries get their mode back too. Links are skipped because chmod would follow
      // them.
      if (ok && e.kind != 'l' && ::lstat(path.c_str(), &st) == 0 && (st.st_mode & 07777) != e.mode) {
        ok = ::chmod(path.c_str(), e.mode) == 0;
      }
      if (!ok) left->push_back("cannot put back " + displayPath(path) + ": " + std::strerror(errno));
    }
  }
};

// An absent guard means the run made the folder, so it is deleted if it exists. For an existing
// folder: the list is read, a non-folder at the root is removed, then prune and fill run. A line
// is reported only when something was changed or an error was added.
void restoreFolder(const std::string& journalFolder, const Guard& g, UndoReport& report) {
  const std::string shown = displayPath(g.path);
  if (!g.existed) {
    struct stat st {};
    if (::lstat(g.path.c_str(), &st) != 0) return;
    std::string error;
    if (removeTree(g.path, error)) {
      report.undone.push_back("removed " + shown + ", made by the run");
    } else {
      report.left.push_back(error);
    }
    return;
  }
  Restorer r;
  r.root = g.path;
  r.aside = journalFolder + "/aside/" + g.aside;
  r.left = &report.left;
  bool ok = false;
  for (Entry& e : readList(r.aside + ".list", ok)) r.byRel.emplace(e.rel, std::move(e));
  if (!ok) {
    report.left.push_back("the list of what " + shown + " held cannot be read (" + r.aside + ".list)");
    return;
  }
  struct stat st {};
  if (::lstat(g.path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
    std::string error;
    if (!removeTree(g.path, error)) report.left.push_back(error);
  }
  const std::size_t leftBefore = report.left.size();
  if (::lstat(g.path.c_str(), &st) == 0) r.prune(g.path, {});
  r.fill();
  if (r.removed + r.putBack > 0 || report.left.size() > leftBefore) {
    report.undone.push_back("put " + shown + " back as it was (" + std::to_string(r.removed) + " added removed, " +
                            std::to_string(r.putBack) + " put back)");
  }
}

// ---------------------------------------------------------------------------
// Services.

// The services that run (or are starting). One that is stopping counts as
// stopped: with settle, the call waits (a while) for such stops to end, so
// that a service stopped by the run is seen stopped and started again.
std::vector<std::string> runningServices(bool settle = false) {
  std::vector<std::string> out;
  const ScHandle manager = openSCManager(u"", u"", SC_MANAGER_ENUMERATE_SERVICE);
  std::vector<EnumServiceStatus> services;
  // Waiting for services that are stopping ends after 20 seconds, whether or not they finished.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  for (;;) {
    services.clear();
    // If the manager cannot be opened or enumerated, the result is an empty list. undo then stops
    // no services, and every recorded service goes through startAgain, which tolerates services
    // that already run.
    if (!manager || !enumServicesStatus(manager, SERVICE_STATE_ALL, services)) return out;
    const bool stopping = std::any_of(services.begin(), services.end(), [](const EnumServiceStatus& s) {
      return s.status.currentState == SERVICE_STOP_PENDING;
    });
    if (!settle || !stopping || std::chrono::steady_clock::now() > until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  for (const EnumServiceStatus& s : services) {
    if (s.status.currentState == SERVICE_RUNNING || s.status.currentState == SERVICE_START_PENDING) {
      out.push_back(narrow(s.serviceName));
    }
  }
  return out;
}

// A service that is not running, or cannot take the stop control now, does not count as a failure.
// The call then polls every 50 ms for up to 20 seconds. If querying the status fails, the loop
// ends and the call returns true.
bool stopAndWait(const std::string& name, std::string& error) {
  const ScHandle manager = openSCManager(u"", u"", SC_MANAGER_CONNECT);
  const ScHandle service = openService(manager, widen(name), SERVICE_STOP | SERVICE_QUERY_STATUS);
  if (!service) {
    error = "cannot open the service " + name + " (error " + std::to_string(getLastError()) + ")";
    return false;
  }
  ServiceStatus status;
  if (!controlService(service, SERVICE_CONTROL_STOP, status) && getLastError() != ERROR_SERVICE_NOT_ACTIVE &&
      getLastError() != ERROR_SERVICE_CANNOT_ACCEPT_CTRL) {
    error = "cannot stop the service " + name + " (error " + std::to_string(getLastError()) + ")";
    return false;
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (queryServiceStatus(service, status) && status.currentState != SERVICE_STOPPED) {
    if (std::chrono::steady_clock::now() > until) {
      error = "the service " + name + " did not stop within 20 seconds";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

// A service that is already running counts as success. The call does not wait for the service to
// reach running.
bool startAgain(const std::string& name, std::string& error) {
  const ScHandle manager = openSCManager(u"", u"", SC_MANAGER_CONNECT);
  const ScHandle service = openService(manager, widen(name), SERVICE_START | SERVICE_QUERY_STATUS);
  if (!service) {
    error = "cannot open the service " + name + " to start it again (error " + std::to_string(getLastError()) + ")";
    return false;
  }
  if (!startService(service) && getLastError() != ERROR_SERVICE_ALREADY_RUNNING) {
    error = "cannot start the service " + name + " again (error " + std::to_string(getLastError()) + ")";
    return false;
  }
  return true;
}

// The id is checked before any path is built from it. The registry change count is filled in only
// when counting succeeds; otherwise it keeps its default.
bool readSummary(const std::string& id, Parsed& parsed) {
  if (!validId(id)) return false;
  if (!parseJournal(journalsRoot() + "/" + id, parsed)) return false;
  parsed.summary.id = id;
  std::size_t count = 0;
  if (detail::countRegistryChanges(id, count) == ERROR_SUCCESS) parsed.summary.registryChanges = count;
  return true;
}

// Deletes what a journal set aside, its registry records and its folder.
bool cleanUp(const std::string& id, const std::string& folder, std::string& error) {
  // The registry records go first. If forgetting them fails, the folder is kept, so a later undo
  // or clean-up can try again.
  const DWORD err = detail::forgetRegistryChanges(id);
  if (err != ERROR_SUCCESS) {
    error = "cannot forget the registry records of the change journal " + id + " (error " + std::to_string(err) + ")";
    return false;
  }
  return removeTree(folder, error);
}

// Set once by stopChanges and never cleared. stopper is the only thread that mayChange still lets
// through after that.
std::atomic<bool> stopped{false};
std::atomic<pid_t> stopper{0};

pid_t threadId() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// The descendants of this process, deepest last, but for the services (each
// runs in a session of its own, led by its process) and what they started.
std::vector<pid_t> runPrograms() {
  std::set<pid_t> serviceSessions;
  {
    const ScHandle manager = openSCManager(u"", u"", SC_MANAGER_ENUMERATE_SERVICE);
    std::vector<EnumServiceStatus> services;
    if (manager && enumServicesStatus(manager, SERVICE_STATE_ALL, services)) {
      for (const EnumServiceStatus& s : services) {
        if (s.status.processId != 0) serviceSessions.insert(static_cast<pid_t>(s.status.processId));
      }
    }
  }
  std::map<pid_t, std::vector<pid_t>> children;
  std::map<pid_t, pid_t> session;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string stat;
    if (!readWholeFile("/proc/" + name + "/stat", stat)) continue;
    const std::size_t paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream in(stat.substr(paren + 2));
    std::string state;
    long ppid = 0, pgrp = 0, sid = 0;
    // After the command name come the state, parent pid, process group and session id.
    if (!(in >> state >> ppid >> pgrp >> sid)) continue;
    const pid_t pid = static_cast<pid_t>(std::strtol(name.c_str(), nullptr, 10));
    children[static_cast<pid_t>(ppid)].push_back(pid);
    session[pid] = static_cast<pid_t>(sid);
  }
  std::vector<pid_t> out;
  std::vector<pid_t> todo{::getpid()};
  while (!todo.empty()) {
    const pid_t parent = todo.back();
    todo.pop_back();
    for (pid_t child : children[parent]) {
      if (serviceSessions.count(session[child]) != 0) continue;  // the machine's, not the run's
      out.push_back(child);
      todo.push_back(child);
    }
  }
  return out;
}

}  // namespace

// Rescans up to three times, so programs that started between a scan and its kills are caught by
// the next round. The loop ends early once a scan finds no programs.
void stopChanges() {
  stopper.store(threadId());
  stopped.store(true);
  for (int round = 0; round < 3; ++round) {
    const std::vector<pid_t> programs = runPrograms();
    if (programs.empty()) break;
    for (pid_t pid : programs) ::kill(pid, SIGKILL);
    for (pid_t pid : programs) {
      // Reaped by whoever waits for them; gone from /proc as zombies are
      // not, so wait for the state to change to dead or reaped.
      for (int i = 0; i < 100 && ::kill(pid, 0) == 0; ++i) {
        std::string stat;
        if (readWholeFile("/proc/" + std::to_string(pid) + "/stat", stat) && stat.find(") Z") != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
    }
  }
}

bool changesStopped() { return stopped.load(std::memory_order_relaxed); }

// Before stopChanges, every thread may change things. After it, only the thread that called
// stopChanges may.
bool mayChange() { return !stopped.load() || stopper.load() == threadId(); }

bool journalsEnabled() {
  const char* setting = std::getenv("ZORLA_JOURNAL");
  // Only the exact value "off" disables journals. Unset or any other value leaves them on.
  return setting == nullptr || std::string_view(setting) != "off";
}

std::string activeJournalId() {
  std::lock_guard<std::mutex> lock(activeMutex);
  if (!active) {
    // A program the run started: it works under the run's journal while
    // that journal is there.
    const char* inherited = std::getenv(EnvName);
    std::string id = inherited != nullptr ? inherited : "";
    struct stat st {};
    // An inherited id is used only if it is valid and its journal file exists. The answer is
    // cached for the life of the process until setActive replaces it.
    if (!validId(id) || ::stat((journalsRoot() + "/" + id + "/journal").c_str(), &st) != 0) id.clear();
    active = id;
  }
  return *active;
}

std::unique_ptr<ChangeJournal> ChangeJournal::begin(std::string_view title, std::string& error) {
  const std::string current = activeJournalId();
  if (!current.empty()) {
    error = "this process already works under the change journal " + current;
    return nullptr;
  }
  const std::string root = journalsRoot();
  if (::mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
    error = "cannot make " + root + ": " + std::strerror(errno);
    return nullptr;
  }
  // The id is the UTC start time to the second followed by the pid. Ids therefore sort by start
  // time, which list relies on.
  const std::string id = utcNow("%Y%m%d-%H%M%S") + "-" + std::to_string(::getpid());
  const std::string folder = root + "/" + id;
  if (::mkdir(folder.c_str(), 0700) != 0 || ::mkdir((folder + "/aside").c_str(), 0700) != 0) {
    error = "cannot make the change journal " + folder + ": " + std::strerror(errno);
    return nullptr;
  }
  std::string records = std::string(Header) + "\n";
  // The start time lets parseJournal tell this owner from a later process that gets the same pid.
  records += "owner\t" + std::to_string(::getpid()) + "\t" + std::to_string(processStartTime(::getpid())) + "\t" +
             utcNow("%Y-%m-%d %H:%M:%S") + "\t" + escape(title) + "\n";
  // Services running now are recorded. undo stops the ones not listed here and starts the listed
  // ones that no longer run.
  for (const std::string& name : runningServices()) records += "service\t" + escape(name) + "\n";
  // The journal file, its folder and the root are all synced so the new journal survives a crash.
  // If any step fails, the half-made folder is removed.
  if (!appendRecords(folder, records, error) || !syncPath(folder, true) || !syncPath(root, true)) {
    if (error.empty()) error = "cannot sync the change journal " + folder + ": " + std::strerror(errno);
    std::string ignored;
    removeTree(folder, ignored);
    return nullptr;
  }
  // The journal is made owned and active before its first guard. If that guard fails, both are
  // undone along with the folder.
  std::unique_ptr<ChangeJournal> journal(new ChangeJournal(id, folder));
  journal->owned_ = true;
  setActive(id);
  // The installer's records of its products change with every package.
  if (!journal->guardNativeFolder(machineFolder() + "/installer", error)) {
    journal->owned_ = false;
    setActive({});
    std::string ignored;
    removeTree(folder, ignored);
    return nullptr;
  }
  outputDebugStringA("change journal " + id + " begun: " + std::string(title));
  return journal;
}

std::vector<JournalSummary> ChangeJournal::list() {
  std::vector<JournalSummary> out;
  std::error_code ec;
  std::vector<std::string> ids;
  // An unreadable root gives no ids. Entries that are not valid journals are dropped by
  // readSummary.
  for (const auto& entry : std::filesystem::directory_iterator(journalsRoot(), ec)) {
    ids.push_back(entry.path().filename().string());
  }
  std::sort(ids.begin(), ids.end());
  for (const std::string& id : ids) {
    Parsed parsed;
    if (readSummary(id, parsed)) out.push_back(parsed.summary);
  }
  return out;
}

std::vector<JournalSummary> ChangeJournal::pending() {
  std::vector<JournalSummary> out;
  for (JournalSummary& s : list()) {
    // This includes committed journals whose clean-up was left for a later run.
    if (!s.ownerAlive) out.push_back(std::move(s));
  }
  return out;
}

std::unique_ptr<ChangeJournal> ChangeJournal::adopt(const std::string& id, std::string& error) {
  Parsed parsed;
  if (!readSummary(id, parsed)) {
    error = "there is no change journal " + id;
    return nullptr;
  }
  // The journal is refused while its owner runs, unless the owner is this process. An adopted
  // journal is not owned_, so destroying it leaves the active id alone.
  if (parsed.summary.ownerAlive && parsed.summary.owner != ::getpid()) {
    error = "the run that began the change journal " + id + " (process " + std::to_string(parsed.summary.owner) +
            ") still runs";
    return nullptr;
  }
  return std::unique_ptr<ChangeJournal>(new ChangeJournal(id, parsed.summary.folder));
}

ChangeJournal::~ChangeJournal() {
  // A journal that was neither committed nor fully undone stays on disk for a later undo.
  if (owned_ && !ended_) {
    // Left pending: the changes after this are no longer recorded.
    setActive({});
    outputDebugStringA("change journal " + id_ + " left pending");
  }
}

bool ChangeJournal::guardFolder(std::u16string_view windowsPath, std::string& error) {
  std::string native;
  if (!toNativePath(windowsPath, native)) {
    error = "\"" + narrow(windowsPath) + "\" has no folder on this machine";
    return false;
  }
  return guardNativeFolder(native, error);
}

bool ChangeJournal::guardNativeFolder(const std::string& nativePath, std::string& error) {
  if (ended_) {
    error = "the change journal " + id_ + " has ended";
    return false;
  }
  return guardIn(folder_, nativePath, error);
}

bool ChangeJournal::commit(std::string& error) {
  // Calling commit again after the journal ended does nothing and succeeds.
  if (ended_) return true;
  // The run's registry changes on disk before the record that keeps them:
  // a power cut before the record undoes the run, one after it loses
  // nothing. (Installed files are synced by whoever wrote them.)
  if (const DWORD err = detail::flushRegistry(); err != ERROR_SUCCESS) {
    error = "cannot put the registry's changes on disk (error " + std::to_string(err) + ")";
    return false;
  }
  if (!appendRecords(folder_, "committed\n", error)) return false;
  if (owned_) setActive({});
  owned_ = false;
  ended_ = true;
  // The changes stay whatever happens now; a clean-up that fails is
  // finished by the next run.
  if (!cleanUp(id_, folder_, error)) {
    outputDebugStringA("change journal " + id_ + " committed; its clean-up is left: " + error);
    error.clear();
  }
  return true;
}

// A committed journal only needs its clean-up. Otherwise the steps run in order: restore the
// services' deletion marks, stop services the run started, undo registry changes, put folders
// back, start again the services that ran at the beginning. The journal folder is deleted, and the
// journal ends, only when report.complete() holds.
UndoReport ChangeJournal::undo() {
  UndoReport report;
  if (owned_) setActive({});
  owned_ = false;
  Parsed parsed;
  if (!readSummary(id_, parsed)) {
    report.left.push_back("the change journal " + folder_ + " cannot be read");
    return report;
  }
  std::string error;
  if (parsed.summary.committed) {
    if (!cleanUp(id_, folder_, error)) report.left.push_back(error);
    ended_ = report.complete();
    return report;
  }
  const std::set<std::string> ran(parsed.summary.runningServices.begin(), parsed.summary.runningServices.end());
  if (const DWORD err = detail::undoServiceDeletionMarks(id_); err != ERROR_SUCCESS) {
    report.left.push_back("the services' deletion marks could not be taken back (error " + std::to_string(err) + ")");
  }
  for (const std::string& name : runningServices()) {
    if (ran.count(name) != 0) continue;
    if (stopAndWait(name, error)) {
      report.undone.push_back("stopped the service " + name + ", started by the run");
    } else {
      report.left.push_back(error);
    }
  }
  std::size_t undone = 0;
  const DWORD err = detail::undoRegistryChanges(id_, undone, report.left);
  if (err != ERROR_SUCCESS) {
    report.left.push_back("the registry's " + std::to_string(parsed.summary.registryChanges) +
                          " changes could not be undone (error " + std::to_string(err) + ")");
  } else if (undone > 0) {
    report.undone.push_back("undid " + std::to_string(undone) + " registry changes");
  }
  // A folder guarded later may contain one guarded earlier, because guardIn skips only targets
  // inside an existing guard. Going in reverse puts the outer folder back last.
  for (auto g = parsed.guards.rbegin(); g != parsed.guards.rend(); ++g) restoreFolder(folder_, *g, report);
  // Waits for services still stopping, so that one the run stopped is seen as stopped and started
  // again.
  const std::vector<std::string> now = runningServices(true);
  const std::set<std::string> running(now.begin(), now.end());
  for (const std::string& name : parsed.summary.runningServices) {
    if (running.count(name) != 0) continue;
    if (startAgain(name, error)) {
      report.undone.push_back("started the service " + name + " again");
    } else {
      report.left.push_back(error);
    }
  }
  if (report.complete()) {
    if (!removeTree(folder_, error)) {
      report.left.push_back(error);
    } else {
      ended_ = true;
    }
  }
  for (const std::string& line : report.undone) outputDebugStringA("change journal " + id_ + ": " + line);
  for (const std::string& line : report.left) outputDebugStringA("change journal " + id_ + " left: " + line);
  return report;
}

bool guardFolderForRun(std::u16string_view windowsPath, std::string& error) {
  // Without an active journal the path is not even converted, and the call succeeds.
  if (activeJournalId().empty()) return true;
  std::string native;
  if (!toNativePath(windowsPath, native)) {
    error = "\"" + narrow(windowsPath) + "\" has no folder on this machine";
    return false;
  }
  return guardNativeFolderForRun(native, error);
}

bool guardNativeFolderForRun(const std::string& nativePath, std::string& error) {
  const std::string id = activeJournalId();
  if (id.empty()) return true;
  return guardIn(journalsRoot() + "/" + id, nativePath, error);
}

// False for an invalid id or an unreadable journal. out is written only on success.
bool readJournal(const std::string& id, JournalSummary& out) {
  Parsed parsed;
  if (!readSummary(id, parsed)) return false;
  out = parsed.summary;
  return true;
}

}  // namespace win32
