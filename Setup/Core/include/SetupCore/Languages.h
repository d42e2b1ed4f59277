// The languages the setup offers: twenty entries over the seventeen message
// tables, the language sets that restrict them per brand, the current
// language and the one remembered in the registry for the suite's programs.
#pragma once

#include <cstdint>
#include <vector>

#include "SetupCore/CatalogueLayout.h"

namespace setup {

inline constexpr unsigned LanguageCount = 20;
inline constexpr unsigned EnglishLanguage = 0;
inline constexpr unsigned KoreanLanguage = 5;

// "English", "Deutsch (German)", ..., "Türk (Turkish)"; null above 19.
const char16_t* languageDisplayName(unsigned language);
// The language's tag ("en", "de", "ko", "zh-cn", "zh-tw", "ja", ...); "en"
// above 19.
const char* languageTag(unsigned language);
// The table of a language: its own, or English for 17 to 19 and above 19.
Table tableOf(unsigned language);

// An ordered list of language indices and its default language.
struct LanguageList {
  std::vector<unsigned> languages;
  unsigned defaultLanguage = EnglishLanguage;
};

// The language set of a brand (OEM) code: its brand row's set, else 1.
unsigned languageSet(std::int32_t oemCode);
// The languages of a set 0 to 11; any other number gives set 1.
LanguageList languagesOf(unsigned set);

// Switches the current language and with it the current table. An index
// above 19 is ignored. Meant for the main thread before the install worker
// starts; messageText may be called from any thread meanwhile.
void setLanguage(unsigned language);
unsigned currentLanguage();

// The language to preselect for a brand: the stored language when its set
// offers it, else the set's default. A missing stored value, or one that is
// not a REG_DWORD, counts as none. The registry accessor's diagnostics must
// be off (as the setup program keeps them), or a missing value is reported
// as misuse.
unsigned initialLanguage(std::int32_t oemCode);
// Remembers the language for the suite's programs and the next setup:
// HKEY_CURRENT_USER "Software\ZORLA\ZORLA_Launcher\UI" value "LANGUAGE"
// (REG_DWORD), creating the key when missing. The setup ignores a failure.
bool storeLanguage(unsigned language);

}  // namespace setup
