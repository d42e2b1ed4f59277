// The utility library's registry accessor: a root key and a base path under
// it, through which single DWORD values are read and written. Results are
// booleans; the Win32 error stays in the last error.
#pragma once

#include <string>
#include <string_view>

#include "PlatformWin32/Registry.h"

namespace rova {

class registry {
 public:
  // The base path gets a trailing backslash when it has none.
  registry(win32::HKEY root, std::u16string_view basePath);

  // Reads a REG_DWORD value from base path + subKey. A value of another type
  // fails with ERROR_UNSUPPORTED_TYPE (1630) and leaves value alone.
  bool readDword(std::u16string_view subKey, std::u16string_view valueName, win32::DWORD& value) const;
  // Creates base path + subKey when missing and writes a REG_DWORD value.
  bool writeDword(std::u16string_view subKey, std::u16string_view valueName, win32::DWORD value) const;

  const std::u16string& basePath() const { return basePath_; }

  // Misuse (an accessor without a root or path, a failed open, query or set,
  // a value of the wrong type) goes to the library's diagnostic reporter
  // when diagnostics are on. Programs that treat these failures as ordinary
  // results switch them off; either way the failure result is the same.
  static void setDiagnostics(bool on);
  static bool diagnostics();

 private:
  win32::HKEY root_;
  std::u16string basePath_;
};

// ERROR_UNSUPPORTED_TYPE: the value exists with another type.
inline constexpr win32::DWORD ERROR_UNSUPPORTED_TYPE = 1630;

}  // namespace rova
