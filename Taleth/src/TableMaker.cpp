/*
 * Builds the SQL scripts that create or upgrade versioned tables, and checks each described table
 * against the row kept for it in TB_TABLE_VERSION. checkTableVersion first reads the schema count,
 * the stored version row and the stored CREATE text. It then either accepts an equal version,
 * refuses a newer one, runs an upgrade script from TableQueryBuilder, or runs a create script.
 * Each script is one text wrapped in BEGIN IMMEDIATE and COMMIT and executed as a single Query.
 * Its pieces are simply concatenated, so each must end in ";". The reason for a failure is kept in
 * failure_.
 */
#include "Taleth/TableMaker.h"

#include <cstdlib>

#include "AgentSupport.h"
#include "Taleth/DBAgent.h"

namespace Orvo {

namespace {

// Name the old table is renamed to during a rebuild; a table of this name is dropped before the
// rename.
const char16_t* const TempTable = u"temp_table";
// The page cache of a rebuild, as a negative cache_size (KiB).
constexpr int RebuildCacheKiB = -65536;

// The result is placed between single quotes by the callers, so sqlLiteral has to do any escaping.
std::string literal(const VxString& text) { return detail::sqlLiteral(text.toUtf8()); }

VxString upper(VxString s) { return s.toUpper(); }

// Floats are truncated toward zero, and text is parsed as base 10 up to the first non-digit, so
// "12abc" gives 12 and "abc" gives 0. Other types give 0.
std::int64_t number(const DBData& value) {
  switch (value.type()) {
    case DBData::Int:
      return static_cast<const DBInt&>(value).value();
    case DBData::Float:
      return static_cast<std::int64_t>(static_cast<const DBFloat&>(value).value());
    case DBData::Text:
      return std::strtoll(std::string(static_cast<const DBText&>(value).text()).c_str(), nullptr, 10);
    default:
      return 0;
  }
}

// Anything that is not text, NULL included, yields an empty string.
VxString text(const DBData& value) {
  if (value.type() == DBData::Text) return VxString::fromUtf8(static_cast<const DBText&>(value).text());
  return VxString();
}

// Joins with bare commas: {A, B} gives "A,B", and an empty list gives "".
VxString joined(const std::vector<VxString>& items) {
  VxString out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += u",";
    out += items[i];
  }
  return out;
}

}  // namespace

// --- statement texts

VxString TableQueryBuilder::selectVersion(const VxString& table) {
  return VxString::formatted(u"SELECT * FROM TB_TABLE_VERSION WHERE TABLE_NAME = '%s';", literal(table));
}

// Counts every schema object, so zero means an empty database.
VxString TableQueryBuilder::countSchema() { return u"SELECT count(*) FROM SQLITE_MASTER;"; }

VxString TableQueryBuilder::selectCreateStatement(const VxString& table) {
  return VxString::formatted(u"SELECT SQL FROM SQLITE_MASTER WHERE TYPE = 'table' AND NAME = '%s' ;", literal(table));
}

// Includes the automatic indexes; upgradeScript filters those out.
VxString TableQueryBuilder::selectIndexNames(const VxString& table) {
  return VxString::formatted(u"SELECT NAME FROM SQLITE_MASTER WHERE TYPE = 'index' AND TBL_NAME = '%s' ;",
                             literal(table));
}

// The values follow the column order of TB_TABLE_VERSION: name, major, minor, reserve1, reserve2,
// description.
VxString TableQueryBuilder::insertVersion(const VxString& table, const db::VersionInfo& v) {
  return VxString::formatted(u"INSERT INTO TB_TABLE_VERSION VALUES ('%s', %d, %d, %d, %d, '%s');", literal(table),
                             v.major, v.minor, v.reserve1, v.reserve2, literal(v.description));
}

VxString TableQueryBuilder::updateVersion(const VxString& table, const db::VersionInfo& v) {
  return VxString::formatted(
      u"UPDATE TB_TABLE_VERSION SET MAJOR = %d, MINOR = %d, RESERVE1 = %d, RESERVE2 = %d, DECRIPTION = '%s' WHERE "
      u"TABLE_NAME = '%s';",
      v.major, v.minor, v.reserve1, v.reserve2, literal(v.description), literal(table));
}

// Entries are split at spaces and each holds one or more comma-separated columns. With "A B,C" on
// table T this gives CREATE INDEX IDX_A ON T (A); and CREATE INDEX IDX_B_C ON T (B,C); with commas
// in the name turned into underscores.
VxString TableQueryBuilder::indexStatements(const TableDescription& d) {
  VxString out;
  const VxString table = d.tableName();
  VxStringTokenizer entries(d.indexSpecification, u" ");
  VxString entry;
  while (entries.nextToken(entry)) {
    VxString suffix = entry;
    suffix.replace(u",", u"_");
    out.appendFormat(u"CREATE INDEX IDX_%@ ON %@ (%@);", suffix, table, entry);
  }
  return out;
}

