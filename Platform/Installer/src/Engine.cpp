// The installer engine behind the five calls of Msi.h.
//
// An installation runs in this order, so that nothing is written before the
// package and the command line have been checked completely: parse the
// command line, claim the machine ("Global\_MSIExecute"), open the logs,
// read and check the package, resolve every registry row, check disk space;
// then write the files, then the registry rows together with the product's
// Uninstall entry in one registry transaction, and last the product record.
// A failure while writing leaves the files written so far (nothing is rolled
// back) but never registers the product. installLocked takes these as three
// steps: planInstall, copyFiles, registerProduct.
//
// No run loses a change someone made to an installed file (ProductRecord.h
// says how a change is told). Installing the same product at the version it
// has (a repair) leaves a changed file as it is; installing it at another
// version keeps the changed file beside as "<name>.user" before writing the
// new one, and so does a removal before it deletes. The log names each.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

#include "InstallLog.h"
#include "MsiCommandLine.h"
#include "Package.h"
#include "PlatformInstaller/Msi.h"
#include "PlatformWin32/ChangeJournal.h"
#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/NamedMutex.h"
#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/Registry.h"
#include "PlatformWin32/SystemInfo.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/WinPath.h"
#include "ProductRecord.h"
#include "PropertyText.h"

namespace win32 {

namespace {

using msi::Properties;
using msi::formatText;
using msi::formatMultiString;
using msi::normalizeProductCode;
using msi::parseDword;
using msi::parseHex;

// ensureFolder's last error for a folder that is a symbolic link
// (ERROR_CANT_ACCESS_FILE).
constexpr DWORD LinkOnTheWay = 1920;

constexpr char16_t ExecuteMutex[] = u"Global\\_MSIExecute";
constexpr char16_t UninstallKey[] = u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Process-wide settings, as Windows Installer keeps them per process.
struct Settings {
  std::mutex mutex;
  unsigned uiLevel = INSTALLUILEVEL_DEFAULT;
  INSTALLUI_HANDLER handler = nullptr;
  DWORD filter = 0;
  void* context = nullptr;
  DWORD logMode = 0;
  std::u16string logFile;
  DWORD logAttributes = 0;
  bool moveSources = false;
  std::string lastReason;  // why the latest run failed
};

Settings& settings() {
  static Settings s;
  return s;
}

std::u16string u16(std::string_view utf8) { return widen(utf8); }
std::string u8(std::u16string_view utf16) { return narrow(utf16); }

void setLastReason(const std::string& reason) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.lastReason = reason;
}

// One registry value ready to be written.
struct PlannedValue {
  HKEY root{};
  std::u16string rootName, key, name;
  DWORD type = REG_SZ;
  std::u16string text;                   // REG_SZ, REG_EXPAND_SZ
  std::vector<std::u16string> parts;     // REG_MULTI_SZ
  std::vector<std::uint8_t> bytes;       // REG_BINARY
  DWORD number = 0;                      // REG_DWORD
};

// Resolves one row; false (with why) when it is not a row the engine can write.
bool planValue(const msi::PackageRegistryEntry& row, const Properties& props, PlannedValue& v, std::string& why) {
  if (equalNoCase(row.root, u"HKLM")) {
    v.root = HKEY_LOCAL_MACHINE;
    v.rootName = u"HKLM";
  } else if (equalNoCase(row.root, u"HKCU")) {
    v.root = HKEY_CURRENT_USER;
    v.rootName = u"HKCU";
  } else {
    why = "registry root \"" + u8(row.root) + "\" is neither HKLM nor HKCU";
    return false;
  }
  v.key = formatText(row.key, props);
  while (!v.key.empty() && v.key.front() == u'\\') v.key.erase(0, 1);
  if (v.key.empty()) {
    why = "a registry row has no key";
    return false;
  }
  v.name = formatText(row.name, props);
  if (equalNoCase(row.type, u"REG_SZ") || equalNoCase(row.type, u"REG_EXPAND_SZ")) {
    v.type = equalNoCase(row.type, u"REG_SZ") ? REG_SZ : REG_EXPAND_SZ;
    v.text = formatText(row.value, props);
  } else if (equalNoCase(row.type, u"REG_MULTI_SZ")) {
    v.type = REG_MULTI_SZ;
    v.parts = formatMultiString(row.value, props);
  } else if (equalNoCase(row.type, u"REG_DWORD")) {
    v.type = REG_DWORD;
    if (!parseDword(formatText(row.value, props), v.number)) {
      why = "registry value " + u8(v.name) + " is not a decimal number";
      return false;
    }
  } else if (equalNoCase(row.type, u"REG_BINARY")) {
    v.type = REG_BINARY;
    if (!parseHex(formatText(row.value, props), v.bytes)) {
      why = "registry value " + u8(v.name) + " is not hexadecimal";
      return false;
    }
  } else {
    why = "registry type \"" + u8(row.type) + "\" is not supported";
    return false;
  }
  return true;
}

DWORD writeValue(const PlannedValue& v) {
  RegKey key;
  if (DWORD err = key.create(v.root, v.key, KEY_ALL_ACCESS); err != ERROR_SUCCESS) return err;
  switch (v.type) {
    case REG_MULTI_SZ: return key.setMultiString(v.name, v.parts);
    case REG_DWORD: return key.setDword(v.name, v.number);
    case REG_BINARY: return key.setBinary(v.name, v.bytes.data(), v.bytes.size());
    default: return key.setString(v.name, v.text, v.type);
  }
}

std::string timeNow() {
  const std::time_t t = std::time(nullptr);
  std::tm tm {};
  ::localtime_r(&t, &tm);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &tm);
  return text;
}

// One installation or removal: the handler and log settings as they were when
// it started, its log and its messages.
class Session {
 public:
  Session() {
    Settings& s = settings();
    std::lock_guard<std::mutex> lock(s.mutex);
    handler_ = s.handler;
    filter_ = s.filter;
    context_ = s.context;
    logMode_ = s.logMode;
    logFile_ = s.logFile;
    logAttributes_ = s.logAttributes;
    moveSources_ = s.moveSources;
  }

  bool moveSources() const { return moveSources_; }

