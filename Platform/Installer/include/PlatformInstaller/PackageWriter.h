// Writing package databases: the authoring side of the installer, used by
// msibuild and by tests that need a package. PackageWriter adds rows as
// given (it does not judge them: a test may want a bad package); buildPackage
// makes a package from an msibuild manifest and a payload folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace win32 {

// One row of the Registry table, as authored (property references unresolved).
struct RegistryRow {
  std::string root;  // "HKLM" or "HKCU"
  std::string key;
  std::string name;  // empty: the key's default value
  std::string type;  // "REG_SZ", "REG_EXPAND_SZ", "REG_MULTI_SZ", "REG_DWORD", "REG_BINARY"
  std::string value;
};

// A new package file, written in one transaction: nothing is visible under
// the final name until commit() succeeds.
class PackageWriter {
 public:
  PackageWriter();
  ~PackageWriter();
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  // Creates the package at nativePath (replaced on commit if it exists).
  bool create(const std::string& nativePath);
  bool addProperty(std::string_view name, std::string_view value);
  bool addFile(std::string_view windowsRelativePath, std::string_view data, bool executable);
  // Streams a host file into the package without holding it in memory.
  bool addFileFrom(std::string_view windowsRelativePath, const std::string& nativeSource, bool executable);
  // A file whose data lies beside the package, at source (relative to the
  // package's folder, '\\' between folders), put there by the caller.
  bool addFileBeside(std::string_view windowsRelativePath, std::string_view source, bool executable);
  bool addRegistry(const RegistryRow& row);
  bool commit();

  const std::string& error() const { return error_; }

 private:
  bool fail(const std::string& what);
  bool exec(const char* sql);

  struct Db;
  std::unique_ptr<Db> db_;
  std::string path_;
  std::string tempPath_;
  std::string error_;
};

// What an msibuild manifest describes (see docs/msi-package.md).
struct PackageManifest {
  std::vector<std::pair<std::string, std::string>> properties;  // in file order
  std::string payloadFolder;                                    // native, may be empty
  // [Payload] Store = beside: the payload's data goes into files beside the
  // package ("<name>.data/1", "2", ... for OUT "<name>.msi") instead of into
  // it, for a package that is packed (qpk) to be unpacked and installed.
  bool storeBeside = false;
  std::vector<RegistryRow> registry;
};

// Reads an msibuild manifest; the payload folder is taken relative to the
// manifest's own folder. On failure returns false with a message in error.
bool readPackageManifest(const std::string& nativePath, PackageManifest& manifest, std::string& error);

// Writes the package: the properties, every regular file under the payload
// folder (its relative path with backslashes; executable when the host file
// has an execute bit or is an ELF program or a "#!" script) and the registry rows.
bool buildPackage(const PackageManifest& manifest, const std::string& outNativePath, std::string& error);

}  // namespace win32
