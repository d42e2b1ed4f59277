// dump, restore and recover. The dump text is laid out as the SQLite
// command-line shell lays out its ".dump", so that either tool can read the
// other's output.
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>

#include "AgentSupport.h"
#include "Taleth/SQLiteAgent.h"
#include "VxFoundation/VxPath.h"

namespace Orvo {

using detail::nativePath;
using detail::raw;

namespace {

// Deleter for FilePtr, so the dump file is closed on every return path out of dump().
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Compares a case-folded copy against the keyword set, so "order", "Order" and "ORDER" all count
// as keywords.
bool isKeyword(const std::string& name) {
  static const std::set<std::string> keywords = {
      "ABORT", "ACTION", "ADD", "AFTER", "ALL", "ALTER", "ALWAYS", "ANALYZE", "AND", "AS", "ASC", "ATTACH",
      "AUTOINCREMENT", "BEFORE", "BEGIN", "BETWEEN", "BY", "CASCADE", "CASE", "CAST", "CHECK", "COLLATE", "COLUMN",
      "COMMIT", "CONFLICT", "CONSTRAINT", "CREATE", "CROSS", "CURRENT", "CURRENT_DATE", "CURRENT_TIME",
      "CURRENT_TIMESTAMP", "DATABASE", "DEFAULT", "DEFERRABLE", "DEFERRED", "DELETE", "DESC", "DETACH", "DISTINCT",
      "DO", "DROP", "EACH", "ELSE", "END", "ESCAPE", "EXCEPT", "EXCLUDE", "EXCLUSIVE", "EXISTS", "EXPLAIN", "FAIL",
      "FILTER", "FIRST", "FOLLOWING", "FOR", "FOREIGN", "FROM", "FULL", "GENERATED", "GLOB", "GROUP", "GROUPS",
      "HAVING", "IF", "IGNORE", "IMMEDIATE", "IN", "INDEX", "INDEXED", "INITIALLY", "INNER", "INSERT", "INSTEAD",
      "INTERSECT", "INTO", "IS", "ISNULL", "JOIN", "KEY", "LAST", "LEFT", "LIKE", "LIMIT", "MATCH", "MATERIALIZED",
      "NATURAL", "NO", "NOT", "NOTHING", "NOTNULL", "NULL", "NULLS", "OF", "OFFSET", "ON", "OR", "ORDER", "OTHERS",
      "OUTER", "OVER", "PARTITION", "PLAN", "PRAGMA", "PRECEDING", "PRIMARY", "QUERY", "RAISE", "RANGE",
      "RECURSIVE", "REFERENCES", "REGEXP", "REINDEX", "RELEASE", "RENAME", "REPLACE", "RESTRICT", "RETURNING",
      "RIGHT", "ROLLBACK", "ROW", "ROWS", "SAVEPOINT", "SELECT", "SET", "TABLE", "TEMP", "TEMPORARY", "THEN", "TIES",
      "TO", "TRANSACTION", "TRIGGER", "UNBOUNDED", "UNION", "UNIQUE", "UPDATE", "USING", "VACUUM", "VALUES", "VIEW",
      "VIRTUAL", "WHEN", "WHERE", "WINDOW", "WITH", "WITHOUT"};
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return keywords.count(upper) != 0;
}

// A name is written in double quotes unless it is a plain identifier that is
// not a keyword.
std::string quotedName(const std::string& name) {
  // A plain name starts with a letter or underscore and holds only letters, digits and
  // underscores. So "my_tab" stays bare, "order" is quoted because it is a keyword, "my tab"
  // becomes "\"my tab\"", and an embedded quote is doubled: a"b becomes "a""b".
  bool plain = !name.empty() && (std::isalpha(static_cast<unsigned char>(name[0])) || name[0] == '_');
  for (char c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') plain = false;
  }
  if (plain && !isKeyword(name)) return name;
  std::string out = "\"";
  for (char c : name) {
    out += c;
    if (c == '"') out += '"';
  }
  return out + "\"";
}

// A stand-in for newline or carriage return that does not occur in the text.
std::string unusedString(const std::string& text, const std::string& a, const std::string& b) {
  // Tries the two short forms first. If the text already holds both, it tries "(" + a + 0 + ")",
  // then 1, and so on; the text is finite, so some candidate is always absent.
  if (text.find(a) == std::string::npos) return a;
  if (text.find(b) == std::string::npos) return b;
  for (unsigned i = 0;; ++i) {
    std::string candidate = "(" + a + std::to_string(i) + ")";
    if (text.find(candidate) == std::string::npos) return candidate;
  }
}

// A text literal that keeps the statement on one line: newlines and carriage
// returns are written as stand-ins put back by replace().
std::string quotedText(const std::string& text) {
  // Fast path: a text with no quote, newline or carriage return is only wrapped in single quotes.
  if (text.find_first_of("'\n\r") == std::string::npos) return "'" + text + "'";
  const bool hasNewline = text.find('\n') != std::string::npos;
  const bool hasReturn = text.find('\r') != std::string::npos;
  std::string out, nl, cr;
  if (hasNewline) {
    out += "replace(";
    nl = unusedString(text, "\\n", "\\012");
  }
  if (hasReturn) {
    out += "replace(";
    cr = unusedString(text, "\\r", "\\015");
  }
  out += "'";
  for (char c : text) {
    if (c == '\'') out += "''";
    else if (c == '\n') out += nl;
    else if (c == '\r') out += cr;
    else out += c;
  }
  out += "'";
  if (hasReturn) out += ",'" + cr + "',char(13))";
  if (hasNewline) out += ",'" + nl + "',char(10))";
  return out;
}

// Renders column i of the current row as an SQL literal that reads back with the same storage
// class.
std::string valueText(sqlite3_stmt* st, int i) {
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
      return "NULL";
    case SQLITE_INTEGER:
      // The text form of an integer is already a valid literal.
      return reinterpret_cast<const char*>(sqlite3_column_text(st, i));
    case SQLITE_FLOAT: {
      double r = sqlite3_column_double(st, i);
      std::uint64_t bits;
      std::memcpy(&bits, &r, sizeof bits);
      if (bits == 0x7ff0000000000000ULL) return "1e999";
      if (bits == 0xfff0000000000000ULL) return "-1e999";
      char z[50];
      // A whole-valued float is written with ".0" so that it reloads as REAL rather than INTEGER,
      // e.g. 42.0 gives "42.0". Any other value gets 20 significant digits.
      auto ir = static_cast<sqlite3_int64>(r);
      if (r == static_cast<double>(ir)) sqlite3_snprintf(sizeof z, z, "%lld.0", ir);
      else sqlite3_snprintf(sizeof z, z, "%!.20g", r);
      return z;
    }
    // Each byte becomes two lowercase hex digits, high nibble first: bytes 0x0A 0xFF give X'0aff',
    // and an empty blob gives X''.
    case SQLITE_BLOB: {
      static const char hex[] = "0123456789abcdef";
      const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(st, i));
      const int n = sqlite3_column_bytes(st, i);
      std::string out = "X'";
      for (int k = 0; k < n; ++k) {
        out += hex[bytes[k] >> 4];
        out += hex[bytes[k] & 15];
      }
      return out + "'";
    }
    default:
      return quotedText(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
  }
}

// The CREATE statement and its terminator. A statement ending inside a
// comment is closed first so that the ";" is not swallowed.
std::string schemaLine(std::string sql) {
  if (sql.find("/*") != std::string::npos || sql.find("--") != std::string::npos) {
    for (const char* term : {"", "*/", "\n"}) {
      std::string candidate = sql + term + ";";
      if (sqlite3_complete(candidate.c_str())) {
        sql += term;
        break;
      }
    }
  }
  // Only a table whose name begins with a quote character is matched. substr(13) drops the 13
  // characters of "CREATE TABLE ", so the statement is rewritten as CREATE TABLE IF NOT EXISTS
  // with its quoted name intact.
  if (sqlite3_strglob("CREATE TABLE ['\"]*", sql.c_str()) == 0)
    return "CREATE TABLE IF NOT EXISTS " + sql.substr(13) + ";\n";
  return sql + ";\n";
}

// Writes table rows as INSERT statements to a FILE it does not own, counting failures other than
// corruption.
class Dumper {
 public:
  Dumper(sqlite3* d, std::FILE* out) : d_(d), out_(out) {}

