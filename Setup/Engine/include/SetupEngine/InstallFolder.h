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
// characters. Text without a drive (empty, relative, a network path) is
// refused too.
bool checkInstallFolder(std::u16string_view folder);
// What makes a folder one that may not be installed into, in a few words
// naming what is at fault (the component "..", the character *, the length
// and the limit); empty when it may be. The rules alone: nothing on the
// machine is looked at but the Windows folder's name.
std::string installFolderProblem(std::u16string_view folder);
// Why a folder that passes the rules cannot be made and written on this
// machine: its drive does not exist, it or a folder above it is a file, or
// the deepest part that exists takes no new entries (a read-only drive);
// empty when it can. Nothing is made.
std::string folderAccessProblem(std::u16string_view folder);
// Both of the above, the rules first: why the folder page refuses a new
// install folder.
std::string newFolderProblem(std::u16string_view folder);
// The one form a folder is used and recorded in, whatever way it was typed:
// backslashes only, doubled separators made single, no trailing separator
// (a drive root keeps its one: "C:\\"), the drive letter in upper case as the
// machine names its drives. Anything else is kept as typed, for the checks
// above to judge.
std::u16string normalizeInstallFolder(std::u16string_view folder);
// Why the folder an installation recorded cannot be installed into again, in
// a few words; empty when it can. It is judged in its normal form, by the
// rules that keep the engine's paths and command lines sound and on a drive
// of the machine; the rules that only steer a new choice (the Windows folder)
// do not apply to a product that is already there.
std::string recordedFolderProblem(std::u16string_view folder);
// The longest tail the setup appends to the install folder.
std::size_t derivedPathReserve();

}  // namespace setup
