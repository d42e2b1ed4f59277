// The languages: their names and tables, the language sets, switching the
// current table, and the language remembered in the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PlatformWin32/Registry.h"
#include "PlatformWin32/Unicode.h"
#include "SetupCore/Languages.h"
#include "SetupCore/MessageCatalogue.h"
#include "ZorlaTesting/AssertRecorder.h"
#include "ZorlaTesting/TempMachine.h"

namespace {

using namespace setup;

// Restores English, as every test finds it.
class LanguageTest : public ::testing::Test {
 protected:
  // Runs after every test of this fixture and its subclass, also after a failed ASSERT, because
  // gtest destroys the fixture either way. The current language is shared by the whole process, so
  // without this a test that switched to Korean would leave Korean texts for the next test.
  ~LanguageTest() override { setLanguage(EnglishLanguage); }
};

// Twenty language indices share seventeen tables: indices 17 to 19 (English (UK), Finnish,
// Turkish) have no table of their own and map to Table::English.
TEST_F(LanguageTest, TwentyLanguagesOverSeventeenTables) {
  // Entry i holds the display name and table expected for language index i, so the order of the
  // rows is the index order.
  const std::vector<std::pair<const char*, Table>> expected = {
      {"English", Table::English},
      {"Deutsch (German)", Table::German},
      {"Français (French)", Table::French},
      {"Italiano (Italian)", Table::Italian},
      {"Español (Spanish)", Table::Spanish},
      {"한국어 (Korean)", Table::Korean},
      {"日本語 (Japanese)", Table::Japanese},
      {"繁體中文 (Chinese-Taiwan)", Table::ChineseTaiwan},
      {"简体中文 (Chinese-PRC)", Table::ChinesePRC},
      {"Dansk (Danish)", Table::Danish},
      {"Nederlands (Dutch)", Table::Dutch},
      {"Polski (Polish)", Table::Polish},
      {"Svenska (Swedish)", Table::Swedish},
      {"Português (Portuguese)", Table::Portuguese},
      {"Česky (Czech)", Table::Czech},
      {"Русский (Russian)", Table::Russian},
      {"Magyar (Hungarian)", Table::Hungarian},
      {"English (UK)", Table::English},
      {"suomalainen (Finnish)", Table::English},
      {"Türk (Turkish)", Table::English},
  };
  // This is an ASSERT and not an EXPECT, so a size mismatch stops the test before the loop indexes
  // past the end of expected.
  ASSERT_EQ(expected.size(), LanguageCount);
  for (unsigned language = 0; language < LanguageCount; ++language) {
    // The display name is converted with win32::narrow so that it can be compared with the UTF-8
    // literals; streaming the index names the failing language.
    EXPECT_EQ(win32::narrow(languageDisplayName(language)), expected[language].first) << language;
    EXPECT_EQ(tableOf(language), expected[language].second) << language;
  }
  // LanguageCount is the first index out of range: its name is null and its table falls back to
  // English.
  EXPECT_EQ(languageDisplayName(LanguageCount), nullptr);
  EXPECT_EQ(tableOf(LanguageCount), Table::English);
  // The tag is the language's own, also where it shows the English table:
  // the window backend picks faces by it (Korean, the two Chinese forms).
  const std::vector<std::pair<unsigned, std::string>> tags = {
      {0, "en"}, {1, "de"}, {5, "ko"}, {6, "ja"}, {7, "zh-tw"}, {8, "zh-cn"}, {15, "ru"}, {19, "tr"}, {LanguageCount, "en"}};
  // Index 19 (Turkish) gives "tr" although its table is English, and an index out of range gives
  // "en".
  for (const auto& [language, tag] : tags) EXPECT_EQ(languageTag(language), tag) << language;
}

TEST_F(LanguageTest, LanguageSetsListTheirLanguagesInOrderWithTheirDefault) {
  // A row gives a set number, the language indices the set offers in their expected order, and the
  // language chosen by default.
  struct Case {
    unsigned set;
    std::vector<unsigned> languages;
    unsigned defaultLanguage;
  } cases[] = {
      {0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 0},
      {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 14, 15, 16}, 0},
      {2, {0, 1, 2, 3, 4}, 0},
      {3, {0, 1, 2, 3, 4}, 0},
      {4, {0, 1, 2, 3, 4, 10, 11, 13, 14, 15, 8, 12}, 0},
      {5, {0, 5}, 5},
      {6, {0, 1, 2, 3, 4, 10, 11, 14, 15, 16}, 0},
      {7, {0, 2, 4}, 0},
      {8, {0, 5}, 5},
      {9, {0, 5}, 5},
      {10, {0, 1, 2, 3, 4, 5}, 0},
      {11, {0, 2, 4}, 0},
      {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 14, 15, 16}, 0},  // any number above 11 is set 1
      {1000, {0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 14, 15, 16}, 0},
  };
  // Comparing whole vectors checks the order as well: set 4 lists 8 and 12 after 15, so the list
  // is not simply ascending.
  for (const Case& c : cases) {
    const LanguageList list = languagesOf(c.set);
    EXPECT_EQ(list.languages, c.languages) << "set " << c.set;
    EXPECT_EQ(list.defaultLanguage, c.defaultLanguage) << "set " << c.set;
  }
  // languageSet maps the number passed in to a set: 35 and 0 give set 1, 20 gives set 5 and 1004
  // gives set 11.
  EXPECT_EQ(languageSet(35), 1u);  // no brand row: set 1
  EXPECT_EQ(languageSet(0), 1u);
  EXPECT_EQ(languageSet(20), 5u);
  EXPECT_EQ(languageSet(1004), 11u);
}

