// Record file: a header line, then one entry per line, fields separated by
// tabs: "file\t<path>\t<modified ns>\t<size>\t<digest, hex or ->\t<changed
// ns, 0 when not known>" (records of version 2 lack the last field, those of
// version 1 every stamp field),
// "folder\t<path>", "value\t<root>\t<key>\t<name>".
// UTF-8; '%', tab, CR and LF inside a field are written as %25, %09, %0D,
// %0A, because registry names may hold any character.
#include "ProductRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"

namespace win32::msi {

namespace {

constexpr char Header[] = "zorla-installer-record 3";
constexpr char HeaderWithoutChangeTimes[] = "zorla-installer-record 2";
constexpr char HeaderWithoutStamps[] = "zorla-installer-record 1";

std::string escape(const std::u16string& field) {
  std::string out;
  for (char c : narrow(field)) {
    switch (c) {
      case '%': out += "%25"; break;
      case '\t': out += "%09"; break;
      case '\r': out += "%0D"; break;
      case '\n': out += "%0A"; break;
      default: out += c;
    }
  }
  return out;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::u16string unescape(const std::string& field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '%' && i + 2 < field.size() && hexDigit(field[i + 1]) >= 0 && hexDigit(field[i + 2]) >= 0) {
      out += static_cast<char>(hexDigit(field[i + 1]) * 16 + hexDigit(field[i + 2]));
      i += 2;
      continue;
    }
    out += field[i];
  }
  return widen(out);
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    parts.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

bool parseNumber(const std::string& text, int base, std::uint64_t& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoull(text.c_str(), &end, base);
  return errno == 0 && end == text.c_str() + text.size();
}

}  // namespace

std::uint64_t digestBytes(std::uint64_t digest, const char* data, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    digest ^= static_cast<unsigned char>(data[i]);
    digest *= 0x100000001B3ull;
  }
  return digest;
}

