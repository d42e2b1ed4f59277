// A service's or device's whole configuration in memory: one object per
// category, the category list that says which of them (and which of their
// sub-items) this configuration carries, the layout versions, the owner's
// product information and the valid-value descriptions.
#pragma once

#include <cstdint>
#include <memory>

#include "VxFoundation/VxObject.h"
#include "VxSetup/ConfigCategories.h"
#include "VxSetup/ConfigurationCategory.h"
#include "VxSetup/SetupVersion.h"
#include "VxSetup/VxProductInfo.h"
#include "VxSetup/VxSetupValidValue.h"

namespace Orvo {

class ConfigurationSet : public VxObject {
 public:
  // Keeps a copy of the product information when one is given.
  explicit ConfigurationSet(const VxProductInfo* productInfo = nullptr, bool flag = false);
  ~ConfigurationSet() override;
  // The categories point into the set's own list.
  ConfigurationSet(const ConfigurationSet&) = delete;
  ConfigurationSet& operator=(const ConfigurationSet&) = delete;

  // Copies the flag and the list, then binds.
  void setCategories(const ConfigurationCategory& categories);
  // Binds the category object of every listed type (CategoryType) to its entry's
  // children; all others are unbound. Other types are ignored.
  void bindCategories();
  // Writes the category object of every listed type, in list order, as the
  // object item numbered with the type.
  void writeCategories(VxArchive& archive, const ConfigurationCategory& categories) const;
  // The counterpart for the set's own bound list: reads every listed
  // category object from the item numbered with its type (absent ones keep
  // their values). An opened setup file's archive is read this way.
  void readCategories(VxArchive& archive);

  // Items 255 the list, 2 the setup version, 252 the flag, 253 the valid
  // values, then the listed categories.
  void saveToArchive(VxArchive& archive) const override;
  // Reads the same items, binds, reads the listed categories and gives each
  // the version its SetupVersion number holds.
  void loadFromArchive(VxArchive& archive) override;

  // The category object for a type; null for a number that is no CategoryType.
  VxObject* categoryObject(std::uint8_t type);
  const VxObject* categoryObject(std::uint8_t type) const;
  BaseConfig* categoryConfig(std::uint8_t type);
  // The SetupVersion number carrying a category type's version; 0 for a number that is no CategoryType.
  static int versionNumberOf(std::uint8_t type);

  const ConfigurationCategory& categories() const { return categoryList_; }
  SystemConfig& systemConfig() { return system_; }
  const SystemConfig& systemConfig() const { return system_; }
  CameraConfig& cameraConfig() { return camera_; }
  const CameraConfig& cameraConfig() const { return camera_; }
  UserConfig& userConfig() { return user_; }
  const UserConfig& userConfig() const { return user_; }
  // Changes to users and groups; kept with the set, never stored in it.
  AccountModification& accountModification() { return accountModification_; }
  const AccountModification& accountModification() const { return accountModification_; }
  NetworkConfig& networkConfig() { return network_; }
  const NetworkConfig& networkConfig() const { return network_; }
  AudioConfig& audioConfig() { return audio_; }
  const AudioConfig& audioConfig() const { return audio_; }
  AlarmOutConfig& alarmOutConfig() { return alarmOut_; }
  const AlarmOutConfig& alarmOutConfig() const { return alarmOut_; }
  DisplayConfig& displayConfig() { return display_; }
  const DisplayConfig& displayConfig() const { return display_; }
  RemoteControlConfig& remoteControlConfig() { return remoteControl_; }
  const RemoteControlConfig& remoteControlConfig() const { return remoteControl_; }
  RecordingConfig& recordingConfig() { return recording_; }
  const RecordingConfig& recordingConfig() const { return recording_; }
  EventConfig& eventConfig() { return event_; }
  const EventConfig& eventConfig() const { return event_; }
  VideoConfig& videoConfig() { return video_; }
  const VideoConfig& videoConfig() const { return video_; }
  AudioAlarmConfig& audioAlarmConfig() { return audioAlarm_; }
  const AudioAlarmConfig& audioAlarmConfig() const { return audioAlarm_; }
  const std::shared_ptr<VxProductInfo>& productInfo() const { return productInfo_; }
  SetupVersion& setupVersion() { return setupVersion_; }
  const SetupVersion& setupVersion() const { return setupVersion_; }
  VxSetupValidValue& validValues() { return validValues_; }
  bool flag() const { return flag_; }

 private:
  ConfigurationCategory categoryList_;
  SetupVersion setupVersion_;
  SystemConfig system_;
  CameraConfig camera_;
  UserConfig user_;
  AccountModification accountModification_;
  NetworkConfig network_;
  AudioConfig audio_;
  AlarmOutConfig alarmOut_;
  DisplayConfig display_;
  RemoteControlConfig remoteControl_;
  RecordingConfig recording_;
  EventConfig event_;
  VideoConfig video_;
  AudioAlarmConfig audioAlarm_;
  std::shared_ptr<VxProductInfo> productInfo_;
  VxSetupValidValue validValues_;
  bool flag_;
};

}  // namespace Orvo
