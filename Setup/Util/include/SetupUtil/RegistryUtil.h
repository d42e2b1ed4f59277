// The install engine's single-value registry helpers: each opens or creates
// its key, does one value and closes the key again. Results are Win32 error
// codes (0 is success).
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "PlatformWin32/Registry.h"

namespace setup {

using win32::DWORD;
using win32::HKEY;

// Creates the key with write access and writes text as REG_SZ, terminating
// zero included.
DWORD writeString(HKEY hive, std::u16string_view key, std::u16string_view name, std::u16string_view text);

// Creates the key with write access and writes a REG_DWORD.
DWORD writeNumber(HKEY hive, std::u16string_view key, std::u16string_view name, DWORD value);

// Opens the key for reading and reads at most 4 bytes into value.
DWORD readNumber(HKEY hive, std::u16string_view key, std::u16string_view name, DWORD& value);

// Opens the key with the given access, asks for the value's size, then reads
// it into a new zero-filled buffer of twice that many bytes, which text then
// owns (so the text is always terminated). On failure text is left empty and
// nothing is allocated.
DWORD readString(HKEY hive, std::u16string_view key, std::u16string_view name, win32::REGSAM access,
                 std::unique_ptr<char16_t[]>& text);

// The setup's one read of a text value: readString under HKEY_LOCAL_MACHINE
// with read access, the text up to its first zero. False, with text left as
// it was, when the key or the value cannot be read.
bool readMachineString(std::u16string_view key, std::u16string_view name, std::u16string& text);

}  // namespace setup
