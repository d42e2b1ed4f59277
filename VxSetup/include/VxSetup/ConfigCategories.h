// The twelve top-level configuration categories as the set holds them. They
// carry the category frame (binding, version, which sub-items are stored);
// the settings inside each category are added by the classes' own items.
#pragma once

#include <cstdint>

#include "VxFoundation/VxObject.h"
#include "VxSetup/BaseConfig.h"
#include "VxSetup/SetupVersion.h"

namespace Orvo {

// A category divided into sub-items: it stores exactly the sub-items its
// bound children name, in their order, each as an object item numbered with
// the child's type; unbound, it stores nothing.
class DividedConfig : public VxObject, public BaseConfig {
 public:
  explicit DividedConfig(std::uint32_t version) : BaseConfig(version) {}
  ~DividedConfig() override;
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;

  // The sub-item with the number; null for numbers the category does not have,
  // which are then neither written nor read.
  virtual const VxObject* subItem(std::uint8_t number) const;
  VxObject* subItem(std::uint8_t number) {
    return const_cast<VxObject*>(static_cast<const DividedConfig*>(this)->subItem(number));
  }
};

// A category that always stores all of its items, whatever its children say.
class WholeConfig : public VxObject, public BaseConfig {
 public:
  explicit WholeConfig(std::uint32_t version) : BaseConfig(version) {}
  ~WholeConfig() override;
};

#define ORVO_CONFIG_CATEGORY(Name, Base, Number)                                          \
  class Name : public Base {                                                             \
   public:                                                                               \
    Name() : Base(SetupVersion::Current[(Number) - 1]) {}                                \
    ~Name() override;                                                                    \
  }

ORVO_CONFIG_CATEGORY(SystemConfig, DividedConfig, 1);
ORVO_CONFIG_CATEGORY(CameraConfig, DividedConfig, 2);
ORVO_CONFIG_CATEGORY(NetworkConfig, DividedConfig, 3);
ORVO_CONFIG_CATEGORY(UserConfig, WholeConfig, 4);
ORVO_CONFIG_CATEGORY(AudioConfig, WholeConfig, 6);
ORVO_CONFIG_CATEGORY(AlarmOutConfig, WholeConfig, 7);
ORVO_CONFIG_CATEGORY(DisplayConfig, WholeConfig, 8);
ORVO_CONFIG_CATEGORY(RemoteControlConfig, WholeConfig, 9);
ORVO_CONFIG_CATEGORY(EventConfig, DividedConfig, 10);
ORVO_CONFIG_CATEGORY(RecordingConfig, DividedConfig, 11);
ORVO_CONFIG_CATEGORY(VideoConfig, DividedConfig, 12);
ORVO_CONFIG_CATEGORY(AudioAlarmConfig, WholeConfig, 13);

#undef ORVO_CONFIG_CATEGORY

}  // namespace Orvo
