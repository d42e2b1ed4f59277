// Helpers over Windows paths on the machine: create, test, move and remove
// files and folder trees, and take paths apart. The splitting helpers accept
// both '\' and '/'; failures are reported through the result alone, the reason
// left in the last error by the failing call.
#pragma once

#include "VxFoundation/VxString.h"

namespace Orvo {

// True when the path names a file or folder.
bool fileExists(const VxString& path);
// Creates every missing folder of the path; true when the whole path exists
// at the end.
bool makeDirectories(const VxString& path);
// Deletes the folder with its files and subfolders; true when the folder
// itself was removed. The first failure stops it, possibly half done.
bool removeDirectoryTree(const VxString& path);
// Moves or renames a file, across volumes too, written through to disk; with
// replace an existing destination is replaced.
bool moveFile(const VxString& source, const VxString& destination, bool replace);
bool deleteFile(const VxString& path);
// The full path of the running program's executable.
VxString modulePath();

// The last component: "C:\dir\file.txt" -> "file.txt", "C:\dir\" -> "dir".
VxString fileNameOf(const VxString& path);
// Removes one trailing separator unless it is the first character.
void stripTrailingSeparator(VxString& path);
// "C:\dir\file.txt" -> "C:\dir", "C:\dir\" -> "C:".
void parentDirectoryOf(VxString& path);

}  // namespace Orvo
