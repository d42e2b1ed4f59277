#include "SetupCore/Languages.h"

#include <array>
#include <atomic>

#include "BrandRows.h"
#include "RovaUtil/RwRegistry.h"

namespace setup {

namespace {

// The current language; the current table follows from it. Atomic, because
// the install worker reads texts while the wizard runs.
std::atomic<unsigned> current{EnglishLanguage};

struct Language {
  const char16_t* displayName;
  Table table;
  const char* tag;  // the language's own tag, whatever table it is shown in
};

constexpr std::array<Language, LanguageCount> Languages = {{
    {u"English", Table::English, "en"},
    {u"Deutsch (German)", Table::German, "de"},
    {u"Français (French)", Table::French, "fr"},
    {u"Italiano (Italian)", Table::Italian, "it"},
    {u"Español (Spanish)", Table::Spanish, "es"},
    {u"한국어 (Korean)", Table::Korean, "ko"},
    {u"日本語 (Japanese)", Table::Japanese, "ja"},
    {u"繁體中文 (Chinese-Taiwan)", Table::ChineseTaiwan, "zh-tw"},
    {u"简体中文 (Chinese-PRC)", Table::ChinesePRC, "zh-cn"},
    {u"Dansk (Danish)", Table::Danish, "da"},
    {u"Nederlands (Dutch)", Table::Dutch, "nl"},
    {u"Polski (Polish)", Table::Polish, "pl"},
    {u"Svenska (Swedish)", Table::Swedish, "sv"},
    {u"Português (Portuguese)", Table::Portuguese, "pt"},
    {u"Česky (Czech)", Table::Czech, "cs"},
    {u"Русский (Russian)", Table::Russian, "ru"},
    {u"Magyar (Hungarian)", Table::Hungarian, "hu"},
    // Offered without tables of their own.
    {u"English (UK)", Table::English, "en-gb"},
    {u"suomalainen (Finnish)", Table::English, "fi"},
    {u"Türk (Turkish)", Table::English, "tr"},
}};

// Language sets 0 to 11, each an ordered list and its default.
const std::array<LanguageList, 12>& sets() {
  static const std::array<LanguageList, 12> table = {{
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, 0},
      {{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 13, 14, 15, 16}, 0},
      {{0, 1, 2, 3, 4}, 0},
      {{0, 1, 2, 3, 4}, 0},
      {{0, 1, 2, 3, 4, 10, 11, 13, 14, 15, 8, 12}, 0},
      {{0, 5}, 5},
      {{0, 1, 2, 3, 4, 10, 11, 14, 15, 16}, 0},
      {{0, 2, 4}, 0},
      {{0, 5}, 5},
      {{0, 5}, 5},
      {{0, 1, 2, 3, 4, 5}, 0},
      {{0, 2, 4}, 0},
  }};
  return table;
}

// Where the suite's launcher and the next setup find the user's language.
const rova::registry& languageKey() {
  static const rova::registry key(win32::HKEY_CURRENT_USER, u"Software\\ZORLA\\ZORLA_Launcher");
  return key;
}
constexpr char16_t LanguageSubKey[] = u"UI";
constexpr char16_t LanguageValue[] = u"LANGUAGE";

}  // namespace

const char16_t* languageDisplayName(unsigned language) {
  return language < LanguageCount ? Languages[language].displayName : nullptr;
}

const char* languageTag(unsigned language) { return language < LanguageCount ? Languages[language].tag : "en"; }

Table tableOf(unsigned language) { return language < LanguageCount ? Languages[language].table : Table::English; }

unsigned languageSet(std::int32_t oemCode) {
  const detail::BrandRow* row = detail::brandRow(oemCode);
  return row ? row->languageSet : 1;
}

LanguageList languagesOf(unsigned set) {
  return sets()[set < sets().size() ? set : 1];
}

void setLanguage(unsigned language) {
  if (language >= LanguageCount) return;
  current.store(language);
}

unsigned currentLanguage() { return current.load(); }

unsigned initialLanguage(std::int32_t oemCode) {
  const LanguageList list = languagesOf(languageSet(oemCode));
  win32::DWORD stored = 0;
  if (!languageKey().readDword(LanguageSubKey, LanguageValue, stored)) return list.defaultLanguage;
  for (unsigned language : list.languages)
    if (language == stored) return language;
  return list.defaultLanguage;
}

bool storeLanguage(unsigned language) { return languageKey().writeDword(LanguageSubKey, LanguageValue, language); }

}  // namespace setup
