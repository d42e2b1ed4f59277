#include "SetupCore/MessageCheck.h"

#include "PlatformWin32/Unicode.h"
#include "SetupCore/CatalogueLayout.h"
#include "SetupCore/MessageFile.h"

namespace setup {

namespace {

// The letters that end a directive in VxString's formatter.
constexpr std::u16string_view ConversionLetters = u"@diouxXDOUeEfFgGaACcSspn";

std::string shown(const std::vector<std::u16string>& tokens) {
  if (tokens.empty()) return "none";
  std::string out;
  for (const std::u16string& token : tokens) {
    if (!out.empty()) out += ' ';
    out += escapeMessage(token);
  }
  return out;
}

bool isMalformed(const std::u16string& token) {
  return token.front() == u'%' && ConversionLetters.find(token.back()) == std::u16string_view::npos;
}

}  // namespace

std::vector<std::u16string> formatTokens(std::u16string_view text) {
  std::vector<std::u16string> tokens;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') {
      tokens.emplace_back(u"\r\n");
      ++i;
    } else if (c == u'\r' || c == u'\n') {
      tokens.emplace_back(1, c);
    } else if (c == u'%') {
      if (i + 1 < text.size() && text[i + 1] == u'%') {
        ++i;
        continue;
      }
      std::size_t end = i + 1;
      while (end < text.size() && ConversionLetters.find(text[end]) == std::u16string_view::npos) ++end;
      if (end == text.size()) --end;  // no letter: the rest is one malformed directive
      tokens.emplace_back(text.substr(i, end + 1 - i));
      i = end;
    }
  }
  return tokens;
}

std::vector<std::string> checkTables(std::span<const TableView> tables) {
  std::vector<std::string> problems;
  if (tables.empty()) return problems;
  const TableView& english = tables[0];

  for (const TableView& table : tables) {
    const auto problem = [&](unsigned number, const std::string& what) {
      problems.push_back(table.name + " " + std::to_string(number) + ": " + what);
    };
    const char16_t* sentinel = table.entries[SentinelNumber];
    if (!sentinel || std::u16string_view(sentinel) != SentinelText) problem(SentinelNumber, "not the sentinel");
    if (table.entries[SentinelNumber + 1] != nullptr) problem(SentinelNumber + 1, "not the null entry");

    for (unsigned n = 0; n < MessageCount; ++n) {
      const char16_t* text = table.entries[n];
      if (!text) {
        problem(n, "a null entry");
        continue;
      }
      const std::u16string_view own(text);
      const std::u16string_view theirs(english.entries[n] ? english.entries[n] : u"");
      const std::vector<std::u16string> tokens = formatTokens(own);
      for (const std::u16string& token : tokens)
        if (isMalformed(token)) problem(n, "a '%' without a conversion: " + escapeMessage(token));
      if (&table == &english) continue;

      if (theirs.empty() && !own.empty()) {
        problem(n, "English has no message " + std::to_string(n));
      } else if (!theirs.empty() && own.empty()) {
        problem(n, "empty, English has text");
      } else {
        const std::vector<std::u16string> expected = formatTokens(theirs);
        if (tokens != expected)
          problem(n, "directives and line breaks " + shown(tokens) + ", English has " + shown(expected));
      }
    }
    for (std::uint16_t n : table.untranslated)
      problem(n, "not translated (a line \"" + std::to_string(n) + " @english\" keeps the English text)");
  }
  return problems;
}

}  // namespace setup
