// What every top-level configuration category shares: the category type it
// is bound to, its layout version, and the sub-items the bound category list
// selects for it. The list is not owned; it belongs to the ConfigurationSet.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VxSetup/ConfigurationCategory.h"

namespace Orvo {

class BaseConfig {
 public:
  using Items = std::vector<std::shared_ptr<ConfigurationCategory::Category>>;
  static constexpr std::uint8_t Unbound = 255;

  explicit BaseConfig(std::uint32_t version) : version_(version) {}
  virtual ~BaseConfig();

  std::uint8_t categoryType() const { return categoryType_; }
  std::uint32_t version() const { return version_; }
  void setVersion(std::uint32_t version) { version_ = version; }
  // Null while unbound.
  const Items* items() const { return items_; }
  bool isBound() const { return categoryType_ != Unbound; }
  // items must outlive the binding (the set rebinds whenever its list changes).
  void bind(std::uint8_t type, const Items* items) {
    categoryType_ = type;
    items_ = items;
  }
  void unbind() { bind(Unbound, nullptr); }

 private:
  std::uint8_t categoryType_ = Unbound;
  std::uint32_t version_;
  const Items* items_ = nullptr;
};

}  // namespace Orvo
