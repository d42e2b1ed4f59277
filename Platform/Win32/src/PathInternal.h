// Private helpers shared by WinPath.cpp and FileSystem.cpp: the translation
// of a Windows path with the details the file calls need, and the decoding
// of UTF-8 names code point by code point (case folding is public, in
// PlatformWin32/Unicode.h).
#pragma once

#include <string>
#include <string_view>

#include "PlatformWin32/Unicode.h"

namespace win32::detail {

struct NativePath {
  std::string path;         // the native path
  std::string parent;       // the native folder holding the last component (empty for a root)
  std::string lastWritten;  // the last component as the caller wrote it (empty for a root)
  char16_t drive = 0;       // the drive letter in upper case, 0 for a native path
  bool driveRoot = false;   // the path is the root of its drive
  bool root = false;        // the path has no component (drive root, "/" or ".")
};

// Translates a Windows path; on failure sets the last error
// (ERROR_PATH_NOT_FOUND or ERROR_INVALID_NAME) and returns false.
bool translatePath(std::u16string_view windowsPath, NativePath& out);

// Decodes the next code point of a UTF-8 string; an invalid byte b decodes to
// 0xDC00 + b so that it only ever equals the same invalid byte.
char32_t nextCodePoint(std::string_view s, std::size_t& pos);

// Joins a folder and a name ("" is the working folder, "/" the root).
std::string joinPath(const std::string& folder, std::string_view name);

}  // namespace win32::detail
