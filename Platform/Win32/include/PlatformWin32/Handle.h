// Kernel object handles of the machine: small numbers standing for objects
// of this process (named mutexes today), closed with closeHandle, as on
// Windows. A handle is never inherited by child processes.
#pragma once

#include <cstdint>

#include "PlatformWin32/Win32Error.h"

namespace win32 {

using HANDLE = void*;

// The failure value of the calls that return INVALID_HANDLE_VALUE rather than null.
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(~std::uintptr_t{0});

// Closes a handle; ERROR_INVALID_HANDLE (last error) for one that is not open.
bool closeHandle(HANDLE handle);

// A handle that closes itself.
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = handle_;
    handle_ = nullptr;
    return h;
  }
  void reset(HANDLE handle = nullptr) {
    if (*this) closeHandle(handle_);
    handle_ = handle;
  }

 private:
  HANDLE handle_ = nullptr;
};

}  // namespace win32
