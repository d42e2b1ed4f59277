// The texts of a package's Registry rows: property references resolved
// against the installation's properties, and the values of the typed rows
// parsed. Everything here works on text alone; a false result means the
// package is invalid.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformWin32/Win32Error.h"

namespace win32::msi {

// Property name -> value; names are case-sensitive.
using Properties = std::map<std::u16string, std::u16string>;

// A character of a property name: ASCII letters and digits, '_' and '.'.
bool isPropertyNameChar(char16_t c);

// Resolves "[NAME]" to the property's value (empty when unknown) and "[\x]"
// to x. Other bracketed forms stay as written: they would reach outside the
// package (environment, other files), which a package is not allowed to do.
// Substituted values are not scanned again.
std::u16string formatText(std::u16string_view text, const Properties& props);

// The parts of a REG_MULTI_SZ value: split at "[~]" first, then each part
// resolved, so that a property value holding "[~]" stays one part. Empty
// parts are dropped.
std::vector<std::u16string> formatMultiString(std::u16string_view text, const Properties& props);

// A REG_DWORD value: decimal, optionally negative, from -2147483648 to
// 4294967295 (a negative number is stored as its two's complement).
bool parseDword(std::u16string_view text, DWORD& out);

// A REG_BINARY value: two hex digits per byte, either case. Appends to out.
bool parseHex(std::u16string_view text, std::vector<std::uint8_t>& out);

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in out, upper-cased. The code
// names the product's record file, so nothing else may pass.
bool normalizeProductCode(std::u16string_view in, std::u16string& out);

}  // namespace win32::msi