// Returns the first word of each top-level definition and skips table constraints. "CREATE TABLE T
// (A INTEGER, B DECIMAL(10,2), PRIMARY KEY(A,B))" gives A and B. Text without "(" gives an empty
// list, and quoted names keep their quotes.
std::vector<VxString> TableQueryBuilder::columnNames(const VxString& create) {
  std::vector<VxString> names;
  const std::u16string& s = create.str();
  std::size_t open = s.find(u'(');
  if (open == std::u16string::npos) return names;
  // Column definitions are split at the commas of the outer list only, so
  // that "DECIMAL(10,2)" or "PRIMARY KEY(A, B)" stay whole.
  std::vector<std::u16string> parts(1);
  int depth = 0;
  for (std::size_t i = open + 1; i < s.size(); ++i) {
    char16_t c = s[i];
    if (c == u'(') ++depth;
    // The post-decrement stops the loop only at the ")" that closes the column list. The ")" of
    // DECIMAL(10,2) finds depth 1 and brings it back to 0.
    if (c == u')' && depth-- == 0) break;
    if (c == u',' && depth == 0) parts.emplace_back();
    else parts.back() += c;
  }
  for (const auto& part : parts) {
    VxString definition(part);
    VxStringTokenizer words(definition, u" \t\r\n");
    VxString word;
    // An empty part, such as one after a trailing comma, is skipped.
    if (!words.nextToken(word)) continue;
    const VxString key = upper(word);
    if (key == VxString(u"PRIMARY") || key == VxString(u"UNIQUE") || key == VxString(u"CHECK") ||
        key == VxString(u"FOREIGN") || key == VxString(u"CONSTRAINT"))
      continue;
    names.push_back(word);
  }
  return names;
}

VxString TableQueryBuilder::createScript(const TableDescription& d) {
  const VxString table = d.tableName();
  VxString script = u"BEGIN IMMEDIATE;";
  script += d.createStatement;
  // A stale row of a table that no longer exists would otherwise stay as a
  // second row of the same name.
  script.appendFormat(u"DELETE FROM TB_TABLE_VERSION WHERE TABLE_NAME = '%s';", literal(table));
  script += insertVersion(table, d.version);
  script += indexStatements(d);
  script += d.extraStatements;
  script += u"COMMIT;";
  return script;
}

// Three outcomes are possible. A migratable table keeps the columns that the old and new CREATE
// texts share. A migratable table with no shared columns is left as it stands and only gets its
// indexes and extra statements again. Any other table is dropped and recreated, which loses its
// rows.
VxString TableQueryBuilder::upgradeScript(const TableDescription& d, const db::VersionInfo& stored,
                                          const VxString& storedCreate, const std::vector<VxString>& storedIndexes) {
  const VxString table = d.tableName();
  VxString script = u"BEGIN IMMEDIATE;";
  if (d.migrate && !stored.isLowerThan(d.migrateFrom)) {
    std::vector<VxString> oldColumns = columnNames(storedCreate);
    std::vector<VxString> carried;
    // Columns match case-insensitively and take their new spelling: old (ID, Name) and new (id,
    // NAME, AGE) carry id and NAME, and AGE starts empty.
    for (const VxString& column : columnNames(d.createStatement)) {
      for (const VxString& old : oldColumns) {
        if (upper(old) == upper(column)) {
          carried.push_back(column);
          break;
        }
      }
    }
    for (const VxString& index : storedIndexes) {
      // Automatic indexes belong to their constraints and cannot be dropped, so only named indexes
      // are removed.
      if (index.find(u"sqlite_autoindex") == VxString::npos) script.appendFormat(u"DROP INDEX %@;", index);
    }
    if (!carried.empty()) {
      script.appendFormat(u"DROP TABLE IF EXISTS %@;", VxString(TempTable));
      script.appendFormat(u"ALTER TABLE %S RENAME TO %@;", table, VxString(TempTable));
      script += d.createStatement;
      script += indexStatements(d);
      script += d.extraStatements;
      script.appendFormat(u"INSERT INTO %S", table);
      // copyStatement is formatted with the temporary table's name and follows "INSERT INTO
      // <table>" directly.
      if (!d.copyStatement.isEmpty()) {
        script += VxString::formatted(d.copyStatement, VxString(TempTable));
      } else {
        const VxString columns = joined(carried);
        // With id and NAME carried, this yields "(id,NAME) SELECT id,NAME FROM temp_table;".
        script.appendFormat(u"(%@) SELECT %@ FROM %@;", columns, columns, VxString(TempTable));
      }
      script.appendFormat(u"DROP TABLE %@;", VxString(TempTable));
    } else {
      script += indexStatements(d);
      script += d.extraStatements;
    }
  } else {
    script.appendFormat(u"DROP TABLE %S;", table);
    script += d.createStatement;
    script += indexStatements(d);
    script += d.extraStatements;
  }
  // The version row is updated inside the same transaction, so a failed upgrade leaves the old
  // version stored.
  script += updateVersion(table, d.version);
  script += u"COMMIT;";
  return script;
}

// --- the checks

