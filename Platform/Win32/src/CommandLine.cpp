// Splitting of Windows command lines into argv.
#include "PlatformWin32/CommandLine.h"

namespace win32 {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t'; }

}  // namespace

std::vector<std::u16string> splitCommandLine(std::u16string_view line) {
  std::vector<std::u16string> words;
  std::size_t i = 0;
  while (i < line.size() && isBlank(line[i])) ++i;
  if (i == line.size()) return words;

  // The program name: Windows file names cannot hold a quote, so there is no
  // escape; a backslash here is a path separator.
  {
    std::u16string word;
    bool quoted = false;
    for (; i < line.size() && (quoted || !isBlank(line[i])); ++i) {
      if (line[i] == u'"') {
        quoted = !quoted;
      } else {
        word.push_back(line[i]);
      }
    }
    words.push_back(std::move(word));
  }

  for (;;) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i == line.size()) break;
    std::u16string word;
    bool quoted = false;
    while (i < line.size() && (quoted || !isBlank(line[i]))) {
      if (line[i] == u'\\') {
        std::size_t count = 0;
        while (i < line.size() && line[i] == u'\\') {
          ++count;
          ++i;
        }
        if (i < line.size() && line[i] == u'"') {
          word.append(count / 2, u'\\');
          if (count % 2 == 1) {
            word.push_back(u'"');
            ++i;
          }
          // With an even count the quote is handled below as a toggle.
        } else {
          word.append(count, u'\\');
        }
        continue;
      }
      if (line[i] == u'"') {
        if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
          word.push_back(u'"');
          i += 2;
          continue;
        }
        quoted = !quoted;
        ++i;
        continue;
      }
      word.push_back(line[i]);
      ++i;
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace win32
