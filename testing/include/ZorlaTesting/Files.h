// Whole files as strings, for tests: the bytes of a file as they stand, and
// a file made to hold exactly the given bytes.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace win32::testing {

// The file's bytes; empty when it does not exist or cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Creates or replaces the file with the bytes; the folder must exist.
inline void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace win32::testing
