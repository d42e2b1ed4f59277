#include "SetupCore/MessageCatalogue.h"

#include <array>
#include <mutex>

#include "MessageSources.h"
#include "PlatformWin32/Unicode.h"
#include "SetupCore/Languages.h"
#include "VxFoundation/VxAssert.h"

namespace setup {

namespace {

using Entries = std::array<const char16_t*, TableEntries>;

// The compiled-in sources hold only the messages with text; the full array
// of a table is laid out the first time the table is used, so that only the
// tables a run needs take memory.
void layOut(Entries& entries, const detail::TableSource& source) {
  entries.fill(u"");
  for (const detail::MessageEntry& entry : source.entries) entries[entry.number] = entry.text;
  entries[SentinelNumber] = SentinelText;
  entries[SentinelNumber + 1] = nullptr;
}

}  // namespace

const char16_t* const* messageTable(Table table) {
  static std::array<std::once_flag, TableCount> laidOut;
  static std::array<Entries, TableCount> tables;
  const auto t = static_cast<unsigned>(table);
  std::call_once(laidOut.at(t), [t] { layOut(tables[t], detail::TableSources[t]); });
  return tables[t].data();
}

std::span<const std::uint16_t> untranslatedMessages(Table table) {
  return detail::TableSources[static_cast<unsigned>(table)].untranslated;
}

const char16_t* messageText(unsigned number) {
  VXASSERT(number < MessageCount, "message number outside the catalogue");
  if (number >= MessageCount) return u"";
  return messageTable(tableOf(currentLanguage()))[number];
}

std::string messageTextUtf8(unsigned number) { return win32::narrow(messageText(number)); }

}  // namespace setup
