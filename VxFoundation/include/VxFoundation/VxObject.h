// Root of the in-house class hierarchy. Every class of the foundation, the
// setup-file and the database libraries derives from it and keeps these
// fifteen virtual operations, in this order, at the head of its own table.
#pragma once

#include <cstdint>
#include <exception>

namespace Orvo {

class VxArchive;
class VxException;
class VxInvocation;
class VxStream;
class VxString;

class VxObject {
 public:
  // A member function run under the guard of invokeGuarded.
  using GuardedCall = void (VxObject::*)();

  VxObject() = default;
  VxObject(const VxObject&) = default;
  VxObject& operator=(const VxObject&) = default;

  // slot 0: pure with a body, so only subclasses are instantiated.
  virtual ~VxObject() = 0;
  // slot 1: a new object owned by the caller; null unless the class copies.
  virtual VxObject* clone() const;
  // slots 2 to 5: serialisation as numbered items (archives) or bytes (streams).
  virtual void saveToArchive(VxArchive& archive) const;
  virtual void loadFromArchive(VxArchive& archive);
  virtual void saveToStream(VxStream& stream) const;
  virtual void loadFromStream(VxStream& stream);
  // slots 6 to 9: what happens to failures caught by invokeGuarded. The
  // defaults end the process; classes that run guarded code override them.
  virtual void onException(const VxException& e);
  virtual void onObjectThrown(const VxObject& o);
  virtual void onStdException(const std::exception& e);
  virtual void onUnknownException();
  // slot 10: runs the call; true when it returned, false when it threw (the
  // matching handler above has then run). A processor fault inside the call
  // writes a fault report with the reason "VxThread" and then takes its
  // normal course.
  virtual bool invokeGuarded(GuardedCall call);
  // slot 11: performs an invocation, writing its result to the stream.
  virtual bool handleInvocation(const VxInvocation& invocation, VxStream& result);
  // slot 12: performs an invocation at once and reports its progress to the
  // reply target (when not null) through VxInvocationReplier.
  virtual void deliverInvocation(std::int32_t sequence, const VxInvocation& invocation, VxObject* replyTarget);
  // slot 13
  virtual std::uint32_t hash() const;
  // slot 14: what "%@" prints.
  virtual VxString toString() const;

  // Convenience for member functions of subclasses.
  template <class T>
  bool invokeGuarded(void (T::*call)()) {
    return invokeGuarded(static_cast<GuardedCall>(call));
  }
};

// An object that receives the progress of invocations delivered to someone
// else: status 1 started, 2 done, 4 refused, 5 failed with an exception
// stored in the stream.
class VxInvocationReplier {
 public:
  virtual ~VxInvocationReplier() = default;
  virtual void replyInvocation(const VxString& target, std::int32_t sequence, std::int32_t status,
                               VxStream& result) = 0;
};

}  // namespace Orvo
