// The table descriptions of every service database: version, migration rule,
// indexes, copy statement and CREATE statement of each table. They are
// process-wide constants; the catalogue's table lists point at them.
#pragma once

#include <vector>

#include "Taleth/VersionInfo.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

// Every description, in the order of definition ("TB_TABLE_VERSION" first).
const std::vector<const TableDescription*>& tableDescriptions();

// The description of a table by its name, or null.
const TableDescription* findTableDescription(const VxString& tableName);

}  // namespace Orvo
