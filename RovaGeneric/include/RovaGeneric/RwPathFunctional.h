// Path helpers of the utility library that work on the text of a Windows path
// alone; nothing here touches the disk.
#pragma once

#include <string>
#include <string_view>

class RwPathFunctional {
 public:
  // The root of a path, always ending in a backslash: "C:\" for a path on a
  // drive ("c:/a/b", "C:" and the drive-relative "C:dir" included),
  // "\\server\share\" for a UNC path ("\\server\" when no share is named),
  // "\" for a path rooted without a drive, and "" for a relative path.
  // Both '\' and '/' separate. An empty path is a misuse: it is reported
  // through the assertion handler and gives "".
  static std::u16string pathRoot(std::u16string_view path);
};
