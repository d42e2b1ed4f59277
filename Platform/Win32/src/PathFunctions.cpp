#include "PlatformWin32/PathFunctions.h"

#include "PlatformWin32/FileSystem.h"

namespace win32 {

std::u16string joinPath(std::u16string_view folder, std::u16string_view name) {
  std::u16string path(folder);
  if (!path.empty() && path.back() != u'\\' && path.back() != u'/') path += u'\\';
  path += name;
  return path;
}

bool isFolder(std::u16string_view path) {
  const DWORD attributes = getFileAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool isFile(std::u16string_view path) {
  const DWORD attributes = getFileAttributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace win32
