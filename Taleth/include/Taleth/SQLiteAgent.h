// The agent over SQLCipher: opens plain or encrypted database files
// (converting them in place when asked), keeps the ".check" marker of unclean
// shutdowns, checks and rebuilds damaged files, and runs every statement
// under one recursive lock with the busy retry and the error policy.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Taleth/DBAgent.h"
#include "VxFoundation/VxLock.h"

namespace Orvo {

class SQLiteAgent : public DBAgent {
 public:
  // Error records are appended to these files of the working directory.
  static constexpr const char* LastErrorFile = "./sqlite_last_error.txt";
  static constexpr const char* RestoreErrorFile = "./sqlite_restore_error.txt";
  static constexpr const char* CorruptFile = "./sqlite_corrupt.txt";

  SQLiteAgent();
  ~SQLiteAgent() override;
  SQLiteAgent(const SQLiteAgent&) = delete;
  SQLiteAgent& operator=(const SQLiteAgent&) = delete;

  bool open(DBDescription& description) override;
  void close() override;
  bool dump(const VxString& dumpPath) override;
  bool restore(const VxString& dumpPath, const VxString& dbPath) override;
  bool executeQuery(const Query& query) override;
  bool executeRows(const Query& query, DBTextRows& rows, bool columnNames = false) override;
  bool selectQuery(const Query& query, DBResultSet& result) override;
  bool getTable(const Query& query, DBTable& table) override;
  bool executeDirectBlobQuery(const Query& query) override;
  bool executeDirectBlobBulkQuery(const std::vector<Query>& queries) override;
  bool executeCallbackQuery(const Query& query, const DBCallbackInfo* callbackInfo) override;
  // Sets max_page_count from a limit in KiB and the file's page size; 0 keeps
  // the current limit.
  bool setMaxSize(std::uint32_t kib) override;
  void interrupt() override;
  int lastErrorCode() const override;

  bool executeQueryImpl(DBConnection* connection, const Query& query) override;
  bool executeRowsImpl(DBConnection* connection, const Query& query, DBTextRows& rows, bool columnNames) override;
  bool selectQueryImpl(DBConnection* connection, const Query& query, DBResultSet& result) override;
  bool getTableImpl(DBConnection* connection, const Query& query, DBTable& table) override;
  bool executeDirectBlobQueryImpl(DBConnection* connection, const Query& query) override;
  bool executeDirectBlobBulkQueryImpl(DBConnection* connection, const std::vector<Query>& queries) override;
  bool executeCallbackQueryImpl(DBConnection* connection, const Query& query,
                                const DBCallbackInfo* callbackInfo) override;

  // "PRAGMA quick_check" answers "ok". Needs an opened database.
  bool checkIntegrity();
  // Rebuilds the database from a dump of what is still readable; the damaged
  // file stays beside it with ".recovered.bak" appended.
  bool recover();
  bool isOpenDB() const { return opened_; }
  // The description the agent was last opened with (encrypted flag as found).
  const DBDescription& description() const { return description_; }

  // What the error policy makes of one failed attempt.
  enum class Outcome { Retry, Succeed, Fail };

 private:
  enum class ProbeResult { Plain, Encrypted };

  bool openDB(DBDescription& description);
  bool openConnection(const DBDescription& description, bool withKey);
  void closeConnection();
  ProbeResult probe(const DBDescription& description);
  bool convertFile(const DBDescription& description, bool encrypt);
  // The error policy: 1 ignore, 2 retry, 3 count; raises for the others.
  int errorPolicy(int code, const VxString& message, const Query& query);
  Outcome afterFailure(int code, const VxString& message, const Query& query, int& attempts);
  bool reclaimSpace(DBConnection* connection, const Query& query);
  void writeErrorRecord(const char* file, int code, const VxString& message, const VxString& query,
                        bool append = true) const;
  bool registerMarker();  // true: the previous session was not closed
  void unregisterMarker();
  VxString markerPath() const;

  std::atomic<DBConnection*> connection_{nullptr};
  std::atomic<bool> opened_{false};
  mutable VxRecursiveLock lock_;
  DBDescription description_;
  int cipherSetting_ = 0;  // which cipher generation opened the file
  bool markerRegistered_ = false;
  std::atomic<int> lastError_{0};
};

}  // namespace Orvo
