// The shape of the message catalogue: seventeen tables of the same layout,
// addressed by message number. Every table holds the messages 0 to 3943,
// the sentinel "END_OF_STRING_TABLE" at 3944 and a null entry after it.
#pragma once

#include <cstddef>
#include <string_view>

namespace setup {

inline constexpr unsigned MessageCount = 3944;               // messages 0 to 3943
inline constexpr unsigned SentinelNumber = MessageCount;     // entry 3944
inline constexpr std::size_t TableEntries = MessageCount + 2;  // with the sentinel and the null entry
inline constexpr char16_t SentinelText[] = u"END_OF_STRING_TABLE";

// The tables, in the order of their first language index.
enum class Table : unsigned {
  English,
  German,
  French,
  Italian,
  Spanish,
  Korean,
  Japanese,
  ChineseTaiwan,
  ChinesePRC,
  Danish,
  Dutch,
  Polish,
  Swedish,
  Portuguese,
  Czech,
  Russian,
  Hungarian,
};
inline constexpr unsigned TableCount = 17;

// "English", "German", ..., "Chinese (Taiwan)", "Chinese (PRC)", ...
std::string_view tableName(Table table);
// The table's data file in the catalogue's source folder: "english.txt",
// "chinese-taiwan.txt", ...
std::string_view tableFileName(Table table);
// The table a name stands for: its name or file name without ".txt", in any
// letter case, ignoring everything but letters ("chinese-prc", "ChinesePRC").
// False when no table has that name.
bool tableByName(std::string_view name, Table& table);

}  // namespace setup
