// The check of a previous installation's profile databases before a newer
// program is installed over them: each database file the catalogue knows is
// opened read-only and its stored table versions are compared with the
// versions this program describes. A table stored at a newer version than
// the catalogue's refuses the installation, since the services would refuse
// to open that database afterwards. Files the catalogue does not know, and
// files that cannot be opened or read, never refuse.
#pragma once

#include <string>
#include <vector>

#include "VornService/DBInfoManager.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

// A table whose stored version is newer than the one the catalogue describes.
struct NewerProfileTable {
  VxString table;
  std::string stored;  // "major.minor.reserve1.reserve2" as read from the file
  std::string known;   // the catalogue's version, the same form
};

// What the check found in one database file.
struct ProfileDatabaseCheck {
  VxString fileName;
  bool known = false;     // the catalogue describes a database of this name
  bool readable = false;  // its version table could be read (known files only)
  std::vector<NewerProfileTable> newerTables;
};

struct ProfileDataCheck {
  std::vector<ProfileDatabaseCheck> files;  // in the order the folder lists them

  // False when any file holds a newer table.
  bool passes() const;
};

// Checks every "*.db" file of "<installPath>\Server\profile" (a Windows path
// of the machine). An empty install path, or one without that folder or
// without database files, passes with no files. The catalogue must have its
// descriptions built. Each file is opened with a fresh agent: read-only,
// encrypted, used as it is; an exception while opening or reading counts as
// a file without rows. The agent's error records go to the working folder.
ProfileDataCheck checkProfileData(const VxString& installPath, const DBInfoManager& catalogue);

}  // namespace Orvo