bool TableMaker::checkTableVersion(const TableDescription& d) {
  // Cleared first, so a stale reason never outlives a later successful check.
  failure_ = VxString();
  if (!agent_) return false;
  const VxString table = d.tableName();

  bool haveRow = false;
  bool haveCreate = false;
  db::VersionInfo stored;
  VxString storedCreate;
  DBResultSet count;
  agent_->selectQuery(TableQueryBuilder::countSchema(), count);
  const DBRecord* first = count.first();
  // Only a non-empty database is queried; an empty one goes straight to the create script.
  if (first && first->size() > 0 && number(first->at(0)) > 0) {
    // A database made elsewhere may hold tables but no version table; its
    // tables then count as unversioned instead of failing the read.
    DBResultSet versionTable;
    agent_->selectQuery(TableQueryBuilder::selectCreateStatement(u"TB_TABLE_VERSION"), versionTable);
    if (versionTable.count() > 0) {
      DBResultSet row;
      agent_->selectQuery(TableQueryBuilder::selectVersion(table), row);
      // Columns 1 to 5 hold the version fields, while column 0 is the table name. A short row
      // counts as no row.
      if (const DBRecord* r = row.first(); r && r->size() >= 6) {
        // Each field is truncated to 8 bits, so a stored 300 reads as 44.
        stored.major = static_cast<std::uint8_t>(number(r->at(1)));
        stored.minor = static_cast<std::uint8_t>(number(r->at(2)));
        stored.reserve1 = static_cast<std::uint8_t>(number(r->at(3)));
        stored.reserve2 = static_cast<std::uint8_t>(number(r->at(4)));
        stored.description = text(r->at(5));
        haveRow = true;
      }
    }
    DBResultSet create;
    agent_->selectQuery(TableQueryBuilder::selectCreateStatement(table), create);
    if (const DBRecord* r = create.first(); r && r->size() > 0) {
      storedCreate = text(r->at(0)) + u";";
      haveCreate = true;
    }
  }

  // Success notifies the agent's sink with the described version; failure only stores the reason.
  auto done = [&](bool ok, const VxString& why) {
    if (ok) {
      if (DBTableVersionSink* sink = agent_->tableVersionSink()) sink->onTableVersion(table, d.version);
    } else {
      failure_ = why;
    }
    return ok;
  };

  // A stored major of 0 is treated like a missing row, so the table takes the create path.
  if (haveRow && haveCreate && stored.major != 0) {
    if (stored == d.version) return done(true, VxString());
    // A stored version newer than the description is refused and reported, and the sink is not
    // told.
    if (!stored.isLowerThan(d.version)) {
      failure_ = VxString::formatted(u"table %@ is stored at version %s, newer than the known %s", table,
                                     stored.dotted(), d.version.dotted());
      detail::reportRefusal("TableMaker", "TableMaker::checkTableVersion", failure_);
      return false;
    }
    std::vector<VxString> indexes;
    DBResultSet names;
    agent_->selectQuery(TableQueryBuilder::selectIndexNames(table), names);
    for (const DBRecord* r = names.first(); r; r = names.next()) indexes.push_back(text(r->at(0)));
    const VxString script = TableQueryBuilder::upgradeScript(d, stored, storedCreate, indexes);
    // The rebuild holds the old and the new rows at once. It also refills
    // every index row by row, which a page cache larger than the default
    // (2 MiB) speeds up several times on large tables; both settings go back
    // afterwards.
    const std::uint32_t limit = agent_->maxSizeKiB();
    DBResultSet cache;
    agent_->selectQuery(Query(u"PRAGMA cache_size"), cache);
    const DBRecord* cacheRow = cache.first();
    const std::int64_t cacheSize = cacheRow && cacheRow->size() ? number(cacheRow->at(0)) : -2000;
    auto restore = [&] {
      agent_->setMaxSize(limit);
      agent_->executeQuery(Query(VxString::formatted(u"PRAGMA cache_size = %lld;", cacheSize)));
    };
    // The size limit is doubled for the rebuild, e.g. 100000 KiB becomes 200000 KiB, because old
    // and new rows exist side by side.
    agent_->setMaxSize(limit * 2);
    agent_->executeQuery(Query(VxString::formatted(u"PRAGMA cache_size = %d;", RebuildCacheKiB)));
    bool ok = false;
    // Settings are restored before the exception is rethrown, so they go back on every exit.
    try {
      ok = agent_->executeQuery(Query(script, false));
    } catch (...) {
      restore();
      throw;
    }
    restore();
    return done(ok, VxString::formatted(u"table %@ could not be upgraded from %s to %s", table, stored.dotted(),
                                        d.version.dotted()));
  }
  // Reached for an empty database, a missing version row or CREATE text, or a stored major of 0.
  bool ok = agent_->executeQuery(Query(TableQueryBuilder::createScript(d), false));
  return done(ok, VxString::formatted(u"table %@ could not be created", table));
}

// Stops at the first failing table, leaving the later ones unchecked; an empty list returns true.
bool TableMaker::checkTables(const DBDescription& description) {
  for (const TableDescription* table : description.tables) {
    if (!checkTableVersion(*table)) return false;
  }
  return true;
}

}  // namespace Orvo