  void put(const std::string& text) { std::fwrite(text.data(), 1, text.size(), out_); }

  // The rows of one table as INSERT statements. Rows behind a damaged page
  // are read again from the end; rows already written are skipped.
  void tableRows(const std::string& table) {
    // The table name is quoted in both texts, so keyword and odd names still parse on reload.
    const std::string prefix = "INSERT INTO " + quotedName(table) + " VALUES(";
    const std::string from = " FROM " + quotedName(table);
    bool haveRowid = true;
    sqlite3_int64 lastRowid = 0;
    bool anyRow = false;
    // lastRowid follows the last row written, and anyRow records whether any row got out before a
    // failure.
    int rc = rows("SELECT rowid,*" + from, prefix, 1, &lastRowid, &anyRow, nullptr);
    // A non-corrupt failure before any row, such as "rowid" being unknown, retries without the
    // rowid column. A failure after some rows were written does not retry, which avoids writing
    // them twice.
    if (rc != SQLITE_OK && rc != SQLITE_CORRUPT && !anyRow) {
      haveRowid = false;  // a table without rowid
      rc = rows("SELECT *" + from, prefix, 0, nullptr, &anyRow, nullptr);
    }
    // Masking to the low byte turns extended codes into their primary code, so any corruption
    // variant takes this branch.
    if ((rc & 0xff) == SQLITE_CORRUPT) {
      put("/****** CORRUPTION ERROR *******/\n");
      if (haveRowid) {
        // The reverse pass stops at the first rowid not above the last one written. If rows 1..50
        // came out before the damage, it reads 100, 99, ... 51 and stops at 50. With no rows
        // written, INT64_MIN lets it run until it too meets the damage.
        sqlite3_int64 stopAt = anyRow ? lastRowid : INT64_MIN;
        rows("SELECT rowid,*" + from + " ORDER BY rowid DESC", prefix, 1, nullptr, nullptr, &stopAt);
      } else {
        rows("SELECT *" + from + " ORDER BY rowid DESC", prefix, 0, nullptr, nullptr, nullptr);
      }
    } else if (rc != SQLITE_OK) {
      // Corruption is reported only inside the dump text; any other failure makes dump() end in
      // ROLLBACK and return false.
      ++errors_;
    }
  }

