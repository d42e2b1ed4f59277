#include "VxSetup/ConfigCategories.h"

#include "VxFoundation/VxArchive.h"

namespace Orvo {

BaseConfig::~BaseConfig() = default;

DividedConfig::~DividedConfig() = default;

void DividedConfig::saveToArchive(VxArchive& archive) const {
  if (!items()) return;
  for (const auto& child : *items())
    if (const VxObject* item = subItem(child->type())) archive.writeObject(child->type(), *item);
}

void DividedConfig::loadFromArchive(VxArchive& archive) {
  if (!items()) return;
  for (const auto& child : *items())
    if (VxObject* item = subItem(child->type())) archive.readObject(child->type(), *item);
}

const VxObject* DividedConfig::subItem(std::uint8_t /*number*/) const { return nullptr; }

WholeConfig::~WholeConfig() = default;

SystemConfig::~SystemConfig() = default;
CameraConfig::~CameraConfig() = default;
NetworkConfig::~NetworkConfig() = default;
UserConfig::~UserConfig() = default;
AudioConfig::~AudioConfig() = default;
AlarmOutConfig::~AlarmOutConfig() = default;
DisplayConfig::~DisplayConfig() = default;
RemoteControlConfig::~RemoteControlConfig() = default;
EventConfig::~EventConfig() = default;
RecordingConfig::~RecordingConfig() = default;
VideoConfig::~VideoConfig() = default;
AudioAlarmConfig::~AudioAlarmConfig() = default;

}  // namespace Orvo
