#include "SetupCore/MessageFile.h"

#include <cerrno>
#include <cstring>
#include <set>

#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/Unicode.h"
#include "SetupCore/CatalogueLayout.h"

namespace setup {

namespace {

constexpr std::string_view KeepEnglish = "@english";

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Parses one line that is neither blank nor a comment into out; returns the
// problem, or an empty text.
std::string parseLine(std::string_view line, MessageLine& out) {
  std::size_t i = 0;
  unsigned long number = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9') {
    number = number * 10 + static_cast<unsigned>(line[i] - '0');
    if (number >= MessageCount) return "message number above " + std::to_string(MessageCount - 1);
    ++i;
  }
  if (i == 0) return "a line starts with a message number";
  out.number = static_cast<unsigned>(number);
  if (i == line.size() || !isBlank(line[i])) return "a blank follows the message number";
  while (i < line.size() && isBlank(line[i])) ++i;

  std::string_view rest = line.substr(i);
  if (rest.starts_with(KeepEnglish)) {
    rest.remove_prefix(KeepEnglish.size());
    while (!rest.empty() && isBlank(rest.front())) rest.remove_prefix(1);
    if (!rest.empty()) return "nothing may follow @english";
    out.keepsEnglish = true;
    return {};
  }
  if (rest.empty() || rest.front() != '"') return "the text is quoted (or @english)";

  std::string utf8;
  std::size_t k = 1;
  for (;; ++k) {
    if (k >= rest.size()) return "the text has no closing quote";
    const char c = rest[k];
    if (c == '"') break;
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return "a control character in the text (use \\r or \\n)";
    if (c != '\\') {
      utf8 += c;
      continue;
    }
    if (++k >= rest.size()) return "the text has no closing quote";
    switch (rest[k]) {
      case 'r': utf8 += '\r'; break;
      case 'n': utf8 += '\n'; break;
      case '"': utf8 += '"'; break;
      case '\\': utf8 += '\\'; break;
      default: return std::string("unknown escape \\") + rest[k];
    }
  }
  for (++k; k < rest.size(); ++k)
    if (!isBlank(rest[k])) return "nothing may follow the closing quote";
  if (win32::utf8ToUtf16(utf8.data(), utf8.size(), out.text) != win32::Utf8Result::Ok)
    return "the text is not valid UTF-8";
  return {};
}

}  // namespace

bool parseMessageFile(std::string_view text, std::string_view fileName, MessageSource& out,
                      std::vector<std::string>& errors) {
  out.fileName = std::string(fileName);
  out.lines.clear();
  const std::size_t errorsBefore = errors.size();
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark some editors add

  std::set<unsigned> seen;
  int lineNumber = 0;
  while (!text.empty()) {
    ++lineNumber;
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);

    std::size_t first = 0;
    while (first < line.size() && isBlank(line[first])) ++first;
    if (first == line.size() || line[first] == '#') continue;

    MessageLine parsed;
    parsed.line = lineNumber;
    std::string problem = parseLine(line.substr(first), parsed);
    if (problem.empty() && !seen.insert(parsed.number).second)
      problem = "message " + std::to_string(parsed.number) + " is given twice";
    if (!problem.empty()) {
      errors.push_back(out.fileName + ":" + std::to_string(lineNumber) + ": " + problem);
      continue;
    }
    out.lines.push_back(std::move(parsed));
  }
  return errors.size() == errorsBefore;
}

bool readMessageFile(const std::string& path, MessageSource& out, std::vector<std::string>& errors) {
  // A folder in the file's place opens but fails its first read: the reason
  // is given either way, never an exception.
  std::string text;
  if (!win32::readWholeFile(path, text)) {
    errors.push_back(path + ": cannot be read (" + std::strerror(errno) + ")");
    return false;
  }
  if (text.empty()) {
    errors.push_back(path + ": the file is empty");
    return false;
  }
  return parseMessageFile(text, path, out, errors);
}

BuiltTable buildTable(const MessageSource& english, const MessageSource* translation) {
  BuiltTable table;
  table.texts.resize(MessageCount);
  for (const MessageLine& line : english.lines)
    if (!line.keepsEnglish) table.texts[line.number] = line.text;
  if (!translation) return table;

  std::vector<bool> given(MessageCount, false);
  for (const MessageLine& line : translation->lines) {
    given[line.number] = true;
    if (!line.keepsEnglish) table.texts[line.number] = line.text;
  }
  for (unsigned n = 0; n < MessageCount; ++n)
    if (!given[n] && !table.texts[n].empty()) table.untranslated.push_back(static_cast<std::uint16_t>(n));
  return table;
}

std::string escapeMessage(std::u16string_view text) {
  std::string out;
  for (char c : win32::narrow(text)) {
    switch (c) {
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace setup
