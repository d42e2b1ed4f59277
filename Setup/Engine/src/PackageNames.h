// The names a package may give its entries: relative Windows paths that stay
// inside the package folder and that Windows could create.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace setup::detail {

// Empty when path is a name the reader accepts, else the reason it is not:
// an absolute path, a drive letter or any colon, an empty, "." or ".."
// component, a character Windows forbids in names (control characters and
// < > : " / | ? *), a component ending in a dot or blank, a reserved device
// name (CON, PRN, AUX, NUL, COM0-9, LPT0-9, also with an extension), a
// component longer than 255 or a path longer than 259 UTF-16 units, or
// text that is not valid UTF-16.
std::string checkEntryPath(std::u16string_view path);

// The components of a backslash-separated path.
std::vector<std::u16string_view> splitEntryPath(std::u16string_view path);

// The name as text for messages: UTF-8, control characters as \xNN.
std::string displayName(std::u16string_view name);

}  // namespace setup::detail
