// The interfaces an agent's owner gives it: the error handler that decides
// what a failing statement means, the sink that hears each table's version at
// start-up, and the row callback of callback queries.
#pragma once

#include <cstdint>

#include "Taleth/Query.h"
#include "Taleth/VersionInfo.h"

namespace Orvo {

// Decides the fate of a failed statement: 0 ignore it, 1 raise "SQLITE ERROR",
// 2 retry, 3 the database is corrupt (raise "DB CORRUPT"), anything else:
// count a failed attempt.
class DBErrorHandler {
 public:
  enum Decision : int { Ignore = 0, Raise = 1, Retry = 2, Corrupt = 3, Count = 4 };
  virtual ~DBErrorHandler() = default;
  virtual int onError(int code, const VxString& message, const Query& query) = 0;
};

// Told the name and version of each table once its check at start-up passed.
class DBTableVersionSink {
 public:
  virtual ~DBTableVersionSink() = default;
  virtual void onTableVersion(const VxString& /*table*/, const db::VersionInfo& /*version*/) {}
};

// The row callback of executeCallbackQuery, called once per row with the
// column values and names as UTF-8 (a null value for SQL NULL); a non-zero
// return aborts the query.
struct DBCallbackInfo {
  using Callback = int (*)(void* context, int columns, char** values, char** names);
  Callback callback = nullptr;
  void* context = nullptr;
};

}  // namespace Orvo
