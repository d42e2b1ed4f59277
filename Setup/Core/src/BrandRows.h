// The brands this setup knows besides its own: per OEM code the names,
// the edition word, the product-information number and the languages. The
// setup's own code 35 has no row and takes every default.
#pragma once

#include <cstdint>
#include <string_view>

namespace setup::detail {

struct BrandRow {
  std::int32_t oemCode;
  std::u16string_view edition7Name;      // empty: the default "Tavro"
  std::u16string_view otherEditionName;  // empty: the default "Vorn"
  std::u16string_view editionOverride;   // empty: the edition's own word
  std::int32_t productInfoNumber;
  unsigned languageSet;
  bool fixesLanguage;
};

// The row of a code, or null.
const BrandRow* brandRow(std::int32_t oemCode);

}  // namespace setup::detail
