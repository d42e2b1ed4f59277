// The catalogue texts the alerts of this library show, in the current
// language.
#pragma once

#include <string>

namespace setup::detail {

std::u16string catalogueText(unsigned number);

}  // namespace setup::detail
