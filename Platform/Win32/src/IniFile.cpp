// A small INI document that keeps the lines it read, so that saving changes
// nothing but the values that were set.
#include "PlatformWin32/IniFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/Unicode.h"
#include "PlatformWin32/Win32Error.h"

namespace win32 {

namespace {

constexpr const char* Space = " \t\f\v";
constexpr const char Bom[] = "\xEF\xBB\xBF";

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(Space);
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(Space);
  return s.substr(first, last - first + 1);
}

// A key or value must not carry a line break into the file.
std::string oneLine(const std::string& s) {
  std::string out = s;
  for (char& c : out) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  return out;
}

bool endsWithCr(const std::string& raw) { return !raw.empty() && raw.back() == '\r'; }

}  // namespace

bool IniFile::load(const std::string& nativePath) {
  lines_.clear();
  std::string text;
  if (!readWholeFile(nativePath, text)) {
    if (errno == ENOENT) return true;  // a missing file is an empty document
    setLastErrorFromErrno(errno);
    return false;
  }
  parse(text);
  return true;
}

bool IniFile::save(const std::string& nativePath) const {
  // machine.ini and the other settings files must survive a power cut whole.
  if (!replaceFile(nativePath, text(), KeepMode, Durability::Durable)) {
    setLastErrorFromErrno(errno);
    return false;
  }
  return true;
}

void IniFile::parse(const std::string& text) {
  lines_.clear();
  std::string current;  // the section of the lines that follow
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    Line line;
    line.raw = text.substr(pos, end - pos);
    pos = last ? text.size() : end + 1;

    std::string body = line.raw;
    if (lines_.empty() && body.compare(0, 3, Bom) == 0) body.erase(0, 3);
    if (endsWithCr(body)) body.pop_back();
    // A carriage return inside a line reads as a blank, the way set() stores
    // one: what is read can be written back and read again the same.
    const std::string t = trim(oneLine(body));
    if (!t.empty() && t[0] == '[') {
      const auto close = t.find(']');
      if (close != std::string::npos) {
        current = trim(t.substr(1, close - 1));
        line.isHeader = true;
      } else {
        line.isStray = true;
      }
    } else if (!t.empty() && t[0] != ';' && t[0] != '#') {
      const auto eq = t.find('=');
      if (eq != std::string::npos) {
        std::string key = trim(t.substr(0, eq));
        if (!key.empty()) {
          line.isKey = true;
          line.key = std::move(key);
          line.value = trim(t.substr(eq + 1));
          if (inlineComments_) {
            const std::size_t valueStart = t.find_first_not_of(Space, eq + 1);
            for (std::size_t i = 1; i < line.value.size(); ++i) {
              if (line.value[i] == ';' && (line.value[i - 1] == ' ' || line.value[i - 1] == '\t')) {
                line.value = trim(line.value.substr(0, i));
                // Kept as written, with the blanks before it, for set().
                line.comment = t.substr(valueStart + line.value.size());
                break;
              }
            }
          }
        }
      }
      line.isStray = !line.isKey;
    }
    line.section = current;
    lines_.push_back(std::move(line));
  }
}

std::string IniFile::text() const {
  std::string out;
  for (const Line& line : lines_) {
    out += line.raw;
    out += '\n';
  }
  return out;
}

std::optional<std::string> IniFile::get(const std::string& section, const std::string& key) const {
  for (const Line& line : lines_) {
    if (line.isKey && equalNoCase(line.section, section) && equalNoCase(line.key, key)) return line.value;
  }
  return std::nullopt;
}

