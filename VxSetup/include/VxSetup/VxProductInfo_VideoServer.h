// Product information of a video server (type 2): recorders, IP cameras,
// encoders and desktop cameras share these capability records, stored as
// items 60 to 75 after the remote-access items.
#pragma once

#include "VxSetup/VxProductInfo_RemoteAccessable.h"

namespace Orvo {

class VxProductInfo_VideoServer : public VxProductInfo_RemoteAccessable {
 public:
  struct BasicInfo : VxCapsRecord<BasicInfo> {
    bool item1 = false, item2 = false;
    std::uint8_t item3 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3);
    }
  };

  struct DeviceCaps : VxCapsRecord<DeviceCaps> {
    std::uint8_t item1 = 0, item2 = 0, item3 = 0, item4 = 0, item5 = 0, item6 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6);
    }
  };

  // The model list is the given model alone; the levels below put their
  // level numbers in front of it.
  VxProductInfo_VideoServer(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem, const VxString& name);
  VxProductInfo_VideoServer(const VxProductInfo_VideoServer&) = default;
  ~VxProductInfo_VideoServer() override;
  VxObject* clone() const override;

  // Items 60 BasicInfo, 61 DeviceCaps, 62 RemoteAccessCaps, 63 RemotePtzCaps,
  // 64 RemoteAudioCaps, 65 RemoteWatchCaps, 66 RemoteRecordCaps, 67
  // RemoteSearchCaps, 68 RemoteClipCopyCaps, 69 RemoteArchiveCaps, 70
  // EventCaps, 71 VideoCodecInfo, 72 AudioCodecInfo, 73 RemoteAdminCaps, 74
  // TextInSearchCaps, 75 RecordDbCaps; the stream form in the same order.
  void saveExtraToArchive(VxArchive& archive) const override;
  void saveExtraToStream(VxStream& stream) const override;
  void loadExtraFromArchive(VxArchive& archive) override;
  void loadExtraFromStream(VxStream& stream) override;

  BasicInfo& basicInfo() { return basicInfo_; }
  DeviceCaps& deviceCaps() { return deviceCaps_; }
  VxProductInfoCaps::RemoteAccessCaps& remoteAccessCaps() { return remoteAccessCaps_; }
  VxProductInfoCaps::RemotePtzCaps& remotePtzCaps() { return remotePtzCaps_; }
  VxProductInfoCaps::RemoteAudioCaps& remoteAudioCaps() { return remoteAudioCaps_; }
  VxProductInfoCaps::RemoteWatchCaps& remoteWatchCaps() { return remoteWatchCaps_; }
  VxProductInfoCaps::RemoteRecordCaps& remoteRecordCaps() { return remoteRecordCaps_; }
  VxProductInfoCaps::RemoteSearchCaps& remoteSearchCaps() { return remoteSearchCaps_; }
  VxProductInfoCaps::RemoteClipCopyCaps& remoteClipCopyCaps() { return remoteClipCopyCaps_; }
  VxProductInfoCaps::RemoteArchiveCaps& remoteArchiveCaps() { return remoteArchiveCaps_; }
  VxProductInfoCaps::EventCaps& eventCaps() { return eventCaps_; }
  VxProductInfoCaps::VideoCodecInfo& videoCodecInfo() { return videoCodecInfo_; }
  VxProductInfoCaps::AudioCodecInfo& audioCodecInfo() { return audioCodecInfo_; }
  VxProductInfoCaps::RemoteAdminCaps& remoteAdminCaps() { return remoteAdminCaps_; }
  VxProductInfoCaps::TextInSearchCaps& textInSearchCaps() { return textInSearchCaps_; }
  VxProductInfoCaps::RecordDbCaps& recordDbCaps() { return recordDbCaps_; }

  // Visits the extension records in item order (used by all four forms).
  template <class S, class V>
  static void extraFields(S& s, V& v) {
    v(60, s.basicInfo_), v(61, s.deviceCaps_), v(62, s.remoteAccessCaps_), v(63, s.remotePtzCaps_);
    v(64, s.remoteAudioCaps_), v(65, s.remoteWatchCaps_), v(66, s.remoteRecordCaps_), v(67, s.remoteSearchCaps_);
    v(68, s.remoteClipCopyCaps_), v(69, s.remoteArchiveCaps_), v(70, s.eventCaps_), v(71, s.videoCodecInfo_);
    v(72, s.audioCodecInfo_), v(73, s.remoteAdminCaps_), v(74, s.textInSearchCaps_), v(75, s.recordDbCaps_);
  }

 private:
  BasicInfo basicInfo_;
  DeviceCaps deviceCaps_;
  VxProductInfoCaps::RemoteAccessCaps remoteAccessCaps_;
  VxProductInfoCaps::RemotePtzCaps remotePtzCaps_;
  VxProductInfoCaps::RemoteAudioCaps remoteAudioCaps_;
  VxProductInfoCaps::RemoteWatchCaps remoteWatchCaps_;
  VxProductInfoCaps::RemoteRecordCaps remoteRecordCaps_;
  VxProductInfoCaps::RemoteSearchCaps remoteSearchCaps_;
  VxProductInfoCaps::RemoteClipCopyCaps remoteClipCopyCaps_;
  VxProductInfoCaps::RemoteArchiveCaps remoteArchiveCaps_;
  VxProductInfoCaps::EventCaps eventCaps_;
  VxProductInfoCaps::VideoCodecInfo videoCodecInfo_;
  VxProductInfoCaps::AudioCodecInfo audioCodecInfo_;
  VxProductInfoCaps::RemoteAdminCaps remoteAdminCaps_;
  VxProductInfoCaps::TextInSearchCaps textInSearchCaps_;
  VxProductInfoCaps::RecordDbCaps recordDbCaps_;
};

// The level of a type-2 model number (1000 recorder, 2000 hybrid recorder,
// 3000 network recorder, 4000 IP camera, 5000 encoder, 350000 desktop
// camera), scanning models from the last entry; null when none is known.
std::unique_ptr<VxProductInfo> selectVideoServer(const std::vector<std::uint32_t>& models, std::uint32_t vendor,
                                                 std::uint32_t oem, const VxString& name);

}  // namespace Orvo
