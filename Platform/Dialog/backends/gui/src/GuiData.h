// The pictures and skin descriptions the graphical backend carries, built
// into the program from Platform/Dialog/backends/gui/{pictures,skins}.
#pragma once

#include <cstddef>
#include <vector>

namespace win32::gui {

struct DataFile {
  const char* name;  // "#132", "IDI_ERROR", "RunnerTYPE1.ini", ...
  const unsigned char* bytes;
  std::size_t size;
};

const std::vector<DataFile>& dataFiles();

}  // namespace win32::gui
