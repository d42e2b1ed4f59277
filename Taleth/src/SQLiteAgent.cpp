/*
 * Implements the SQLCipher agent. Opening first probes the file without a key to tell plain from
 * encrypted, then tries each cipher generation on an encrypted file, and may convert the file in
 * place through ATTACH before the final connection opens. Read-write opens write the program's
 * path into a ".check" marker file shared with other processes. A line still present at the next
 * open reveals an unclean shutdown and can lead to an integrity check and recover(). Every
 * statement runs under the recursive lock through runWithPolicy, which retries busy errors, may
 * reclaim space in a full database and otherwise defers to errorPolicy, which asks the owner's
 * DBErrorHandler and throws on Raise or Corrupt.
 */
#include "Taleth/SQLiteAgent.h"

#include <sys/types.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <ctime>
#include <map>
#include <mutex>
#include <sched.h>

#include "AgentSupport.h"
#include "Taleth/DBKey.h"
#include "VxFoundation/VxAssert.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMutex.h"
#include "VxFoundation/VxPath.h"

namespace Orvo {

using detail::diagnostic;
using detail::nativePath;
using detail::raw;
using detail::sqlLiteral;
using detail::wrap;

namespace {

// The busy timeout, in milliseconds, set after a busy or locked result before the statement is
// rerun.
constexpr int BusyTimeoutMs = 200;
// How many counted failures a query without the retry flag survives: the 101st counted failure
// makes afterFailure return Fail.
constexpr int MaxCountedAttempts = 100;
// reclaimSpace makes up to this many tries at deleting one batch of rows from the full table.
constexpr int ReclaimRounds = 10;
// The most rows one reclaim batch deletes.
constexpr int ReclaimRows = 1000;
// How many times an existing marker file is tried for opening, yielding the processor between
// tries.
constexpr int MarkerOpenAttempts = 20;

// The marker counters of the process: only the first agent of a process that
// opens a database touches its marker file, only the last one to close it
// removes the program's line.
VxMutex& markerLock() {
  static VxMutex lock;
  return lock;
}
std::map<std::string, int>& markerCounts() {
  static std::map<std::string, int> counts;
  return counts;
}

// ATTACH ... KEY uses the engine's process-wide defaults, so they are set once
// to the suite's generation before any attach.
void setCipherDefaults() {
  static std::once_flag once;
  std::call_once(once, [] {
    sqlite3* d = nullptr;
    if (sqlite3_open(":memory:", &d) == SQLITE_OK) {
      const CipherSetting& s = cipherSettings[0];
      std::string sql = "PRAGMA cipher_default_kdf_iter = " + std::to_string(s.kdfIterations) +
                        "; PRAGMA cipher_default_use_hmac = " + (s.pageHmac ? "ON" : "OFF") +
                        "; PRAGMA cipher_default_page_size = " + std::to_string(s.pageSize) + ";";
      sqlite3_exec(d, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(d);
  });
}

// Keys a fresh connection with the passphrase and one cipher generation. The
// settings must come before the first page is read.
void applyKey(sqlite3* d, int setting) {
  // The passphrase is read anew on each keying, so a changed setting reaches the next connection.
  // setting indexes cipherSettings and must be below cipherSettingCount.
  const std::string key = profileDatabaseKey();
  sqlite3_key(d, key.data(), static_cast<int>(key.size()));
  const CipherSetting& s = cipherSettings[setting];
  std::string sql = "PRAGMA cipher_page_size = " + std::to_string(s.pageSize) +
                    "; PRAGMA kdf_iter = " + std::to_string(s.kdfIterations) +
                    "; PRAGMA cipher_use_hmac = " + (s.pageHmac ? "ON" : "OFF") + ";";
  sqlite3_exec(d, sql.c_str(), nullptr, nullptr, nullptr);
}

// Reads the schema to learn whether this connection can read the file: a wrong key, or a key on a
// plain file, shows up here as an error other than busy. Busy and locked results are retried
// without limit, each time after setting the 200 ms busy timeout.
int probeConnection(sqlite3* d) {
  for (;;) {
    int rc = sqlite3_exec(d, "SELECT count(*) FROM sqlite_master;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) return rc;
    sqlite3_busy_timeout(d, BusyTimeoutMs);
  }
}

// The engine's own error text takes precedence over the connection's last message. The engine
// leaves no handle only when it could not allocate one. err is freed here and must not be used
// afterwards.
std::string errorText(sqlite3* d, char* err) {
  std::string text = err ? err : (d ? sqlite3_errmsg(d) : "out of memory");
  sqlite3_free(err);
  return text;
}

// The UTF-16 lines of a marker file.
std::vector<std::u16string> readMarkerLines(std::FILE* f) {
  // Reads the file as little-endian UTF-16, two bytes at a time, dropping an odd trailing byte. It
  // then strips a leading byte-order mark and splits the text at CRLF. Empty lines are skipped, so
  // "A\r\n\r\nB" gives two lines.
  std::u16string text;
  unsigned char pair[2];
  while (std::fread(pair, 1, 2, f) == 2) text += static_cast<char16_t>(pair[0] | (pair[1] << 8));
  if (!text.empty() && text[0] == u'\xFEFF') text.erase(0, 1);
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(u"\r\n", start);
    if (end == std::u16string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

bool writeMarkerLines(std::FILE* f, const std::vector<std::u16string>& lines) {
  // Rewrites the whole file from its start as little-endian UTF-16, each line ended by CRLF and
  // with no byte-order mark. The file is then truncated to the new size so that a shorter list
  // leaves no old bytes behind.
  if (std::fseek(f, 0, SEEK_SET) != 0) return false;
  std::string bytes;
  for (const auto& line : lines) {
    const VxString text = VxString::formatted(u"%@\r\n", VxString(line));
    for (char16_t c : text.str()) {
      bytes += static_cast<char>(c & 0xFF);
      bytes += static_cast<char>(c >> 8);
    }
  }
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size() && std::fflush(f) == 0;
  return ok && ftruncate(fileno(f), static_cast<off_t>(bytes.size())) == 0;
}

struct FileCloser {
  // Closes the file when a FilePtr leaves scope, so each return path of the marker functions
  // releases it.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

SQLiteAgent::SQLiteAgent() = default;

// Closing in the destructor also releases the marker registration of an agent that is still open.
SQLiteAgent::~SQLiteAgent() { close(); }

// --- open and close

bool SQLiteAgent::openConnection(const DBDescription& description, bool withKey) {
  // With the create flag the database's folder is made first, because the engine creates the file
  // but not missing folders.
  if (description.openFlags & DBDescription::OpenCreate) {
    VxString folder = description.path;
    parentDirectoryOf(folder);
    // A plain file name has no folder of its own: it lies in the working
    // folder (parentDirectoryOf leaves such a name as it is).
    if (!folder.isEmpty() && folder != description.path) makeDirectories(folder);
  }
  const std::string path = nativePath(description.path);
  // Loops until the open succeeds or the policy answers ignore (1). Retry and count both try the
  // open again, and Raise or Corrupt leave by exception. The engine may return a handle even when
  // the open fails, so it is closed on each round. The query passed to the policy carries the path
  // as its text.
  for (;;) {
    sqlite3* d = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &d, description.openFlags, nullptr);
    if (rc == SQLITE_OK) {
      // cipherSetting_ chooses the generation the key is applied with; openDB sets it before each
      // keyed open.
      if (withKey) applyKey(d, cipherSetting_);
      connection_ = wrap(d);
      return true;
    }
    std::string message = errorText(d, nullptr);
    diagnostic("sqlite error open fail : " + message);
    sqlite3_close(d);
    lastError_ = rc;
    if (errorPolicy(rc, VxString::fromUtf8(message), Query(description.path)) == 1) return false;
  }
}

void SQLiteAgent::closeConnection() {
  if (connection_) sqlite3_close(raw(connection_));
  connection_ = nullptr;
}

SQLiteAgent::ProbeResult SQLiteAgent::probe(const DBDescription& description) {
  // A file that cannot even be opened without a key counts as encrypted, so openDB goes on to the
  // keyed tries. The probing connection is closed again before returning.
  if (!openConnection(description, false)) return ProbeResult::Encrypted;
  int rc = probeConnection(raw(connection_));
  closeConnection();
  return rc == SQLITE_OK ? ProbeResult::Plain : ProbeResult::Encrypted;
}

bool SQLiteAgent::openDB(DBDescription& description) {
  // The final connection stays in connection_, while probes and conversions use connections of
  // their own. description.encrypted is rewritten to what was actually opened, and open then
  // copies it into description_.
  maxSize_ = description.maxSizeKiB;
  cipherSetting_ = 0;
  if (!description.encrypted) {
    if (!openConnection(description, false)) return false;
    setMaxSize(maxSize_);
    return true;
  }
  setCipherDefaults();
  // A read-only open never rewrites the file.
  const bool writable = (description.openFlags & DBDescription::OpenReadWrite) != 0;
  // Example: a file written with the older generation fails to read with setting 0 and succeeds
  // with setting 1. The loop stops with cipherSetting_ at 1 for the final keyed open.
  if (probe(description) == ProbeResult::Encrypted) {
    // Find the cipher generation the file was written with; none fitting
    // leaves the suite's, and the statements then fail as undecryptable.
    for (int s = 0; s < cipherSettingCount; ++s) {
      cipherSetting_ = s;
      if (!openConnection(description, true)) return false;
      int rc = probeConnection(raw(connection_));
      closeConnection();
      if (rc == SQLITE_OK) break;
      if (s + 1 == cipherSettingCount) cipherSetting_ = 0;
    }
    // Decryption in place happens only on a writable open; on success the file is plain, so it
    // opens without a key and the description is marked unencrypted. When conversion is not asked
    // for, or fails, the encrypted file is opened keyed with the generation found above.
    if (description.conversionMode == DBDescription::DecryptEncrypted && writable &&
        convertFile(description, false)) {
      description.encrypted = false;
      if (!openConnection(description, false)) return false;
    } else if (!openConnection(description, true)) {
      return false;
    }
  } else if (description.conversionMode == DBDescription::EncryptPlain && writable &&
             convertFile(description, true)) {
    // The converted file was written with the suite's generation (applyKey(dst, 0)), so setting 0
    // is the one to key it with.
    cipherSetting_ = 0;
    if (!openConnection(description, true)) return false;
  } else {
    // A plain file opened without conversion stays plain, and the description is corrected so that
    // nothing later assumes encryption.
    description.encrypted = false;
    if (!openConnection(description, false)) return false;
  }
  // The size limit reads the page size through the connection, so it can only be set after the
  // final open.
  setMaxSize(maxSize_);
  return true;
}

bool SQLiteAgent::open(DBDescription& description) {
  // Opening an agent that is already open closes it first, which releases its marker. name_ keeps
  // a name given at start-up and takes the path only when empty; the marker lies beside name_.
  VxScopedLock<VxRecursiveLock> guard(lock_);
  if (opened_) close();
  if (name_.isEmpty()) name_ = description.path;
  if (!openDB(description)) return false;
  description_ = description;
  opened_ = true;
  // Read-only opens leave the marker alone: they must not write beside the file.
  if (!(description.openFlags & DBDescription::OpenReadWrite)) return true;
  // registerMarker reports an unclean previous session when this program's line was still in the
  // marker file, or when the marker could not be opened at all.
  const bool unclean = registerMarker();
  if (unclean && description.autoRecover) {
    bool intact = false;
    try {
      intact = checkIntegrity();
    } catch (const VxException&) {
      intact = false;  // a check that cannot even run counts as a failed one
    }
    // A failed recovery makes open return false while opened_ stays set, so a later close still
    // releases the marker.
    if (!intact && !recover()) return false;
  }
  return true;
}

void SQLiteAgent::close() {
  // The marker is released only for an opened agent; the connection is closed either way, so close
  // may be called repeatedly.
  VxScopedLock<VxRecursiveLock> guard(lock_);
  if (opened_) unregisterMarker();
  closeConnection();
  opened_ = false;
}

// --- conversion between plain and encrypted files

bool SQLiteAgent::convertFile(const DBDescription& description, bool encrypt) {
  // Builds a converted copy beside the source and moves it over the source only when every step
  // succeeded. Example: /data/a.db gives /data/a_encrypt.db, while /data/a.sqlite gives
  // /data/a.sqlite_encrypt.db.
  const std::string source = nativePath(description.path);
  // Only the extension is replaced; a ".db" elsewhere in the path stays.
  std::string target = source;
  const char* suffix = encrypt ? "_encrypt.db" : "_decrypt.db";
  if (target.size() >= 3 && target.compare(target.size() - 3, 3, ".db") == 0) target.resize(target.size() - 3);
  target += suffix;
  // A target left from an earlier run is removed first, so the schema script starts on an empty
  // database.
  std::remove(target.c_str());

  sqlite3* src = nullptr;
  sqlite3* dst = nullptr;
  bool moved = false;
  // Whatever way this ends, no connection and no half-made target stay behind.
  struct Cleanup {
    sqlite3*& a;
    sqlite3*& b;
    const std::string& target;
    const bool& moved;
    // Closing a handle that is null does nothing, which is why the handles closed early below are
    // set to null.
    ~Cleanup() {
      sqlite3_close(a);
      sqlite3_close(b);
      if (!moved) std::remove(target.c_str());
    }
  } cleanup{src, dst, target, moved};

  // Writes the failure to the error file and returns false, so each step can simply return
  // fail(...).
  auto fail = [&](sqlite3* d, int rc, char* err, const std::string& sql) {
    std::string message = errorText(d, err);
    diagnostic("sqlite error exec : " + message);
    writeErrorRecord(LastErrorFile, rc, VxString::fromUtf8(message), VxString::fromUtf8(sql));
    return false;
  };
  auto exec = [&](sqlite3* d, const std::string& sql) {
    char* err = nullptr;
    int rc = sqlite3_exec(d, sql.c_str(), nullptr, nullptr, &err);
    return rc == SQLITE_OK ? true : fail(d, rc, err, sql);
  };

  // The source is always opened read-write. Only the encrypted side is keyed: the source with the
  // generation openDB found when decrypting, or the target with the suite's generation when
  // encrypting.
  if (sqlite3_open_v2(source.c_str(), &src, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
    return fail(src, sqlite3_errcode(src), nullptr, "open " + source);
  if (!encrypt) applyKey(src, cipherSetting_);
  if (sqlite3_open_v2(target.c_str(), &dst, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
    return fail(dst, sqlite3_errcode(dst), nullptr, "open " + target);
  if (encrypt) applyKey(dst, 0);
  sqlite3_busy_timeout(src, BusyTimeoutMs);

  // Collects column 0 of each row. A prepare error skips the loop, while a step error surfaces in
  // the code sqlite3_finalize returns.
  auto column0 = [&](sqlite3* d, const char* sql, std::vector<std::string>& out) {
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(d, sql, -1, &st, nullptr);
    while (rc == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
    if (rc == SQLITE_OK) rc = sqlite3_finalize(st);
    return rc == SQLITE_OK ? true : fail(d, rc, nullptr, sql);
  };

  std::vector<std::string> schema;
  // Each schema object that has SQL text, apart from the engine's own, is replayed on the target
  // in one transaction before any row is copied.
  if (!column0(src, "SELECT sql FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%';", schema))
    return false;
  std::string script = "BEGIN;";
  for (const auto& sql : schema) script += sql + ";";
  script += "COMMIT;";
  if (!exec(dst, script)) return false;

  std::vector<std::string> tables;
  if (!column0(src,
               "SELECT tbl_name FROM sqlite_master WHERE sql IS NOT NULL AND name NOT LIKE 'sqlite_%' AND type = "
               "'table';",
               tables))
    return false;
  std::vector<std::string> sequence;
  // sqlite_sequence exists only once some table uses AUTOINCREMENT; whether it is present decides
  // whether the counters are copied.
  if (!column0(src, "SELECT name FROM sqlite_master WHERE name = 'sqlite_sequence';", sequence)) return false;

  // The statements run on the plain connection, which attaches the encrypted file as encrypt_db,
  // keyed with the process-wide cipher defaults. Rows flow from the plain tables into encrypt_db
  // when encrypting, and the other way when decrypting.
  sqlite3* plain = encrypt ? src : dst;
  const std::string other = encrypt ? target : source;
  if (!exec(plain, "ATTACH '" + sqlLiteral(other) + "' AS encrypt_db KEY '" + sqlLiteral(profileDatabaseKey()) +
                       "';"))
    return false;
  // All tables are copied in one transaction with SELECT *, which relies on each target table
  // having the column order that the replayed schema gave it.
  std::string copy = "BEGIN;";
  for (const auto& t : tables) {
    copy += encrypt ? "INSERT INTO encrypt_db." + t + " SELECT * FROM " + t + ";"
                    : "INSERT INTO " + t + " SELECT * FROM encrypt_db." + t + ";";
  }
  // The AUTOINCREMENT counters travel too, so that keys of deleted rows are
  // not handed out again.
  if (!sequence.empty()) {
    copy += encrypt ? "DELETE FROM encrypt_db.sqlite_sequence;"
                      "INSERT INTO encrypt_db.sqlite_sequence SELECT * FROM sqlite_sequence;"
                    : "DELETE FROM sqlite_sequence;"
                      "INSERT INTO sqlite_sequence SELECT * FROM encrypt_db.sqlite_sequence;";
  }
  copy += "COMMIT;";
  bool copied = exec(plain, copy);
  // A failed copy is rolled back before the detach, because an attached database cannot be
  // detached while a transaction is open.
  if (!copied) sqlite3_exec(plain, "ROLLBACK;", nullptr, nullptr, nullptr);
  exec(plain, "DETACH encrypt_db;");
  // Both connections are closed before the move so that neither file is still held; nulling the
  // handles keeps Cleanup from closing them a second time.
  sqlite3_close(src);
  sqlite3_close(dst);
  src = dst = nullptr;
  if (!copied) return false;
  // moved is set only after the target has replaced the source, so a failed move still has the
  // target removed by Cleanup.
  if (!moveFile(VxString::fromUtf8(target), VxString::fromUtf8(source), true)) {
    diagnostic("Failed to overwrite db file.");
    return false;
  }
  moved = true;
  return true;
}

// --- the open marker

VxString SQLiteAgent::markerPath() const { return name_ + u".check"; }

// Only the first registration of a path in this process touches the file; later ones just count
// and report a clean start. An existing marker, which another process may hold, is tried up to 20
// times, and one that cannot be opened counts as an unclean start. The program's line is the text
// of modulePath(): finding it already present means an earlier session did not remove it.
bool SQLiteAgent::registerMarker() {
  VxScopedLock<VxMutex> guard(markerLock());
  const std::string path = nativePath(markerPath());
  // Set before any early return, so that unregisterMarker lowers the count even when the file
  // could not be opened.
  markerRegistered_ = true;
  if (markerCounts()[path]++ > 0) return false;
  FilePtr f;
  if (access(path.c_str(), F_OK) == 0) {
    for (int i = 0; i < MarkerOpenAttempts && !f; ++i) {
      f.reset(std::fopen(path.c_str(), "r+b"));
      if (!f) sched_yield();
    }
  } else {
    f.reset(std::fopen(path.c_str(), "w+b"));
  }
  if (!f) return true;
  auto lines = readMarkerLines(f.get());
  const std::u16string program = modulePath().str();
  for (const auto& line : lines) {
    if (line == program) return true;
  }
  lines.push_back(program);
  writeMarkerLines(f.get(), lines);
  return false;
}

// Lowers the count of this process and touches the file only when the last registration of the
// path goes. It then removes this program's line, and removes the file itself when no line is
// left.
void SQLiteAgent::unregisterMarker() {
  if (!markerRegistered_) return;
  markerRegistered_ = false;
  VxScopedLock<VxMutex> guard(markerLock());
  const std::string path = nativePath(markerPath());
  auto it = markerCounts().find(path);
  if (it == markerCounts().end() || --it->second > 0) return;
  markerCounts().erase(it);
  FilePtr f(std::fopen(path.c_str(), "r+b"));
  if (!f) return;
  auto lines = readMarkerLines(f.get());
  const std::u16string program = modulePath().str();
  std::erase(lines, program);
  if (lines.empty()) {
    // The file is closed before it is removed.
    f.reset();
    std::remove(path.c_str());
  } else {
    writeMarkerLines(f.get(), lines);
  }
}

// --- checks and limits

bool SQLiteAgent::checkIntegrity() {
  // Runs through selectQuery, so a failing check can throw from the error policy; open catches
  // that. quick_check gives a first row "ok" when it finds nothing wrong.
  VXASSERT(isOpenDB(), "need Opened Database");
  DBResultSet result;
  if (!selectQuery(Query(u"PRAGMA quick_check"), result)) return false;
  const DBRecord* row = result.first();
  if (!row || row->size() == 0 || row->at(0).type() != DBData::Text) return false;
  return static_cast<const DBText&>(row->at(0)).text() == "ok";
}

// Example: 10240 KiB with 4096-byte pages gives 10240 × 1024 / 4096 = 2560 pages, and with
// 512-byte pages it gives 20480. A page size that cannot be read, or that is not positive, falls
// back to 1024.
bool SQLiteAgent::setMaxSize(std::uint32_t kib) {
  if (kib == 0) return true;
  VxScopedLock<VxRecursiveLock> guard(lock_);
  DBResultSet result;
  std::int64_t pageSize = 1024;
  if (selectQuery(Query(u"PRAGMA page_size"), result)) {
    const DBRecord* row = result.first();
    if (row && row->size() > 0 && row->at(0).type() == DBData::Int)
      pageSize = static_cast<const DBInt&>(row->at(0)).value();
  }
  if (pageSize <= 0) pageSize = 1024;
  // Counted in bytes, so that page sizes below 1 KiB keep the limit too.
  const std::uint64_t pages = static_cast<std::uint64_t>(kib) * 1024u / static_cast<std::uint64_t>(pageSize);
  return executeQuery(Query(VxString::formatted(u"PRAGMA max_page_count = %u", static_cast<std::uint32_t>(pages))));
}

void SQLiteAgent::interrupt() {
  // Deliberately without the lock: the statement to stop holds it.
  if (DBConnection* c = connection_) sqlite3_interrupt(raw(c));
}

int SQLiteAgent::lastErrorCode() const {
  // With an open connection the engine's own last code is reported. Otherwise the result is the
  // code stored by the last failed open, blob statement or callback statement.
  VxScopedLock<VxRecursiveLock> guard(lock_);
  return connection_ ? sqlite3_errcode(raw(connection_)) : lastError_.load();
}

// --- the error policy

void SQLiteAgent::writeErrorRecord(const char* file, int code, const VxString& message, const VxString& query,
                                   bool append) const {
  // Each record holds the time, database name, thread, code, message and statement, each in
  // brackets on its own line. The name, message and statement pass through the key mask first,
  // because statements such as ATTACH ... KEY carry the passphrase.
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  const std::string name = maskProfileDatabaseKey(name_.toUtf8());
  const std::string msg = maskProfileDatabaseKey(message.toUtf8());
  const std::string sql = maskProfileDatabaseKey(query.toUtf8());
  // The 64-byte buffer holds the time line, which stays well under that length; resize trims the
  // buffer to the length snprintf reports.
  std::string record(64, '\0');
  record.resize(static_cast<std::size_t>(std::snprintf(record.data(), record.size(), "time:[%d/%02d/%02d %02d:%02d:%02d]\n",
                                                       t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                                                       t.tm_sec)));
  record += "file:[" + name + "]\nthread:[" + std::to_string(static_cast<unsigned>(gettid())) + "]\ncode:[" +
            std::to_string(code) + "]\nmsg:[" + msg + "]\nquery:[" + sql + "]\n";
  // Records are appended by default; with append false the file starts anew.
  FilePtr f(std::fopen(file, append ? "ab" : "wb"));
  if (f) std::fwrite(record.data(), 1, record.size(), f.get());
}

int SQLiteAgent::errorPolicy(int code, const VxString& message, const Query& query) {
  // With no handler every error raises. Raise and Corrupt write their record and throw, so the
  // caller's loop ends by exception. The numbers returned are the policy's own (1 ignore, 2 retry,
  // 3 count), not Decision values, and any unknown decision counts.
  int decision = handler_ ? handler_->onError(code, message, query) : DBErrorHandler::Raise;
  switch (decision) {
    case DBErrorHandler::Raise:
      writeErrorRecord(LastErrorFile, code, message, query.sql);
      throw VxException(u"SQLITE ERROR", code);
    case DBErrorHandler::Corrupt:
      writeErrorRecord(CorruptFile, code, message, query.sql);
      throw VxException(u"DB CORRUPT", code);
    case DBErrorHandler::Ignore:
      return 1;
    case DBErrorHandler::Retry:
      return 2;
    default:
      return 3;
  }
}

SQLiteAgent::Outcome SQLiteAgent::afterFailure(int code, const VxString& message, const Query& query,
                                               int& attempts) {
  // With the retry flag set, counted failures retry without limit. Otherwise attempts, which the
  // caller keeps across its loop, fails the statement on the 101st counted failure.
  switch (errorPolicy(code, message, query)) {
    case 1:
      return Outcome::Succeed;
    case 2:
      return Outcome::Retry;
    default:
      if (query.retry) return Outcome::Retry;
      return ++attempts > MaxCountedAttempts ? Outcome::Fail : Outcome::Retry;
  }
}

// Frees room in a full database by deleting up to 1000 rows of the table the statement writes to,
// then reruns the statement. Example: "INSERT INTO log(a,b) VALUES ..." splits into tokens whose
// third is log(a,b), which the cut at '(' reduces to log; a name without a parenthesis stays
// whole.
bool SQLiteAgent::reclaimSpace(DBConnection* connection, const Query& query) {
  // The table written to: the token after "INSERT INTO" or "UPDATE".
  std::vector<std::string> tokens;
  {
    std::string sql = query.sql.toUtf8(), token;
    for (char c : sql) {
      if (c == ' ' || c == ';' || c == '\t' || c == '\r' || c == '\n') {
        if (!token.empty()) tokens.push_back(token);
        token.clear();
      } else {
        token += c;
      }
    }
    if (!token.empty()) tokens.push_back(token);
  }
  auto upper = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
  };
  std::string table;
  for (std::size_t i = 0; i < tokens.size() && table.empty(); ++i) {
    std::string t = upper(tokens[i]);
    if (t == "INSERT" && i + 2 < tokens.size() && upper(tokens[i + 1]) == "INTO") table = tokens[i + 2];
    else if (t == "UPDATE" && i + 1 < tokens.size()) table = tokens[i + 1];
  }
  table = table.substr(0, table.find('('));
  // The name goes into a statement of ours: plain identifiers only.
  if (table.empty()) return false;
  for (char c : table) {
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  }
  sqlite3* d = raw(connection);
  bool deleted = false;
  // The limit is doubled while deleting so that the delete itself has room to run in the full
  // file; with no limit set (0), both setMaxSize calls keep the current one. The loop stops at the
  // first delete that succeeds.
  for (int i = 0; i < ReclaimRounds; ++i) {
    setMaxSize(maxSize_ * 2);
    std::string sql = "DELETE FROM " + table + " WHERE rowid IN (SELECT rowid FROM " + table + " limit " +
                      std::to_string(ReclaimRows) + ");";
    char* err = nullptr;
    if (sqlite3_exec(d, sql.c_str(), nullptr, nullptr, &err) == SQLITE_OK) {
      diagnostic("overwrite db");
      deleted = sqlite3_changes(d) > 0;
      break;
    }
    diagnostic("sqlite error exec : " + errorText(d, err));
  }
  // The configured limit is restored whether or not a delete succeeded.
  setMaxSize(maxSize_);
  // Nothing left to delete: running the statement again would only fill up
  // again, for ever.
  if (!deleted) return false;
  // The statement reruns through the full policy, which reclaims again if the file is still full.
  // Each round must delete rows, so the recursion ends at the latest once the table is empty.
  return executeQueryImpl(connection, query);
}

// --- statements

bool SQLiteAgent::executeQuery(const Query& query) { return executeQueryImpl(connection_, query); }

// The public forms run on the agent's own connection; the Impl forms take any connection.
bool SQLiteAgent::executeRows(const Query& query, DBTextRows& rows, bool columnNames) {
  return executeRowsImpl(connection_, query, rows, columnNames);
}

bool SQLiteAgent::selectQuery(const Query& query, DBResultSet& result) {
  return selectQueryImpl(connection_, query, result);
}

bool SQLiteAgent::getTable(const Query& query, DBTable& table) { return getTableImpl(connection_, query, table); }

namespace {

struct RowsContext {
  // Cleared after the first row, so the names row is added at most once per run.
  DBTextRows* rows;
  bool columnNames;
};

// Adds a row of column names before the first data row when asked, then the data row with SQL NULL
// written as "<null>". A statement that returns no rows adds no names row either. Returning 0 lets
// sqlite3_exec go on.
int collectRow(void* context, int columns, char** values, char** names) {
  auto* c = static_cast<RowsContext*>(context);
  if (c->columnNames) {
    c->rows->emplace_back(names, names + columns);
    c->columnNames = false;
  }
  std::vector<std::string> row;
  row.reserve(static_cast<std::size_t>(columns));
  for (int i = 0; i < columns; ++i) row.emplace_back(values[i] ? values[i] : "<null>");
  c->rows->push_back(std::move(row));
  return 0;
}

}  // namespace

// One statement list through sqlite3_exec with the busy retry, the space
// reclaim and the error policy. A transaction that the failing list itself
// began is rolled back before anything else, so a retry starts clean and a
// failed script leaves nothing half done.
template <class Run>
static bool runWithPolicy(sqlite3* d, bool overwrite, Run run,
                          const std::function<bool()>& reclaim,
                          const std::function<SQLiteAgent::Outcome(int, const VxString&, int&)>& policy,
                          const char* diagnosticPrefix) {
  // attempts lives outside the loop so that counted failures add up over reruns.
  int attempts = 0;
  for (;;) {
    // Whether autocommit was on before the run tells whether a transaction still open after a
    // failure was begun by this list itself.
    const bool autocommit = sqlite3_get_autocommit(d) != 0;
    char* err = nullptr;
    int rc = run(&err);
    if (rc == SQLITE_OK) return true;
    std::string message = errorText(d, err);
    // Example: "BEGIN; INSERT ...; COMMIT;" failing at the INSERT had autocommit on before the run
    // and off after it, so its BEGIN is rolled back here.
    if (autocommit && !sqlite3_get_autocommit(d)) sqlite3_exec(d, "ROLLBACK;", nullptr, nullptr, nullptr);
    if (diagnosticPrefix) diagnostic(diagnosticPrefix + message);
    // Busy and locked results set the busy timeout, roll back any open transaction and run again
    // without limit, without asking the policy.
    if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
      sqlite3_busy_timeout(d, BusyTimeoutMs);
      sqlite3_exec(d, "ROLLBACK;", nullptr, nullptr, nullptr);
      continue;
    }
    // With overwrite on, a full database first tries reclaimSpace, which on success has already
    // rerun the statement. If it deleted nothing, the error goes to the policy like any other.
    if (rc == SQLITE_FULL && overwrite && reclaim()) return true;
    switch (policy(rc, VxString::fromUtf8(message), attempts)) {
      case SQLiteAgent::Outcome::Retry:
        continue;
      case SQLiteAgent::Outcome::Succeed:
        return true;
      case SQLiteAgent::Outcome::Fail:
        return false;
    }
  }
}

// Overwrite is on when either the start-up setting or the opened description asks for it. A text
// with several statements separated by semicolons runs in one sqlite3_exec.
bool SQLiteAgent::executeQueryImpl(DBConnection* connection, const Query& query) {
  VxScopedLock<VxRecursiveLock> guard(lock_);
  sqlite3* d = raw(connection);
  const std::string sql = query.sql.toUtf8();
  return runWithPolicy(
      d, overwrite_ || description_.overwrite,
      [&](char** err) { return sqlite3_exec(d, sql.c_str(), nullptr, nullptr, err); },
      [&] { return reclaimSpace(connection, query); },
      [&](int rc, const VxString& m, int& attempts) { return afterFailure(rc, m, query, attempts); },
      "sqlite error exec : ");
}

bool SQLiteAgent::executeRowsImpl(DBConnection* connection, const Query& query, DBTextRows& rows, bool columnNames) {
  VxScopedLock<VxRecursiveLock> guard(lock_);
  sqlite3* d = raw(connection);
  const std::string sql = query.sql.toUtf8();
  // Rows the caller already had are kept. Each rerun cuts rows back to that count, so a retried
  // statement does not add its rows twice.
  const std::size_t keep = rows.size();
  return runWithPolicy(
      d, overwrite_ || description_.overwrite,
      [&](char** err) {
        rows.resize(keep);
        RowsContext context{&rows, columnNames};
        return sqlite3_exec(d, sql.c_str(), collectRow, &context, err);
      },
      [&] { return reclaimSpace(connection, query); },
      [&](int rc, const VxString& m, int& attempts) { return afterFailure(rc, m, query, attempts); },
      "sqlite error exec : ");
}

// table is replaced only when the call succeeds, and NULL cells become empty optionals.
bool SQLiteAgent::getTableImpl(DBConnection* connection, const Query& query, DBTable& table) {
  VxScopedLock<VxRecursiveLock> guard(lock_);
  sqlite3* d = raw(connection);
  const std::string sql = query.sql.toUtf8();
  return runWithPolicy(
      d, overwrite_ || description_.overwrite,
      [&](char** err) {
        char** cells = nullptr;
        int rowCount = 0, columnCount = 0;
        int rc = sqlite3_get_table(d, sql.c_str(), &cells, &rowCount, &columnCount, err);
        if (rc == SQLITE_OK) {
          table = DBTable();
          // sqlite3_get_table puts the column names in the first columnCount cells, so data row r,
          // column c lies at r × columnCount + c; with 3 columns, row 1, column 0 is cell 3.
          for (int c = 0; c < columnCount; ++c) table.columnNames.emplace_back(cells[c] ? cells[c] : "");
          for (int r = 1; r <= rowCount; ++r) {
            std::vector<std::optional<std::string>> row;
            for (int c = 0; c < columnCount; ++c) {
              const char* v = cells[r * columnCount + c];
              row.push_back(v ? std::optional<std::string>(v) : std::nullopt);
            }
            table.rows.push_back(std::move(row));
          }
        }
        // The cell array is freed on failure too; the engine accepts a null array here.
        sqlite3_free_table(cells);
        return rc;
      },
      [&] { return reclaimSpace(connection, query); },
      [&](int rc, const VxString& m, int& attempts) { return afterFailure(rc, m, query, attempts); },
      "sqlite error exec : ");
}

// Only the first statement of the text is prepared and run. Rows are gathered in a local vector
// that each rerun clears, and they are appended to result after the loop ends, even when ok is
// false.
bool SQLiteAgent::selectQueryImpl(DBConnection* connection, const Query& query, DBResultSet& result) {
  VxScopedLock<VxRecursiveLock> guard(lock_);
  sqlite3* d = raw(connection);
  const std::string sql = query.sql.toUtf8();
  std::vector<DBRecord> rows;
  // stage names the step that failed for the diagnostic, since runWithPolicy is given no prefix
  // here.
  const char* stage = "sqlite error prepare : ";
  bool ok = runWithPolicy(
      d, overwrite_ || description_.overwrite,
      [&](char**) {
        rows.clear();
        sqlite3_stmt* st = nullptr;
        int rc = sqlite3_prepare_v2(d, sql.c_str(), -1, &st, nullptr);
        if (rc != SQLITE_OK) {
          stage = "sqlite error prepare : ";
          return rc;
        }
        // A step error ends this loop quietly; sqlite3_finalize then returns that error, which is
        // why it is reported under the finalize stage.
        while (sqlite3_step(st) == SQLITE_ROW) {
          DBRecord record;
          const int columns = sqlite3_column_count(st);
          for (int i = 0; i < columns; ++i) {
            switch (sqlite3_column_type(st, i)) {
              case SQLITE_INTEGER:
                record.append(std::make_unique<DBInt>(sqlite3_column_int64(st, i)));
                break;
              case SQLITE_FLOAT:
                // Floating-point values are narrowed to float.
                record.append(std::make_unique<DBFloat>(static_cast<float>(sqlite3_column_double(st, i))));
                break;
              case SQLITE_TEXT: {
                const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
                record.append(std::make_unique<DBText>(
                    std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(st, i)))));
                break;
              }
              case SQLITE_BLOB: {
                const void* blob = sqlite3_column_blob(st, i);
                record.append(
                    std::make_unique<DBBlob>(blob, static_cast<std::uint32_t>(sqlite3_column_bytes(st, i))));
                break;
              }
              default:
                // NULL columns, the remaining storage class, become an empty text value.
                record.append(std::make_unique<DBText>());
                break;
            }
          }
          rows.push_back(std::move(record));
        }
        stage = "sqlite error finalize : ";
        return sqlite3_finalize(st);
      },
      [&] { return reclaimSpace(connection, query); },
      [&](int rc, const VxString& m, int& attempts) {
        diagnostic(stage + m.toUtf8());
        return afterFailure(rc, m, query, attempts);
      },
      nullptr);
  for (auto& r : rows) result.append(std::move(r));
  return ok;
}

namespace {

// One blob statement: prepare, bind the first blob as parameter 1, step,
// reset, finalize.
int runBlobStatement(sqlite3* d, const Query& query) {
  // Only the first blob is bound, as parameter 1; any other parameters stay unbound, which the
  // engine treats as NULL. SQLITE_TRANSIENT makes the engine copy the bytes. DONE and ROW both
  // count as success, and a step error takes precedence over the finalize code.
  const std::string sql = query.sql.toUtf8();
  sqlite3_stmt* st = nullptr;
  int rc = sqlite3_prepare(d, sql.c_str(), -1, &st, nullptr);
  if (rc != SQLITE_OK) return rc;
  if (!query.blobs.empty()) {
    const auto& blob = query.blobs.front();
    rc = sqlite3_bind_blob(st, 1, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
  }
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(st);
    if (rc == SQLITE_DONE || rc == SQLITE_ROW) rc = SQLITE_OK;
    sqlite3_reset(st);
  }
  int finalized = sqlite3_finalize(st);
  return rc != SQLITE_OK ? rc : finalized;
}

}  // namespace

bool SQLiteAgent::executeDirectBlobQueryImpl(DBConnection* connection, const Query& query) {
  // A single blob statement goes through the bulk path, inside a transaction of its own.
  return executeDirectBlobBulkQueryImpl(connection, std::vector<Query>{query});
}

bool SQLiteAgent::executeDirectBlobBulkQueryImpl(DBConnection* connection, const std::vector<Query>& queries) {
  // All statements run between one BEGIN and COMMIT, without the busy retry or the error policy;
  // the first failure stops the rest. An open transaction is left for the caller, and the public
  // forms roll it back. An empty list still begins and commits.
  VxScopedLock<VxRecursiveLock> guard(lock_);
  sqlite3* d = raw(connection);
  int rc = sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr);
  for (std::size_t i = 0; rc == SQLITE_OK && i < queries.size(); ++i) rc = runBlobStatement(d, queries[i]);
  if (rc == SQLITE_OK) rc = sqlite3_exec(d, "COMMIT", nullptr, nullptr, nullptr);
  lastError_ = rc;
  return rc == SQLITE_OK;
}

bool SQLiteAgent::executeCallbackQueryImpl(DBConnection* connection, const Query& query,
                                           const DBCallbackInfo* callbackInfo) {
  VXASSERT(callbackInfo != 0, "no callback information");
  VxScopedLock<VxRecursiveLock> guard(lock_);
  sqlite3* d = raw(connection);
  const std::string sql = query.sql.toUtf8();
  int rc = sqlite3_exec(d, sql.c_str(), callbackInfo->callback, callbackInfo->context, nullptr);
  lastError_ = rc;
  return rc == SQLITE_OK;
}

bool SQLiteAgent::executeDirectBlobQuery(const Query& query) {
  // The lock is taken both here and inside the Impl, which the recursive lock allows. The failure
  // is recorded with the code the Impl stored, before the rollback.
  VxScopedLock<VxRecursiveLock> guard(lock_);
  if (executeDirectBlobQueryImpl(connection_, query)) return true;
  writeErrorRecord(LastErrorFile, lastError_, u"Error:executeDirectBlobQuery", query.sql);
  sqlite3_exec(raw(connection_), "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

bool SQLiteAgent::executeDirectBlobBulkQuery(const std::vector<Query>& queries) {
  VxScopedLock<VxRecursiveLock> guard(lock_);
  if (executeDirectBlobBulkQueryImpl(connection_, queries)) return true;
  // Only the first statement's text is recorded for a failed batch.
  writeErrorRecord(LastErrorFile, lastError_, u"Error:executeDirectBlobBulkQuery",
                   queries.empty() ? VxString() : queries.front().sql);
  sqlite3_exec(raw(connection_), "ROLLBACK", nullptr, nullptr, nullptr);
  return false;
}

// A callback's abort is recorded and rolled back like any other failure; only an interrupt is not.
bool SQLiteAgent::executeCallbackQuery(const Query& query, const DBCallbackInfo* callbackInfo) {
  VxScopedLock<VxRecursiveLock> guard(lock_);
  if (executeCallbackQueryImpl(connection_, query, callbackInfo)) return true;
  // An interrupted query was stopped on purpose: nothing to log or undo.
  if (lastError_ != SQLITE_INTERRUPT) {
    writeErrorRecord(LastErrorFile, lastError_, u"Error:executeCallbackQuery", query.sql);
    sqlite3_exec(raw(connection_), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  return false;
}

}  // namespace Orvo
