// A recorded method call: the name of the object it is meant for and the name
// of the operation to perform. Invocations are handed to objects through
// deliverInvocation; a thread queues them for its own loop to process.
#pragma once

#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class VxInvocation : public VxObject {
 public:
  VxInvocation();
  VxInvocation(const VxString& target, const VxString& selector);
  VxInvocation(const VxInvocation& other);
  VxInvocation& operator=(const VxInvocation& other);
  ~VxInvocation() override;

  // The name of the object the call is meant for; replies carry it back.
  const VxString& target() const { return target_; }
  const VxString& selector() const { return selector_; }
  void setTarget(const VxString& target) { target_ = target; }
  void setSelector(const VxString& selector) { selector_ = selector; }

  VxObject* clone() const override;
  // "target.selector()"
  VxString toString() const override;

 private:
  VxString target_;
  VxString selector_;
};

}  // namespace Orvo