  // Opens the log file of msiEnableLog and, when given, another one; false
  // when one cannot be opened.
  bool openLogs(const std::u16string& extraLogFile, bool verbose) {
    log.setVerbose(verbose || (logMode_ & INSTALLLOGMODE_VERBOSE) != 0);
    std::string native;
    if (!logFile_.empty()) {
      if (!toNativePath(logFile_, native) ||
          !log.addFile(native, (logAttributes_ & INSTALLLOGATTRIBUTES_APPEND) != 0,
                       (logAttributes_ & INSTALLLOGATTRIBUTES_FLUSHEACHLINE) != 0)) {
        return false;
      }
    }
    if (!extraLogFile.empty()) {
      if (!toNativePath(extraLogFile, native) || !log.addFile(native, false, false)) return false;
    }
    return true;
  }

  int send(unsigned type, const std::u16string& text) {
    if (handler_ == nullptr || (filter_ & (1u << (type >> 24))) == 0) return 0;
    return handler_(context_, type, text.c_str());
  }

  void action(const char* name, const char* description) {
    const std::string text = "Action " + timeNow() + ": " + name + ". " + description;
    log.info(text);
    send(INSTALLMESSAGE_ACTIONSTART, u16(text));
  }

  DWORD finish(DWORD result, const std::string& what) {
    if (result == ERROR_SUCCESS) {
      log.info(what + " completed successfully.");
      setLastReason({});
    } else {
      const std::string reason = log.firstError();
      log.error(std::to_string(result) + ": " + msiErrorText(result));
      log.info(what + " failed with error " + std::to_string(result) + ".");
      setLastReason(reason.empty() ? log.firstError() : reason);
    }
    return result;
  }

  msi::InstallLog log;

 private:
  INSTALLUI_HANDLER handler_ = nullptr;
  DWORD filter_ = 0;
  void* context_ = nullptr;
  DWORD logMode_ = 0;
  std::u16string logFile_;
  DWORD logAttributes_ = 0;
  bool moveSources_ = false;
};

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool isDrivePath(std::u16string_view path) {
  return path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')) &&
         path[1] == u':' && isSeparator(path[2]);
}

// Whether a Windows path names a symbolic link (the machine's attribute
// calls follow links, so this looks at the entry itself).
bool isLink(const std::u16string& path) {
  std::string native;
  struct stat st {};
  return toNativePath(path, native) && ::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The first folder of a Windows path (from below its drive down to, but not
// including, its last component) that is a symbolic link; empty when none.
// Files written or deleted through such a folder would land wherever the
// link points, outside the machine as likely as not.
std::u16string linkOnPath(std::u16string_view path, bool includingLast) {
  for (std::size_t i = 3; i <= path.size(); ++i) {
    if (i < path.size() && !isSeparator(path[i])) continue;
    if (i == path.size() && !includingLast) break;
    const std::u16string prefix(path.substr(0, i));
    if (prefix.size() <= 3) continue;
    if (isLink(prefix)) return prefix;
    if (getFileAttributes(prefix) == INVALID_FILE_ATTRIBUTES) break;  // nothing below exists yet
  }
  return {};
}

// Creates the missing folders of a Windows folder path from the top down,
// adding the ones it created to created; existing ones are remembered in
// known so that each is looked at once per installation. A folder that is a
// symbolic link is never gone through: LinkOnTheWay.
bool ensureFolder(const std::u16string& folder, std::set<std::u16string>& known, std::vector<std::u16string>& created) {
  for (std::size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && !isSeparator(folder[i])) continue;
    const std::u16string prefix = folder.substr(0, i);
    if (prefix.size() == 2 && prefix[1] == u':') continue;  // the drive itself
    const std::u16string key = foldCase(prefix);
    if (known.count(key) != 0) continue;
    const DWORD attributes = getFileAttributes(prefix);
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      if (!createDirectory(prefix) && getLastError() != ERROR_ALREADY_EXISTS) return false;
      created.push_back(prefix);
    } else if (isLink(prefix)) {
      setLastError(LinkOnTheWay);
      return false;
    } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      setLastError(ERROR_DIRECTORY);
      return false;
    }
    known.insert(key);
  }
  return true;
}

std::u16string progressText(std::initializer_list<std::int64_t> fields) {
  std::string text;
  int n = 1;
  for (std::int64_t f : fields) {
    if (n > 1) text += ' ';
    text += std::to_string(n++) + ": " + std::to_string(f);
  }
  return u16(text);
}

// The native folders files go into, each listed once: looking a new file's
// name up case-insensitively would otherwise read the whole folder for every
// file. Valid for one installation, which holds the machine meanwhile.
class FolderCache {
 public:
  // The native path for a file of a Windows folder, matching an existing
  // entry without case as the machine's paths do; false when the folder has
  // no native path.
  bool nativeFile(const std::u16string& folder, const std::u16string& name, std::string& out) {
    auto [it, added] = folders_.try_emplace(foldCase(folder));
    Folder& f = it->second;
    if (added) {
      if (!toNativePath(folder, f.native)) {
        folders_.erase(it);
        return false;
      }
      if (DIR* dir = ::opendir(f.native.c_str())) {
        while (const dirent* e = ::readdir(dir)) f.entries.emplace(foldCase(widen(e->d_name)), e->d_name);
        ::closedir(dir);
      }
    }
    auto [entry, fresh] = f.entries.try_emplace(foldCase(name), narrow(name));
    (void)fresh;
    out = f.native + "/" + entry->second;
    return true;
  }

 private:
  struct Folder {
    std::string native;
    std::unordered_map<std::u16string, std::string> entries;  // folded name -> name on disk
  };
  std::unordered_map<std::u16string, Folder> folders_;
};

// What an installation is going to do, settled before anything is written.
struct InstallPlan {
  std::u16string packagePath;
  msi::Package package;
  std::u16string productCode;
  std::u16string targetDir;  // ends with one backslash
  std::vector<PlannedValue> values;
  std::int64_t totalBytes = 0;
  // What the installations of this product before wrote, and whether this
  // one installs the version already installed.
  msi::ProductRecord older;
  std::unordered_map<std::u16string, std::size_t> olderFiles;  // folded path -> index in older.files
  bool hadRecord = false;
  bool sameVersion = false;
};

// The version recorded in the Uninstall entry of an installed product.
std::u16string installedVersion(const std::u16string& productCode) {
  RegKey key;
  std::u16string version;
  if (key.open(HKEY_LOCAL_MACHINE, std::u16string(UninstallKey) + u"\\" + productCode, KEY_READ) != ERROR_SUCCESS ||
      key.queryString(u"DisplayVersion", version) != ERROR_SUCCESS)
    return {};
  return version;
}

// Logs a file kept from being replaced or deleted, in the installation's log
// and the machine's debug output, which outlives a log that is overwritten.
void noteKept(msi::InstallLog& log, const std::string& text) {
  log.warning(text);
  outputDebugString(u"[MSI] " + u16(text));
}

