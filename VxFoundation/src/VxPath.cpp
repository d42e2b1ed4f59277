/*
 * File system helpers over a thin Win32 layer that treat both backslash and slash as separators.
 * The directory helpers create or delete a whole chain, and the name helpers split a path string
 * without touching the disk.
 */
#include "VxFoundation/VxPath.h"

#include <vector>

#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/WinPath.h"

namespace Orvo {

namespace {

inline bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

bool fileExists(const VxString& path) {
  return win32::getFileAttributes(path.view()) != win32::INVALID_FILE_ATTRIBUTES;
}

bool makeDirectories(const VxString& path) {
  std::u16string p = path.str();
  if (!p.empty() && isSeparator(p.back())) p.pop_back();
  if (p.empty()) return false;
  // Create each missing prefix that ends before a separator, skipping the
  // root ("C:\", "\") and doubled separators.
  for (std::size_t i = 1; i < p.size(); ++i) {
    // Example: for C:\a\b the separator after C: is skipped, C:\a is created if missing, and the
    // full path is handled below.
    if (!isSeparator(p[i]) || p[i - 1] == u':' || isSeparator(p[i - 1])) continue;
    std::u16string_view prefix(p.data(), i);
    if (win32::getFileAttributes(prefix) == win32::INVALID_FILE_ATTRIBUTES) {
      if (!win32::createDirectory(prefix)) return false;
    }
  }
  // The last create's result is not checked. Success is whether something exists at the path
  // afterwards, so a path that already existed counts.
  if (win32::getFileAttributes(p) == win32::INVALID_FILE_ATTRIBUTES) win32::createDirectory(p);
  return win32::getFileAttributes(p) != win32::INVALID_FILE_ATTRIBUTES;
}

bool removeDirectoryTree(const VxString& path) {
  if (path.isEmpty()) return false;
  std::vector<win32::FindData> entries;
  if (!win32::findFiles((path + u"\\*").view(), entries)) return false;
  // Stops at the first entry that cannot be removed, leaving the rest of the tree in place.
  for (const win32::FindData& e : entries) {
    if (e.name == u"." || e.name == u"..") continue;
    VxString full = path + u"\\" + VxString(e.name);
    bool ok;
    if (e.attributes & win32::FILE_ATTRIBUTE_REPARSE_POINT) {
      // A link is removed itself; what it leads to is not part of the tree.
      ok = (e.attributes & win32::FILE_ATTRIBUTE_DIRECTORY) ? win32::removeDirectory(full.view())
                                                             : win32::deleteFile(full.view());
    } else if (e.attributes & win32::FILE_ATTRIBUTE_DIRECTORY) {
      ok = removeDirectoryTree(full);
    } else {
      ok = win32::deleteFile(full.view());
    }
    if (!ok) return false;
  }
  return win32::removeDirectory(path.view());
}

bool moveFile(const VxString& source, const VxString& destination, bool replace) {
  // Copy-allowed lets the move cross volumes; write-through makes the call return only after the
  // move is flushed.
  win32::DWORD flags = win32::MOVEFILE_COPY_ALLOWED | win32::MOVEFILE_WRITE_THROUGH;
  if (replace) flags |= win32::MOVEFILE_REPLACE_EXISTING;
  return win32::moveFileEx(source.view(), destination.view(), flags);
}

bool deleteFile(const VxString& path) { return win32::deleteFile(path.view()); }

VxString modulePath() { return VxString::fromUtf8(win32::modulePath()); }

VxString fileNameOf(const VxString& path) {
  const std::u16string& s = path.str();
  std::size_t last = s.find_last_of(u"\\/");
  if (last == std::u16string::npos || s.size() == 1) return path;
  if (last + 1 == s.size()) {
    // A trailing separator: the name is the component before it.
    std::size_t prev = s.size() >= 2 ? s.find_last_of(u"\\/", s.size() - 2) : std::u16string::npos;
    std::size_t begin = prev == std::u16string::npos ? 0 : prev + 1;
    return VxString(s.substr(begin, last - begin));
  }
  return VxString(s.substr(last + 1));
}

void stripTrailingSeparator(VxString& path) {
  const std::u16string& s = path.str();
  std::size_t last = s.find_last_of(u"\\/");
  if (last != std::u16string::npos && last != 0 && last + 1 == s.size())
    path = VxString(s.substr(0, last));
}

void parentDirectoryOf(VxString& path) {
  stripTrailingSeparator(path);
  VxString name = fileNameOf(path);
  if (name.isEmpty() || name.length() == path.length()) return;
  path = VxString(path.str().substr(0, path.length() - name.length()));
  stripTrailingSeparator(path);
}

}  // namespace Orvo
