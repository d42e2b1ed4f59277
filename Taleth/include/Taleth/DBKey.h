// The passphrase of the suite's encrypted databases and the page-encryption
// settings of its database files. The passphrase is a setting so that a site
// can choose its own; it must never reach a log, an error record or an
// exception text.
#pragma once

#include <string>

namespace Orvo {

// ZORLA_PROFILE_DB_KEY from the environment, else "[database] key" of the
// machine's machine.ini, else the built-in default. Read on every call, so a
// changed setting applies to the next open.
std::string profileDatabaseKey();

// The built-in default passphrase (15 ASCII characters).
const char* defaultProfileDatabaseKey();

// Replaces every occurrence of the current passphrase in a text by "***".
std::string maskProfileDatabaseKey(std::string text);

// The page-encryption settings tried, in order, on an encrypted file: the
// suite's own generation (PBKDF2 4000 iterations, HMAC-SHA1, 1024-byte
// pages), the older one without page HMAC, and the newer engine defaults
// (64000 iterations). Files this layer encrypts use the first.
struct CipherSetting {
  int kdfIterations;
  bool pageHmac;
  int pageSize;
  const char* name;
};
inline constexpr CipherSetting cipherSettings[] = {
    {4000, true, 1024, "suite (4000 iterations, HMAC-SHA1)"},
    {4000, false, 1024, "older (4000 iterations, no page HMAC)"},
    {64000, true, 1024, "newer (64000 iterations, HMAC-SHA1)"},
};
inline constexpr int cipherSettingCount = 3;

}  // namespace Orvo
