// The catalogue's source files: one UTF-8 text file per table, read at build
// time (and by the setupmessages tool). A line holds a message number and its
// text in double quotes, with the escapes \r, \n, \" and \\:
//
//     # comment
//     3017 "Installation of this version cannot continue.\r\nRemove ..."
//     3712 @english
//
// "@english" (translations only) keeps the English text on purpose. A
// message the translation does not list also gets the English text, but is
// remembered as untranslated, so that the catalogue check can name it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

struct MessageLine {
  unsigned number = 0;
  std::u16string text;
  bool keepsEnglish = false;  // "@english"
  int line = 0;               // 1-based line in the file
};

// One parsed file, its lines in file order.
struct MessageSource {
  std::string fileName;
  std::vector<MessageLine> lines;
};

// Parses a file's text. Problems ("file:line: what") are appended to errors:
// an unknown escape, a control character, malformed UTF-8, an unterminated
// text, a number above 3943 or given twice. Returns true when there were none.
bool parseMessageFile(std::string_view text, std::string_view fileName, MessageSource& out,
                      std::vector<std::string>& errors);
// Reads and parses a file; a file that cannot be read is one error.
bool readMessageFile(const std::string& path, MessageSource& out, std::vector<std::string>& errors);

// A table as the program holds it: the texts of messages 0 to 3943 (empty
// where no text is given), and the numbers that carry the English text only
// because the translation misses them.
struct BuiltTable {
  std::vector<std::u16string> texts;
  std::vector<std::uint16_t> untranslated;
};

// Builds a table from the English source and a translation (null for the
// English table itself). "@english" in the English source is an error of the
// source and leaves the text empty; the check reports it.
BuiltTable buildTable(const MessageSource& english, const MessageSource* translation);

// The text in the source files' quoted form: \r, \n, \" and \\ escaped,
// without the surrounding quotes. Other characters stay as they are.
std::string escapeMessage(std::u16string_view text);

}  // namespace setup
