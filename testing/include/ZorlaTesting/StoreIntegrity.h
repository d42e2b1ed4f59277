// What SQLite's integrity check says of a database file ("ok" when whole),
// opened read-only. Tests using it link PlatformSqlite.
#pragma once

#include <string>

#include "PlatformSqlite/Sqlite.h"

namespace win32::testing {

inline std::string integrity(const std::string& database) {
  win32::sqlite::Database db;
  if (db.open(database, 1 /* SQLITE_OPEN_READONLY */) != 0) return "cannot open " + database;
  win32::sqlite::Statement check(db, "PRAGMA integrity_check;");
  std::string result;
  while (check.step() == 100 /* SQLITE_ROW */) result += check.text(0);
  return result;
}

}  // namespace win32::testing
