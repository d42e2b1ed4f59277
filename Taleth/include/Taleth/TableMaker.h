// Brings the tables of a database to the versions their descriptions state:
// creates missing tables, leaves equal ones, rebuilds older ones (carrying
// their rows where allowed) and refuses a table newer than described.
#pragma once

#include <vector>

#include "Taleth/DBDescription.h"
#include "Taleth/VersionInfo.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class DBAgent;

// The statements the table maker runs, as texts.
class TableQueryBuilder {
 public:
  static VxString selectVersion(const VxString& table);
  static VxString countSchema();
  static VxString selectCreateStatement(const VxString& table);
  static VxString selectIndexNames(const VxString& table);
  static VxString insertVersion(const VxString& table, const db::VersionInfo& version);
  static VxString updateVersion(const VxString& table, const db::VersionInfo& version);
  // "CREATE INDEX IDX_<entry, commas as _> ON <table> (<entry>);" per entry.
  static VxString indexStatements(const TableDescription& description);
  // The column names of a CREATE TABLE statement (table constraints left out).
  static std::vector<VxString> columnNames(const VxString& createStatement);
  // Creates the table with its version row, indexes and extra statements.
  static VxString createScript(const TableDescription& description);
  // Rebuilds a stored table of an older version; the rows are carried when
  // the description allows it for the stored version.
  static VxString upgradeScript(const TableDescription& description, const db::VersionInfo& stored,
                                const VxString& storedCreate, const std::vector<VxString>& storedIndexes);
};

class TableMaker {
 public:
  explicit TableMaker(DBAgent* agent) : agent_(agent) {}

  bool checkTableVersion(const TableDescription& description);
  // Checks the tables in order; stops at the first failure.
  bool checkTables(const DBDescription& description);
  // Why the last check failed, for the caller's message.
  const VxString& failure() const { return failure_; }

 private:
  DBAgent* agent_;
  VxString failure_;
};

}  // namespace Orvo
