// The catalogue's source files: what a line may hold, how a table is built
// from the English file and a translation, and the table names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SetupCore/CatalogueLayout.h"
#include "SetupCore/MessageFile.h"

namespace {

using namespace setup;

TEST(MessageFileTest, ReadsNumbersAndQuotedTextsWithTheirEscapes) {
  const std::string text =
      "\xEF\xBB\xBF# a comment\n"
      "\n"
      "18 \"Notice\"\r\n"
      "  3007\t\"Execute \\\"\\\\bin\\\\Uninstall.exe\\\"\"  \n"
      "3017 \"first\\r\\nsecond\"\n"
      "282 \"확인\"\n"
      "3712 @english\n"
      "5 \"\"";  // the last line without a line break
  // parseMessageFile fills source and appends one text per problem to errors; it returns true only
  // when the text parses.
  MessageSource source;
  std::vector<std::string> errors;
  ASSERT_TRUE(parseMessageFile(text, "korean.txt", source, errors)) << errors.at(0);
  // Eight physical lines yield six messages.
  ASSERT_EQ(source.lines.size(), 6u);
  EXPECT_EQ(source.lines[0].number, 18u);
  EXPECT_EQ(source.lines[0].text, u"Notice");
  // Line numbers start at 1 and count every physical line; CRLF endings are accepted.
  EXPECT_EQ(source.lines[0].line, 3);
  EXPECT_EQ(source.lines[1].text, u"Execute \"\\bin\\Uninstall.exe\"");
  EXPECT_EQ(source.lines[2].text, u"first\r\nsecond");
  EXPECT_EQ(source.lines[3].text, u"확인");
  // @english sets keepsEnglish and still records the message number.
  EXPECT_TRUE(source.lines[4].keepsEnglish);
  EXPECT_EQ(source.lines[4].number, 3712u);
  // The final line is read without a line break, and an empty quoted text is allowed.
  EXPECT_EQ(source.lines[5].text, u"");

  // escapeMessage turns a text back into its source form, so it reverses the parse.
  EXPECT_EQ(escapeMessage(source.lines[1].text), "Execute \\\"\\\\bin\\\\Uninstall.exe\\\"");
  // CR and LF are escaped, while non-ASCII text stays as plain UTF-8.
  EXPECT_EQ(escapeMessage(u"a\r\nb 확인"), "a\\r\\nb 확인");
}

TEST(MessageFileTest, NamesEachBadLineByFileAndLine) {
  struct Case {
    std::string line;
    const char* error;
  } cases[] = {
      {"18 \"a\\tb\"", "german.txt:2: unknown escape \\t"},
      {"18 \"a\tb\"", "german.txt:2: a control character in the text (use \\r or \\n)"},
      {"18 \"open", "german.txt:2: the text has no closing quote"},
      {"18 \"ends in a backslash\\", "german.txt:2: the text has no closing quote"},
      {"18 Notice", "german.txt:2: the text is quoted (or @english)"},
      {"18 \"a\" b", "german.txt:2: nothing may follow the closing quote"},
      {"18 @english please", "german.txt:2: nothing may follow @english"},
      {"18\"a\"", "german.txt:2: a blank follows the message number"},
      {"-1 \"a\"", "german.txt:2: a line starts with a message number"},
      {"3944 \"a\"", "german.txt:2: message number above 3943"},
      {"99999999999999999999 \"a\"", "german.txt:2: message number above 3943"},
      {"18 \"\xC3\x28\"", "german.txt:2: the text is not valid UTF-8"},
      {"1 \"first\"", "german.txt:2: message 1 is given twice"},
  };
  for (const Case& c : cases) {
    MessageSource source;
    std::vector<std::string> errors;
    EXPECT_FALSE(parseMessageFile("1 \"one\"\n" + c.line + "\n2 \"two\"\n", "german.txt", source, errors)) << c.line;
    EXPECT_EQ(errors, std::vector<std::string>{c.error}) << c.line;
    // A bad line does not stop the parse: the line after it, message 2, is still the last one
    // read.
    EXPECT_EQ(source.lines.back().number, 2u) << "the lines after a bad one are still read";
  }

  MessageSource source;
  std::vector<std::string> errors;
  // The error for an unreadable file carries the system's reason in parentheses.
  EXPECT_FALSE(readMessageFile("/nonexistent/german.txt", source, errors));
  EXPECT_EQ(errors, std::vector<std::string>{"/nonexistent/german.txt: cannot be read (No such file or directory)"});
}

TEST(MessageFileTest, BuiltTablesFallBackToEnglishAndRememberWhatWasMissing) {
  MessageSource english, german;
  std::vector<std::string> errors;
  ASSERT_TRUE(parseMessageFile("18 \"Notice\"\n61 \"Cancel\"\n282 \"OK\"\n3712 \"Kept\"\n", "english.txt", english,
                               errors));
  ASSERT_TRUE(parseMessageFile("18 \"Hinweis\"\n3712 @english\n900 \"Extra\"\n", "german.txt", german, errors));

  // Without a translation the English table itself is built: texts has MessageCount entries
  // indexed by message number, and a number with no line, such as 62, is empty.
  const BuiltTable englishTable = buildTable(english, nullptr);
  ASSERT_EQ(englishTable.texts.size(), MessageCount);
  EXPECT_EQ(englishTable.texts[61], u"Cancel");
  EXPECT_EQ(englishTable.texts[62], u"");
  EXPECT_TRUE(englishTable.untranslated.empty());

  const BuiltTable table = buildTable(english, &german);
  EXPECT_EQ(table.texts[18], u"Hinweis");
  EXPECT_EQ(table.texts[61], u"Cancel");  // missing: English, and remembered
  EXPECT_EQ(table.texts[3712], u"Kept");  // English on purpose: not remembered
  EXPECT_EQ(table.texts[900], u"Extra");  // kept, for the check to report
  // Only the English fallbacks are listed here, in ascending order; 3712 is left out because of
  // @english.
  EXPECT_EQ(table.untranslated, (std::vector<std::uint16_t>{61, 282}));
}

TEST(MessageFileTest, TablesAreFoundByNameOrFileName) {
  struct Case {
    const char* name;
    bool found;
    Table table;
  } cases[] = {
      {"English", true, Table::English},
      {"german", true, Table::German},
      {"Chinese (Taiwan)", true, Table::ChineseTaiwan},
      {"chinese-prc", true, Table::ChinesePRC},
      {"ChinesePRC", true, Table::ChinesePRC},
      {"hungarian.txt", true, Table::Hungarian},
      {"Finnish", false, Table::English},
      {"", false, Table::English},
      {"()", false, Table::English},
  };
  // The cases show that matching ignores case and accepts the name with spaces, parentheses or
  // hyphens, or the file name with .txt; Finnish has no table.
  for (const Case& c : cases) {
    // The table is checked only when it is found, so the test does not depend on what a failed
    // lookup leaves in it.
    Table table = Table::English;
    EXPECT_EQ(tableByName(c.name, table), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(table, c.table) << c.name;
    }
  }
  // The file name is lower case with a hyphen, while tableName gives the display form.
  EXPECT_EQ(tableFileName(Table::ChineseTaiwan), "chinese-taiwan.txt");
  EXPECT_EQ(tableName(Table::Hungarian), "Hungarian");
}

}  // namespace