  int errors() const { return errors_; }

 private:
  // Writes the rows of a query; with skip the first column (the rowid) is
  // read but not written. Stops at a rowid not above *stopAt.
  int rows(const std::string& sql, const std::string& prefix, int skip, sqlite3_int64* lastRowid, bool* anyRow,
           const sqlite3_int64* stopAt) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(d_, sql.c_str(), -1, &st, nullptr);
    // A prepare failure returns at once, so nothing is written and anyRow stays false.
    if (rc != SQLITE_OK) return rc;
    const int columns = sqlite3_column_count(st);
    std::string line;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
      if (skip) {
        sqlite3_int64 rowid = sqlite3_column_int64(st, 0);
        // Leaving here leaves rc at SQLITE_ROW, which is mapped to SQLITE_OK below.
        if (stopAt && rowid <= *stopAt) break;
        if (lastRowid) *lastRowid = rowid;
      }
      if (anyRow) *anyRow = true;
      line = prefix;
      for (int i = skip; i < columns; ++i) {
        if (i > skip) line += ',';
        line += valueText(st, i);
      }
      line += ");\n";
      put(line);
    }
    int finalized = sqlite3_finalize(st);
    // A step error takes precedence over the finalize result; otherwise the finalize result is
    // returned.
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) rc = SQLITE_OK;
    return rc != SQLITE_OK ? rc : finalized;
  }

  // Neither the connection nor the FILE is owned; both belong to dump().
  sqlite3* d_;
  std::FILE* out_;
  int errors_ = 0;
};

}  // namespace