TEST_F(LanguageTest, SetLanguageSwitchesTheTableAndIgnoresIndicesAbove19) {
  // Starting in English depends on the fixture destructor having reset the language after the
  // previous test; in English message 282 reads "OK".
  EXPECT_EQ(currentLanguage(), EnglishLanguage);
  EXPECT_EQ(messageTextUtf8(282), "OK");

  setLanguage(KoreanLanguage);
  EXPECT_EQ(currentLanguage(), KoreanLanguage);
  EXPECT_EQ(messageTextUtf8(282), "확인");
  EXPECT_EQ(messageTextUtf8(61), "취소");

  // 20 is LanguageCount, the first index out of range.
  setLanguage(20);  // ignored: the language and table stay
  EXPECT_EQ(currentLanguage(), KoreanLanguage);
  EXPECT_EQ(messageTextUtf8(282), "확인");

  // The current language becomes 18, yet its texts come from the English table.
  setLanguage(18);  // Finnish has no table of its own
  EXPECT_EQ(currentLanguage(), 18u);
  EXPECT_EQ(messageTextUtf8(61), "Cancel");
  // messageText for the current language yields the same entry as the English table holds at 61.
  EXPECT_EQ(messageText(61), messageTable(Table::English)[61]);
}

TEST_F(LanguageTest, AMessageNumberOutsideTheCatalogueIsAMisuse) {
  // The recorder collects the assertions that fire while it exists, so misuse can be counted
  // instead of stopping the test.
  rova::testing::AssertRecorder asserts;
  EXPECT_STREQ(win32::narrow(messageText(MessageCount - 1)).c_str(), "Please start programs manually.");
  EXPECT_TRUE(asserts.all().empty());
  // Each of these three numbers gives an empty text and records one assertion, which is why
  // exactly three are expected afterwards.
  for (unsigned number : {MessageCount, MessageCount + 1, 100000u}) {
    EXPECT_EQ(std::u16string_view(messageText(number)), u"") << number;  // never a read past the table
  }
  ASSERT_EQ(asserts.all().size(), 3u);
  EXPECT_EQ(asserts.all()[0].condition, "number < MessageCount");
}

