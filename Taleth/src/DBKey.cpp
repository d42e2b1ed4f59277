/*
 * Resolves the database passphrase from the environment, the machine settings or the built-in
 * default. It also masks the passphrase in texts meant for logs, both as written and as it appears
 * inside a quoted SQL literal.
 */
#include "Taleth/DBKey.h"

#include <cstdlib>

#include "PlatformWin32/IniFile.h"
#include "PlatformWin32/Machine.h"

namespace Orvo {

const char* defaultProfileDatabaseKey() { return "Zorla#Profile15"; }

// An empty environment variable or an empty ini entry counts as unset and falls through to the
// next source.
std::string profileDatabaseKey() {
  if (const char* env = std::getenv("ZORLA_PROFILE_DB_KEY"); env && *env) return env;
  win32::IniFile ini;
  if (ini.load(win32::machineIniPath())) {
    if (auto key = ini.get("database", "key"); key && !key->empty()) return *key;
  }
  return defaultProfileDatabaseKey();
}

std::string maskProfileDatabaseKey(std::string text) {
  const std::string key = profileDatabaseKey();
  if (key.empty()) return text;
  // The search resumes just past each inserted mask (3 characters), so a mask is never searched
  // again.
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 3))
    text.replace(at, key.size(), "***");
  // The key as written inside an SQL literal, quotes doubled.
  std::string quoted;
  for (char c : key) {
    quoted += c;
    if (c == '\'') quoted += '\'';
  }
  // The quoted form differs only when the passphrase contains an apostrophe; otherwise the first
  // pass already covered it.
  if (quoted != key) {
    for (std::size_t at = text.find(quoted); at != std::string::npos; at = text.find(quoted, at + 3))
      text.replace(at, quoted.size(), "***");
  }
  return text;
}

}  // namespace Orvo
