// The shell's path functions on Windows paths: joining a folder and a name,
// and asking what lies at a path. Every part of the setup that forms or tests
// a Windows path uses these, so that all of them agree on separators and on
// what counts as a folder.
#pragma once

#include <string>
#include <string_view>

namespace win32 {

// folder + '\' + name, without doubling a separator ('\' or '/') that
// already ends folder; name alone when folder is empty.
std::u16string joinPath(std::u16string_view folder, std::u16string_view name);

// Whether a folder is at the path (a link to one counts). Anything that
// cannot be read counts as no folder; the last error then says why.
bool isFolder(std::u16string_view path);

// Whether something other than a folder is at the path: a file, or a link
// that leads to no folder.
bool isFile(std::u16string_view path);

}  // namespace win32