// The stored language, on a machine of the test's own.
class StoredLanguageTest : public LanguageTest {
 protected:
  // The stored language is the value LANGUAGE under this key in HKEY_CURRENT_USER.
  static constexpr char16_t KeyPath[] = u"Software\\ZORLA\\ZORLA_Launcher\\UI";

  // Creates the key if needed and writes LANGUAGE with any registry type, so tests can store
  // values that initialLanguage must reject.
  void storeValue(win32::DWORD type, const void* data, win32::DWORD size) {
    win32::RegKey key;
    ASSERT_EQ(key.create(win32::HKEY_CURRENT_USER, KeyPath), win32::ERROR_SUCCESS);
    ASSERT_EQ(win32::regSetValueEx(key.get(), u"LANGUAGE", type, data, size), win32::ERROR_SUCCESS);
  }
  void storeDword(win32::DWORD value) { storeValue(win32::REG_DWORD, &value, sizeof value); }

  // Each test of this fixture gets its own machine, so a value stored by one test is not seen by
  // the next.
  win32::testing::TempMachine machine_;
};

TEST_F(StoredLanguageTest, InitialLanguageIsTheStoredOneWhenTheSetOffersIt) {
  EXPECT_EQ(initialLanguage(35), 0u) << "nothing stored: the set's default";
  EXPECT_EQ(initialLanguage(20), KoreanLanguage) << "nothing stored, set 5: Korean";

  struct Case {
    std::int32_t oemCode;
    win32::DWORD stored;
    unsigned initial;
  } cases[] = {
      {35, 18, 0},  // Finnish is not in set 1
      {35, 12, 0},  // nor is Swedish
      {35, 5, 5},
      {35, 16, 16},
      {35, 0xFFFFFFFF, 0},
      {20, 1, 5},  // German is not in set 5; its default is Korean
      {20, 0, 0},
  };
  // Each row overwrites the same value. A stored language counts only when the set offers it;
  // otherwise the set's default is used, and 0xFFFFFFFF falls back too.
  for (const Case& c : cases) {
    storeDword(c.stored);
    EXPECT_EQ(initialLanguage(c.oemCode), c.initial) << c.oemCode << " with " << c.stored << " stored";
  }
}

TEST_F(StoredLanguageTest, AStoredValueOfAnotherTypeCountsAsMissing) {
  const char16_t text[] = u"5";
  // Even a text of "5", which would be a language that set 1 offers, is ignored because it is not
  // a DWORD; a QWORD is ignored as well.
  storeValue(win32::REG_SZ, text, sizeof text);
  EXPECT_EQ(initialLanguage(35), 0u);
  const std::uint64_t wide = 5;
  storeValue(win32::REG_QWORD, &wide, sizeof wide);
  EXPECT_EQ(initialLanguage(35), 0u);
  EXPECT_EQ(initialLanguage(20), KoreanLanguage);
}

TEST_F(StoredLanguageTest, StoreLanguageWritesADwordThatInitialLanguageReadsBack) {
  ASSERT_TRUE(storeLanguage(KoreanLanguage));
  win32::RegKey key;
  ASSERT_EQ(key.open(win32::HKEY_CURRENT_USER, KeyPath), win32::ERROR_SUCCESS);
  // size goes in as the buffer size, sizeof value.
  win32::DWORD type = 0, value = 0, size = sizeof value;
  ASSERT_EQ(win32::regQueryValueEx(key.get(), u"LANGUAGE", &type, &value, &size), win32::ERROR_SUCCESS);
  EXPECT_EQ(type, win32::REG_DWORD);
  EXPECT_EQ(value, KoreanLanguage);
  EXPECT_EQ(initialLanguage(35), KoreanLanguage);

  // A value of the wrong type is replaced by the DWORD.
  const char16_t text[] = u"junk";
  // The REG_SZ value is overwritten by storeLanguage, and initialLanguage(35) then reads back 1,
  // which set 1 offers.
  storeValue(win32::REG_SZ, text, sizeof text);
  ASSERT_TRUE(storeLanguage(1));
  EXPECT_EQ(initialLanguage(35), 1u);
}

}  // namespace