bool stampOf(const std::string& nativePath, FileStamp& stamp) {
  FileDescriptor in(::open(nativePath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (!in || ::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::uint64_t digest = DigestSeed;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    digest = digestBytes(digest, buffer, static_cast<std::size_t>(got));
  }
  stamp.known = true;
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  stamp.changedNs = static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  stamp.size = static_cast<std::uint64_t>(st.st_size);
  stamp.hasDigest = true;
  stamp.digest = digest;
  return true;
}

bool changedSinceInstalled(const std::string& nativePath, const FileStamp& recorded) {
  if (!recorded.known) return false;
  // A time or size of its own tells the change without reading the content.
  struct stat st {};
  const bool regular = ::lstat(nativePath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (regular && (static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec != recorded.modifiedNs ||
                  static_cast<std::uint64_t>(st.st_size) != recorded.size)) {
    return true;
  }
  // Nothing touched the file since its settled stamp was taken.
  if (regular && recorded.changedNs != 0 &&
      static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec == recorded.changedNs) {
    return false;
  }
  // Touched, and no content to compare with: kept rather than lost. A
  // second link to it alone (a setup run's change journal keeps one of each
  // file of the folders it guards) moves the status-change time with the
  // time and size untouched: that is not an edit.
  if (!recorded.hasDigest) return regular && st.st_nlink < 2;
  FileStamp now;
  // Something that is no longer a file we can read is not ours to judge.
  if (!stampOf(nativePath, now)) return false;
  return now.modifiedNs != recorded.modifiedNs || now.size != recorded.size || now.digest != recorded.digest;
}

std::u16string keepBeside(const std::u16string& windowsPath) {
  for (unsigned n = 1; n < 1000; ++n) {
    const std::u16string kept = windowsPath + u".user" + (n == 1 ? std::u16string() : widen(std::to_string(n)));
    if (getFileAttributes(kept) != INVALID_FILE_ATTRIBUTES) continue;
    // No replacing: a name taken meanwhile is tried again with the next number.
    if (moveFileEx(windowsPath, kept, 0)) return kept;
    if (getLastError() != ERROR_ALREADY_EXISTS && getLastError() != ERROR_FILE_EXISTS) return {};
  }
  setLastError(ERROR_FILE_EXISTS);
  return {};
}

const ProductRecord::File* ProductRecord::file(const std::u16string& path) const {
  const std::u16string folded = foldCase(path);
  for (const File& f : files) {
    if (foldCase(f.path) == folded) return &f;
  }
  return nullptr;
}

void ProductRecord::merge(const ProductRecord& older) {
  auto mergeList = [](std::vector<std::u16string>& mine, const std::vector<std::u16string>& theirs) {
    std::set<std::u16string> seen;
    for (const auto& p : mine) seen.insert(foldCase(p));
    for (const auto& p : theirs) {
      if (seen.insert(foldCase(p)).second) mine.push_back(p);
    }
  };
  std::set<std::u16string> seenFiles;
  for (const auto& f : files) seenFiles.insert(foldCase(f.path));
  for (const auto& f : older.files) {
    if (seenFiles.insert(foldCase(f.path)).second) files.push_back(f);
  }
  mergeList(folders, older.folders);
  std::set<std::u16string> seen;
  auto id = [](const Value& v) { return foldCase(v.root + u'\t' + v.key + u'\t' + v.name); };
  for (const auto& v : values) seen.insert(id(v));
  for (const auto& v : older.values) {
    if (seen.insert(id(v)).second) values.push_back(v);
  }
}

std::string productRecordPath(const std::u16string& productCode) {
  return machineFolder() + "/installer/" + narrow(productCode) + ".txt";
}

bool loadProductRecord(const std::string& nativePath, ProductRecord& record) {
  std::ifstream in(nativePath, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line) ||
      (line != Header && line != HeaderWithoutChangeTimes && line != HeaderWithoutStamps)) {
    return false;
  }
  // A status-change time within a tick of the record's saving may hide a
  // change made in the same tick: such a stamp is judged by its content.
  struct stat self {};
  const std::int64_t savedNs = ::stat(nativePath.c_str(), &self) == 0
                                   ? static_cast<std::int64_t>(self.st_mtim.tv_sec) * 1000000000 + self.st_mtim.tv_nsec
                                   : 0;
  record = {};
  while (std::getline(in, line)) {
    const auto parts = split(line);
    if (parts[0] == "file" && parts.size() == 2) {
      record.files.push_back({unescape(parts[1]), {}});
    } else if (parts[0] == "file" && (parts.size() == 5 || parts.size() == 6)) {
      ProductRecord::File file{unescape(parts[1]), {}};
      std::uint64_t modified = 0, changed = 0;
      file.stamp.hasDigest = parts[4] != "-";
      file.stamp.known = parseNumber(parts[2], 10, modified) && parseNumber(parts[3], 10, file.stamp.size) &&
                         (!file.stamp.hasDigest || parseNumber(parts[4], 16, file.stamp.digest)) &&
                         (parts.size() == 5 || parseNumber(parts[5], 10, changed));
      file.stamp.modifiedNs = static_cast<std::int64_t>(modified);
      const auto changedNs = static_cast<std::int64_t>(changed);
      file.stamp.changedNs = changedNs != 0 && changedNs + StampSettleNs < savedNs ? changedNs : 0;
      if (!file.stamp.known) file.stamp = {};
      record.files.push_back(std::move(file));
    } else if (parts[0] == "folder" && parts.size() == 2) {
      record.folders.push_back(unescape(parts[1]));
    } else if (parts[0] == "value" && parts.size() == 4) {
      record.values.push_back({unescape(parts[1]), unescape(parts[2]), unescape(parts[3])});
    }
  }
  return true;
}

bool saveProductRecord(const std::string& nativePath, const ProductRecord& record) {
  const std::string folder = nativePath.substr(0, nativePath.rfind('/'));
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return false;
  std::ostringstream out;
  out << Header << '\n';
  for (const auto& f : record.files) {
    out << "file\t" << escape(f.path);
    if (f.stamp.known) {
      char digest[17] = "-";
      if (f.stamp.hasDigest) {
        std::snprintf(digest, sizeof digest, "%016llx", static_cast<unsigned long long>(f.stamp.digest));
      }
      out << '\t' << f.stamp.modifiedNs << '\t' << f.stamp.size << '\t' << digest << '\t' << f.stamp.changedNs;
    }
    out << '\n';
  }
  for (const auto& f : record.folders) out << "folder\t" << escape(f) << '\n';
  for (const auto& v : record.values) {
    out << "value\t" << escape(v.root) << '\t' << escape(v.key) << '\t' << escape(v.name) << '\n';
  }
  // A product record is what removal works from: it must survive a power cut.
  return replaceFile(nativePath, out.str(), 0644, Durability::Durable);
}

}  // namespace win32::msi
