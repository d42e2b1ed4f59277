// The framework's folder picker, standing in for the shell's folder browser
// (SHBrowseForFolder with an edit box): a small dialog in which the user
// gives a folder. Its answer section is "FolderBrowser", with the key "path"
// and the buttons "ok" and "cancel".
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "PlatformDialog/Window.h"

namespace win32 {

// The folder the user picked; nothing when the picker was cancelled or no
// folder was given. Runs modally, owned by owner.
std::optional<std::u16string> browseForFolder(Window* owner, std::u16string_view initialFolder = {});

}  // namespace win32
