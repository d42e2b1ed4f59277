// A recorded method call: the name of the object it is meant for, the name
// of the operation to perform and its arguments, written into a binary
// archive (keys 1, 2, 3 ...) held in the invocation's own memory stream.
// Invocations are handed to objects through deliverInvocation; a thread
// queues them for its own loop to process.
#pragma once

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class VxInvocation : public VxObject {
 public:
  VxInvocation();
  VxInvocation(const VxString& target, const VxString& selector);
  // A copy has its own stream holding the same arguments.
  VxInvocation(const VxInvocation& other);
  VxInvocation& operator=(const VxInvocation& other);
  ~VxInvocation() override;

  // The name of the object the call is meant for; replies carry it back.
  const VxString& target() const { return target_; }
  const VxString& selector() const { return selector_; }
  void setTarget(const VxString& target) { target_ = target; }
  void setSelector(const VxString& selector) { selector_ = selector; }
  // The argument archive. Reading arguments only moves the position of the
  // invocation's stream, so it is offered on a const invocation too.
  VxArchive& arguments() const { return archive_; }
  const VxMemoryStream& argumentStream() const { return stream_; }

  VxObject* clone() const override;
  // Items 1 and 2 the names, item 3 the argument stream.
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;
  // The two names, then the argument stream.
  void saveToStream(VxStream& stream) const override;
  void loadFromStream(VxStream& stream) override;
  // "target.selector(1, true, [object])": each top-level argument by its type.
  VxString toString() const override;

 private:
  void openArguments(bool create);

  VxString target_;
  VxString selector_;
  mutable VxArchive archive_;
  mutable VxMemoryStream stream_;
};

}  // namespace Orvo
