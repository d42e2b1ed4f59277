// Helpers shared by the agent's source files: the engine handle behind the
// opaque connection, native paths, the diagnostic stream and SQL quoting.
#pragma once

#include <sqlcipher/sqlite3.h>

#include <string>
#include <string_view>

#include "Taleth/DBAgent.h"
#include "VxFoundation/VxString.h"

namespace Orvo::detail {

inline sqlite3* raw(DBConnection* c) { return reinterpret_cast<sqlite3*>(c); }
inline DBConnection* wrap(sqlite3* d) { return reinterpret_cast<DBConnection*>(d); }

// The native form of a Windows path on the machine (native paths pass).
std::string nativePath(const VxString& path);
// One line on the system debug output.
void diagnostic(std::string_view text);
// The text with its apostrophes doubled, for use inside '...'.
std::string sqlLiteral(std::string_view text);
// Reports a refused operation the way a failed assertion is reported, without
// ending the process: what reached here is outside data, not a programming
// error.
void reportRefusal(const char* source, const char* function, const VxString& message);

}  // namespace Orvo::detail
