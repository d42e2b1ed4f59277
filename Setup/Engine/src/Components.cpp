/*
 * Looks components up by their bit in the Components table, giving null or an empty package name
 * when no entry matches.
 */
#include "SetupEngine/Components.h"

namespace setup {

// Linear search; the first entry with the bit wins.
const Component* componentOf(std::uint32_t bit) {
  for (const Component& c : Components)
    if (c.bit == bit) return &c;
  return nullptr;
}

std::u16string_view componentPackageName(std::uint32_t bit) {
  const Component* c = componentOf(bit);
  return c != nullptr ? c->package : std::u16string_view{};
}

}  // namespace setup
