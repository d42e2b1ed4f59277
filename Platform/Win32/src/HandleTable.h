// The process's table of kernel object handles. Each kind of object derives
// from KernelObject; the object lives as long as a handle refers to it.
#pragma once

#include <memory>

#include "PlatformWin32/Handle.h"

namespace win32::detail {

class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// A new handle for an object.
HANDLE insertHandle(std::shared_ptr<KernelObject> object);

// The object of an open handle, or null.
std::shared_ptr<KernelObject> lookupHandle(HANDLE handle);

}  // namespace win32::detail
