// The property list of an installation's command line.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace win32::msi {

// Parses NAME=value and NAME="quoted value" pairs separated by blanks; inside
// quotes "" stands for one quote. Names are letters, digits, '_' and '.'
// (case-sensitive). Returns false for anything else: a word without '=', an
// empty or bad name, an unterminated quote.
bool parseCommandLine(std::u16string_view text, std::map<std::u16string, std::u16string>& properties);

}  // namespace win32::msi
