// File-system calls on Windows paths, in the manner of the Win32 calls they
// stand in for: bool or a sentinel result, the reason in the last error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PlatformWin32/Win32Error.h"

namespace win32 {

inline constexpr DWORD INVALID_FILE_ATTRIBUTES = 0xFFFFFFFFu;
inline constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x1;
inline constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x10;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
// A symbolic link (with FILE_ATTRIBUTE_DIRECTORY when it leads to a folder).
inline constexpr DWORD FILE_ATTRIBUTE_REPARSE_POINT = 0x400;

inline constexpr DWORD MOVEFILE_REPLACE_EXISTING = 0x1;
inline constexpr DWORD MOVEFILE_COPY_ALLOWED = 0x2;
inline constexpr DWORD MOVEFILE_WRITE_THROUGH = 0x8;

// Attributes of a file or folder, or INVALID_FILE_ATTRIBUTES (last error set).
DWORD getFileAttributes(std::u16string_view path);

// Creates one folder; fails with ERROR_ALREADY_EXISTS when it exists and
// ERROR_PATH_NOT_FOUND when its parent does not.
bool createDirectory(std::u16string_view path);

// Removes one empty folder (ERROR_DIR_NOT_EMPTY otherwise).
bool removeDirectory(std::u16string_view path);

// Deletes one file (not a folder: ERROR_ACCESS_DENIED, as Windows says).
bool deleteFile(std::u16string_view path);

// Moves or renames a file or folder. Without MOVEFILE_REPLACE_EXISTING an
// existing destination fails with ERROR_ALREADY_EXISTS; with
// MOVEFILE_COPY_ALLOWED a move across file systems copies and deletes;
// MOVEFILE_WRITE_THROUGH flushes the result to disk before returning.
bool moveFileEx(std::u16string_view source, std::u16string_view destination, DWORD flags);

// Copies one file; with failIfExists an existing destination fails with
// ERROR_FILE_EXISTS.
bool copyFile(std::u16string_view source, std::u16string_view destination, bool failIfExists);

struct FindData {
  std::u16string name;  // the entry's name as stored
  DWORD attributes = 0;
  std::uint64_t size = 0;
};

// Lists the entries matching a pattern whose last component may hold the
// wildcards '*' and '?' (matched case-insensitively), e.g. "C:\dir\*".
// Like FindFirstFile, the listing of a folder includes "." and "..".
// Fails with ERROR_PATH_NOT_FOUND when the folder does not exist and with
// ERROR_FILE_NOT_FOUND when nothing matches.
bool findFiles(std::u16string_view pattern, std::vector<FindData>& entries);

// Opens a file as the C run-time library's _wopen does (O_* flags of the
// host, mode bits when creating). Returns the descriptor, or -1 with the last
// error set and errno left as the failing call set it.
int openFile(std::u16string_view path, int flags, int mode = 0666);

}  // namespace win32
