// The two kinds of top-level configuration category. Six categories are
// divided into sub-items and store only those their bound category list
// names; the other six always store all of their items.
#pragma once

#include <cstdint>

#include "VxFoundation/VxObject.h"
#include "VxSetup/BaseConfig.h"
#include "VxSetup/ConfigRecord.h"
#include "VxSetup/SetupVersion.h"

namespace Orvo {

// A category divided into sub-items: it stores exactly the sub-items its
// bound children name, in their order, each as an object item numbered with
// the child's type; unbound, it stores nothing.
class DividedConfig : public VxObject, public BaseConfig {
 public:
  explicit DividedConfig(int versionNumber) : BaseConfig(SetupVersion::Current[versionNumber - 1]) {}
  ~DividedConfig() override;
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;

  // The sub-item with the number; null for numbers the category does not have,
  // which are then neither written nor read.
  virtual const VxObject* subItem(std::uint8_t number) const = 0;
  VxObject* subItem(std::uint8_t number) {
    return const_cast<VxObject*>(static_cast<const DividedConfig*>(this)->subItem(number));
  }
};

// A category that always stores all of its items, whatever its children say.
class WholeConfig : public VxObject, public BaseConfig {
 public:
  explicit WholeConfig(int versionNumber) : BaseConfig(SetupVersion::Current[versionNumber - 1]) {}
  ~WholeConfig() override;
};

// A whole category whose items Derived lists in a static fields function, as
// the configuration records do.
template <class Derived>
class WholeConfigOf : public WholeConfig {
 public:
  using WholeConfig::WholeConfig;
  void saveToArchive(VxArchive& archive) const override {
    recordfields::ArchiveSaver v{archive};
    Derived::fields(static_cast<const Derived&>(*this), v);
  }
  void loadFromArchive(VxArchive& archive) override {
    recordfields::ArchiveLoader v{archive};
    Derived::fields(static_cast<Derived&>(*this), v);
  }
};

}  // namespace Orvo
