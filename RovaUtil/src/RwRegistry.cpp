/*
 * Reads and writes DWORD registry values under a root key and a base path fixed at construction.
 * Each call joins the base path with a sub key, then opens or creates that key. A failure sets the
 * thread's last error and returns false. A process-wide atomic flag decides whether failures also
 * reach the misuse reporter, so callers get the same false and the same error code either way.
 */
#include "RovaUtil/RwRegistry.h"

#include <atomic>

#include "RovaGeneric/RovaAssert.h"

namespace rova {

namespace {

// Atomic because setDiagnostics and the read and write methods may run on different threads. It
// starts on, so failures are reported until someone turns it off.
std::atomic<bool> diagnosticsOn{true};

// Reports a misuse when diagnostics are on; the caller fails either way.
bool misuse(const char* condition, const char* function, int line) {
  if (diagnosticsOn.load()) detail::reportMisuse(condition, function, "RwRegistry", line);
  return false;
}

}  // namespace

registry::registry(win32::HKEY root, std::u16string_view basePath) : root_(root), basePath_(basePath) {
  // Adds a trailing backslash so that basePath_ + subKey is a proper key path: "Software\\Test"
  // becomes "Software\\Test\\", and a path that already ends in one is kept as is. An empty base
  // path stays empty, and both methods then reject it.
  if (!basePath_.empty() && basePath_.back() != u'\\') basePath_ += u'\\';
}

void registry::setDiagnostics(bool on) { diagnosticsOn.store(on); }

bool registry::diagnostics() { return diagnosticsOn.load(); }

bool registry::readDword(std::u16string_view subKey, std::u16string_view valueName, win32::DWORD& value) const {
  // A null root or an empty base path makes the object unusable. This is reported as an invalid
  // handle before the registry is touched.
  if (root_ == win32::HKEY{} || basePath_.empty()) {
    win32::setLastError(win32::ERROR_INVALID_HANDLE);
    return misuse("root && !path.empty()", "rova::registry::readDword", __LINE__);
  }
  win32::RegKey key;
  // Opened for reading only, at the base path plus the sub key, e.g. "Software\\Test\\" + "K".
  win32::DWORD err = key.open(root_, basePath_ + std::u16string(subKey), win32::KEY_READ);
  if (err != win32::ERROR_SUCCESS) {
    win32::setLastError(err);
    return misuse("RegOpenKeyEx() == ERROR_SUCCESS", "rova::registry::readDword", __LINE__);
  }
  win32::DWORD type = 0, size = 0;
  // The first query passes no buffer and only fetches the type and size, so a value of another
  // type or length is refused before any data is copied.
  err = win32::regQueryValueEx(key.get(), valueName, &type, nullptr, &size);
  if (err != win32::ERROR_SUCCESS) {
    win32::setLastError(err);
    return misuse("RegQueryValueEx() == ERROR_SUCCESS", "rova::registry::readDword", __LINE__);
  }
  // Both tests are needed: a REG_SZ "x" with its terminator is also four bytes, and only the type
  // check refuses it.
  if (type != win32::REG_DWORD || size != sizeof(win32::DWORD)) {
    win32::setLastError(ERROR_UNSUPPORTED_TYPE);
    return misuse("type == REG_DWORD", "rova::registry::readDword", __LINE__);
  }
  win32::DWORD data = 0;
  // The size is reset because the first query overwrote it. The data lands in a local, so the
  // caller's value stays untouched if this step fails.
  size = sizeof data;
  err = win32::regQueryValueEx(key.get(), valueName, &type, &data, &size);
  if (err != win32::ERROR_SUCCESS) {
    win32::setLastError(err);
    return misuse("RegQueryValueEx() == ERROR_SUCCESS", "rova::registry::readDword", __LINE__);
  }
  value = data;
  // Cleared on success too, so the last error always describes this call.
  win32::setLastError(win32::ERROR_SUCCESS);
  return true;
}

bool registry::writeDword(std::u16string_view subKey, std::u16string_view valueName, win32::DWORD value) const {
  if (root_ == win32::HKEY{} || basePath_.empty()) {
    win32::setLastError(win32::ERROR_INVALID_HANDLE);
    return misuse("root && !path.empty()", "rova::registry::writeDword", __LINE__);
  }
  win32::HKEY key{};
  // Opens the key, or creates it along with any missing parents. It is non-volatile, so the value
  // persists.
  win32::DWORD err = win32::regCreateKeyEx(root_, basePath_ + std::u16string(subKey), win32::REG_OPTION_NON_VOLATILE,
                                           win32::KEY_WRITE, &key, nullptr);
  if (err != win32::ERROR_SUCCESS) {
    win32::setLastError(err);
    return misuse("RegCreateKeyEx() == ERROR_SUCCESS", "rova::registry::writeDword", __LINE__);
  }
  err = win32::regSetValueEx(key, valueName, win32::REG_DWORD, &value, sizeof value);
  // The key is closed before the result is looked at, so the handle is released whether or not the
  // set worked, and the last error then carries the set's result.
  win32::regCloseKey(key);
  win32::setLastError(err);
  if (err != win32::ERROR_SUCCESS) return misuse("RegSetValueEx() == ERROR_SUCCESS", "rova::registry::writeDword", __LINE__);
  return true;
}

}  // namespace rova
