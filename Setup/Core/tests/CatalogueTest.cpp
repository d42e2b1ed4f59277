// The compiled catalogue: every table's layout, the same messages in use as
// English with the same directives and line breaks, texts that format, and
// the check that finds what a translator can get wrong.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "PlatformWin32/Unicode.h"
#include "SetupCore/CatalogueLayout.h"
#include "SetupCore/Languages.h"
#include "SetupCore/MessageCatalogue.h"
#include "SetupCore/MessageCheck.h"
#include "VxFoundation/VxString.h"

namespace {

using namespace setup;
using Orvo::VxString;

std::string utf8(std::u16string_view text) { return win32::narrow(text); }

std::vector<Table> allTables() {
  std::vector<Table> tables;
  for (unsigned t = 0; t < TableCount; ++t) tables.push_back(static_cast<Table>(t));
  return tables;
}

// Every message the setup program shows, and nothing else.
const std::set<unsigned>& setupMessages() {
  static const std::set<unsigned> numbers = [] {
    std::set<unsigned> n = {18, 61, 65, 282, 571, 653, 1698, 3079, 3080, 3081, 3082, 3729};
    // The service display names of the service database catalogue.
    for (unsigned s : {689, 797, 1121, 1303, 1441, 2199, 2514, 2515, 2538, 2666, 2702, 2709, 2836, 2898, 3628})
      n.insert(s);
    for (unsigned m = 2982; m <= 3027; ++m)
      if (m != 2985) n.insert(m);
    for (unsigned m = 3044; m <= 3077; ++m)
      if (m < 3051 || m == 3054 || m >= 3057) n.insert(m);
    for (unsigned m = 3088; m <= 3091; ++m) n.insert(m);
    for (unsigned m = 3940; m <= 3943; ++m) n.insert(m);  // added by the setup program
    return n;
  }();
  return numbers;
}

TEST(CatalogueTest, EveryTableHasTheLayoutOfTheCatalogue) {
  for (Table table : allTables()) {
    const char16_t* const* entries = messageTable(table);
    SCOPED_TRACE(std::string(tableName(table)));
    for (unsigned n = 0; n < MessageCount; ++n) ASSERT_NE(entries[n], nullptr) << n;
    ASSERT_NE(entries[SentinelNumber], nullptr);
    EXPECT_EQ(utf8(entries[SentinelNumber]), "END_OF_STRING_TABLE");
    EXPECT_EQ(entries[SentinelNumber + 1], nullptr);
    EXPECT_EQ(messageTable(table), entries) << "laid out once";
  }
}

TEST(CatalogueTest, EnglishHoldsTheSetupsMessagesWithTheSuitesOwnWording) {
  const char16_t* const* english = messageTable(Table::English);
  for (unsigned n = 0; n < MessageCount; ++n)
    EXPECT_EQ(*english[n] != u'\0', setupMessages().count(n) == 1) << "message " << n;

  struct Case {
    unsigned number;
    const char* text;
  } cases[] = {
      {282, "OK"},
      {689, "Administration Service"},
      {3007, "Execute \"\\bin\\Uninstall.exe\" to uninstall manually."},
      {3017, "Installation of this version cannot continue.\r\nRemove the existing version of this product first."},
      {3020, "Program dagmaged!"},
      {3027,
       "The installer will remove the existing version of the program and then install the new version. "
       "\r\nExisting data will be preserved."},
      {3045, "Unable to copy previous data from \"%s\" to \"%s\"\r\nContinue anyway?"},
      {3065, "Unable to unpack data to \"%s\". Package file may damaged."},
      {2998, "%I64dMB of disk space is required."},
      {3942, "Program auto start failed."},
  };
  for (const Case& c : cases) EXPECT_EQ(utf8(english[c.number]), c.text) << c.number;
}

TEST(CatalogueTest, EveryTableTranslatesTheSameMessagesWithTheSameDirectivesInOrder) {
  const char16_t* const* english = messageTable(Table::English);
  for (Table table : allTables()) {
    SCOPED_TRACE(std::string(tableName(table)));
    const char16_t* const* entries = messageTable(table);
    EXPECT_TRUE(untranslatedMessages(table).empty()) << "messages the table's file does not translate";
    for (unsigned n = 0; n < MessageCount; ++n) {
      const std::u16string_view own(entries[n]), theirs(english[n]);
      ASSERT_EQ(own.empty(), theirs.empty()) << "message " << n;
      EXPECT_EQ(formatTokens(own), formatTokens(theirs)) << "message " << n << ": " << utf8(own);
    }
  }
  // The same property as the tool reports it.
  std::vector<TableView> views;
  for (Table table : allTables())
    views.push_back({std::string(tableName(table)), messageTable(table), untranslatedMessages(table)});
  EXPECT_EQ(checkTables(views), std::vector<std::string>());
}

// Formats a text with one argument of the right kind per directive of the
// English text, as the wizard does; a directive the translation got wrong
// would end the process here.
std::string formatLikeTheWizard(const char16_t* text, const std::vector<std::u16string>& tokens) {
  std::vector<std::u16string> directives;
  for (const std::u16string& t : tokens)
    if (t.front() == u'%') directives.push_back(t);
  const auto arg = [](const std::u16string& d) -> Orvo::VxFormatArg {
    if (d == u"%s") return "Tavro";
    if (d == u"%d") return 1603;
    if (d == u"%I64d") return std::int64_t{5368709120};
    if (d == u"%.1f") return 2.5;
    ADD_FAILURE() << "a directive the setup does not use: " << utf8(d);
    return 0;
  };
  switch (directives.size()) {
    case 0: return VxString::formatted(text).toUtf8();
    case 1: return VxString::formatted(text, arg(directives[0])).toUtf8();
    case 2: return VxString::formatted(text, arg(directives[0]), arg(directives[1])).toUtf8();
  }
  ADD_FAILURE() << "more directives than the setup passes";
  return {};
}

TEST(CatalogueTest, EveryTextFormatsWithTheWizardsArguments) {
  const char16_t* const* english = messageTable(Table::English);
  for (Table table : allTables()) {
    for (unsigned n : setupMessages()) {
      const std::vector<std::u16string> tokens = formatTokens(english[n]);
      const std::string out = formatLikeTheWizard(messageTable(table)[n], tokens);
      for (const std::u16string& token : tokens) {
        const char* expected = token == u"%s" ? "Tavro" : token == u"%d" ? "1603" : token == u"%I64d" ? "5368709120"
                               : token == u"%.1f"                         ? "2.5"
                                                                          : nullptr;
        if (expected) {
          EXPECT_NE(out.find(expected), std::string::npos) << tableName(table) << " " << n << ": " << out;
        }
      }
      EXPECT_EQ(out.find('%'), std::string::npos) << tableName(table) << " " << n << ": " << out;
    }
  }
}

class CatalogueLanguageTest : public ::testing::Test {
 protected:
  ~CatalogueLanguageTest() override { setLanguage(EnglishLanguage); }
};

TEST_F(CatalogueLanguageTest, WelcomeTitleNamesTheProductInEveryLanguage) {
  for (unsigned language = 0; language < LanguageCount; ++language) {
    setLanguage(language);
    const std::string title = VxString::formatted(messageText(3082), "Tavro").toUtf8();
    EXPECT_NE(title.find("Tavro"), std::string::npos) << language << ": " << title;
    EXPECT_EQ(title.find('%'), std::string::npos) << language << ": " << title;
    if (tableOf(language) == Table::English) {
      EXPECT_EQ(title, "Welcome to the Tavro Setup Wizard");
    }
  }
  setLanguage(1);
  EXPECT_EQ(VxString::formatted(messageText(3082), "Tavro").toUtf8(), "Willkommen beim Installationsassistenten für Tavro");
}

TEST_F(CatalogueLanguageTest, LegalNoticeIsAParagraphInEveryLanguage) {
  const std::u16string_view english(messageTable(Table::English)[3080]);
  for (Table table : allTables()) {
    const std::u16string_view notice(messageTable(table)[3080]);
    SCOPED_TRACE(std::string(tableName(table)) + ": " + utf8(notice));
    // Sentences end in a full stop, Western or CJK, followed by a blank or the end.
    int sentences = 0;
    for (std::size_t i = 0; i < notice.size(); ++i) {
      const bool stop = notice[i] == u'.' || notice[i] == u'。';
      if (stop && (i + 1 == notice.size() || notice[i + 1] == u' ' || notice[i] == u'。')) ++sentences;
    }
    EXPECT_GE(sentences, 2);
    EXPECT_GE(notice.size(), 60u);
    EXPECT_TRUE(formatTokens(notice).empty()) << "no directives, no line breaks";
    if (table != Table::English) {
      EXPECT_NE(notice, english) << "translated";
    }
  }
}

TEST_F(CatalogueLanguageTest, KoreanButtonsReadAsAKoreanInstallersDo) {
  setLanguage(KoreanLanguage);
  EXPECT_EQ(utf8(messageText(282)), "확인");
  EXPECT_EQ(utf8(messageText(61)), "취소");
  setLanguage(1);
  EXPECT_EQ(utf8(messageText(689)), "Verwaltungsdienst");
}

// --- the check -------------------------------------------------------------------------------

// Two small tables in the catalogue's layout: English and one translation.
struct FixtureTables {
  FixtureTables() {
    english.assign(TableEntries, u"");
    english[SentinelNumber] = SentinelText;
    english[SentinelNumber + 1] = nullptr;
    english[1] = u"Copy \"%s\" to \"%s\"?\r\nContinue?";
    english[2] = u"Failed (%d).";
    english[3] = u"Close";
    translated = english;
  }
  std::vector<std::string> check() {
    const TableView views[] = {{"English", english.data(), {}}, {"Test", translated.data(), untranslated}};
    return checkTables(views);
  }
  std::vector<const char16_t*> english, translated;
  std::vector<std::uint16_t> untranslated;
};

TEST(MessageCheckTest, FindsEveryWayATranslationCanBreakTheCatalogue) {
  struct Case {
    const char* what;
    unsigned number;
    const char16_t* text;
    const char* problem;  // the one line the check reports
  } cases[] = {
      {"a missing directive", 1, u"Kopieren \"%s\"?\r\nWeiter?", "Test 1: directives and line breaks %s \\r\\n, English has %s %s \\r\\n"},
      {"an extra directive", 2, u"Fehler %s (%d).", "Test 2: directives and line breaks %s %d, English has %d"},
      {"directives swapped", 1, u"Nach \"%s\" von \"%s\"?\r\nWeiter?", ""},  // same kinds: fine
      {"a directive of another kind", 2, u"Fehler (%s).", "Test 2: directives and line breaks %s, English has %d"},
      {"a line break moved before a directive", 1, u"Kopieren\r\n\"%s\" nach \"%s\"?",
       "Test 1: directives and line breaks \\r\\n %s %s, English has %s %s \\r\\n"},
      {"a lone percent sign", 3, u"100% schließen", "Test 3: directives and line breaks % s, English has none"},
      {"a percent sign at the end", 3, u"Schließen %", "Test 3: a '%' without a conversion: %"},
      {"an empty translation", 3, u"", "Test 3: empty, English has text"},
      {"a message English does not have", 4, u"Extra", "Test 4: English has no message 4"},
      {"a doubled percent sign", 3, u"100%% Schließen", ""},
  };
  for (const Case& c : cases) {
    FixtureTables tables;
    tables.translated[c.number] = c.text;
    const std::vector<std::string> problems = tables.check();
    if (*c.problem == 0) {
      EXPECT_TRUE(problems.empty()) << c.what << ": " << (problems.empty() ? "" : problems[0]);
      continue;
    }
    ASSERT_GE(problems.size(), 1u) << c.what;
    EXPECT_EQ(problems[0], c.problem) << c.what;
  }

  FixtureTables tables;
  tables.untranslated = {3};
  tables.translated[SentinelNumber] = u"END";
  tables.translated[SentinelNumber + 1] = u"";
  EXPECT_EQ(tables.check(), (std::vector<std::string>{
                                "Test 3944: not the sentinel",
                                "Test 3945: not the null entry",
                                "Test 3: not translated (a line \"3 @english\" keeps the English text)",
                            }));
}

}  // namespace
