// Reading a package database. A package comes from anywhere, so everything in
// it is checked before the engine acts on it: the three tables must be real
// tables, every text is bounded, every file path stays below TARGETDIR and
// every registry row is well formed. File data is streamed in chunks, never
// held whole.
//
// A file's data lies either in the package (File.Data) or, for a package laid
// out to be unpacked and installed, in a file of its own beside the package
// (File.Source, a path relative to the package's folder), which the engine
// can move into place instead of copying.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PlatformWin32/Win32Error.h"

struct sqlite3;

namespace win32::sqlite {
class Statement;
}

namespace win32::msi {

// Package::readFile's result when its sink asked it to stop.
inline constexpr DWORD SinkStopped = 0xFFFFFFFFu;

struct PackageFileEntry {
  std::int64_t rowid = 0;
  std::u16string path;  // relative, components separated by '\'
  std::int64_t size = 0;
  bool executable = false;
  std::string source;  // native path of the data beside the package; empty: inside it
};

struct PackageRegistryEntry {
  std::u16string root, key, name, type, value;  // property references unresolved
};

class Package {
 public:
  Package();
  ~Package();
  Package(const Package&) = delete;
  Package& operator=(const Package&) = delete;

  // Opens and reads the tables. ERROR_INSTALL_PACKAGE_OPEN_FAILED when the
  // file cannot be opened, ERROR_INSTALL_PACKAGE_INVALID when it is not a
  // sound package (why in error()).
  DWORD open(const std::string& nativePath);

  const std::map<std::u16string, std::u16string>& properties() const { return properties_; }
  const std::vector<PackageFileEntry>& files() const { return files_; }
  const std::vector<PackageRegistryEntry>& registry() const { return registry_; }
  const std::string& error() const { return error_; }

  // Streams one file's data to sink in chunks; sink returns false to stop
  // (the result is then SinkStopped). A read failure gives
  // ERROR_INSTALL_PACKAGE_INVALID.
  DWORD readFile(const PackageFileEntry& file, const std::function<bool(const char*, std::size_t)>& sink);

 private:
  DWORD invalid(const std::string& why);
  DWORD locateSource(sqlite::Statement& q, const std::string& folder, PackageFileEntry& entry);
  DWORD readSource(const PackageFileEntry& file, const std::function<bool(const char*, std::size_t)>& sink);
  struct Db;
  std::unique_ptr<Db> db_;
  std::map<std::u16string, std::u16string> properties_;
  std::vector<PackageFileEntry> files_;
  std::vector<PackageRegistryEntry> registry_;
  std::string error_;
  std::vector<char> buffer_;
};

// Whether a relative file path stays below its root on Windows and on the
// host: no drive, no leading separator, no empty, "." or ".." component, no
// character Windows forbids in names, no trailing dot or blank (Windows
// drops them, which could turn a name into another).
bool isSafeRelativePath(std::u16string_view path);

}  // namespace win32::msi
