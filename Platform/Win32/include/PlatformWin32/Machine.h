// The machine: a folder that plays the part of one Windows computer.
// It is $ZORLA_MACHINE, else ${XDG_DATA_HOME:-$HOME/.local/share}/zorla/machine,
// and is created on first use with a machine.ini whose [drives] section maps
// drive letters to folders (relative ones are relative to the machine folder).
#pragma once

#include <optional>
#include <string>

namespace win32 {

// The native path of the machine folder (no trailing slash). The first call of
// a process (or the first after resetMachine) creates the folder, a default
// machine.ini ("[drives]" with "C = drive_c") when there is none, and the
// folder of every mapped drive.
const std::string& machineFolder();

// The native path of machine.ini.
std::string machineIniPath();

// The native folder of a drive letter (either case), or nothing when the letter
// is not mapped in [drives].
std::optional<std::string> driveFolder(char16_t letter);

// Forgets what was read, so that the next call reads ZORLA_MACHINE and
// machine.ini again. For tests and tools that switch machines.
void resetMachine();

}  // namespace win32
