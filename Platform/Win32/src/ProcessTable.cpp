// The machine's process table: one small file per started process in
// <machine>/processes, named "<pid>-<start time>" and holding the Windows
// image path. The start time in the name ties the record to one life of the
// pid, so a recycled pid never inherits a name, and a record is only ever
// removed by whoever proves it stale or reaped its process.
#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/ProcessTable.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <map>
#include <string>
#include <vector>

#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"
#include "ProcessInternal.h"

namespace win32 {

namespace detail {

namespace {

std::string tableFolder() { return machineFolder() + "/processes"; }

template <typename T>
bool parseNumber(std::string_view text, T& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool isPid(const char* name, pid_t& pid) {
  return name[0] >= '1' && name[0] <= '9' && parseNumber(std::string_view(name), pid);
}

// The last component of a Windows or native path.
std::u16string fileNameOf(std::u16string_view path) {
  const auto slash = path.find_last_of(u"\\/");
  return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

std::u16string hostExecutableName(pid_t pid, const std::string& statComm) {
  char buffer[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return widen(statComm);
  std::string_view target(buffer, static_cast<std::size_t>(n));
  constexpr std::string_view Deleted = " (deleted)";
  if (target.size() > Deleted.size() && target.substr(target.size() - Deleted.size()) == Deleted) {
    target.remove_suffix(Deleted.size());
  }
  return fileNameOf(widen(target));
}

bool readStat(pid_t pid, HostProcessStat& out, std::string* comm) {
  std::string text;
  if (!readWholeFile("/proc/" + std::to_string(pid) + "/stat", text)) return false;
  // "pid (comm) state ppid ..." where comm may itself hold spaces and ')'.
  const auto open = text.find('(');
  const auto close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  if (comm != nullptr) *comm = text.substr(open + 1, close - open - 1);
  std::vector<std::string_view> fields;  // fields[0] is the state, field 3 of the file
  std::string_view rest(text);
  rest.remove_prefix(close + 1);
  while (!rest.empty()) {
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\n')) rest.remove_prefix(1);
    const auto end = rest.find_first_of(" \n");
    const std::string_view field = rest.substr(0, end);
    if (!field.empty()) fields.push_back(field);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end);
  }
  // The start time is field 22 of the file, index 19 here.
  if (fields.size() < 20 || fields[0].size() != 1) return false;
  out.state = fields[0][0];
  return parseNumber(fields[1], out.parentPid) && parseNumber(fields[19], out.startTime);
}

bool ended(const HostProcessStat& st) { return st.state == 'Z' || st.state == 'X'; }

}  // namespace

bool readHostProcessStat(pid_t pid, HostProcessStat& out) { return readStat(pid, out, nullptr); }

bool isSameLiveProcess(pid_t pid, unsigned long long startTime, HostProcessStat* stat) {
  HostProcessStat st;
  if (!readHostProcessStat(pid, st) || st.startTime != startTime || ended(st)) return false;
  if (stat != nullptr) *stat = st;
  return true;
}

std::string recordProcess(pid_t pid, unsigned long long startTime, std::u16string_view imagePath) {
  const std::string folder = tableFolder();
  // Not writable by others: a record names a process that the setup may later
  // terminate by name, so nobody but the machine's owner may plant one.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return {};
  const std::string path = folder + "/" + std::to_string(pid) + "-" + std::to_string(startTime);
  // Replaced whole, so that a snapshot in another process never reads half a
  // record; records of processes are worthless after a power cut.
  if (!replaceFile(path, narrow(imagePath) + "\n", 0644, Durability::Atomic)) return {};
  return path;
}

void forgetProcess(const std::string& recordPath) {
  if (!recordPath.empty()) ::unlink(recordPath.c_str());
}

}  // namespace detail

bool processSnapshot(std::vector<ProcessEntry>& entries) {
  using detail::HostProcessStat;
  entries.clear();
  DIR* proc = ::opendir("/proc");
  if (proc == nullptr) {
    setLastErrorFromErrno(errno);
    return false;
  }
  std::map<pid_t, ProcessEntry> live;
  while (const dirent* entry = ::readdir(proc)) {
    pid_t pid = 0;
    if (!detail::isPid(entry->d_name, pid)) continue;
    HostProcessStat st;
    std::string comm;
    if (!detail::readStat(pid, st, &comm) || detail::ended(st)) continue;  // gone meanwhile, or ended
    ProcessEntry& e = live[pid];
    e.processId = static_cast<DWORD>(pid);
    e.parentProcessId = static_cast<DWORD>(st.parentPid);
    e.exeFile = detail::hostExecutableName(pid, comm);
  }
  ::closedir(proc);

  const std::string folder = detail::tableFolder();
  if (DIR* table = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(table)) {
      const std::string_view name(entry->d_name);
      const auto dash = name.find('-');
      pid_t pid = 0;
      unsigned long long startTime = 0;
      if (dash == std::string_view::npos || !detail::parseNumber(name.substr(0, dash), pid) ||
          !detail::parseNumber(name.substr(dash + 1), startTime)) {
        continue;  // a record being written (".tmp"), or not ours
      }
      const std::string path = folder + "/" + std::string(name);
      // Checked afresh rather than against the listing above: a process that
      // started since must not lose its record.
      HostProcessStat st;
      if (!detail::isSameLiveProcess(pid, startTime, &st)) {
        ::unlink(path.c_str());
        continue;
      }
      std::string text;
      if (!readWholeFile(path, text)) continue;
      if (!text.empty() && text.back() == '\n') text.pop_back();
      ProcessEntry& e = live[pid];
      e.processId = static_cast<DWORD>(pid);
      e.parentProcessId = static_cast<DWORD>(st.parentPid);
      e.imagePath = widen(text);
      e.exeFile = detail::fileNameOf(e.imagePath);
    }
    ::closedir(table);
  }

  entries.reserve(live.size());
  for (auto& [pid, e] : live) entries.push_back(std::move(e));
  return true;
}

}  // namespace win32
