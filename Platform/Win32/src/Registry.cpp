// The registry store: one SQLite database, "registry.db" in the machine
// folder, in WAL mode so that readers in other processes never wait for a
// writer. Every change runs in a BEGIN IMMEDIATE transaction, which takes the
// write lock up front: two processes never both read and then both try to
// upgrade, and the busy timeout lets the second one wait its turn.
//
// Tables:
//   reg_key(id, parent, name, folded)  the four hive roots have ids 1 to 4
//                                      and parent 0; (parent, folded) is unique
//   reg_value(id, key, name, folded, type, data)  (key, folded) is unique;
//                                      id gives the creation order
//   meta(name, value)                  "seeded" once the default content is in
//   reg_undo(seq, journal, op, ...)    how to undo each change made under a
//                                      run's change journal (see below)
// "folded" is the name case-folded; lookups go through it, "name" keeps the
// case first written. Key ids are never reused (AUTOINCREMENT), so a handle
// on a deleted key can tell that its key is gone.
#include "PlatformWin32/Registry.h"

#include <unistd.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "PathInternal.h"
#include "PlatformSqlite/Sqlite.h"
#include "PlatformWin32/ChangeJournal.h"
#include "PlatformWin32/DebugOutput.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"
#include "RegistryInternal.h"

namespace win32 {

namespace {

// The four predefined root handles take the values FirstRoot to LastRoot. resolve turns each into
// a reg_key id by subtracting FirstRoot and adding 1, so FirstRoot becomes id 1, the row the
// schema seeds as HKEY_CLASSES_ROOT, and LastRoot becomes id 4, HKEY_USERS.
constexpr std::uintptr_t FirstRoot = 0x80000000u;
constexpr std::uintptr_t LastRoot = 0x80000003u;
// How long, in milliseconds, a statement waits for another process's lock before it fails busy.
// sqliteError turns that failure into ERROR_BUSY.
constexpr int BusyTimeoutMs = 30000;

// Only the low byte, the primary SQLite code, is compared, so an extended code lands on the case
// of its primary code. Any code not listed becomes ERROR_REGISTRY_IO_FAILED, including an
// unexpected non-error code.
DWORD sqliteError(int rc) {
  switch (rc & 0xFF) {
    case SQLITE_FULL:
      return ERROR_DISK_FULL;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH:
      return ERROR_ACCESS_DENIED;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return ERROR_BUSY;
    case SQLITE_NOMEM:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_REGISTRY_IO_FAILED;
  }
}

// The UTF-8 text the store compares: the name case-folded.
std::string foldName(std::u16string_view name) { return narrow(foldCase(name)); }

using sqlite::Database;

// One of the store's statements, kept prepared for the next use.
class Query : public sqlite::Statement {
 public:
  Query(Database& db, const char* sql) : Statement(db, sql, Reuse::Cached) {}
};

// Opens or creates the database at path, switches it to WAL, and creates the tables and the four
// hive roots. Only the open step and the schema step decide the result: ERROR_SUCCESS, or their
// SQLite code mapped through sqliteError.
DWORD openStore(Database& db, const std::string& path) {
  int rc = db.open(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (rc != SQLITE_OK) return sqliteError(rc);
  db.setBusyTimeout(BusyTimeoutMs);
  // Switching to WAL needs a moment alone with the file; the busy handler
  // is not consulted for it on every path, so retry a while.
  for (int attempt = 0; attempt < 200; ++attempt) {
    rc = db.exec("PRAGMA journal_mode=WAL");
    // Stops at the first result that is neither busy nor locked, whether it is success or another
    // error. The retry cap is 200 tries 10 ms apart, about two seconds.
    if ((rc & 0xFF) != SQLITE_BUSY && (rc & 0xFF) != SQLITE_LOCKED) break;
    ::usleep(10000);
  }
  // In WAL mode, NORMAL syncs at checkpoints rather than at each commit; flushRegistry forces a
  // checkpoint when changes must reach the disk.
  db.exec("PRAGMA synchronous=NORMAL");
  // The whole script is one BEGIN IMMEDIATE transaction, so two processes creating the store at
  // the same moment run it one after the other. IF NOT EXISTS and INSERT OR IGNORE make it change
  // nothing on an existing store. The fixed root ids 1 to 4 are the ones resolve computes.
  static const char* const Schema =
      "BEGIN IMMEDIATE;"
      "CREATE TABLE IF NOT EXISTS meta(name TEXT PRIMARY KEY, value TEXT);"
      "CREATE TABLE IF NOT EXISTS reg_key(id INTEGER PRIMARY KEY AUTOINCREMENT, parent INTEGER NOT NULL,"
      " name TEXT NOT NULL, folded TEXT NOT NULL, UNIQUE(parent, folded));"
      "CREATE TABLE IF NOT EXISTS reg_value(id INTEGER PRIMARY KEY AUTOINCREMENT, key INTEGER NOT NULL,"
      " name TEXT NOT NULL, folded TEXT NOT NULL, type INTEGER NOT NULL, data BLOB NOT NULL,"
      " UNIQUE(key, folded));"
      "CREATE TABLE IF NOT EXISTS reg_undo(seq INTEGER PRIMARY KEY AUTOINCREMENT, journal TEXT NOT NULL,"
      " op INTEGER NOT NULL, id INTEGER NOT NULL, owner INTEGER, name TEXT, folded TEXT, type INTEGER, data BLOB);"
      "CREATE INDEX IF NOT EXISTS reg_undo_journal ON reg_undo(journal, seq);"
      "INSERT OR IGNORE INTO reg_key(id, parent, name, folded) VALUES"
      " (1, 0, 'HKEY_CLASSES_ROOT', 'hkey_classes_root'), (2, 0, 'HKEY_CURRENT_USER', 'hkey_current_user'),"
      " (3, 0, 'HKEY_LOCAL_MACHINE', 'hkey_local_machine'), (4, 0, 'HKEY_USERS', 'hkey_users');"
      "COMMIT;";
  rc = db.exec(Schema);
  if (rc != SQLITE_OK) {
    // Ends the transaction the failed script may have left open, so the probe that follows runs on
    // its own.
    db.exec("ROLLBACK");
    // A store this user may only read still answers queries.
    if (db.exec("SELECT 1 FROM reg_key LIMIT 1") != SQLITE_OK) return sqliteError(rc);
  }
  return ERROR_SUCCESS;
}

// What a handle stands for: the reg_key id it was opened on, and the access mask requested when it
// was opened. resolve copies it out for each call.
struct OpenKey {
  std::int64_t id = 0;
  REGSAM access = 0;
};

// Process-wide registry state. Every field is read and written only under mutex.
struct State {
  // Recursive, because code run under the lock takes it again. An example is markRegistrySeeded,
  // which is called from inside currentStore while the caller already holds the lock.
  std::recursive_mutex mutex;
  std::unique_ptr<Database> store;
  std::string path;
  // The process that opened store. A forked child sees a different getpid and stops using the
  // inherited connection.
  pid_t pid = 0;
  // True while seedRegistry runs. Nested currentStore calls from the seeding code then skip the
  // seeded check instead of starting seeding again.
  bool seeding = false;
  // Handle value to open key. The root handles never enter this map.
  std::unordered_map<std::uintptr_t, OpenKey> handles;
  // Starts at 0x1000 and grows by 4 for each new handle. A closed handle's value is not handed out
  // again while the counter lasts, so a stale handle finds no entry.
  std::uintptr_t nextHandle = 0x1000;
  std::string problem;  // why the store last failed to open
  // Empty when no triggers are installed. currentStore compares it with activeJournalId on every
  // call.
  std::string journal;  // the change journal whose triggers the connection has
};

// Allocated once on first use; initialization of a function-local static is thread-safe in C++.
State& state() {
  // Never destroyed: handles may be closed by static destructors of other
  // translation units at exit.
  static State* s = new State();
  return *s;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// ---------------------------------------------------------------------------
// Change journals. While a process works under a run's change journal, its
// connection carries temporary triggers that write, in the same transaction
// as each change, the row that undoes it: the undo is on disk exactly when
// the change is. op: 1 key made, 2 key deleted, 3 key changed, 4 value made,
// 5 value changed, 6 value deleted; the old row's columns go along.
enum UndoOp { KeyMade = 1, KeyDeleted = 2, KeyChanged = 3, ValueMade = 4, ValueChanged = 5, ValueDeleted = 6 };

// Accepts 1 to 64 ASCII letters, digits, '-' or '_'. For example "run-42" passes, while "" and
// "a'b" fail.
bool validJournalId(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Always drops all six temp triggers first, so switching journals never leaves the old journal's
// triggers recording. With an empty journal it stops there, and the connection records no undo
// rows. Returns an SQLite code, SQLITE_MISUSE for a malformed id.
int setJournalTriggers(Database& db, const std::string& journal) {
  int rc = db.exec(
      "DROP TRIGGER IF EXISTS temp.undo_key_made; DROP TRIGGER IF EXISTS temp.undo_key_deleted;"
      "DROP TRIGGER IF EXISTS temp.undo_key_changed; DROP TRIGGER IF EXISTS temp.undo_value_made;"
      "DROP TRIGGER IF EXISTS temp.undo_value_changed; DROP TRIGGER IF EXISTS temp.undo_value_deleted;");
  if (rc != SQLITE_OK || journal.empty()) return rc;
  // The id is checked to hold letters, digits, '-' and '_' alone before it
  // becomes part of the SQL.
  if (!validJournalId(journal)) return SQLITE_MISUSE;
  // The id becomes an SQL string literal; validJournalId has already ruled out quotes in it.
  const std::string j = "'" + journal + "'";
  // Each trigger writes its undo row inside the same statement as the change. An insert records
  // only the new id, since undoing it is a delete. An update or delete records the old columns,
  // with owner holding the old parent key or owning key.
  const std::string sql =
      "CREATE TEMP TRIGGER undo_key_made AFTER INSERT ON main.reg_key BEGIN"
      " INSERT INTO reg_undo(journal, op, id) VALUES (" + j + ", 1, NEW.id); END;"
      "CREATE TEMP TRIGGER undo_key_deleted AFTER DELETE ON main.reg_key BEGIN"
      " INSERT INTO reg_undo(journal, op, id, owner, name, folded) VALUES (" + j +
      ", 2, OLD.id, OLD.parent, OLD.name, OLD.folded); END;"
      "CREATE TEMP TRIGGER undo_key_changed AFTER UPDATE ON main.reg_key BEGIN"
      " INSERT INTO reg_undo(journal, op, id, owner, name, folded) VALUES (" + j +
      ", 3, OLD.id, OLD.parent, OLD.name, OLD.folded); END;"
      "CREATE TEMP TRIGGER undo_value_made AFTER INSERT ON main.reg_value BEGIN"
      " INSERT INTO reg_undo(journal, op, id) VALUES (" + j + ", 4, NEW.id); END;"
      "CREATE TEMP TRIGGER undo_value_changed AFTER UPDATE ON main.reg_value BEGIN"
      " INSERT INTO reg_undo(journal, op, id, owner, name, folded, type, data) VALUES (" + j +
      ", 5, OLD.id, OLD.key, OLD.name, OLD.folded, OLD.type, OLD.data); END;"
      "CREATE TEMP TRIGGER undo_value_deleted AFTER DELETE ON main.reg_value BEGIN"
      " INSERT INTO reg_undo(journal, op, id, owner, name, folded, type, data) VALUES (" + j +
      ", 6, OLD.id, OLD.key, OLD.name, OLD.folded, OLD.type, OLD.data); END;";
  return db.exec(sql.c_str());
}

// The store of the current machine, opened (and filled with the default
// content) on first use. Called with the state's mutex held.
Database* currentStore(DWORD& err) {
  State& s = state();
  // Recomputed on each call, so the store follows whichever machine folder is current.
  const std::string path = machineFolder() + "/registry.db";
  // A connection inherited across fork belongs to the parent. It is handed to abandon and dropped,
  // and a fresh one is opened below; handles stay valid because the path is the same.
  if (s.store && s.pid != ::getpid()) {
    s.store->abandon();
    s.store.reset();
  }
  // A different machine folder: its key ids mean nothing here, so every open handle is dropped.
  // Later calls on those handles get ERROR_INVALID_HANDLE.
  if (s.store && s.path != path) {
    s.store.reset();
    s.handles.clear();  // keys of another machine
  }
  if (!s.store) {
    auto store = std::make_unique<Database>();
    err = openStore(*store, path);
    if (err != ERROR_SUCCESS) {
      std::string reason = store->isOpen() ? store->errorMessage() : std::string();
      // "not an error" is SQLite's message for success, so it carries no reason. The mapped
      // Windows error number is reported instead.
      if (reason.empty() || reason == "not an error") reason = "error " + std::to_string(err);
      s.problem = "the registry store " + path + " cannot be used: " + reason;
      outputDebugStringA(s.problem);
      return nullptr;
    }
    // Success clears the message, so registryStoreProblem reports only the latest failure.
    s.problem.clear();
    s.store = std::move(store);
    s.path = path;
    s.pid = ::getpid();
    // Temp triggers belong to a connection, and the new one has none. Clearing this makes the
    // journal check below install them.
    s.journal.clear();
    // Skipped during seeding: seedRegistry's own registry calls come back through here with store
    // already set.
    if (!s.seeding) {
      bool seeded = false;
      {
        // Scoped, so the query is finished before seeding starts writing.
        Query q(*s.store, "SELECT 1 FROM meta WHERE name = 'seeded'");
        seeded = q.ok() && q.step() == SQLITE_ROW;
      }
      if (!seeded) {
        s.seeding = true;
        // Best effort: a machine whose defaults cannot be written still has
        // a working registry.
        if (detail::seedRegistry() == ERROR_SUCCESS) detail::markRegistrySeeded();
        s.seeding = false;
      }
    }
  }
  // Checked on every call, not only at open, so a journal that starts or ends later takes effect
  // from the next registry call.
  const std::string journal = activeJournalId();
  if (journal != s.journal) {
    const int rc = setJournalTriggers(*s.store, journal);
    // When the triggers cannot be set, no store is returned, so no write can happen unrecorded.
    if (rc != SQLITE_OK) {
      // Changes that could not be undone must not be made.
      s.problem = "the registry store " + path + " cannot record changes in the change journal " + journal + ": " +
                  s.store->errorMessage();
      outputDebugStringA(s.problem);
      err = sqliteError(rc);
      return nullptr;
    }
    s.journal = journal;
  }
  err = ERROR_SUCCESS;
  return s.store.get();
}

}  // namespace

// Returns a copy taken under the lock; it is empty after the latest open succeeded.
std::string registryStoreProblem() {
  State& s = state();
  Lock lock(s.mutex);
  return s.problem;
}

namespace {

bool isRoot(HKEY key) {
  const auto v = static_cast<std::uintptr_t>(key);
  return v >= FirstRoot && v <= LastRoot;
}

// Root handles resolve without a lookup and get full access. Any other handle is found in the map
// and then confirmed in reg_key, so a key deleted since it was opened gives ERROR_KEY_DELETED.
// Because ids are never reused, a key re-created under the same name does not revive the old
// handle.
DWORD resolve(Database& store, HKEY key, OpenKey& out) {
  const auto v = static_cast<std::uintptr_t>(key);
  if (isRoot(key)) {
    // For example 0x80000002 gives id 3, the row seeded as HKEY_LOCAL_MACHINE.
    out = {static_cast<std::int64_t>(v - FirstRoot + 1), KEY_ALL_ACCESS};
    return ERROR_SUCCESS;
  }
  auto& handles = state().handles;
  auto it = handles.find(v);
  if (it == handles.end()) return ERROR_INVALID_HANDLE;
  out = it->second;
  Query q(store, "SELECT 1 FROM reg_key WHERE id = ?");
  if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
  q.bind(1, out.id);
  const int rc = q.step();
  if (rc == SQLITE_ROW) return ERROR_SUCCESS;
  return rc == SQLITE_DONE ? ERROR_KEY_DELETED : sqliteError(rc);
}

// The store and the open key behind a handle, checked for the access a call
// needs. The caller holds the registry lock.
DWORD openForAccess(HKEY key, REGSAM needed, Database*& store, OpenKey& open) {
  // The store first, because resolve needs it to confirm the key still exists.
  DWORD err = ERROR_SUCCESS;
  store = currentStore(err);
  if (store == nullptr) return err;
  err = resolve(*store, key, open);
  if (err != ERROR_SUCCESS) return err;
  // Passes when the handle's mask shares at least one bit with needed.
  return (open.access & needed) == 0 ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

// Splits a key path at backslashes; empty components (a leading, trailing or
// doubled backslash) are skipped.
DWORD splitPath(std::u16string_view path, std::vector<std::u16string_view>& parts) {
  std::size_t pos = 0;
  // The loop runs pos up to size inclusive, so the part after the last backslash is taken. For
  // example "A\\B\" gives the parts "A" and "B", and an empty path gives no parts, meaning the key
  // itself.
  while (pos <= path.size()) {
    std::size_t next = path.find(u'\\', pos);
    if (next == std::u16string_view::npos) next = path.size();
    std::u16string_view part = path.substr(pos, next - pos);
    if (!part.empty()) {
      // An over-long component fails with ERROR_INVALID_PARAMETER before any lookup, and parts
      // keeps what was pushed so far.
      if (part.size() > REG_MAX_KEY_NAME) return ERROR_INVALID_PARAMETER;
      parts.push_back(part);
    }
    pos = next + 1;
  }
  return ERROR_SUCCESS;
}

// The child of parent with the given (folded) name: 0 when missing, -1 on error.
std::int64_t findChild(Database& store, std::int64_t parent, const std::string& folded, int& rc) {
  // Matching on folded makes lookups case-insensitive; UNIQUE(parent, folded) allows at most one
  // row.
  Query q(store, "SELECT id FROM reg_key WHERE parent = ? AND folded = ?");
  if (!q.ok()) {
    // SQLITE_ERROR maps through sqliteError's default case to ERROR_REGISTRY_IO_FAILED.
    rc = SQLITE_ERROR;
    return -1;
  }
  q.bind(1, parent).bindText(2, folded);
  rc = q.step();
  if (rc == SQLITE_ROW) return q.integer(0);
  if (rc == SQLITE_DONE) return 0;
  return -1;
}

// The caller holds the lock. The handle carries whatever access was requested.
HKEY newHandle(std::int64_t id, REGSAM access) {
  State& s = state();
  const std::uintptr_t v = s.nextHandle;
  s.nextHandle += 4;
  s.handles[v] = {id, access};
  return HKEY(v);
}

// An empty name is accepted: it addresses the key's unnamed value.
DWORD checkValueName(std::u16string_view name) {
  return name.size() > REG_MAX_VALUE_NAME ? ERROR_INVALID_PARAMETER : ERROR_SUCCESS;
}

// Copies a value's bytes out under the Windows size rules.
DWORD deliver(DWORD type, const void* bytes, std::size_t size, DWORD* typeOut, void* data, DWORD* sizeOut) {
  // Data without a size has no capacity to check against.
  if (data != nullptr && sizeOut == nullptr) return ERROR_INVALID_PARAMETER;
  if (typeOut != nullptr) *typeOut = type;
  if (sizeOut == nullptr) return ERROR_SUCCESS;
  // The capacity is read before *sizeOut is overwritten with the true size. With a null buffer the
  // call reports the size and succeeds. With a short buffer it reports the size and returns
  // ERROR_MORE_DATA without copying. For example, a capacity of 4 and a 10-byte value give
  // *sizeOut 10 and ERROR_MORE_DATA.
  const DWORD capacity = *sizeOut;
  *sizeOut = static_cast<DWORD>(size);
  if (data == nullptr) return ERROR_SUCCESS;
  if (capacity < size) return ERROR_MORE_DATA;
  if (size > 0) std::memcpy(data, bytes, size);
  return ERROR_SUCCESS;
}

// Copies a name out; the buffer needs room for the terminating zero as well.
// A short buffer gets ERROR_MORE_DATA and the needed length (without the zero).
DWORD deliverName(const std::string& utf8, char16_t* name, DWORD* nameLength) {
  if (nameLength == nullptr) return ERROR_INVALID_PARAMETER;
  const std::u16string wide = widen(utf8);
  // For example, the name "Run" has 3 units; a length of 3 is short by the zero, so 3 comes back
  // with ERROR_MORE_DATA, while a length of 4 succeeds and also returns 3.
  if (name == nullptr || *nameLength < wide.size() + 1) {
    *nameLength = static_cast<DWORD>(wide.size());
    return ERROR_MORE_DATA;
  }
  std::memcpy(name, wide.data(), wide.size() * sizeof(char16_t));
  name[wide.size()] = u'\0';
  *nameLength = static_cast<DWORD>(wide.size());
  return ERROR_SUCCESS;
}

// Runs one write under a transaction of its own (or of regTransact's).
template <typename Fn>
DWORD writeTransaction(Database& store, Fn&& fn) {
  // A run being ended: only the thread that puts the machine back writes.
  if (!mayChange()) return ERROR_CANCELLED;
  int rc = store.begin();
  if (rc != SQLITE_OK) return sqliteError(rc);
  const DWORD err = fn();
  rc = store.end(err == ERROR_SUCCESS);
  // An error from fn wins over end's result. A failing end turns fn's success into the mapped
  // SQLite error.
  if (err != ERROR_SUCCESS) return err;
  return rc == SQLITE_OK ? ERROR_SUCCESS : sqliteError(rc);
}

}  // namespace

// Walks the parts down from the resolved key and inserts each missing one; the new handle gets the
// requested access. created is reset at each level, so the disposition describes the last
// component only. An empty subKey opens the given key again under a new handle and reports
// REG_OPENED_EXISTING_KEY.
DWORD regCreateKeyEx(HKEY key, std::u16string_view subKey, DWORD /*options*/, REGSAM access, HKEY* result,
                     DWORD* disposition) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = HKEY{};
  std::vector<std::u16string_view> parts;
  // The path is split before the lock is taken; it needs no shared state.
  DWORD err = splitPath(subKey, parts);
  if (err != ERROR_SUCCESS) return err;
  Lock lock(state().mutex);
  Database* store = currentStore(err);
  if (store == nullptr) return err;
  OpenKey parent;
  err = resolve(*store, key, parent);
  if (err != ERROR_SUCCESS) return err;

  std::int64_t id = parent.id;
  bool created = false;
  // All levels are created in one transaction, so a failure part way leaves none of the new keys.
  err = writeTransaction(*store, [&]() -> DWORD {
    for (std::u16string_view part : parts) {
      const std::string folded = foldName(part);
      int rc = SQLITE_OK;
      std::int64_t child = findChild(*store, id, folded, rc);
      if (child < 0) return sqliteError(rc);
      if (child == 0) {
        // The caller's handle must allow creation at every level. Existing components need no
        // check.
        if ((parent.access & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
        Query ins(*store, "INSERT INTO reg_key(parent, name, folded) VALUES (?, ?, ?)");
        if (!ins.ok()) return ERROR_REGISTRY_IO_FAILED;
        ins.bind(1, id).bindText(2, narrow(part)).bindText(3, folded);
        rc = ins.step();
        if (rc != SQLITE_DONE) return sqliteError(rc);
        // The new row's AUTOINCREMENT id becomes the parent of the next part.
        child = store->lastInsertId();
        created = true;
      } else {
        created = false;
      }
      id = child;
    }
    return ERROR_SUCCESS;
  });
  if (err != ERROR_SUCCESS) return err;
  *result = newHandle(id, access);
  if (disposition != nullptr) *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
  return ERROR_SUCCESS;
}

// A read-only walk with no transaction. The first missing component gives ERROR_FILE_NOT_FOUND.
DWORD regOpenKeyEx(HKEY key, std::u16string_view subKey, DWORD /*options*/, REGSAM access, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  *result = HKEY{};
  std::vector<std::u16string_view> parts;
  DWORD err = splitPath(subKey, parts);
  if (err != ERROR_SUCCESS) return err;
  Lock lock(state().mutex);
  Database* store = currentStore(err);
  if (store == nullptr) return err;
  OpenKey parent;
  err = resolve(*store, key, parent);
  if (err != ERROR_SUCCESS) return err;
  std::int64_t id = parent.id;
  for (std::u16string_view part : parts) {
    int rc = SQLITE_OK;
    const std::int64_t child = findChild(*store, id, foldName(part), rc);
    if (child < 0) return sqliteError(rc);
    if (child == 0) return ERROR_FILE_NOT_FOUND;
    id = child;
  }
  *result = newHandle(id, access);
  return ERROR_SUCCESS;
}

// Roots are accepted without touching the state. An unknown handle, or one already closed, gives
// ERROR_INVALID_HANDLE.
DWORD regCloseKey(HKEY key) {
  if (isRoot(key)) return ERROR_SUCCESS;
  Lock lock(state().mutex);
  return state().handles.erase(static_cast<std::uintptr_t>(key)) ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

DWORD regQueryValueEx(HKEY key, std::u16string_view valueName, DWORD* type, void* data, DWORD* size) {
  DWORD err = checkValueName(valueName);
  if (err != ERROR_SUCCESS) return err;
  Lock lock(state().mutex);
  Database* store = nullptr;
  OpenKey open;
  err = openForAccess(key, KEY_QUERY_VALUE, store, open);
  if (err != ERROR_SUCCESS) return err;
  Query q(*store, "SELECT type, data FROM reg_value WHERE key = ? AND folded = ?");
  if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
  q.bind(1, open.id).bindText(2, foldName(valueName));
  const int rc = q.step();
  // SQLITE_DONE means no row matched, that is, there is no value of that name.
  if (rc == SQLITE_DONE) return ERROR_FILE_NOT_FOUND;
  if (rc != SQLITE_ROW) return sqliteError(rc);
  return deliver(static_cast<DWORD>(q.integer(0)), q.blob(1), q.bytes(1), type, data, size);
}

DWORD regSetValueEx(HKEY key, std::u16string_view valueName, DWORD type, const void* data, DWORD size) {
  DWORD err = checkValueName(valueName);
  if (err != ERROR_SUCCESS) return err;
  // A null pointer is accepted only with size 0, which stores an empty value.
  if (data == nullptr && size != 0) return ERROR_NOACCESS;
  Lock lock(state().mutex);
  Database* store = nullptr;
  OpenKey open;
  err = openForAccess(key, KEY_SET_VALUE, store, open);
  if (err != ERROR_SUCCESS) return err;
  const std::string folded = foldName(valueName);
  // Update first, insert only when no row matched, all in one transaction. An existing value keeps
  // its id, and so its place in regEnumValue's order, along with its first-written name.
  return writeTransaction(*store, [&]() -> DWORD {
    // An existing value keeps its name's case and its place in the order.
    Query up(*store, "UPDATE reg_value SET type = ?, data = ? WHERE key = ? AND folded = ?");
    if (!up.ok()) return ERROR_REGISTRY_IO_FAILED;
    up.bind(1, type).bindBlob(2, data, size).bind(3, open.id).bindText(4, folded);
    int rc = up.step();
    if (rc != SQLITE_DONE) return sqliteError(rc);
    // changes() counts the rows the update matched; 0 means the value is new.
    if (store->changes() > 0) return ERROR_SUCCESS;
    Query ins(*store, "INSERT INTO reg_value(key, name, folded, type, data) VALUES (?, ?, ?, ?, ?)");
    if (!ins.ok()) return ERROR_REGISTRY_IO_FAILED;
    ins.bind(1, open.id).bindText(2, narrow(valueName)).bindText(3, folded).bind(4, type).bindBlob(5, data, size);
    rc = ins.step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : sqliteError(rc);
  });
}

DWORD regDeleteValue(HKEY key, std::u16string_view valueName) {
  DWORD err = checkValueName(valueName);
  if (err != ERROR_SUCCESS) return err;
  Lock lock(state().mutex);
  Database* store = nullptr;
  OpenKey open;
  err = openForAccess(key, KEY_SET_VALUE, store, open);
  if (err != ERROR_SUCCESS) return err;
  return writeTransaction(*store, [&]() -> DWORD {
    Query del(*store, "DELETE FROM reg_value WHERE key = ? AND folded = ?");
    if (!del.ok()) return ERROR_REGISTRY_IO_FAILED;
    del.bind(1, open.id).bindText(2, foldName(valueName));
    const int rc = del.step();
    if (rc != SQLITE_DONE) return sqliteError(rc);
    // Deleting a value that does not exist reports ERROR_FILE_NOT_FOUND.
    return store->changes() > 0 ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
  });
}

// Finds the key by walking subKey from the handle inside a write transaction. It refuses hive
// roots and keys that have subkeys, then deletes the key's values and the key itself.
DWORD regDeleteKey(HKEY key, std::u16string_view subKey) {
  std::vector<std::u16string_view> parts;
  DWORD err = splitPath(subKey, parts);
  if (err != ERROR_SUCCESS) return err;
  Lock lock(state().mutex);
  Database* store = currentStore(err);
  if (store == nullptr) return err;
  OpenKey open;
  err = resolve(*store, key, open);
  if (err != ERROR_SUCCESS) return err;
  return writeTransaction(*store, [&]() -> DWORD {
    std::int64_t id = open.id;
    for (std::u16string_view part : parts) {
      int rc = SQLITE_OK;
      const std::int64_t child = findChild(*store, id, foldName(part), rc);
      if (child < 0) return sqliteError(rc);
      if (child == 0) return ERROR_FILE_NOT_FOUND;
      id = child;
    }
    // Ids 1 to 4 are the hive roots; this also covers an empty subKey under a root handle.
    if (id <= 4) return ERROR_ACCESS_DENIED;  // a hive root
    {
      // Only a leaf can be deleted; a key with any subkey gets ERROR_ACCESS_DENIED.
      Query sub(*store, "SELECT 1 FROM reg_key WHERE parent = ? LIMIT 1");
      if (!sub.ok()) return ERROR_REGISTRY_IO_FAILED;
      sub.bind(1, id);
      const int rc = sub.step();
      if (rc == SQLITE_ROW) return ERROR_ACCESS_DENIED;
      if (rc != SQLITE_DONE) return sqliteError(rc);
    }
    // Values go first, then the key. Undo runs newest first, so the key is re-created before its
    // values return.
    Query values(*store, "DELETE FROM reg_value WHERE key = ?");
    Query self(*store, "DELETE FROM reg_key WHERE id = ?");
    if (!values.ok() || !self.ok()) return ERROR_REGISTRY_IO_FAILED;
    int rc = values.bind(1, id).step();
    if (rc != SQLITE_DONE) return sqliteError(rc);
    rc = self.bind(1, id).step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : sqliteError(rc);
  });
}

// Each call runs its own query and skips index rows in folded-name order. The indexes stay
// consistent only while no subkey under that key is added or removed.
DWORD regEnumKeyEx(HKEY key, DWORD index, char16_t* name, DWORD* nameLength) {
  Lock lock(state().mutex);
  DWORD err = ERROR_SUCCESS;
  Database* store = nullptr;
  OpenKey open;
  err = openForAccess(key, KEY_ENUMERATE_SUB_KEYS, store, open);
  if (err != ERROR_SUCCESS) return err;
  Query q(*store, "SELECT name FROM reg_key WHERE parent = ? ORDER BY folded LIMIT 1 OFFSET ?");
  if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
  q.bind(1, open.id).bind(2, static_cast<std::int64_t>(index));
  const int rc = q.step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return sqliteError(rc);
  return deliverName(q.text(0), name, nameLength);
}

// The value's name is delivered first; a short name buffer returns ERROR_MORE_DATA before any data
// is copied.
DWORD regEnumValue(HKEY key, DWORD index, char16_t* name, DWORD* nameLength, DWORD* type, void* data,
                   DWORD* size) {
  Lock lock(state().mutex);
  DWORD err = ERROR_SUCCESS;
  Database* store = nullptr;
  OpenKey open;
  err = openForAccess(key, KEY_QUERY_VALUE, store, open);
  if (err != ERROR_SUCCESS) return err;
  // Ordering by id lists values in creation order, which an update leaves unchanged.
  Query q(*store, "SELECT name, type, data FROM reg_value WHERE key = ? ORDER BY id LIMIT 1 OFFSET ?");
  if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
  q.bind(1, open.id).bind(2, static_cast<std::int64_t>(index));
  const int rc = q.step();
  if (rc == SQLITE_DONE) return ERROR_NO_MORE_ITEMS;
  if (rc != SQLITE_ROW) return sqliteError(rc);
  err = deliverName(q.text(0), name, nameLength);
  if (err != ERROR_SUCCESS) return err;
  return deliver(static_cast<DWORD>(q.integer(1)), q.blob(2), q.bytes(2), type, data, size);
}

// Name lengths are counted in UTF-16 units and data lengths in bytes. Output pointers that are
// null are skipped.
DWORD regQueryInfoKey(HKEY key, DWORD* subKeys, DWORD* maxSubKeyLength, DWORD* values, DWORD* maxValueNameLength,
                      DWORD* maxValueLength) {
  Lock lock(state().mutex);
  DWORD err = ERROR_SUCCESS;
  Database* store = nullptr;
  OpenKey open;
  err = openForAccess(key, KEY_QUERY_VALUE, store, open);
  if (err != ERROR_SUCCESS) return err;
  DWORD keyCount = 0, keyMax = 0, valueCount = 0, nameMax = 0, dataMax = 0;
  {
    Query q(*store, "SELECT name FROM reg_key WHERE parent = ?");
    if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
    q.bind(1, open.id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      ++keyCount;
      // Names are stored as UTF-8, so each one is widened to measure its UTF-16 length.
      keyMax = std::max<DWORD>(keyMax, static_cast<DWORD>(widen(q.text(0)).size()));
    }
    if (rc != SQLITE_DONE) return sqliteError(rc);
  }
  {
    Query q(*store, "SELECT name, length(data) FROM reg_value WHERE key = ?");
    if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
    q.bind(1, open.id);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      ++valueCount;
      nameMax = std::max<DWORD>(nameMax, static_cast<DWORD>(widen(q.text(0)).size()));
      dataMax = std::max<DWORD>(dataMax, static_cast<DWORD>(q.integer(1)));
    }
    if (rc != SQLITE_DONE) return sqliteError(rc);
  }
  if (subKeys) *subKeys = keyCount;
  if (maxSubKeyLength) *maxSubKeyLength = keyMax;
  if (values) *values = valueCount;
  if (maxValueNameLength) *maxValueNameLength = nameMax;
  if (maxValueLength) *maxValueLength = dataMax;
  return ERROR_SUCCESS;
}

// Runs fn as one write transaction under the registry lock. Because the lock is recursive, fn may
// call the registry functions on this thread.
DWORD regTransact(const std::function<DWORD()>& fn) {
  Lock lock(state().mutex);
  DWORD err = ERROR_SUCCESS;
  Database* store = currentStore(err);
  if (store == nullptr) return err;
  return writeTransaction(*store, fn);
}

namespace detail {

namespace {

// "HKEY_LOCAL_MACHINE\SOFTWARE\..." of a key id, for reports; "#id" where
// the chain is broken.
std::string keyPathOf(Database& store, std::int64_t id) {
  // Climbs from the key through its parents, for at most 512 levels, prepending each name. For
  // example, id 7 with parent 3 gives "HKEY_LOCAL_MACHINE\<name of 7>".
  std::string path;
  for (int depth = 0; id != 0 && depth < 512; ++depth) {
    Query q(store, "SELECT parent, name FROM reg_key WHERE id = ?");
    q.bind(1, id);
    // A missing row ends the walk as "#id" followed by whatever path is known below it.
    if (q.step() != SQLITE_ROW) return "#" + std::to_string(id) + (path.empty() ? "" : "\\" + path);
    path = path.empty() ? q.text(1) : q.text(1) + "\\" + path;
    id = q.integer(0);
  }
  return path;
}

}  // namespace

// Replays the journal's undo rows, newest first, in one transaction and then deletes them. undone
// counts the rows applied, and left collects notes about keys kept and records skipped. A journal
// this connection is still recording into is refused.
DWORD undoRegistryChanges(const std::string& journal, std::size_t& undone, std::vector<std::string>& left) {
  undone = 0;
  Lock lock(state().mutex);
  DWORD err = ERROR_SUCCESS;
  Database* store = currentStore(err);
  if (store == nullptr) return err;
  if (state().journal == journal) return ERROR_ACCESS_DENIED;  // would journal its own undo
  return writeTransaction(*store, [&]() -> DWORD {
    // Newest first: when a key was made and then a value inside it, the value goes before the key
    // is tried.
    Query rows(*store, "SELECT op, id, owner, name, folded, type, data FROM reg_undo WHERE journal = ? ORDER BY seq DESC");
    rows.bindText(1, journal);
    int rc = SQLITE_OK;
    while ((rc = rows.step()) == SQLITE_ROW) {
      const int op = static_cast<int>(rows.integer(0));
      const std::int64_t id = rows.integer(1);
      const std::int64_t owner = rows.integer(2);
      const std::string name = rows.text(3);
      const std::string folded = rows.text(4);
      const std::int64_t type = rows.integer(5);
      const void* data = rows.blob(6);
      const std::size_t bytes = rows.bytes(6);
      int done = SQLITE_DONE;
      switch (op) {
        case KeyMade: {
          // A key that now holds keys or values the journal did not make stays.
          Query del(*store,
                    "DELETE FROM reg_key WHERE id = ?1 AND NOT EXISTS (SELECT 1 FROM reg_key WHERE parent = ?1)"
                    " AND NOT EXISTS (SELECT 1 FROM reg_value WHERE key = ?1)");
          del.bind(1, id);
          done = del.step();
          // The delete matched nothing. If the key still exists it was kept, because it holds
          // something; if it is already gone, nothing is noted.
          if (done == SQLITE_DONE && store->changes() == 0) {
            Query exists(*store, "SELECT 1 FROM reg_key WHERE id = ?");
            exists.bind(1, id);
            if (exists.step() == SQLITE_ROW) {
              left.push_back("the key " + keyPathOf(*store, id) + " stays: it holds keys or values made by others");
            }
          }
          break;
        }
        // Re-inserts the key with its old id. OR IGNORE leaves things as they are when that id, or
        // that parent and folded name, is taken again.
        case KeyDeleted: {
          Query ins(*store, "INSERT OR IGNORE INTO reg_key(id, parent, name, folded) VALUES (?, ?, ?, ?)");
          ins.bind(1, id).bind(2, owner).bindText(3, name).bindText(4, folded);
          done = ins.step();
          break;
        }
        // Puts back the key's old parent and names.
        case KeyChanged: {
          Query up(*store, "UPDATE reg_key SET parent = ?, name = ?, folded = ? WHERE id = ?");
          up.bind(1, owner).bindText(2, name).bindText(3, folded).bind(4, id);
          done = up.step();
          break;
        }
        // Removes the value the journal made, found by its id.
        case ValueMade: {
          Query del(*store, "DELETE FROM reg_value WHERE id = ?");
          del.bind(1, id);
          done = del.step();
          break;
        }
        // Restores every column of the value as it was before the update.
        case ValueChanged: {
          Query up(*store, "UPDATE reg_value SET key = ?, name = ?, folded = ?, type = ?, data = ? WHERE id = ?");
          up.bind(1, owner).bindText(2, name).bindText(3, folded).bind(4, type).bindBlob(5, data, bytes).bind(6, id);
          done = up.step();
          break;
        }
        // Restores the value with its old id. OR REPLACE lets it displace a row that now holds
        // that id or that key and folded name.
        case ValueDeleted: {
          Query ins(*store,
                    "INSERT OR REPLACE INTO reg_value(id, key, name, folded, type, data) VALUES (?, ?, ?, ?, ?, ?)");
          ins.bind(1, id).bind(2, owner).bindText(3, name).bindText(4, folded).bind(5, type).bindBlob(6, data, bytes);
          done = ins.step();
          break;
        }
        // Not counted in undone, and continue skips the result check.
        default:
          left.push_back("an undo record of unknown kind " + std::to_string(op) + " was skipped");
          continue;
      }
      if (done != SQLITE_DONE) return sqliteError(done);
      ++undone;
    }
    if (rc != SQLITE_DONE) return sqliteError(rc);
    // Clears every row of the journal, skipped ones included, in the same transaction as the
    // replay.
    Query forget(*store, "DELETE FROM reg_undo WHERE journal = ?");
    forget.bindText(1, journal);
    rc = forget.step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : sqliteError(rc);
  });
}

// Deletes values named "DeleteFlag" in any case, but only those whose ids this journal recorded as
// made. The undo rows stay, so a later replay's delete of those ids finds nothing.
DWORD undoServiceDeletionMarks(const std::string& journal) {
  Lock lock(state().mutex);
  DWORD err = ERROR_SUCCESS;
  Database* store = currentStore(err);
  if (store == nullptr) return err;
  return writeTransaction(*store, [&]() -> DWORD {
    Query del(*store,
              "DELETE FROM reg_value WHERE folded = 'deleteflag' AND id IN"
              " (SELECT id FROM reg_undo WHERE journal = ? AND op = 4)");
    del.bindText(1, journal);
    const int rc = del.step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : sqliteError(rc);
  });
}

// Forces a full checkpoint so that committed changes are synced to disk now.
DWORD flushRegistry() {
  Lock lock(state().mutex);
  DWORD err = ERROR_SUCCESS;
  Database* store = currentStore(err);
  if (store == nullptr) return err;
  // Commits in WAL mode with synchronous=NORMAL reach the disk at the next
  // checkpoint; a full one syncs the log and the database now.
  const int rc = store->exec("PRAGMA wal_checkpoint(FULL)");
  return rc == SQLITE_OK ? ERROR_SUCCESS : sqliteError(rc);
}

// Drops the journal's undo rows, making its changes permanent; the changes themselves stay.
DWORD forgetRegistryChanges(const std::string& journal) {
  Lock lock(state().mutex);
  DWORD err = ERROR_SUCCESS;
  Database* store = currentStore(err);
  if (store == nullptr) return err;
  return writeTransaction(*store, [&]() -> DWORD {
    Query forget(*store, "DELETE FROM reg_undo WHERE journal = ?");
    forget.bindText(1, journal);
    const int rc = forget.step();
    return rc == SQLITE_DONE ? ERROR_SUCCESS : sqliteError(rc);
  });
}

// Counts the journal's undo rows, which is its number of recorded changes.
DWORD countRegistryChanges(const std::string& journal, std::size_t& count) {
  count = 0;
  Lock lock(state().mutex);
  DWORD err = ERROR_SUCCESS;
  Database* store = currentStore(err);
  if (store == nullptr) return err;
  Query q(*store, "SELECT count(*) FROM reg_undo WHERE journal = ?");
  q.bindText(1, journal);
  const int rc = q.step();
  if (rc != SQLITE_ROW) return sqliteError(rc);
  count = static_cast<std::size_t>(q.integer(0));
  return ERROR_SUCCESS;
}

// Called from currentStore during seeding with the lock already held. store is set by then, so the
// nested currentStore returns it. The write is a single statement outside writeTransaction.
DWORD markRegistrySeeded() {
  Lock lock(state().mutex);
  DWORD err = ERROR_SUCCESS;
  Database* store = currentStore(err);
  if (store == nullptr) return err;
  const int rc = store->exec("INSERT OR REPLACE INTO meta(name, value) VALUES ('seeded', '1')");
  return rc == SQLITE_OK ? ERROR_SUCCESS : sqliteError(rc);
}

}  // namespace detail

// --- RegKey ----------------------------------------------------------------

RegKey& RegKey::operator=(RegKey&& other) noexcept {
  // Closes the handle held now, then takes over other's, which release leaves empty.
  if (this != &other) {
    close();
    key_ = other.release();
  }
  return *this;
}

// Closing first means a failure leaves key_ null, since regCreateKeyEx clears its result.
DWORD RegKey::create(HKEY parent, std::u16string_view subKey, REGSAM access, DWORD* disposition) {
  close();
  return regCreateKeyEx(parent, subKey, REG_OPTION_NON_VOLATILE, access, &key_, disposition);
}

DWORD RegKey::open(HKEY parent, std::u16string_view subKey, REGSAM access) {
  close();
  return regOpenKeyEx(parent, subKey, 0, access, &key_);
}

// Root handles go through regCloseKey too, which accepts them.
void RegKey::close() {
  if (key_ != HKEY{}) regCloseKey(key_);
  key_ = HKEY{};
}

// The caller becomes responsible for closing the returned handle.
HKEY RegKey::release() {
  HKEY k = key_;
  key_ = HKEY{};
  return k;
}

// Asks for the size, sizes the buffer, then reads. If the value grew in between, the read returns
// ERROR_MORE_DATA and the loop starts over.
DWORD RegKey::queryValue(std::u16string_view name, Value& out) const {
  for (;;) {
    DWORD size = 0, type = 0;
    // A null data pointer makes the call report only type and size.
    DWORD err = regQueryValueEx(key_, name, &type, nullptr, &size);
    if (err != ERROR_SUCCESS) return err;
    out.data.resize(size);
    err = regQueryValueEx(key_, name, &type, out.data.data(), &size);
    if (err == ERROR_MORE_DATA) continue;  // it grew meanwhile
    if (err != ERROR_SUCCESS) return err;
    // Shrinks to the size actually read, which may be less than the buffer when the value shrank.
    out.data.resize(size);
    out.type = type;
    return ERROR_SUCCESS;
  }
}

// Reads REG_SZ or REG_EXPAND_SZ as UTF-16 units, dropping an odd trailing byte and all trailing
// zeros. For example, 8 bytes holding "ab" and two zero units give "ab".
DWORD RegKey::queryString(std::u16string_view name, std::u16string& out) const {
  Value v;
  DWORD err = queryValue(name, v);
  if (err != ERROR_SUCCESS) return err;
  if (v.type != REG_SZ && v.type != REG_EXPAND_SZ) return ERROR_UNSUPPORTED_TYPE;
  out.assign(v.data.size() / 2, u'\0');
  if (!out.empty()) std::memcpy(out.data(), v.data.data(), out.size() * 2);
  while (!out.empty() && out.back() == u'\0') out.pop_back();
  return ERROR_SUCCESS;
}

DWORD RegKey::queryDword(std::u16string_view name, DWORD& out) const {
  Value v;
  DWORD err = queryValue(name, v);
  if (err != ERROR_SUCCESS) return err;
  // The size must be exactly 4; any other length or type gives ERROR_UNSUPPORTED_TYPE.
  if (v.type != REG_DWORD || v.data.size() != 4) return ERROR_UNSUPPORTED_TYPE;
  std::memcpy(&out, v.data.data(), 4);
  return ERROR_SUCCESS;
}

DWORD RegKey::queryQword(std::u16string_view name, std::uint64_t& out) const {
  Value v;
  DWORD err = queryValue(name, v);
  if (err != ERROR_SUCCESS) return err;
  if (v.type != REG_QWORD || v.data.size() != 8) return ERROR_UNSUPPORTED_TYPE;
  std::memcpy(&out, v.data.data(), 8);
  return ERROR_SUCCESS;
}

// Splits the data at zero units into strings and stops at the first empty one. For example
// "a\0b\0\0" gives {"a","b"}, and data missing its final zeros still yields its last string.
DWORD RegKey::queryMultiString(std::u16string_view name, std::vector<std::u16string>& out) const {
  Value v;
  DWORD err = queryValue(name, v);
  if (err != ERROR_SUCCESS) return err;
  if (v.type != REG_MULTI_SZ) return ERROR_UNSUPPORTED_TYPE;
  std::u16string all(v.data.size() / 2, u'\0');
  if (!all.empty()) std::memcpy(all.data(), v.data.data(), all.size() * 2);
  out.clear();
  std::size_t pos = 0;
  while (pos < all.size()) {
    std::size_t zero = all.find(u'\0', pos);
    if (zero == std::u16string::npos) zero = all.size();
    // An empty string in the middle also ends the list, so strings after it are not returned.
    if (zero == pos) break;  // the empty string ends the list
    out.emplace_back(all.substr(pos, zero - pos));
    pos = zero + 1;
  }
  return ERROR_SUCCESS;
}

// Appends one zero unit and stores (length + 1) * 2 bytes; "ab" becomes 6 bytes.
DWORD RegKey::setString(std::u16string_view name, std::u16string_view value, DWORD type) {
  std::u16string data(value);
  data.push_back(u'\0');
  return regSetValueEx(key_, name, type, data.data(), static_cast<DWORD>(data.size() * 2));
}

// Writes each string followed by a zero unit, then one more zero. For example {"a","b"} becomes 10
// bytes, and an empty list becomes a single zero, 2 bytes.
DWORD RegKey::setMultiString(std::u16string_view name, const std::vector<std::u16string>& values) {
  std::u16string data;
  for (const auto& v : values) {
    data += v;
    data.push_back(u'\0');
  }
  data.push_back(u'\0');
  return regSetValueEx(key_, name, REG_MULTI_SZ, data.data(), static_cast<DWORD>(data.size() * 2));
}

// The DWORD's bytes are stored in the host's byte order, as queryDword reads them back.
DWORD RegKey::setDword(std::u16string_view name, DWORD value) {
  return regSetValueEx(key_, name, REG_DWORD, &value, 4);
}

DWORD RegKey::setQword(std::u16string_view name, std::uint64_t value) {
  return regSetValueEx(key_, name, REG_QWORD, &value, 8);
}

DWORD RegKey::setBinary(std::u16string_view name, const void* data, std::size_t size, DWORD type) {
  return regSetValueEx(key_, name, type, data, static_cast<DWORD>(size));
}

DWORD RegKey::deleteValue(std::u16string_view name) { return regDeleteValue(key_, name); }

namespace {

// The names one statement lists for a key, after the access check.
DWORD listNames(HKEY key, REGSAM needed, const char* sql, std::vector<std::u16string>& out) {
  // out is cleared only after the access check passes, so a failed call leaves it untouched.
  Lock lock(state().mutex);
  DWORD err = ERROR_SUCCESS;
  Database* store = nullptr;
  OpenKey open;
  err = openForAccess(key, needed, store, open);
  if (err != ERROR_SUCCESS) return err;
  Query q(*store, sql);
  if (!q.ok()) return ERROR_REGISTRY_IO_FAILED;
  q.bind(1, open.id);
  out.clear();
  int rc;
  while ((rc = q.step()) == SQLITE_ROW) out.push_back(widen(q.text(0)));
  return rc == SQLITE_DONE ? ERROR_SUCCESS : sqliteError(rc);
}

}  // namespace

// Sorted by folded name, giving a case-insensitive order that matches regEnumKeyEx's indexes.
DWORD RegKey::subKeyNames(std::vector<std::u16string>& out) const {
  return listNames(key_, KEY_ENUMERATE_SUB_KEYS, "SELECT name FROM reg_key WHERE parent = ? ORDER BY folded", out);
}

// Creation order, matching regEnumValue's indexes.
DWORD RegKey::valueNames(std::vector<std::u16string>& out) const {
  return listNames(key_, KEY_QUERY_VALUE, "SELECT name FROM reg_value WHERE key = ? ORDER BY id", out);
}

}  // namespace win32
