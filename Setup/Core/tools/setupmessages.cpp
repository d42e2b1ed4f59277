// setupmessages: the message catalogue for translators and CI.
//
//   setupmessages LANG [NUMBER...]   the texts of LANG's table (LANG: a
//                                    language index 0-19 or a table name),
//                                    every message with text, or the numbers
//                                    given, in the catalogue files' form
//   setupmessages --list             the languages and their tables
//   setupmessages --check [FOLDER]   checks every table against the English
//                                    one: the tables compiled in, or the
//                                    catalogue files in FOLDER
//
// Exit status: 0 success, 1 problems found (each named on standard output),
// 2 a usage error.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PlatformWin32/ToolOptions.h"
#include "PlatformWin32/Unicode.h"
#include "SetupCore/CatalogueLayout.h"
#include "SetupCore/Languages.h"
#include "SetupCore/MessageCatalogue.h"
#include "SetupCore/MessageCheck.h"
#include "SetupCore/MessageFile.h"

namespace {

using namespace setup;

constexpr char Usage[] =
    "usage: setupmessages LANG [NUMBER...]\n"
    "       setupmessages --list\n"
    "       setupmessages --check [FOLDER]\n"
    "       setupmessages --help | --version\n"
    "LANG is a language index (0-19) or a table name (English, German, chinese-prc, ...).\n"
    "Exit status: 0 success, 1 problems found (each named on standard output), 2 a usage error.\n";

int usage(const std::string& problem) {
  std::fprintf(stderr, "setupmessages: %s\n%s", problem.c_str(), Usage);
  return 2;
}

bool parseNumber(const char* text, unsigned long limit, unsigned& value) {
  if (!*text) return false;
  unsigned long n = 0;
  for (const char* p = text; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    n = n * 10 + static_cast<unsigned>(*p - '0');
    if (n > limit) return false;
  }
  value = static_cast<unsigned>(n);
  return true;
}

void printMessage(unsigned number, const char16_t* text) {
  std::printf("%u \"%s\"\n", number, escapeMessage(text).c_str());
}

int report(const std::vector<std::string>& problems, const char* what) {
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  if (!problems.empty()) {
    std::printf("%zu problem%s in %s\n", problems.size(), problems.size() == 1 ? "" : "s", what);
    return 1;
  }
  std::printf("%s: %u tables checked, no problems\n", what, TableCount);
  return 0;
}

int checkCompiled() {
  std::vector<TableView> views;
  for (unsigned t = 0; t < TableCount; ++t) {
    const auto table = static_cast<Table>(t);
    views.push_back({std::string(tableName(table)), messageTable(table), untranslatedMessages(table)});
  }
  return report(checkTables(views), "the compiled catalogue");
}

int checkFolder(const std::string& folder) {
  std::vector<std::string> problems;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) {
    problems.push_back(folder + ": cannot be read (" + std::strerror(errno) + ")");
    return report(problems, folder.c_str());
  }
  if (!S_ISDIR(st.st_mode)) {
    problems.push_back(folder + ": not a folder");
    return report(problems, folder.c_str());
  }
  std::vector<MessageSource> sources(TableCount);
  for (unsigned t = 0; t < TableCount; ++t)
    readMessageFile(folder + "/" + std::string(tableFileName(static_cast<Table>(t))), sources[t], problems);

  // The tables as the build would lay them out, and the check over those.
  std::vector<BuiltTable> built;
  std::vector<std::vector<const char16_t*>> entries(TableCount);
  std::vector<TableView> views;
  for (unsigned t = 0; t < TableCount; ++t) built.push_back(buildTable(sources[0], t ? &sources[t] : nullptr));
  for (unsigned t = 0; t < TableCount; ++t) {
    for (const std::u16string& text : built[t].texts) entries[t].push_back(text.c_str());
    entries[t].push_back(SentinelText);
    entries[t].push_back(nullptr);
    views.push_back({std::string(tableName(static_cast<Table>(t))), entries[t].data(), built[t].untranslated});
  }
  const std::vector<std::string> found = checkTables(views);
  problems.insert(problems.end(), found.begin(), found.end());
  return report(problems, folder.c_str());
}

int list() {
  for (unsigned language = 0; language < LanguageCount; ++language)
    std::printf("%2u  %-17s %s\n", language, std::string(tableName(tableOf(language))).c_str(),
                win32::narrow(languageDisplayName(language)).c_str());
  return 0;
}

int print(int argc, char** argv) {
  Table table;
  unsigned language = 0;
  if (parseNumber(argv[1], LanguageCount - 1, language)) {
    table = tableOf(language);
  } else if (!tableByName(argv[1], table)) {
    std::fprintf(stderr, "setupmessages: no language or table \"%s\"\n", argv[1]);
    return 2;
  }
  const char16_t* const* entries = messageTable(table);
  if (argc == 2) {
    for (unsigned n = 0; n < MessageCount; ++n)
      if (*entries[n]) printMessage(n, entries[n]);
    return 0;
  }
  std::vector<unsigned> numbers;
  for (int i = 2; i < argc; ++i) {
    unsigned n = 0;
    if (!parseNumber(argv[i], MessageCount - 1, n)) {
      std::fprintf(stderr, "setupmessages: no message \"%s\" (messages are 0 to %u)\n", argv[i], MessageCount - 1);
      return 2;
    }
    numbers.push_back(n);
  }
  for (unsigned n : numbers) printMessage(n, entries[n]);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = win32::answerStandardOption(argc, argv, "setupmessages", Usage); answered >= 0)
    return answered;
  if (argc < 2) return usage("no language or command given");
  if (std::strcmp(argv[1], "--check") == 0) {
    if (argc == 2) return checkCompiled();
    if (argc == 3) return checkFolder(argv[2]);
    return usage("--check takes one folder");
  }
  if (std::strcmp(argv[1], "--list") == 0) return argc == 2 ? list() : usage("--list takes no operand");
  if (argv[1][0] == '-') return usage("unknown option " + std::string(argv[1]));
  return print(argc, argv);
}