// Refuses to run on a closed agent or onto an existing file, so an earlier dump is never
// overwritten.
bool SQLiteAgent::dump(const VxString& dumpPath) {
  VxScopedLock<VxRecursiveLock> guard(lock_);
  if (!opened_ || !connection_ || fileExists(dumpPath)) return false;
  FilePtr out(std::fopen(nativePath(dumpPath).c_str(), "wb"));
  if (!out) return false;
  sqlite3* d = raw(connection_);
  // Lets the engine read as much of a damaged schema as it can.
  sqlite3_exec(d, "PRAGMA writable_schema=ON", nullptr, nullptr, nullptr);
  Dumper dumper(d, out.get());
  // The same preamble the shell writes. Foreign keys are off because the rows arrive in table
  // order, not in reference order.
  dumper.put("PRAGMA foreign_keys=OFF;\nBEGIN TRANSACTION;\n");
  // Set once the dump text itself has switched writable_schema on, so the matching OFF is written
  // exactly once.
  bool writableSchema = false;
  int errors = 0;

  // All schema rows are read and the statement finalized before any table is dumped, so no
  // sqlite_master query is still open while rows are read.
  auto tables = [&](const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(d, sql, -1, &st, nullptr) != SQLITE_OK) {
      ++errors;
      return;
    }
    std::vector<std::array<std::string, 3>> list;
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::array<std::string, 3> row;
      for (int i = 0; i < 3; ++i) {
        const unsigned char* v = sqlite3_column_text(st, i);
        row[static_cast<std::size_t>(i)] = v ? reinterpret_cast<const char*>(v) : "";
      }
      list.push_back(std::move(row));
    }
    sqlite3_finalize(st);
    for (const auto& [name, type, create] : list) {
      // The engine creates sqlite_sequence by itself, so the dump clears it and then falls through
      // to write its rows.
      if (name == "sqlite_sequence") {
        dumper.put("DELETE FROM sqlite_sequence;\n");
      } else if (sqlite3_strglob("sqlite_stat?", name.c_str()) == 0) {
        dumper.put("ANALYZE sqlite_master;\n");
      } else if (name.compare(0, 7, "sqlite_") == 0) {
        continue;
      } else if (create.compare(0, 20, "CREATE VIRTUAL TABLE") == 0) {
        if (!writableSchema) {
          dumper.put("PRAGMA writable_schema=ON;\n");
          writableSchema = true;
        }
        char* insert = sqlite3_mprintf(
            "INSERT INTO sqlite_master(type,name,tbl_name,rootpage,sql)VALUES('table','%q','%q',0,'%q');\n",
            name.c_str(), name.c_str(), create.c_str());
        dumper.put(insert);
        sqlite3_free(insert);
        continue;
      } else {
        dumper.put(schemaLine(create));
      }
      if (type == "table") dumper.tableRows(name);
    }
  };
  // sqlite_sequence comes after every other table, so its rows replace the counters that the
  // AUTOINCREMENT inserts before it have changed.
  tables(
      "SELECT name, type, sql FROM sqlite_master WHERE sql NOT NULL AND type=='table' AND "
      "name!='sqlite_sequence'");
  tables("SELECT name, type, sql FROM sqlite_master WHERE sql NOT NULL AND type=='table' AND name=='sqlite_sequence'");

  sqlite3_stmt* st = nullptr;
  // Indexes, triggers and views follow all rows, so indexes are built once over loaded data and
  // triggers do not fire during the inserts.
  if (sqlite3_prepare_v2(d, "SELECT sql FROM sqlite_master WHERE sql NOT NULL AND type IN ('index','trigger','view')",
                         -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
      // A statement ending in a line comment gets its ";" on a line of its own.
      dumper.put(sql + (sql.find("--") != std::string::npos ? "\n;\n" : ";\n"));
    }
    sqlite3_finalize(st);
  } else {
    ++errors;
  }
  if (writableSchema) dumper.put("PRAGMA writable_schema=OFF;\n");
  errors += dumper.errors();
  // Any error turns the closing COMMIT into ROLLBACK, so replaying a faulty dump leaves the target
  // unchanged.
  dumper.put(errors ? "ROLLBACK; -- due to errors\n" : "COMMIT;\n");
  sqlite3_exec(d, "PRAGMA writable_schema=OFF", nullptr, nullptr, nullptr);
  // A failed flush also counts as failure. The file is left in place either way, and recover()
  // deletes it.
  return std::fflush(out.get()) == 0 && errors == 0;
}

