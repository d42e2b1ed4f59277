/*
 * Carries a name, an optional sender object and an integer of user information to observers, and
 * can copy and describe itself.
 */
#include "VxFoundation/VxNotification.h"

#include <memory>

namespace Orvo {

VxNotification::VxNotification(const VxString& name, VxObject* object, std::uintptr_t userInfo)
    : name_(name), object_(object), userInfo_(userInfo) {}

VxNotification::VxNotification(const VxNotification& other) = default;

VxNotification& VxNotification::operator=(const VxNotification& other) = default;

VxNotification::~VxNotification() = default;

// The copy is new on the heap and owned by the caller.
VxObject* VxNotification::clone() const { return std::make_unique<VxNotification>(*this).release(); }

VxString VxNotification::toString() const {
  return VxString::formatted(u"\"%@\":%@ (0x%llx)", name_, object_, static_cast<std::uint64_t>(userInfo_));
}

}  // namespace Orvo
