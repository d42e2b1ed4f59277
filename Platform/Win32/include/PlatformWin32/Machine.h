// The machine: a folder that plays the part of one Windows computer.
// It is $ZORLA_MACHINE, else ${XDG_DATA_HOME:-$HOME/.local/share}/zorla/machine,
// and is created on first use with a machine.ini whose [system] section says
// which Windows the machine presents and whose [drives] section maps drive
// letters to folders (relative ones are relative to the machine folder).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "PlatformWin32/Win32Error.h"

namespace win32 {

// What [system] of machine.ini says, with the defaults filled in for keys
// that are missing or unreadable.
struct SystemSettings {
  DWORD majorVersion = 10;
  DWORD minorVersion = 0;
  DWORD buildNumber = 19045;
  DWORD productType = 1;  // 1 workstation, 2 domain controller, 3 server
  DWORD servicePackMajor = 0;
  DWORD servicePackMinor = 0;
  std::string userName;  // default: the host user
  std::string timeZone;  // a Windows time-zone key name; default: the host's zone
  std::string windowsFolder = "C:\\Windows";  // "X:\\folder", no trailing backslash
};

// One [drives] entry: "C = folder", and optionally "C.type" (the drive type
// number, default 3, fixed), "C.total" and "C.free" (bytes; a suffix K, M, G
// or T multiplies by powers of 1024) for a simulated volume.
struct DriveConfig {
  std::string folder;  // native, absolute
  DWORD type = 3;
  std::optional<std::uint64_t> totalBytes;
  std::optional<std::uint64_t> freeBytes;
};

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

// The [system] settings of the machine (read with the drive table).
const SystemSettings& systemSettings();

// The full [drives] entry of a drive letter, or nothing when it is not mapped.
std::optional<DriveConfig> driveConfig(char16_t letter);

// The letters of all mapped drives, in alphabetical order ("CD").
std::string mappedDriveLetters();

// Writes the [system] keys that machine.ini lacks, with their defaults; keys
// that are there are never changed. Returns false when machine.ini could not
// be written.
bool completeMachineIni();

// Something wrong with the machine, in one line that names the file (and
// the line of machine.ini). A fatal problem makes the machine unusable: the
// folder is not a folder or cannot be used, machine.ini cannot be read or
// holds lines that are neither INI headers nor "key = value". The others are
// values the machine cannot use and replaces by their defaults.
struct MachineProblem {
  bool fatal = false;
  std::string text;
};

// Looks at the machine folder and machine.ini as they are now, without
// creating anything.
std::vector<MachineProblem> checkMachine();

// Forgets what was read, so that the next call reads ZORLA_MACHINE and
// machine.ini again. For tests and tools that switch machines.
void resetMachine();

}  // namespace win32