void IniFile::set(const std::string& section, const std::string& key, const std::string& value) {
  const std::string cleanKey = trim(oneLine(key));
  const std::string cleanValue = trim(oneLine(value));
  const std::string cleanSection = trim(oneLine(section));

  // Files written with CRLF get new lines in the same style.
  bool crlf = false;
  for (const Line& line : lines_) {
    if (endsWithCr(line.raw)) {
      crlf = true;
      break;
    }
  }
  const std::string eol = crlf ? "\r" : "";

  for (Line& line : lines_) {
    if (line.isKey && equalNoCase(line.section, cleanSection) && equalNoCase(line.key, cleanKey)) {
      // Replace only the value: keep the key as written and the spacing
      // around '=' (and a byte-order mark on the first line).
      const bool cr = endsWithCr(line.raw);
      std::string raw = cr ? line.raw.substr(0, line.raw.size() - 1) : line.raw;
      const auto eq = raw.find('=');
      std::string prefix = raw.substr(0, eq + 1);
      const auto after = raw.find_first_not_of(Space, eq + 1);
      if (after == std::string::npos) {
        // The value was empty: use the spacing before '=' as a hint.
        if (eq > 0 && (raw[eq - 1] == ' ' || raw[eq - 1] == '\t')) prefix += ' ';
      } else {
        prefix += raw.substr(eq + 1, after - (eq + 1));
      }
      line.raw = prefix + cleanValue + line.comment + (cr ? "\r" : "");
      line.value = cleanValue;
      return;
    }
  }

  Line keyLine;
  keyLine.raw = cleanKey + " = " + cleanValue + eol;
  keyLine.section = cleanSection;
  keyLine.key = cleanKey;
  keyLine.value = cleanValue;
  keyLine.isKey = true;

  // Insert after the last key line of the section's first block, or right
  // after its header when it has no keys yet. Keys before the first header
  // form the section "".
  std::optional<std::size_t> insertAt;
  if (cleanSection.empty()) {
    std::size_t at = 0;
    for (std::size_t i = 0; i < lines_.size() && !lines_[i].isHeader; ++i) {
      if (lines_[i].isKey) at = i + 1;
    }
    insertAt = at;
  } else {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
      if (!lines_[i].isHeader || !equalNoCase(lines_[i].section, cleanSection)) continue;
      std::size_t at = i + 1;
      for (std::size_t j = i + 1; j < lines_.size() && !lines_[j].isHeader; ++j) {
        if (lines_[j].isKey) at = j + 1;
      }
      insertAt = at;
      break;
    }
  }
  if (insertAt) {
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(*insertAt), std::move(keyLine));
    return;
  }

  // A new section at the end, separated by a blank line.
  if (!lines_.empty()) {
    std::string lastBody = lines_.back().raw;
    if (endsWithCr(lastBody)) lastBody.pop_back();
    if (!trim(lastBody).empty()) {
      Line blank;
      blank.raw = eol;
      blank.section = lines_.back().section;
      lines_.push_back(std::move(blank));
    }
  }
  Line header;
  header.raw = "[" + cleanSection + "]" + eol;
  header.section = cleanSection;
  header.isHeader = true;
  lines_.push_back(std::move(header));
  lines_.push_back(std::move(keyLine));
}

bool IniFile::remove(const std::string& section, const std::string& key) {
  bool removed = false;
  for (auto it = lines_.begin(); it != lines_.end();) {
    if (it->isKey && equalNoCase(it->section, section) && equalNoCase(it->key, key)) {
      it = lines_.erase(it);
      removed = true;
    } else {
      ++it;
    }
  }
  return removed;
}

std::vector<std::string> IniFile::keys(const std::string& section) const {
  std::vector<std::string> out;
  for (const Line& line : lines_) {
    if (!line.isKey || !equalNoCase(line.section, section)) continue;
    bool duplicate = false;
    for (const std::string& k : out) {
      if (equalNoCase(k, line.key)) {
        duplicate = true;
        break;
      }
    }
    if (!duplicate) out.push_back(line.key);
  }
  return out;
}

int IniFile::lineOf(const std::string& section, const std::string& key) const {
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    const Line& line = lines_[i];
    if (line.isKey && equalNoCase(line.section, section) && equalNoCase(line.key, key)) return static_cast<int>(i + 1);
  }
  return 0;
}

std::vector<int> IniFile::strayLines() const {
  std::vector<int> out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].isStray) out.push_back(static_cast<int>(i + 1));
  }
  return out;
}

std::vector<std::pair<std::string, int>> IniFile::sectionHeaders() const {
  std::vector<std::pair<std::string, int>> out;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].isHeader) out.emplace_back(lines_[i].section, static_cast<int>(i + 1));
  }
  return out;
}

bool IniFile::hasSection(const std::string& section) const {
  for (const Line& line : lines_) {
    if (line.isHeader && equalNoCase(line.section, section)) return true;
  }
  // Keys before the first header form the section "".
  if (section.empty()) {
    for (const Line& line : lines_) {
      if (line.isHeader) break;
      if (line.isKey) return true;
    }
  }
  return false;
}

}  // namespace win32
