// A notification: a name, the object it concerns (may be null) and one
// pointer-sized value of user information. Posted through the notification
// center to every observer of its name.
#pragma once

#include <cstdint>

#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

// The notification names of the foundation. Plain constant literals, so they
// are usable from any static initialiser. The three looper names are defined
// for observers of other components; nothing in the foundation posts them.
inline constexpr char16_t VxLooperSuspendingNotification[] = u"VxLooperSuspendingNotification";
inline constexpr char16_t VxLooperSuspendedNotification[] = u"VxLooperSuspendedNotification";
inline constexpr char16_t VxLooperResumedNotification[] = u"VxLooperResumedNotification";
// Posted by a thread about itself (object: the thread).
inline constexpr char16_t VxThreadStartingNotification[] = u"VxThreadStartingNotification";
inline constexpr char16_t VxThreadStartedNotification[] = u"VxThreadStartedNotification";
inline constexpr char16_t VxThreadFinishedNotification[] = u"VxThreadFinishedNotification";
inline constexpr char16_t VxThreadTerminatedNotification[] = u"VxThreadTerminatedNotification";
// Posted by a thread manager (object: the manager, user info: the thread).
inline constexpr char16_t VxThreadRegisteredNotification[] = u"VxThreadRegisteredNotification";
inline constexpr char16_t VxThreadUnregisteredNotification[] = u"VxThreadUnregisteredNotification";

class VxNotification : public VxObject {
 public:
  explicit VxNotification(const VxString& name, VxObject* object = nullptr, std::uintptr_t userInfo = 0);
  VxNotification(const VxNotification& other);
  VxNotification& operator=(const VxNotification& other);
  ~VxNotification() override;

  const VxString& name() const { return name_; }
  VxObject* object() const { return object_; }
  // Wide enough for a pointer: the thread notifications carry the thread here.
  std::uintptr_t userInfo() const { return userInfo_; }

  VxObject* clone() const override;
  // "\"name\":object (0xuserinfo)"
  VxString toString() const override;

 private:
  VxString name_;
  VxObject* object_;
  std::uintptr_t userInfo_;
};

}  // namespace Orvo
