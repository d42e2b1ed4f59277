// The host's calls into the machine whose headers cannot sit beside the
// dialog framework's (both name the SW_* show commands).
#pragma once

#include <string_view>

namespace setup::detail {

// Deletes the folder with everything in it; false when it could not.
bool deleteFolderTree(std::u16string_view folder);

}  // namespace setup::detail
