// The database access interface of the suite's programs. The operations keep
// the order below; every form that takes a connection runs on that
// connection, the others on the agent's own.
#pragma once

#include <cstdint>
#include <vector>

#include "Taleth/DBData.h"
#include "Taleth/DBDescription.h"
#include "Taleth/DBErrorHandler.h"
#include "Taleth/Query.h"
#include "VxFoundation/VxObject.h"

namespace Orvo {

// An engine connection, opaque to callers.
class DBConnection;

// An agent for one database. startup opens the database and brings its
// tables to the described versions; the statements then run under the
// agent's error policy.
class DBAgent : public VxObject {
 public:
  ~DBAgent() override;

  // The description's encrypted flag is cleared when the file ends up plain.
  virtual bool open(DBDescription& description) = 0;
  virtual void close() = 0;
  // Writes the whole database as SQL text to a file that must not exist yet.
  virtual bool dump(const VxString& dumpPath) = 0;
  // Builds a new plain database from a dump; fails when dbPath exists.
  virtual bool restore(const VxString& dumpPath, const VxString& dbPath) = 0;
  virtual bool executeQuery(const Query& query) = 0;
  // With columnNames the first row holds the column names.
  virtual bool executeRows(const Query& query, DBTextRows& rows, bool columnNames = false) = 0;
  virtual bool selectQuery(const Query& query, DBResultSet& result) = 0;
  virtual bool getTable(const Query& query, DBTable& table) = 0;
  // Runs the statement with its first blob bound to parameter 1, in its own
  // transaction.
  virtual bool executeDirectBlobQuery(const Query& query) = 0;
  // The same for each query of the list, all in one transaction.
  virtual bool executeDirectBlobBulkQuery(const std::vector<Query>& queries) = 0;
  virtual bool executeCallbackQuery(const Query& query, const DBCallbackInfo* callbackInfo) = 0;
  virtual bool setMaxSize(std::uint32_t kib);
  // Aborts the statement running on another thread.
  virtual void interrupt() = 0;
  // Stores the settings, opens the description and checks every table of it.
  // False when the open failed or a table could not be brought up to date (a
  // stored table newer than described is refused).
  virtual bool startup(std::int32_t id, DBDescription& description, DBTableVersionSink* sink,
                       DBErrorHandler* handler);
  virtual void shutdown();
  virtual int lastErrorCode() const = 0;

  virtual bool executeQueryImpl(DBConnection* connection, const Query& query) = 0;
  virtual bool executeRowsImpl(DBConnection* connection, const Query& query, DBTextRows& rows,
                               bool columnNames) = 0;
  virtual bool selectQueryImpl(DBConnection* connection, const Query& query, DBResultSet& result) = 0;
  virtual bool getTableImpl(DBConnection* connection, const Query& query, DBTable& table) = 0;
  virtual bool executeDirectBlobQueryImpl(DBConnection* connection, const Query& query) = 0;
  virtual bool executeDirectBlobBulkQueryImpl(DBConnection* connection, const std::vector<Query>& queries) = 0;
  virtual bool executeCallbackQueryImpl(DBConnection* connection, const Query& query,
                                        const DBCallbackInfo* callbackInfo) = 0;

  std::int32_t id() const { return id_; }
  const VxString& databaseName() const { return name_; }
  std::uint32_t maxSizeKiB() const { return maxSize_; }
  DBTableVersionSink* tableVersionSink() const { return sink_; }
  // Why the last startup failed (empty after a successful one).
  const VxString& startupFailure() const { return startupFailure_; }

 protected:
  std::int32_t id_ = -1;
  VxString name_;
  std::uint32_t maxSize_ = 0;
  bool overwrite_ = false;
  DBTableVersionSink* sink_ = nullptr;
  DBErrorHandler* handler_ = nullptr;
  VxString startupFailure_;
};

}  // namespace Orvo
