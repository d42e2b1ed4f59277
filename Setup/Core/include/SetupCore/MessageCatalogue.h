// The message catalogue: every text the setup shows after start-up, one
// table per language, compiled into the program. The current table follows
// the current language (Languages.h); English until a language is chosen.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "SetupCore/CatalogueLayout.h"

namespace setup {

// Message n of the current table, a zero-terminated text that lives as long
// as the process. Numbers the setup does not use are empty. A number above
// 3943 is a programming error (a VXASSERT failure); should the assertion
// handler return, the text is empty. Safe from any thread.
const char16_t* messageText(unsigned number);
// The same text in UTF-8.
std::string messageTextUtf8(unsigned number);

// The TableEntries entries of a table: the messages, the sentinel and the
// null entry. The array is built on first use and never changes.
const char16_t* const* messageTable(Table table);

// The numbers of a table that hold the English text only because their
// translation is missing (see MessageFile.h); empty when all are translated.
std::span<const std::uint16_t> untranslatedMessages(Table table);

}  // namespace setup
