// The property list of an installation's command line.
#pragma once

#include <string_view>

#include "PropertyText.h"

namespace win32::msi {

// Parses NAME=value and NAME="quoted value" pairs separated by blanks; inside
// quotes "" stands for one quote. Names are letters, digits, '_' and '.'
// (case-sensitive). Returns false for anything else: a word without '=', an
// empty or bad name, an unterminated quote.
bool parseCommandLine(std::u16string_view text, Properties& properties);

}  // namespace win32::msi
