/*
 * Each helper opens or creates its key per call and closes it before returning. The writers do
 * this through writeValue with an explicit regCloseKey. The readers use a RegKey that closes on
 * scope exit. Every error is returned as the registry call's own code.
 */
#include "SetupUtil/RegistryUtil.h"

namespace setup {

namespace {

DWORD writeValue(HKEY hive, std::u16string_view key, std::u16string_view name, DWORD type, const void* data,
                 DWORD size) {
  HKEY handle{};
  // A non-volatile key is created if missing, or opened with write access if it exists; the
  // disposition output is not wanted.
  DWORD err = win32::regCreateKeyEx(hive, key, win32::REG_OPTION_NON_VOLATILE, win32::KEY_WRITE, &handle, nullptr);
  if (err != win32::ERROR_SUCCESS) return err;
  err = win32::regSetValueEx(handle, name, type, data, size);
  win32::regCloseKey(handle);
  return err;
}

}  // namespace

DWORD writeString(HKEY hive, std::u16string_view key, std::u16string_view name, std::u16string_view text) {
  // A copy with an explicit zero appended, so the byte count below covers the terminator: "abc" is
  // written as 8 bytes.
  std::u16string terminated(text);
  terminated.push_back(u'\0');
  return writeValue(hive, key, name, win32::REG_SZ, terminated.data(),
                    static_cast<DWORD>(terminated.size() * sizeof(char16_t)));
}

DWORD writeNumber(HKEY hive, std::u16string_view key, std::u16string_view name, DWORD value) {
  return writeValue(hive, key, name, win32::REG_DWORD, &value, sizeof value);
}

DWORD readNumber(HKEY hive, std::u16string_view key, std::u16string_view name, DWORD& value) {
  win32::RegKey handle;
  DWORD err = handle.open(hive, key, win32::KEY_READ);
  if (err != win32::ERROR_SUCCESS) return err;
  DWORD type = 0;
  // size limits the read to the 4 bytes of value. The stored type comes back in type and is not
  // used further.
  DWORD size = sizeof value;
  return win32::regQueryValueEx(handle.get(), name, &type, &value, &size);
}

DWORD readString(HKEY hive, std::u16string_view key, std::u16string_view name, win32::REGSAM access,
                 std::unique_ptr<char16_t[]>& text) {
  // Reset first, so every early return below leaves text empty.
  text.reset();
  win32::RegKey handle;
  DWORD err = handle.open(hive, key, access);
  if (err != win32::ERROR_SUCCESS) return err;
  DWORD type = 0;
  DWORD size = 0;
  // A null data pointer asks only for the value's size in bytes.
  err = win32::regQueryValueEx(handle.get(), name, &type, nullptr, &size);
  if (err != win32::ERROR_SUCCESS) return err;
  // Twice the reported size in bytes leaves room for a missing terminator
  // (and for a value that grew between the two calls).
  const DWORD capacity = size * 2 + sizeof(char16_t);
  // For an 18-byte value, capacity is 38 bytes and the buffer gets 20 zeroed chars (40 bytes). The
  // query may fill at most 38, so char 19 stays zero.
  auto buffer = std::make_unique<char16_t[]>(capacity / sizeof(char16_t) + 1);
  DWORD got = capacity;
  err = win32::regQueryValueEx(handle.get(), name, &type, buffer.get(), &got);
  if (err != win32::ERROR_SUCCESS) return err;
  // Ownership moves only on success; after a failed second read the buffer is freed here.
  text = std::move(buffer);
  return win32::ERROR_SUCCESS;
}

bool readMachineString(std::u16string_view key, std::u16string_view name, std::u16string& text) {
  std::unique_ptr<char16_t[]> buffer;
  if (readString(win32::HKEY_LOCAL_MACHINE, key, name, win32::KEY_READ, buffer) != win32::ERROR_SUCCESS) return false;
  // Assigning from the raw pointer copies up to the first zero, so anything after an inner zero is
  // dropped.
  text = buffer.get();
  return true;
}

}  // namespace setup
