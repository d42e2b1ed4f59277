// The machine's one way of talking to SQLite: the registry store and the
// installer's package files are SQLite databases, read and written through
// these three small owners. Results are SQLite's own codes (SQLITE_OK,
// SQLITE_ROW, SQLITE_DONE, SQLITE_BUSY ...); each user turns them into the
// errors of its own interface. Not thread-safe: a connection belongs to one
// thread at a time (the registry holds its lock around every use).
#pragma once

#include <sqlcipher/sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace win32::sqlite {

// One connection and the statements it keeps prepared for reuse.
class Database {
 public:
  Database() = default;
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  // Opens (or with SQLITE_OPEN_CREATE creates) the file; the SQLite result.
  // Open a connection in the process that uses it: SQLite connections do not
  // survive fork.
  int open(const std::string& path, int flags);
  bool isOpen() const { return db_ != nullptr; }

  // Finalizes every statement and closes; SQLITE_BUSY when a Statement or Blob
  // of this connection is still alive (the connection then stays open).
  int close();

  // Forgets the connection without closing it, for a forked child: closing
  // would release locks that belong to the parent.
  void abandon();

  // How long a statement waits for another connection's lock before it gives
  // SQLITE_BUSY.
  void setBusyTimeout(int milliseconds);

  // Runs one or more statements without results.
  int exec(const char* sql);

  // Transactions that nest: only the outermost begin() and end() reach
  // SQLite, so an inner level's end(false) rolls nothing back by itself (its
  // caller decides whether the failure fails the whole). begin(true) takes
  // the write lock up front (BEGIN IMMEDIATE), so that two connections never
  // both read and then both try to upgrade to writing. The outermost
  // end(true) commits; a failed COMMIT is rolled back and its code returned.
  int begin(bool immediate = true);
  int end(bool commit);

  std::int64_t lastInsertId() const;
  int changes() const;
  std::int64_t lengthLimit() const;  // the largest text or blob a row may hold
  std::string errorMessage() const;

 private:
  friend class Statement;
  friend class Blob;
  sqlite3_stmt* cached(const char* sql);
  void finalizeCached();

  sqlite3* db_ = nullptr;
  // Keyed by the address of the SQL text: cached statements are string
  // literals, which live as long as the program.
  std::unordered_map<const char*, sqlite3_stmt*> statements_;
  int depth_ = 0;
};

// One statement in use. Prepared for this use alone (finalized at the end),
// or with Reuse::Cached taken from the connection's cache (reset and its
// bindings cleared at the end). ok() is false when the SQL did not prepare;
// then every step() gives SQLITE_MISUSE.
class Statement {
 public:
  enum class Reuse { Once, Cached };

  Statement(Database& db, const char* sql, Reuse reuse = Reuse::Once);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool ok() const { return stmt_ != nullptr; }

  // Parameters count from 1. Texts and blobs are copied.
  Statement& bind(int index, std::int64_t value);
  Statement& bindText(int index, std::string_view text);
  // A zero-length blob binds as an empty blob, never as NULL.
  Statement& bindBlob(int index, const void* data, std::size_t size);
  // A blob of size zero bytes, to be filled through Blob afterwards.
  Statement& bindZeroBlob(int index, std::int64_t size);

  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();

  // Columns count from 0 and are valid until the next step().
  std::int64_t integer(int column);
  std::string text(int column);
  // The raw UTF-8 bytes; empty for NULL.
  std::string_view textView(int column);
  const void* blob(int column);
  std::size_t bytes(int column);
  bool isNull(int column);

 private:
  sqlite3_stmt* stmt_ = nullptr;
  bool cached_ = false;
};

// Incremental reading or writing of one blob, without holding it whole.
class Blob {
 public:
  Blob() = default;
  ~Blob();
  Blob(const Blob&) = delete;
  Blob& operator=(const Blob&) = delete;

  int open(Database& db, const char* table, const char* column, std::int64_t rowid, bool write);
  std::int64_t size() const;
  int read(void* data, int size, std::int64_t offset);
  int write(const void* data, int size, std::int64_t offset);

 private:
  sqlite3_blob* blob_ = nullptr;
};

}  // namespace win32::sqlite
