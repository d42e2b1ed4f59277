// A class of which one object at a time is the process-wide instance: the
// object registers itself when constructed and withdraws when destroyed. The
// owner decides its lifetime; instance() is null outside it.
#pragma once

#include "VxFoundation/VxAssert.h"

namespace Orvo {

template <class T>
class Singleton {
 public:
  static T* instance() { return instance_; }

  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

 protected:
  Singleton() {
    VXASSERT(instance_ == nullptr, "a second instance of a singleton");
    instance_ = static_cast<T*>(this);
  }
  ~Singleton() { instance_ = nullptr; }

 private:
  static inline T* instance_ = nullptr;
};

}  // namespace Orvo
