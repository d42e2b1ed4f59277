// What an installed product put on the machine, so that removal knows what
// to take away: a text file per product, <machine>/installer/<ProductCode>.txt,
// kept where packages cannot write (see docs/msi-package.md).
#pragma once

#include <string>
#include <vector>

namespace win32::msi {

struct ProductRecord {
  struct Value {
    std::u16string root;  // "HKLM" or "HKCU"
    std::u16string key;
    std::u16string name;
  };
  std::vector<std::u16string> files;    // Windows paths
  std::vector<std::u16string> folders;  // Windows paths of folders the installations created
  std::vector<Value> values;

  // Adds what older holds and this record lacks (paths and names compare
  // case-insensitively, as Windows compares them).
  void merge(const ProductRecord& older);
};

// The record file of a product code (already checked and upper-cased).
std::string productRecordPath(const std::u16string& productCode);

// False when the file does not exist or is not a record.
bool loadProductRecord(const std::string& nativePath, ProductRecord& record);

// Writes the record atomically (temporary file, then rename).
bool saveProductRecord(const std::string& nativePath, const ProductRecord& record);

}  // namespace win32::msi