// Refuses an existing database file, so a restore always builds a new one.
bool SQLiteAgent::restore(const VxString& dumpPath, const VxString& dbPath) {
  VxScopedLock<VxRecursiveLock> guard(lock_);
  if (fileExists(dbPath)) return false;
  std::ifstream in(nativePath(dumpPath), std::ios::binary);
  if (!in) return false;
  sqlite3* d = nullptr;
  // sqlite3_open may return a handle even when it fails, so it is closed on this path too.
  if (sqlite3_open(nativePath(dbPath).c_str(), &d) != SQLITE_OK) {
    sqlite3_close(d);
    return false;
  }
  // Lines are gathered until they make a complete statement, so that a
  // statement spread over several lines runs as one.
  std::string line, statement;
  // A statement that fails is logged to RestoreErrorFile and skipped, and the rest of the dump
  // still runs, so restore() returns true despite such errors.
  auto run = [&] {
    char* err = nullptr;
    if (sqlite3_exec(d, statement.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      sqlite3_free(err);
      writeErrorRecord(RestoreErrorFile, 1, u"restore: line error.", VxString::fromUtf8(statement), false);
    }
    statement.clear();
  };
  while (std::getline(in, line)) {
    // Strips the CR of CRLF line endings.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines between statements are dropped, but blank lines inside a statement are kept.
    if (line.empty() && statement.empty()) continue;
    statement += statement.empty() ? line : "\n" + line;
    // "CREATE TABLE t(" alone is incomplete; when the next line "a);" arrives, the joined text is
    // complete and runs as one statement.
    if (sqlite3_complete(statement.c_str())) run();
  }
  // A trailing incomplete statement is still run, so its failure is logged rather than lost.
  if (!statement.empty()) run();
  sqlite3_close(d);
  return true;
}

bool SQLiteAgent::recover() {
  VxScopedLock<VxRecursiveLock> guard(lock_);
  const VxString path = description_.path;
  VxString dumpPath;
  // Picks the first free name: with base "x.db" it tries "x.db.temp0.dbm", then "x.db.temp1.dbm",
  // and so on.
  for (int i = 0;; ++i) {
    dumpPath = VxString::formatted(u"%@%d.dbm", path + u".temp", i);
    if (!fileExists(dumpPath)) break;
  }
  if (!dump(dumpPath)) {
    deleteFile(dumpPath);
    return false;
  }
  // The connection is closed before the damaged file is moved away.
  close();
  const VxString backup = path + u".recovered.bak";
  // From here the original path holds no database; if a later step fails, the damaged file remains
  // only as the backup.
  if (!moveFile(path, backup, true)) {
    deleteFile(dumpPath);
    return false;
  }
  // A journal left by the crashed session belongs to the damaged file; beside
  // the rebuilt one it would be played back into it.
  for (const char16_t* side : {u"-journal", u"-wal", u"-shm"}) {
    if (fileExists(path + side)) moveFile(path + side, backup + side, true);
  }
  if (!restore(dumpPath, path)) {
    deleteFile(dumpPath);
    return false;
  }
  deleteFile(dumpPath);
  // openDB works on a copy; description_ and opened_ are set only once it succeeds.
  DBDescription description = description_;
  if (!openDB(description)) return false;
  description_ = description;
  opened_ = true;
  // registerMarker is called only for read-write opens.
  if (description.openFlags & DBDescription::OpenReadWrite) registerMarker();
  return true;
}

}  // namespace Orvo
