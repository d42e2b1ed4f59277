/*
 * Implements the base agent's start-up. It records the description's settings, opens through the
 * subclass's open, and lets a TableMaker bring each described table to its version. The reason for
 * any failure is kept in startupFailure_.
 */
#include "Taleth/DBAgent.h"

#include "AgentSupport.h"
#include "Taleth/TableMaker.h"

namespace Orvo {

DBAgent::~DBAgent() = default;

// The base agent has no size limit to apply and reports success.
bool DBAgent::setMaxSize(std::uint32_t) { return true; }

// The settings are stored before open because open and the statements it runs read them, for
// example name_ and overwrite_. startupFailure_ is reset first so that a reason from an earlier
// failed start does not survive a successful one.
bool DBAgent::startup(std::int32_t id, DBDescription& description, DBTableVersionSink* sink,
                      DBErrorHandler* handler) {
  id_ = id;
  name_ = description.path;
  maxSize_ = description.maxSizeKiB;
  overwrite_ = description.overwrite;
  sink_ = sink;
  handler_ = handler;
  startupFailure_ = VxString();
  if (!open(description)) {
    startupFailure_ = u"the database could not be opened";
    return false;
  }
  TableMaker maker(this);
  if (!maker.checkTables(description)) {
    startupFailure_ = maker.failure();
    detail::reportRefusal("DBAgent", "DBAgent::startup", startupFailure_);
    return false;
  }
  return true;
}

void DBAgent::shutdown() { close(); }

}  // namespace Orvo
