/*
 * Hands folder-tree deletion to the platform shell helper and returns its result.
 */
#include "MachineActions.h"

#include "PlatformWin32/Shell.h"

namespace setup::detail {

bool deleteFolderTree(std::u16string_view folder) { return win32::shellDeleteTree(folder); }

}  // namespace setup::detail
