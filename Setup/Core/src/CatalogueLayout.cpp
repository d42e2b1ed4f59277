#include "SetupCore/CatalogueLayout.h"

#include <array>
#include <string>

namespace setup {

namespace {

struct TableNames {
  std::string_view name;
  std::string_view fileName;
};

constexpr std::array<TableNames, TableCount> Names = {{
    {"English", "english.txt"},
    {"German", "german.txt"},
    {"French", "french.txt"},
    {"Italian", "italian.txt"},
    {"Spanish", "spanish.txt"},
    {"Korean", "korean.txt"},
    {"Japanese", "japanese.txt"},
    {"Chinese (Taiwan)", "chinese-taiwan.txt"},
    {"Chinese (PRC)", "chinese-prc.txt"},
    {"Danish", "danish.txt"},
    {"Dutch", "dutch.txt"},
    {"Polish", "polish.txt"},
    {"Swedish", "swedish.txt"},
    {"Portuguese", "portuguese.txt"},
    {"Czech", "czech.txt"},
    {"Russian", "russian.txt"},
    {"Hungarian", "hungarian.txt"},
}};

// The letters of a name in lower case: "Chinese (PRC)" -> "chineseprc".
std::string letters(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c >= 'A' && c <= 'Z') out += static_cast<char>(c - 'A' + 'a');
    else if (c >= 'a' && c <= 'z') out += c;
  }
  return out;
}

}  // namespace

std::string_view tableName(Table table) { return Names.at(static_cast<unsigned>(table)).name; }

std::string_view tableFileName(Table table) { return Names.at(static_cast<unsigned>(table)).fileName; }

bool tableByName(std::string_view name, Table& table) {
  if (name.ends_with(".txt")) name.remove_suffix(4);
  const std::string wanted = letters(name);
  if (wanted.empty()) return false;
  for (unsigned t = 0; t < TableCount; ++t) {
    if (letters(Names[t].name) == wanted) {
      table = static_cast<Table>(t);
      return true;
    }
  }
  return false;
}

}  // namespace setup