// TARGETDIR as the record keeps it: an absolute path on a mapped drive, the
// drive letter upper-cased, '\\' between components, "." and ".." resolved
// (".." stops at the drive root) and one backslash at the end. A relative or
// native folder would depend on the working folder of the moment or lie
// outside the machine, and a removal from elsewhere would delete other files.
bool resolveTargetDir(std::u16string& targetDir, std::string& why) {
  if (!isDrivePath(targetDir)) {
    why = "is not an absolute path with a drive letter (such as C:\\Product)";
    return false;
  }
  const char16_t letter = static_cast<char16_t>(targetDir[0] >= u'a' ? targetDir[0] - u'a' + u'A' : targetDir[0]);
  if (!driveFolder(letter)) {
    why = "is on drive " + u8(std::u16string(1, letter)) + ": which this machine does not have (drives: " +
          mappedDriveLetters() + ")";
    return false;
  }
  std::vector<std::u16string> parts;
  std::size_t i = 3;
  while (i <= targetDir.size()) {
    std::size_t end = i;
    while (end < targetDir.size() && !isSeparator(targetDir[end])) ++end;
    const std::u16string part = targetDir.substr(i, end - i);
    if (part == u"..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != u".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::u16string resolved{letter, u':', u'\\'};
  for (const auto& part : parts) resolved += part + u'\\';
  const std::u16string link = linkOnPath(resolved, true);
  if (!link.empty()) {
    why = "goes through the symbolic link " + u8(link) + "; the installer does not write through links";
    return false;
  }
  std::string native;
  if (!toNativePath(resolved, native) || !isOnMachineDrive(native)) {
    why = "is not on a drive of this machine";
    return false;
  }
  targetDir = resolved;
  return true;
}

// The package's properties, then the command line's over them, except the
// product code, which is the identity of what gets recorded; TARGETDIR is
// required and made to end with one backslash, so that "[TARGETDIR]Server"
// reads as a path.
DWORD settleProperties(msi::InstallLog& log, InstallPlan& plan, Properties& props) {
  Properties merged = plan.package.properties();
  if (auto it = merged.find(u"ProductCode"); it == merged.end() || !normalizeProductCode(it->second, plan.productCode)) {
    log.error("the package has no valid ProductCode");
    return ERROR_INSTALL_PACKAGE_INVALID;
  }
  for (auto& [name, value] : props) {
    if (name != u"ProductCode") merged[name] = value;
  }
  props.swap(merged);

  auto target = props.find(u"TARGETDIR");
  if (target == props.end() || target->second.empty()) {
    log.error("TARGETDIR is not set");
    return ERROR_INSTALL_FAILURE;
  }
  std::u16string& targetDir = target->second;
  std::string why;
  if (!resolveTargetDir(targetDir, why)) {
    log.error("TARGETDIR " + u8(targetDir) + " " + why);
    return ERROR_INSTALL_FAILURE;
  }
  plan.targetDir = targetDir;
  for (const auto& [name, value] : props) log.step("Property: " + u8(name) + " = " + u8(value));
  return ERROR_SUCCESS;
}

// Every registry row resolved against the properties.
DWORD planRegistryValues(msi::InstallLog& log, InstallPlan& plan, const Properties& props) {
  for (const auto& row : plan.package.registry()) {
    PlannedValue v;
    std::string why;
    if (!planValue(row, props, v, why)) {
      log.error(u8(plan.packagePath) + ": " + why);
      return ERROR_INSTALL_PACKAGE_INVALID;
    }
    plan.values.push_back(std::move(v));
  }
  return ERROR_SUCCESS;
}

// The target folder must lie on a drive of the machine with room for every file.
DWORD checkDiskSpace(msi::InstallLog& log, InstallPlan& plan) {
  for (const auto& f : plan.package.files()) plan.totalBytes += f.size;
  const std::u16string& targetDir = plan.targetDir;
  std::string nativeTarget;
  if (!toNativePath(targetDir, nativeTarget)) {
    log.error("TARGETDIR " + u8(targetDir) + " is not on a drive of this machine");
    return ERROR_INSTALL_FAILURE;
  }
  if (targetDir.size() >= 2 && targetDir[1] == u':') {
    std::uint64_t available = 0;
    if (getDiskFreeSpaceEx(targetDir.substr(0, 3), &available, nullptr, nullptr) &&
        available < static_cast<std::uint64_t>(plan.totalBytes)) {
      log.error("there is not enough space on drive " + u8(targetDir.substr(0, 2)) + ": " +
                std::to_string(plan.totalBytes) + " bytes are needed, " + std::to_string(available) + " are free");
      return ERROR_INSTALL_FAILURE;
    }
  }
  return ERROR_SUCCESS;
}

// The plan: properties, product code, target folder, registry rows, disk space.
DWORD planInstall(msi::InstallLog& log, InstallPlan& plan, Properties& props) {
  std::string nativePackage;
  if (!toNativePath(plan.packagePath, nativePackage)) {
    log.error("cannot find the package " + u8(plan.packagePath));
    return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  }
  if (DWORD err = plan.package.open(nativePackage); err != ERROR_SUCCESS) {
    log.error(u8(plan.packagePath) + ": " + plan.package.error());
    return err;
  }
  if (DWORD err = settleProperties(log, plan, props); err != ERROR_SUCCESS) return err;
  if (DWORD err = planRegistryValues(log, plan, props); err != ERROR_SUCCESS) return err;
  return checkDiskSpace(log, plan);
}

// Where the files of one installation go: the folders known to exist (each
// looked at once) and the native names of the folders' entries; and the
// files and folders written, which are made durable together at the end.
struct FileTargets {
  std::set<std::u16string> knownFolders;
  FolderCache nativeFolders;
  std::vector<std::string> written;
  std::int64_t lastChangeNs = 0;  // the latest status-change time of a file written
};

// What the record of an earlier installation says of a file; null when it
// does not name it.
const msi::ProductRecord::File* olderFile(const InstallPlan& plan, const std::u16string& windowsPath) {
  const auto it = plan.olderFiles.find(foldCase(windowsPath));
  return it == plan.olderFiles.end() ? nullptr : &plan.older.files[it->second];
}

// Whether the installed file at native already holds exactly what the
// package has for it, with the execute bits the package gives it; the
// caller knows it unchanged since its installation. Writing it again would
// change nothing but its time, so a repair leaves it.
bool holdsPackageFile(InstallPlan& plan, const msi::PackageFileEntry& file, const std::string& native) {
  FileDescriptor in(::open(native.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != file.size) return false;
  const bool executableNow = (st.st_mode & S_IXUSR) != 0;
  bool same = true;
  bool first = true;
  std::vector<char> mine;
  const DWORD read = plan.package.readFile(file, [&](const char* data, std::size_t size) {
    const bool executable =
        file.executable || (first && programFormat(std::string_view(data, size)) != ProgramFormat::None);
    if (first && executable != executableNow) return same = false;
    first = false;
    mine.resize(size);
    std::size_t got = 0;
    while (got < size) {
      const ssize_t n = ::read(in.get(), mine.data() + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return same = false;
      got += static_cast<std::size_t>(n);
    }
    return same = std::memcmp(mine.data(), data, size) == 0;
  });
  if (file.size == 0 && file.executable != executableNow) return false;
  return read == ERROR_SUCCESS && same;
}

// Makes the files and folders an installation wrote durable, once, at the
// end: one sync of each file system they lie on, which waits for the
// write-back each file's close started and commits the file system's
// journal once, instead of a flush of the disk's cache per file.
bool syncWritten(msi::InstallLog& log, const FileTargets& targets, const msi::ProductRecord& record) {
  std::set<std::string> folders;
  for (const std::string& native : targets.written) folders.insert(native.substr(0, native.rfind('/')));
  for (const std::u16string& folder : record.folders) {
    std::string native;
    if (toNativePath(folder, native)) folders.insert(native.substr(0, native.rfind('/')));
  }
  std::set<dev_t> synced;
  for (const std::string& folder : folders) {
    FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0) {
      log.error("cannot write " + folder + " to disk: " + std::strerror(errno));
      return false;
    }
    if (!synced.insert(st.st_dev).second) continue;
    if (::syncfs(fd.get()) != 0) {
      log.error("cannot write the files in " + folder + " to disk: " + std::strerror(errno));
      return false;
    }
  }
  return true;
}

// Waits, when needed, until the stamps of the files just written are
// settled (ProductRecord.h): the record saved after this tells every later
// change of them by their times alone. The sync before it usually took longer.
void settleStamps(const FileTargets& targets) {
  for (;;) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const std::int64_t nowNs = static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    const std::int64_t wait = targets.lastChangeNs + 2 * msi::StampSettleNs - nowNs;
    if (wait <= 0) return;
    const timespec pause{static_cast<time_t>(wait / 1000000000), static_cast<long>(wait % 1000000000)};
    ::nanosleep(&pause, nullptr);
  }
}

// A name in native's folder for the file's new content while it is put
// together; it takes native's name only when whole.
std::string temporaryBeside(const std::string& native) {
  static std::atomic<unsigned> counter{0};
  return native.substr(0, native.rfind('/') + 1) + ".msi-" + std::to_string(::getpid()) + "-" +
         std::to_string(counter.fetch_add(1)) + ".tmp";
}

// The stamp of a file just put in place, for telling a later change.
void stampPlaced(const std::string& native, const std::uint64_t* digest, msi::FileStamp& stamp) {
  struct stat st {};
  if (::lstat(native.c_str(), &st) != 0) return;
  stamp.known = true;
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.hasDigest = digest != nullptr;
  stamp.digest = digest != nullptr ? *digest : 0;
}

// The mode of an installed file. The machine's process layer runs only
// programs marked executable: every ELF program and script is marked,
// whatever the package says.
mode_t installedMode(const msi::PackageFileEntry& file, std::string_view firstBytes) {
  const bool executable = file.executable || programFormat(firstBytes) != ProgramFormat::None;
  return executable ? 0755 : 0644;
}

// Copies the package's data of file into a new file under a temporary name
// beside native, then renames it over native: an existing file's content is
// never written into, and the file is either the old one or the new one,
// whole. digest receives the content's digest.
DWORD copyIntoPlace(Session& session, InstallPlan& plan, const msi::PackageFileEntry& file,
                    const std::u16string& windowsPath, const std::string& native, std::uint64_t& digest,
                    bool& cancelled) {
  msi::InstallLog& log = session.log;
  const std::string temp = temporaryBeside(native);
  FileDescriptor out(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!out) {
    log.error("cannot write " + u8(windowsPath) + ": " + std::strerror(errno));
    return ERROR_INSTALL_FAILURE;
  }
  auto failed = [&](DWORD result) {
    out.reset();
    ::unlink(temp.c_str());
    return result;
  };
  digest = msi::DigestSeed;
  mode_t mode = installedMode(file, {});
  bool first = true;
  bool writeFailed = false;
  const DWORD read = plan.package.readFile(file, [&](const char* data, std::size_t size) {
    if (first) mode = installedMode(file, std::string_view(data, size));
    first = false;
    if (!writeAll(out.get(), std::string_view(data, size))) {
      writeFailed = true;
      return false;
    }
    digest = msi::digestBytes(digest, data, size);
    const int answer = session.send(INSTALLMESSAGE_PROGRESS, progressText({2, static_cast<std::int64_t>(size), 0}));
    if (answer == IDCANCEL || answer == IDABORT) {
      cancelled = true;
      return false;
    }
    return true;
  });
  if (writeFailed) {
    log.error("cannot write " + u8(windowsPath) + ": " + std::strerror(errno));
    return failed(ERROR_INSTALL_FAILURE);
  }
  if (cancelled) {
    log.warning("the installation was cancelled");
    return failed(ERROR_INSTALL_USEREXIT);
  }
  if (read != ERROR_SUCCESS) {
    log.error(u8(plan.packagePath) + ": " + plan.package.error());
    return failed(read);
  }
  if (mode != 0644) ::fchmod(out.get(), mode);
  // Its write-back starts now, so that the sync at the end mostly waits.
  ::sync_file_range(out.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
  if (!out.close()) {
    log.error("cannot write " + u8(windowsPath) + ": " + std::strerror(errno));
    return failed(ERROR_INSTALL_FAILURE);
  }
  if (::rename(temp.c_str(), native.c_str()) != 0) {
    log.error("cannot put " + u8(windowsPath) + " in place: " + std::strerror(errno));
    return failed(ERROR_INSTALL_FAILURE);
  }
  return ERROR_SUCCESS;
}

// Moves the file that holds file's data beside the package over native: no
// data is copied. moved is false (and nothing changed) when the package lies
// on another file system, where the data has to be copied.
DWORD moveIntoPlace(Session& session, InstallPlan& plan, const msi::PackageFileEntry& file,
                    const std::u16string& windowsPath, const std::string& native, bool& moved, bool& cancelled) {
  msi::InstallLog& log = session.log;
  moved = false;
  FileDescriptor in(::open(file.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != file.size) {
    log.error(u8(plan.packagePath) + ": the package changed while being installed (" + u8(file.path) + ")");
    return ERROR_INSTALL_PACKAGE_INVALID;
  }
  char head[4] = {};
  const ssize_t got = ::pread(in.get(), head, sizeof head, 0);
  const mode_t mode = installedMode(file, std::string_view(head, got > 0 ? static_cast<std::size_t>(got) : 0));
  if ((st.st_mode & 07777) != mode) ::fchmod(in.get(), mode);
  in.reset();
  if (::rename(file.source.c_str(), native.c_str()) != 0) {
    if (errno == EXDEV) return ERROR_SUCCESS;
    log.error("cannot put " + u8(windowsPath) + " in place: " + std::strerror(errno));
    return ERROR_INSTALL_FAILURE;
  }
  moved = true;
  const int answer = session.send(INSTALLMESSAGE_PROGRESS, progressText({2, file.size, 0}));
  if (answer == IDCANCEL || answer == IDABORT) {
    cancelled = true;
    log.warning("the installation was cancelled");
    return ERROR_INSTALL_USEREXIT;
  }
  return ERROR_SUCCESS;
}

// Writes one file of the package, creating its folder, and adds both to the
// record. cancelled is set when the handler asked to stop.
DWORD copyFile(Session& session, InstallPlan& plan, const msi::PackageFileEntry& file, FileTargets& targets,
               msi::ProductRecord& record, bool& cancelled) {
  msi::InstallLog& log = session.log;
  const std::u16string windowsPath = plan.targetDir + file.path;
  const std::size_t slash = windowsPath.rfind(u'\\');
  const std::u16string folder = windowsPath.substr(0, slash);
  if (!ensureFolder(folder, targets.knownFolders, record.folders)) {
    if (getLastError() == LinkOnTheWay) {
      log.error("cannot write into " + u8(folder) + ": a folder on the way is a symbolic link; "
                "the installer does not write through links");
    } else {
      log.error("cannot create the folder " + u8(folder) + " (error " + std::to_string(getLastError()) + ")");
    }
    return ERROR_INSTALL_FAILURE;
  }
  std::string native;
  if (!targets.nativeFolders.nativeFile(folder, windowsPath.substr(slash + 1), native)) {
    log.error("cannot write " + u8(windowsPath) + ": it has no place on this machine");
    return ERROR_INSTALL_FAILURE;
  }
  // A link in the file's place is refused, never replaced or written through.
  if (struct stat st {}; ::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    log.error("cannot write " + u8(windowsPath) + ": it is a symbolic link; the installer does not write through links");
    return ERROR_INSTALL_FAILURE;
  }
  const bool moving = !file.source.empty() && session.moveSources();
  const msi::ProductRecord::File* installed = olderFile(plan, windowsPath);
  const bool changed = installed != nullptr && msi::changedSinceInstalled(native, installed->stamp);
  // Moving the new file in costs less than telling that the installed one
  // holds the same.
  if (installed != nullptr && !changed && installed->stamp.known && !moving && holdsPackageFile(plan, file, native)) {
    log.step("File: " + u8(windowsPath) + ", " + std::to_string(file.size) + " bytes, as installed");
    record.files.push_back(*installed);
    session.send(INSTALLMESSAGE_PROGRESS, progressText({2, static_cast<std::int64_t>(file.size), 0}));
    return ERROR_SUCCESS;
  }
  if (changed) {
    if (plan.sameVersion) {
      noteKept(log, "kept " + u8(windowsPath) + " as it is: it was changed after it was installed");
      record.files.push_back(*installed);
      // Counted as done, so that the reports still add up to the total.
      session.send(INSTALLMESSAGE_PROGRESS, progressText({2, static_cast<std::int64_t>(file.size), 0}));
      return ERROR_SUCCESS;
    }
    const std::u16string kept = msi::keepBeside(windowsPath);
    if (kept.empty()) {
      log.error("cannot keep " + u8(windowsPath) + ", changed after it was installed, before replacing it (error " +
                std::to_string(getLastError()) + ")");
      return ERROR_INSTALL_FAILURE;
    }
    noteKept(log, "kept " + u8(windowsPath) + ", changed after it was installed, as " + u8(kept));
  }
  const std::size_t recorded = record.files.size();
  record.files.push_back({windowsPath, {}});
  log.step("File: " + u8(windowsPath) + ", " + std::to_string(file.size) + " bytes");
  bool moved = false;
  if (moving) {
    if (DWORD err = moveIntoPlace(session, plan, file, windowsPath, native, moved, cancelled); err != ERROR_SUCCESS) {
      return err;
    }
  }
  std::uint64_t digest = 0;
  if (!moved) {
    if (DWORD err = copyIntoPlace(session, plan, file, windowsPath, native, digest, cancelled); err != ERROR_SUCCESS) {
      return err;
    }
  }
  // A moved file's content was never read: its stamp has no digest.
  stampPlaced(native, moved ? nullptr : &digest, record.files[recorded].stamp);
  targets.lastChangeNs = std::max(targets.lastChangeNs, record.files[recorded].stamp.changedNs);
  targets.written.push_back(native);
  return ERROR_SUCCESS;
}

// Copying the files, with progress: two resets, as Windows Installer sends
// them (the script is made, with field 4 set and nothing to count; then it
// runs over the total, the range a handler takes for the reports), then a
// report per chunk written.
DWORD copyFiles(Session& session, InstallPlan& plan, msi::ProductRecord& record) {
  session.action("InstallFiles", "Copying new files");
  if (session.send(INSTALLMESSAGE_PROGRESS, progressText({0, 0, 0, 1})) == IDCANCEL ||
      session.send(INSTALLMESSAGE_PROGRESS, progressText({0, plan.totalBytes, 0, 0})) == IDCANCEL) {
    return ERROR_INSTALL_USEREXIT;
  }
  session.send(INSTALLMESSAGE_PROGRESS, progressText({1, 0, 0}));
  FileTargets targets;
  bool cancelled = false;
  for (const auto& file : plan.package.files()) {
    if (!mayChange()) {
      session.log.error("the installation was stopped: the run it belongs to is being undone");
      return ERROR_INSTALL_USEREXIT;
    }
    if (DWORD err = copyFile(session, plan, file, targets, record, cancelled); err != ERROR_SUCCESS) return err;
  }
  // Durable before the product is registered: a registered product's files
  // are on disk.
  if (!syncWritten(session.log, targets, record)) return ERROR_INSTALL_FAILURE;
  settleStamps(targets);
  return ERROR_SUCCESS;
}

// The Uninstall entry of the product, written inside the registry transaction.
DWORD writeUninstallEntry(const InstallPlan& plan, const Properties& props) {
  RegKey key;
  DWORD err = key.create(HKEY_LOCAL_MACHINE, std::u16string(UninstallKey) + u"\\" + plan.productCode);
  auto text = [&](const char16_t* name) {
    auto it = props.find(name);
    return it == props.end() ? std::u16string() : it->second;
  };
  if (err == ERROR_SUCCESS) err = key.setString(u"DisplayName", text(u"ProductName"));
  if (err == ERROR_SUCCESS) err = key.setString(u"DisplayVersion", text(u"ProductVersion"));
  if (err == ERROR_SUCCESS) err = key.setString(u"Publisher", text(u"Manufacturer"));
  if (err == ERROR_SUCCESS) err = key.setString(u"InstallLocation", plan.targetDir);
  if (err == ERROR_SUCCESS) {
    if (!text(u"ARPSYSTEMCOMPONENT").empty()) {
      err = key.setDword(u"SystemComponent", 1);
    } else if (DWORD d = key.deleteValue(u"SystemComponent"); d != ERROR_FILE_NOT_FOUND) {
      err = d;
    }
  }
  return err;
}

// Registering the product: the registry rows and the Uninstall entry in one
// registry transaction, and the product record, which holds what this and
// every earlier installation of the product wrote.
DWORD registerProduct(Session& session, const InstallPlan& plan, const Properties& props,
                      msi::ProductRecord& record) {
  const msi::ProductRecord& older = plan.older;
  const bool hadRecord = plan.hadRecord;
  msi::InstallLog& log = session.log;
  session.action("WriteRegistryValues", "Writing system registry values");
  for (const auto& v : plan.values) {
    record.values.push_back({v.rootName, v.key, v.name});
    log.step("Registry: " + u8(v.rootName) + "\\" + u8(v.key) + ", " + (v.name.empty() ? "(Default)" : u8(v.name)));
  }
  session.action("RegisterProduct", "Registering product");
  const std::string recordPath = msi::productRecordPath(plan.productCode);
  record.merge(older);
  std::string failure;
  const DWORD written = regTransact([&]() -> DWORD {
    for (const auto& v : plan.values) {
      if (DWORD err = writeValue(v); err != ERROR_SUCCESS) {
        failure = "cannot write the registry value " + u8(v.rootName) + "\\" + u8(v.key) + "\\" + u8(v.name) +
                  " (error " + std::to_string(err) + ")";
        return err;
      }
    }
    if (DWORD err = writeUninstallEntry(plan, props); err != ERROR_SUCCESS) {
      failure = "cannot register the product (error " + std::to_string(err) + ")";
      return err;
    }
    // Saved inside the transaction: when the record cannot be written, the
    // registry changes are not committed either.
    if (!msi::saveProductRecord(recordPath, record)) {
      failure = "cannot write the product record " + recordPath;
      return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
  });
  if (written != ERROR_SUCCESS) {
    // The commit itself may have failed after the record was renamed in.
    if (hadRecord) {
      msi::saveProductRecord(recordPath, older);
    } else {
      ::unlink(recordPath.c_str());
    }
    log.error(failure.empty() ? "cannot write the registry (error " + std::to_string(written) + ")" : failure);
    return ERROR_INSTALL_FAILURE;
  }
  return ERROR_SUCCESS;
}

// Guards a folder in the change journal of the run (or of this
// installation) before anything under it changes.
DWORD guardFolder(msi::InstallLog& log, const std::u16string& folder) {
  std::string error;
  if (guardFolderForRun(folder, error)) return ERROR_SUCCESS;
  log.error("cannot keep what " + u8(folder) + " holds for an undo: " + error);
  setLastReason(error);
  return ERROR_INSTALL_FAILURE;
}

// The deepest folder that holds every file of a record (on one drive);
// empty when they share none.
std::u16string commonFolder(const msi::ProductRecord& record) {
  std::u16string common;
  bool first = true;
  for (const auto& f : record.files) {
    const std::size_t slash = f.path.rfind(u'\\');
    if (slash == std::u16string::npos) continue;
    const std::u16string folder = f.path.substr(0, slash);
    if (first) {
      common = folder;
      first = false;
      continue;
    }
    while (!common.empty() && !(foldCase(folder) == foldCase(common) ||
                                (folder.size() > common.size() && foldCase(folder.substr(0, common.size())) == foldCase(common) &&
                                 folder[common.size()] == u'\\'))) {
      const std::size_t up = common.rfind(u'\\');
      common = up == std::u16string::npos ? std::u16string() : common.substr(0, up);
    }
  }
  // A drive's root itself is not guarded whole: "C:" is too much.
  return common.size() <= 2 ? std::u16string() : common;
}

// Each installation and removal is a transaction: in a setup run its
// folders are guarded in the run's change journal and undone with the run;
// alone (msiexec), it keeps a journal of its own, committed when it
// succeeds and undone when it fails, so that a package that fails half-way
// leaves nothing behind.
class InstallerTransaction {
 public:
  DWORD begin(msi::InstallLog& log, const std::string& title) {
    if (!activeJournalId().empty() || !journalsEnabled()) return ERROR_SUCCESS;
    std::string error;
    own_ = ChangeJournal::begin(title, error);
    if (own_) return ERROR_SUCCESS;
    log.error("cannot begin a change journal: " + error);
    setLastReason(error);
    return ERROR_INSTALL_FAILURE;
  }

  DWORD end(msi::InstallLog& log, DWORD result) {
    if (!own_) return result;
    if (result == ERROR_SUCCESS) {
      std::string error;
      if (!own_->commit(error)) log.warning("the change journal could not be closed: " + error);
      return result;
    }
    const UndoReport report = own_->undo();
    for (const auto& line : report.undone) log.info("Rolled back: " + line);
    for (const auto& line : report.left) log.error("Not rolled back: " + line);
    return result;
  }

 private:
  std::unique_ptr<ChangeJournal> own_;
};

DWORD installLocked(Session& session, std::u16string_view packagePath, Properties& props) {
  InstallPlan plan;
  plan.packagePath = packagePath;
  if (DWORD err = planInstall(session.log, plan, props); err != ERROR_SUCCESS) return err;
  if (DWORD err = guardFolder(session.log, plan.targetDir); err != ERROR_SUCCESS) return err;
  plan.hadRecord = msi::loadProductRecord(msi::productRecordPath(plan.productCode), plan.older);
  for (std::size_t i = 0; i < plan.older.files.size(); ++i) plan.olderFiles.emplace(foldCase(plan.older.files[i].path), i);
  if (plan.hadRecord) {
    const auto version = props.find(u"ProductVersion");
    plan.sameVersion = installedVersion(plan.productCode) == (version == props.end() ? u"" : version->second);
  }
  msi::ProductRecord record;
  if (DWORD err = copyFiles(session, plan, record); err != ERROR_SUCCESS) return err;
  return registerProduct(session, plan, props, record);
}

DWORD removeLocked(Session& session, const std::u16string& productCode) {
  msi::InstallLog& log = session.log;
  const std::string recordPath = msi::productRecordPath(productCode);
  msi::ProductRecord record;
  if (!msi::loadProductRecord(recordPath, record)) {
    log.error("the product " + u8(productCode) + " is not installed");
    return ERROR_UNKNOWN_PRODUCT;
  }
  // Files without a digest are judged by their status-change time, which
  // the guard below moves (it links every file): judged before it.
  std::set<std::u16string> editedUndigested;
  for (const auto& [file, stamp] : record.files) {
    std::string native;
    if (stamp.known && !stamp.hasDigest && toNativePath(file, native) && msi::changedSinceInstalled(native, stamp)) {
      editedUndigested.insert(file);
    }
  }
  if (const std::u16string folder = commonFolder(record); !folder.empty()) {
    if (DWORD err = guardFolder(log, folder); err != ERROR_SUCCESS) return err;
  } else {
    for (const auto& f : record.files) {
      const std::size_t slash = f.path.rfind(u'\\');
      if (slash == std::u16string::npos || slash <= 2) continue;
      if (DWORD err = guardFolder(log, f.path.substr(0, slash)); err != ERROR_SUCCESS) return err;
    }
  }
  bool complete = true;
  session.action("RemoveFiles", "Removing files");
  // Only what lies on the machine's drives, reached without a link, is
  // deleted: a record from before TARGETDIR had to be a drive path may hold
  // paths relative to whatever the working folder was.
  auto reachable = [&](const std::u16string& path) {
    std::string native;
    if (!isDrivePath(path) || !toNativePath(path, native) || !isOnMachineDrive(native)) {
      log.warning("skipped " + u8(path) + ": not a path on a drive of this machine");
      return false;
    }
    if (const std::u16string link = linkOnPath(path, false); !link.empty()) {
      log.error("cannot delete " + u8(path) + ": " + u8(link) + " is a symbolic link");
      complete = false;
      return false;
    }
    return true;
  };
  // The files of one folder share its verdict, looked at once: on a drive
  // of the machine, no link on the way. A file that is itself a link, or in
  // a folder that fails, takes the whole check with its messages.
  struct FolderVerdict {
    bool fine = false;
  };
  std::unordered_map<std::u16string, FolderVerdict> verdicts;
  FolderCache nativeFolders;
  auto quickNative = [&](const std::u16string& file, std::string& native) {
    const std::size_t slash = file.rfind(u'\\');
    if (!isDrivePath(file) || slash == std::u16string::npos || slash <= 2) return false;
    const std::u16string folder = file.substr(0, slash);
    auto [it, added] = verdicts.try_emplace(foldCase(folder));
    if (added) {
      std::string folderNative;
      it->second.fine = toNativePath(folder, folderNative) && isOnMachineDrive(folderNative) &&
                        linkOnPath(folder, true).empty();
    }
    struct stat st {};
    return it->second.fine && nativeFolders.nativeFile(folder, file.substr(slash + 1), native) &&
           !(::lstat(native.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
  };
  for (const auto& [file, stamp] : record.files) {
    log.step("File: " + u8(file));
    std::string native;
    const bool quick = quickNative(file, native);
    if (!quick && !reachable(file)) continue;
    if ((quick || toNativePath(file, native)) &&
        (stamp.known && !stamp.hasDigest ? editedUndigested.count(file) != 0
                                         : msi::changedSinceInstalled(native, stamp))) {
      const std::u16string kept = msi::keepBeside(file);
      if (kept.empty()) {
        // Never deleted: the record stays, and a later removal tries again.
        log.error("cannot keep " + u8(file) + ", changed after it was installed (error " +
                  std::to_string(getLastError()) + ")");
        complete = false;
      } else {
        noteKept(log, "kept " + u8(file) + ", changed after it was installed, as " + u8(kept));
      }
      continue;
    }
    if (quick && (::unlink(native.c_str()) == 0 || errno == ENOENT || errno == ENOTDIR)) continue;
    // What unlink refused, deleteFile tells in the machine's terms.
    if (!deleteFile(file) && getLastError() != ERROR_FILE_NOT_FOUND && getLastError() != ERROR_PATH_NOT_FOUND) {
      log.error("cannot delete " + u8(file) + " (error " + std::to_string(getLastError()) + ")");
      complete = false;
    }
  }
  // Deepest first; a folder that holds something else stays.
  std::vector<std::u16string> folders = record.folders;
  std::sort(folders.begin(), folders.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const auto& folder : folders) {
    if (isDrivePath(folder) && linkOnPath(folder, true).empty() && removeDirectory(folder)) {
      log.step("Folder: " + u8(folder));
    }
  }
  session.action("RemoveRegistryValues", "Removing system registry values");
  std::string failure;
  const DWORD removed = regTransact([&]() -> DWORD {
    for (const auto& v : record.values) {
      log.step("Registry: " + u8(v.root) + "\\" + u8(v.key) + ", " + (v.name.empty() ? "(Default)" : u8(v.name)));
      RegKey key;
      DWORD err = key.open(equalNoCase(v.root, u"HKCU") ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE, v.key, KEY_SET_VALUE);
      if (err == ERROR_SUCCESS) err = key.deleteValue(v.name);
      if (err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) {
        failure = "cannot delete the registry value " + u8(v.key) + "\\" + u8(v.name);
        return err;
      }
    }
    RegKey uninstall;
    const std::u16string path = std::u16string(UninstallKey) + u"\\" + productCode;
    if (uninstall.open(HKEY_LOCAL_MACHINE, path, KEY_ALL_ACCESS) == ERROR_SUCCESS) {
      std::vector<std::u16string> names;
      uninstall.valueNames(names);
      for (const auto& n : names) uninstall.deleteValue(n);
      uninstall.close();
      if (DWORD err = regDeleteKey(HKEY_LOCAL_MACHINE, path); err != ERROR_SUCCESS && err != ERROR_FILE_NOT_FOUND) {
        failure = "cannot delete the product's Uninstall key";
        return err;
      }
    }
    return ERROR_SUCCESS;
  });
  if (removed != ERROR_SUCCESS) {
    log.error(failure.empty() ? "cannot change the registry (error " + std::to_string(removed) + ")" : failure);
    return ERROR_INSTALL_FAILURE;
  }
  // The record stays while anything could not be deleted, so that another
  // removal can finish the job.
  if (!complete) return ERROR_INSTALL_FAILURE;
  ::unlink(recordPath.c_str());
  return ERROR_SUCCESS;
}

// Holds the machine for one installation or removal. Another installation
// holding it is 1618; a machine that cannot be used at all (its folder not
// a folder, not writable) is a failure of its own, with the reason.
class MachineClaim {
 public:
  MachineClaim() : handle_(createMutex(false, ExecuteMutex)) {
    const DWORD err = getLastError();
    if (handle_ && err == ERROR_SUCCESS) {
      result_ = ERROR_SUCCESS;
    } else if (handle_) {
      result_ = ERROR_INSTALL_ALREADY_RUNNING;
      setLastReason("another installation or removal is running on the machine " + machineFolder());
    } else {
      result_ = ERROR_INSTALL_FAILURE;
      setLastReason("cannot use the machine folder " + machineFolder() + ": " + errorText(err));
    }
  }
  DWORD result() const { return result_; }

 private:
  static std::string errorText(DWORD err) {
    switch (err) {
      case ERROR_ACCESS_DENIED: return "access is denied (read-only?)";
      case ERROR_PATH_NOT_FOUND:
      case ERROR_DIRECTORY: return "it is not a folder";
      default: return "error " + std::to_string(err);
    }
  }
  UniqueHandle handle_;
  DWORD result_ = ERROR_INSTALL_FAILURE;
};

}  // namespace

unsigned msiSetInternalUI(unsigned level, HWND* window) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  const unsigned previous = s.uiLevel;
  if (level != INSTALLUILEVEL_NOCHANGE) s.uiLevel = level;
  if (window != nullptr) *window = 0;
  return previous;
}

INSTALLUI_HANDLER msiSetExternalUI(INSTALLUI_HANDLER handler, DWORD filter, void* context) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  INSTALLUI_HANDLER previous = s.handler;
  s.handler = handler;
  s.filter = handler ? filter : 0;
  s.context = handler ? context : nullptr;
  return previous;
}

DWORD msiEnableLog(DWORD mode, std::u16string_view logFile, DWORD attributes) {
  if ((attributes & ~(INSTALLLOGATTRIBUTES_APPEND | INSTALLLOGATTRIBUTES_FLUSHEACHLINE)) != 0) {
    return ERROR_INVALID_PARAMETER;
  }
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.logMode = mode;
  s.logFile.assign(logFile);
  s.logAttributes = attributes;
  return ERROR_SUCCESS;
}

DWORD msiInstallProduct(std::u16string_view packagePath, std::u16string_view commandLine) {
  Properties props;
  if (!msi::parseCommandLine(commandLine, props)) {
    setLastReason("the command line is not NAME=value pairs");
    return ERROR_INVALID_COMMAND_LINE;
  }
  MachineClaim claim;
  if (claim.result() != ERROR_SUCCESS) return claim.result();
  Session session;
  const auto logging = props.find(u"MsiLogging");
  const bool verbose = logging != props.end() && logging->second.find_first_of(u"vV") != std::u16string::npos;
  const auto location = props.find(u"MsiLogFileLocation");
  if (!session.openLogs(location == props.end() ? std::u16string() : location->second, verbose)) {
    setLastReason("cannot open the log file");
    return ERROR_INSTALL_LOG_FAILURE;
  }
  session.log.info("=== Installing " + u8(packagePath) + " ===");
  session.log.step("Command line: " + u8(commandLine));
  InstallerTransaction transaction;
  DWORD result = transaction.begin(session.log, "installation of " + u8(packagePath));
  if (result == ERROR_SUCCESS) result = transaction.end(session.log, installLocked(session, packagePath, props));
  auto name = props.find(u"ProductName");
  return session.finish(result, "Installation of " + (name == props.end() ? u8(packagePath) : u8(name->second)));
}

DWORD msiConfigureProduct(std::u16string_view productCode, int /*level*/, int state) {
  std::u16string code;
  if (!normalizeProductCode(productCode, code) || state != INSTALLSTATE_ABSENT) {
    setLastReason("\"" + u8(productCode) + "\" is not a product code of the form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
    return ERROR_INVALID_PARAMETER;
  }
  MachineClaim claim;
  if (claim.result() != ERROR_SUCCESS) return claim.result();
  Session session;
  if (!session.openLogs({}, false)) {
    setLastReason("cannot open the log file");
    return ERROR_INSTALL_LOG_FAILURE;
  }
  session.log.info("=== Removing " + u8(code) + " ===");
  InstallerTransaction transaction;
  DWORD result = transaction.begin(session.log, "removal of " + u8(code));
  if (result == ERROR_SUCCESS) result = transaction.end(session.log, removeLocked(session, code));
  return session.finish(result, "Removal of " + u8(code));
}

std::string msiLastErrorReason() {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.lastReason;
}

void msiSetMoveSourceFiles(bool move) {
  Settings& s = settings();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.moveSources = move;
}

DWORD msiGetPackageProductCode(std::u16string_view packagePath, std::u16string& productCode) {
  std::string native;
  if (!toNativePath(packagePath, native)) {
    setLastReason("cannot find the package " + u8(packagePath));
    return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  }
  msi::Package package;
  if (DWORD err = package.open(native); err != ERROR_SUCCESS) {
    setLastReason(u8(packagePath) + ": " + package.error());
    return err;
  }
  auto it = package.properties().find(u"ProductCode");
  std::u16string code;
  if (it == package.properties().end() || !normalizeProductCode(it->second, code)) {
    setLastReason(u8(packagePath) + ": the package has no valid ProductCode");
    return ERROR_INSTALL_PACKAGE_INVALID;
  }
  productCode = it->second;
  return ERROR_SUCCESS;
}

}  // namespace win32
