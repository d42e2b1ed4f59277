#include "PlatformSqlite/Sqlite.h"

#include <climits>
#include <vector>

namespace win32::sqlite {

// --- Database ----------------------------------------------------------------

Database::~Database() {
  finalizeCached();
  // close_v2 waits for a Statement or Blob still alive instead of failing.
  if (db_ != nullptr) sqlite3_close_v2(db_);
}

int Database::open(const std::string& path, int flags) {
  if (db_ != nullptr) return SQLITE_MISUSE;
  const int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open may still hand out a connection, which must be closed.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
  return rc;
}

void Database::finalizeCached() {
  for (auto& [sql, stmt] : statements_) sqlite3_finalize(stmt);
  statements_.clear();
}

int Database::close() {
  if (db_ == nullptr) return SQLITE_OK;
  finalizeCached();
  const int rc = sqlite3_close(db_);
  if (rc == SQLITE_OK) {
    db_ = nullptr;
    depth_ = 0;
  }
  return rc;
}

void Database::abandon() {
  // The connection stays allocated for the life of the process; keeping it
  // listed keeps it reachable, so leak checkers do not report it.
  static auto* abandoned = new std::vector<sqlite3*>;
  if (db_ != nullptr) abandoned->push_back(db_);
  statements_.clear();
  db_ = nullptr;
  depth_ = 0;
}

void Database::setBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }

int Database::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

int Database::begin(bool immediate) {
  if (depth_ == 0) {
    const int rc = exec(immediate ? "BEGIN IMMEDIATE" : "BEGIN");
    if (rc != SQLITE_OK) return rc;
  }
  ++depth_;
  return SQLITE_OK;
}

int Database::end(bool commit) {
  if (depth_ == 0) return SQLITE_MISUSE;
  if (--depth_ > 0) return SQLITE_OK;
  if (commit) {
    const int rc = exec("COMMIT");
    if (rc == SQLITE_OK) return rc;
    exec("ROLLBACK");
    return rc;
  }
  exec("ROLLBACK");
  return SQLITE_OK;
}

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(db_); }

int Database::changes() const { return sqlite3_changes(db_); }

std::int64_t Database::lengthLimit() const { return sqlite3_limit(db_, SQLITE_LIMIT_LENGTH, -1); }

std::string Database::errorMessage() const { return db_ != nullptr ? sqlite3_errmsg(db_) : "no database"; }

sqlite3_stmt* Database::cached(const char* sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) return nullptr;
  statements_.emplace(sql, stmt);
  return stmt;
}

// --- Statement ---------------------------------------------------------------

Statement::Statement(Database& db, const char* sql, Reuse reuse) : cached_(reuse == Reuse::Cached) {
  if (db.db_ == nullptr) return;
  if (cached_) {
    stmt_ = db.cached(sql);
  } else {
    sqlite3_prepare_v2(db.db_, sql, -1, &stmt_, nullptr);  // leaves null on failure
  }
}

Statement::~Statement() {
  if (stmt_ == nullptr) return;
  if (cached_) {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  } else {
    sqlite3_finalize(stmt_);
  }
}

Statement& Statement::bind(int index, std::int64_t value) {
  sqlite3_bind_int64(stmt_, index, value);
  return *this;
}

Statement& Statement::bindText(int index, std::string_view text) {
  // A null pointer would bind NULL; an empty text is still a text.
  sqlite3_bind_text(stmt_, index, text.empty() ? "" : text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindBlob(int index, const void* data, std::size_t size) {
  static const char EmptyBlob = 0;
  sqlite3_bind_blob(stmt_, index, size != 0 ? data : &EmptyBlob, static_cast<int>(size), SQLITE_TRANSIENT);
  return *this;
}

Statement& Statement::bindZeroBlob(int index, std::int64_t size) {
  sqlite3_bind_zeroblob64(stmt_, index, static_cast<sqlite3_uint64>(size));
  return *this;
}

int Statement::step() { return stmt_ != nullptr ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

std::int64_t Statement::integer(int column) { return sqlite3_column_int64(stmt_, column); }

std::string Statement::text(int column) { return std::string(textView(column)); }

std::string_view Statement::textView(int column) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return p != nullptr ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)))
                      : std::string_view();
}

const void* Statement::blob(int column) { return sqlite3_column_blob(stmt_, column); }

std::size_t Statement::bytes(int column) { return static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)); }

bool Statement::isNull(int column) { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

// --- Blob --------------------------------------------------------------------

Blob::~Blob() {
  if (blob_ != nullptr) sqlite3_blob_close(blob_);
}

int Blob::open(Database& db, const char* table, const char* column, std::int64_t rowid, bool write) {
  if (blob_ != nullptr) {
    sqlite3_blob_close(blob_);
    blob_ = nullptr;
  }
  return sqlite3_blob_open(db.db_, "main", table, column, rowid, write ? 1 : 0, &blob_);
}

std::int64_t Blob::size() const { return blob_ != nullptr ? sqlite3_blob_bytes(blob_) : 0; }

int Blob::read(void* data, int size, std::int64_t offset) {
  if (blob_ == nullptr || offset < 0 || offset > INT_MAX) return SQLITE_MISUSE;
  return sqlite3_blob_read(blob_, data, size, static_cast<int>(offset));
}

int Blob::write(const void* data, int size, std::int64_t offset) {
  if (blob_ == nullptr || offset < 0 || offset > INT_MAX) return SQLITE_MISUSE;
  return sqlite3_blob_write(blob_, data, size, static_cast<int>(offset));
}

}  // namespace win32::sqlite
