// Versions of tables and the compiled-in description of one table: how it is
// created, indexed and carried forward from an older stored version.
#pragma once

#include <cstdint>
#include <string>

#include "VxFoundation/VxString.h"

namespace Orvo {

// Table versions live in their own namespace: the setup files carry a
// different VersionInfo (the build that wrote a file), and a program may use
// both.
namespace db {

// The version of one table as stored in TB_TABLE_VERSION. Versions are
// ordered by their digit text ("%d%d%d%d", compared character by character):
// with a number above 9 this is not the numeric order, so 1.10.0.0 ("11000")
// sorts before 1.9.0.0 ("1900"). Stored databases depend on that order.
struct VersionInfo {
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint8_t reserve1 = 0;
  std::uint8_t reserve2 = 0;
  VxString description;

  // "%d%d%d%d"
  std::string orderText() const;
  // "major.minor.reserve1.reserve2"
  std::string dotted() const;
  bool isLowerThan(const VersionInfo& other) const { return orderText() < other.orderText(); }
  bool sameNumbers(const VersionInfo& other) const {
    return major == other.major && minor == other.minor && reserve1 == other.reserve1 && reserve2 == other.reserve2;
  }
  // The four numbers and the description text.
  bool operator==(const VersionInfo& other) const { return sameNumbers(other) && description == other.description; }
};

}  // namespace db

struct TableDescription {
  db::VersionInfo version;
  VxString createStatement;
  // Index entries separated by blanks; each entry is a column list with
  // commas and becomes the index IDX_<entry with commas as '_'>.
  VxString indexSpecification;
  // Keep the rows when the table is rebuilt.
  bool migrate = false;
  // Run after the table and its indexes are created; may be empty.
  VxString extraStatements;
  // The oldest stored version whose rows may be carried (0.0.0.0: any).
  db::VersionInfo migrateFrom;
  // Tail of "INSERT INTO <table>" used instead of the column copy; "%@"
  // stands for the old table.
  VxString copyStatement;

  // The third token of the create statement split at blanks and '(', without
  // apostrophes.
  VxString tableName() const;
};

}  // namespace Orvo
