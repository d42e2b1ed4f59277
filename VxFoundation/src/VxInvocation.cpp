#include "VxFoundation/VxInvocation.h"

#include <memory>

namespace Orvo {

VxInvocation::VxInvocation() = default;

VxInvocation::VxInvocation(const VxString& target, const VxString& selector)
    : target_(target), selector_(selector) {}

VxInvocation::VxInvocation(const VxInvocation& other) = default;

VxInvocation& VxInvocation::operator=(const VxInvocation& other) = default;

VxInvocation::~VxInvocation() = default;

VxObject* VxInvocation::clone() const { return std::make_unique<VxInvocation>(*this).release(); }

VxString VxInvocation::toString() const { return VxString::formatted(u"%@.%@()", target_, selector_); }

}  // namespace Orvo
