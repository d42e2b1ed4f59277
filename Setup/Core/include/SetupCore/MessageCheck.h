// Checks the translated tables against the English one: every text that is
// formatted must carry the same directives ("%s", "%d", "%I64d", "%.1f", ...)
// in the same order, or formatting it would end the process; line breaks
// must stay where the layout expects them; numbers in use must be the same;
// and every message must be translated unless it is kept English on purpose.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace setup {

// The formatting directives and line breaks of a text, in order: "%s",
// "%I64d", "%.1f", "\r\n" (a lone "\r" or "\n" counts on its own). "%%" is a
// plain percent sign. A directive is read as the formatter reads it: from
// "%" up to the first conversion letter; a "%" with no letter after it comes
// back as the rest of the text and is malformed.
std::vector<std::u16string> formatTokens(std::u16string_view text);

// One table seen by the check: TableEntries entries (messages, sentinel,
// null) and the numbers that hold English text only because their
// translation is missing.
struct TableView {
  std::string name;
  const char16_t* const* entries = nullptr;
  std::span<const std::uint16_t> untranslated;
};

// The problems of the tables, one line each ("German 3045: ..."); empty when
// there are none. tables[0] is the English table.
std::vector<std::string> checkTables(std::span<const TableView> tables);

}  // namespace setup
