// Between the registry store and the machine's initialisation: the store asks
// for the machine's default content the first time it opens a database that
// does not have it yet.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "PlatformWin32/Win32Error.h"

namespace win32::detail {

// Writes the default keys and values that are missing (never changing one
// that exists). Defined with the machine's initialisation.
DWORD seedRegistry();

// Marks the open store as holding the default content.
DWORD markRegistrySeeded();

}  // namespace win32::detail

namespace win32::detail {

// Undoes, newest first and in one transaction of the store, every registry
// change recorded under the change journal, then forgets the records. What
// it had to leave (a key that now holds what others made) goes to left. The
// calling process must not be working under that journal itself.
DWORD undoRegistryChanges(const std::string& journal, std::size_t& undone, std::vector<std::string>& left);

// Takes back the deletion marks ("DeleteFlag") the journal's changes set on
// services, first: any look at the services finishes the deletion of a
// marked service that has stopped, which an undo must not let happen.
DWORD undoServiceDeletionMarks(const std::string& journal);

// Puts every committed change of the store on disk (a power cut after it
// loses none).
DWORD flushRegistry();

// Forgets the journal's records: its changes are kept.
DWORD forgetRegistryChanges(const std::string& journal);

DWORD countRegistryChanges(const std::string& journal, std::size_t& count);

}  // namespace win32::detail
