// Whether a folder may be installed into, as the folder page and the tools
// that install without the wizard decide it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace setup {

// Whether a folder may be installed into: an absolute folder on a drive
// ("C:\Tavro"), not a drive root, not the Windows folder or inside it, no
// character Windows forbids in paths (" < > | ? *, control characters, a
// colon after the drive's), no "." or ".." component, no component ending in
// a dot or a blank or named as a device (CON, NUL, COM1, ...), and short
// enough that every path the setup derives from it stays within 259
// characters. Text without a drive colon is left to the space check, which
// refuses it.
bool checkInstallFolder(std::u16string_view folder);
// What makes a folder one that may not be installed into, in a few words
// ("a \"..\" component"); empty when it may be. Unlike the check above, text
// without a drive is refused here.
std::string installFolderProblem(std::u16string_view folder);
// The longest tail the setup appends to the install folder.
std::size_t derivedPathReserve();

}  // namespace setup
