// Record file: a header line, then one entry per line, fields separated by
// tabs: "file\t<path>", "folder\t<path>", "value\t<root>\t<key>\t<name>".
// UTF-8; '%', tab, CR and LF inside a field are written as %25, %09, %0D,
// %0A, because registry names may hold any character.
#include "ProductRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>

#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"

namespace win32::msi {

namespace {

constexpr char Header[] = "zorla-installer-record 1";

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

}  // namespace

void ProductRecord::merge(const ProductRecord& older) {
  auto mergeList = [](std::vector<std::u16string>& mine, const std::vector<std::u16string>& theirs) {
    std::set<std::u16string> seen;
    for (const auto& p : mine) seen.insert(foldCase(p));
    for (const auto& p : theirs) {
      if (seen.insert(foldCase(p)).second) mine.push_back(p);
    }
  };
  mergeList(files, older.files);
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
  if (!in || !std::getline(in, line) || line != Header) return false;
  record = {};
  while (std::getline(in, line)) {
    const auto parts = split(line);
    if (parts[0] == "file" && parts.size() == 2) {
      record.files.push_back(unescape(parts[1]));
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
  for (const auto& f : record.files) out << "file\t" << escape(f) << '\n';
  for (const auto& f : record.folders) out << "folder\t" << escape(f) << '\n';
  for (const auto& v : record.values) {
    out << "value\t" << escape(v.root) << '\t' << escape(v.key) << '\t' << escape(v.name) << '\n';
  }
  // A product record is what removal works from: it must survive a power cut.
  return replaceFile(nativePath, out.str(), 0644, Durability::Durable);
}

}  // namespace win32::msi
