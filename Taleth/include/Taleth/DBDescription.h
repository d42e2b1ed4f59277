// What an agent needs to open one database: where it is, its tables, how it
// is opened and limited, whether it is encrypted and how a plain or encrypted
// file found on disk is converted.
#pragma once

#include <cstdint>
#include <vector>

#include "Taleth/VersionInfo.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

struct DBDescription {
  // The open flags are SQLite's.
  static constexpr std::int32_t OpenReadOnly = 0x1;
  static constexpr std::int32_t OpenReadWrite = 0x2;
  static constexpr std::int32_t OpenCreate = 0x4;
  static constexpr std::int32_t OpenFullMutex = 0x10000;

  // What open does with the file it finds.
  enum ConversionMode : std::int32_t { UseAsIs = 0, EncryptPlain = 1, DecryptEncrypted = 2 };

  std::int32_t id = -1;
  VxString path;
  // The owning service's names.
  VxString serviceName;
  VxString serviceFileName;
  // Process-wide table descriptions, not owned.
  std::vector<const TableDescription*> tables;
  std::int32_t openFlags = OpenReadWrite | OpenCreate;
  // KiB; 0 means no limit.
  std::uint32_t maxSizeKiB = 262144;
  // When the file is full, delete the oldest rows of the table being written.
  bool overwrite = false;
  bool encrypted = false;
  std::int32_t conversionMode = EncryptPlain;
  // Check and rebuild the file when the previous session did not close it.
  bool autoRecover = true;
};

}  // namespace Orvo
