// Between the registry store and the machine's initialisation: the store asks
// for the machine's default content the first time it opens a database that
// does not have it yet.
#pragma once

#include "PlatformWin32/Win32Error.h"

namespace win32::detail {

// Writes the default keys and values that are missing (never changing one
// that exists). Defined with the machine's initialisation.
DWORD seedRegistry();

// Marks the open store as holding the default content.
DWORD markRegistrySeeded();

}  // namespace win32::detail
