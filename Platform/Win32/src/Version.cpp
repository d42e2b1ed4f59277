/*
 * Reads the Windows version the machine reports from the "system" section of its machine.ini.
 * getVersionBasic makes sure the machine exists, loads the file, and parses each of the three
 * numbers with readNumber. It writes its outputs only when all three succeed, and sets the last
 * error otherwise.
 */
#include "PlatformWin32/Version.h"

#include <cerrno>
#include <charconv>
#include <string>

#include "PlatformWin32/IniFile.h"
#include "PlatformWin32/Machine.h"

namespace win32 {

namespace {

// A missing key gives fallback and succeeds; a present key must be a whole, non-empty decimal
// DWORD, so "10 " or an empty value fails.
bool readNumber(const IniFile& ini, const char* key, DWORD fallback, DWORD& out) {
  const auto text = ini.get("system", key);
  if (!text) {
    out = fallback;
    return true;
  }
  const char* begin = text->data();
  const char* end = begin + text->size();
  const auto [stop, ec] = std::from_chars(begin, end, out);
  return ec == std::errc() && stop == end && begin != end;
}

}  // namespace

bool getVersionBasic(DWORD& major, DWORD& minor, DWORD& build) {
  machineFolder();  // creates the machine and its machine.ini on first use
  IniFile ini;
  // Cleared so that a load failure that sets no errno is reported as EIO.
  errno = 0;
  if (!ini.load(machineIniPath())) {
    setLastErrorFromErrno(errno != 0 ? errno : EIO);
    return false;
  }
  DWORD ma = 0, mi = 0, bu = 0;
  if (!readNumber(ini, "major", 10, ma) || !readNumber(ini, "minor", 0, mi) || !readNumber(ini, "build", 19045, bu)) {
    setLastError(ERROR_INVALID_DATA);
    return false;
  }
  major = ma;
  minor = mi;
  build = bu;
  return true;
}

}  // namespace win32
