// Base of the capability records: the four stored forms and the copy come
// from the record's list of fields (RecordFields.h).
#pragma once

#include "VxSetup/RecordFields.h"

namespace Orvo {

// Base of every capability record: Derived lists its items in
//   template <class Self, class V> static void fields(Self& self, V& visit)
// as visit(key, self.member) calls in item order. Records with rules for
// older files override the loads and call these as their first step.
template <class Derived>
class VxCapsRecord : public VxObject {
 public:
  VxObject* clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
  void saveToArchive(VxArchive& archive) const override {
    recordfields::ArchiveSaver v{archive};
    Derived::fields(static_cast<const Derived&>(*this), v);
  }
  void loadFromArchive(VxArchive& archive) override {
    recordfields::ArchiveLoader v{archive};
    Derived::fields(static_cast<Derived&>(*this), v);
  }
  void saveToStream(VxStream& stream) const override {
    recordfields::StreamSaver v{stream};
    Derived::fields(static_cast<const Derived&>(*this), v);
  }
  void loadFromStream(VxStream& stream) override {
    recordfields::StreamLoader v{stream};
    Derived::fields(static_cast<Derived&>(*this), v);
  }
};

}  // namespace Orvo
