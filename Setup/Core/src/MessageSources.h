// The catalogue as the build compiles it in (the generated MessageTables.cpp):
// per table its messages with text, in number order, and the numbers that
// hold the English text because their translation is missing.
#pragma once

#include <cstdint>
#include <span>

#include "SetupCore/CatalogueLayout.h"

namespace setup::detail {

struct MessageEntry {
  std::uint16_t number;
  const char16_t* text;
};

struct TableSource {
  std::span<const MessageEntry> entries;
  std::span<const std::uint16_t> untranslated;
};

extern const TableSource TableSources[TableCount];

}  // namespace setup::detail
