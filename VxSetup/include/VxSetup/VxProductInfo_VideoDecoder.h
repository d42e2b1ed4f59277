// The video decoder level (type 3): a device that shows streams on a
// monitor. Adds items 60 VideoCodecInfo, 61 AudioCodecInfo, 62 FunctionCaps
// and 63 RemoteAdminCaps.
#pragma once

#include "VxSetup/VxProductInfo_RemoteAccessable.h"

namespace Orvo {

class VxProductInfo_VideoDecoder : public VxProductInfo_RemoteAccessable {
 public:
  // Also used by the keyboard level.
  struct FunctionCaps : VxCapsRecord<FunctionCaps> {
    std::uint32_t item1 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
    }
  };

  // The model list starts with the given model.
  VxProductInfo_VideoDecoder(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem, const VxString& name);
  VxProductInfo_VideoDecoder(const VxProductInfo_VideoDecoder&) = default;
  ~VxProductInfo_VideoDecoder() override;
  VxObject* clone() const override;

  void saveExtraToArchive(VxArchive& archive) const override;
  void saveExtraToStream(VxStream& stream) const override;
  void loadExtraFromArchive(VxArchive& archive) override;
  void loadExtraFromStream(VxStream& stream) override;

  VxProductInfoCaps::VideoCodecInfo& videoCodecInfo() { return videoCodecInfo_; }
  VxProductInfoCaps::AudioCodecInfo& audioCodecInfo() { return audioCodecInfo_; }
  FunctionCaps& functionCaps() { return functionCaps_; }
  VxProductInfoCaps::RemoteAdminCaps& remoteAdminCaps() { return remoteAdminCaps_; }

 private:
  VxProductInfoCaps::VideoCodecInfo videoCodecInfo_;
  VxProductInfoCaps::AudioCodecInfo audioCodecInfo_;
  FunctionCaps functionCaps_;
  VxProductInfoCaps::RemoteAdminCaps remoteAdminCaps_;
};

// The decoder class of a stored type-3 model list; null when no entry is a
// known model.
std::unique_ptr<VxProductInfo> selectVideoDecoder(const std::vector<std::uint32_t>& models, std::uint32_t oem,
                                                  const VxString& name);

}  // namespace Orvo
