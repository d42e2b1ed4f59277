// messagegen OUTPUT.cpp FOLDER: reads the seventeen catalogue files of
// FOLDER and writes the C++ source that compiles them into the program (the
// tables of MessageSources.h). Runs at build time; a file that does not
// parse stops the build with its problems. What the files say is the
// catalogue check's business (setupmessages --check).
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "PlatformWin32/Unicode.h"
#include "SetupCore/CatalogueLayout.h"
#include "SetupCore/MessageFile.h"

namespace {

using namespace setup;

// A C++ literal body: the UTF-8 text with backslash, quote and line breaks
// escaped. The generated file is UTF-8 like the sources.
std::string literal(const std::u16string& text) {
  std::string out;
  for (char c : win32::narrow(text)) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

// "chinese-taiwan.txt" -> "ChineseTaiwan"
std::string identifier(Table table) {
  std::string out;
  bool upper = true;
  for (char c : tableFileName(table).substr(0, tableFileName(table).size() - 4)) {
    if (c == '-') {
      upper = true;
      continue;
    }
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: messagegen OUTPUT.cpp FOLDER\n");
    return 2;
  }
  const std::string folder = argv[2];
  std::vector<MessageSource> sources(TableCount);
  std::vector<std::string> errors;
  for (unsigned t = 0; t < TableCount; ++t)
    readMessageFile(folder + "/" + std::string(tableFileName(static_cast<Table>(t))), sources[t], errors);
  if (!errors.empty()) {
    for (const std::string& e : errors) std::fprintf(stderr, "%s\n", e.c_str());
    return 1;
  }

  std::string out =
      "// Generated at build time by messagegen from the catalogue files in\n"
      "// Setup/Core/data/messages; edit those instead.\n"
      "#include \"MessageSources.h\"\n\n"
      "namespace setup::detail {\n\nnamespace {\n";
  std::vector<std::string> rows;
  for (unsigned t = 0; t < TableCount; ++t) {
    const BuiltTable table = buildTable(sources[0], t == 0 ? nullptr : &sources[t]);
    const std::string name = identifier(static_cast<Table>(t));
    std::string entries = "{}", untranslated = "{}";

    std::string body;
    for (unsigned n = 0; n < MessageCount; ++n)
      if (!table.texts[n].empty()) body += "    {" + std::to_string(n) + ", u\"" + literal(table.texts[n]) + "\"},\n";
    if (!body.empty()) {
      out += "\nconstexpr MessageEntry " + name + "[] = {\n" + body + "};\n";
      entries = name;
    }
    if (!table.untranslated.empty()) {
      out += "\nconstexpr std::uint16_t " + name + "Untranslated[] = {";
      for (std::size_t i = 0; i < table.untranslated.size(); ++i)
        out += (i ? ", " : "") + std::to_string(table.untranslated[i]);
      out += "};\n";
      untranslated = name + "Untranslated";
    }
    rows.push_back("    {" + entries + ", " + untranslated + "},  // " + std::string(tableName(static_cast<Table>(t))));
  }
  out += "\n}  // namespace\n\nconst TableSource TableSources[TableCount] = {\n";
  for (const std::string& row : rows) out += row + "\n";
  out += "};\n\n}  // namespace setup::detail\n";

  std::ofstream file(argv[1], std::ios::binary | std::ios::trunc);
  file << out;
  if (!file.flush()) {
    std::fprintf(stderr, "messagegen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
