// The IP camera level (model list 4000, model): adds items 80 CameraCaps
// and 81 EncodingPerformanceCaps.
#pragma once

#include "VxSetup/VxProductInfo_VideoServer.h"

namespace Orvo {

// Extends the video-server product record with a camera record and an encoding-performance record.
// Both are held by value and handed out as non-const references so callers can edit them in place,
// and the four extension overrides carry them in both stored forms.
class VxProductInfo_IpCamera : public VxProductInfo_VideoServer {
 public:
  static constexpr std::uint32_t Level = 4000;

  struct CameraCaps : VxCapsRecord<CameraCaps> {
    // Item 1 starts true, unlike most flags in these records, so a newly built camera record
    // reports it as set until it is changed or loaded.
    bool item1 = true;
    std::uint8_t item2 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2);
    }
  };

  VxProductInfo_IpCamera(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem, const VxString& name);
  VxProductInfo_IpCamera(const VxProductInfo_IpCamera&) = default;
  ~VxProductInfo_IpCamera() override;
  VxObject* clone() const override;

  void saveExtraToArchive(VxArchive& archive) const override;
  void saveExtraToStream(VxStream& stream) const override;
  void loadExtraFromArchive(VxArchive& archive) override;
  void loadExtraFromStream(VxStream& stream) override;

  CameraCaps& cameraCaps() { return cameraCaps_; }
  VxProductInfoCaps::EncodingPerformanceCaps& encodingPerformanceCaps() { return encodingPerformanceCaps_; }

 private:
  CameraCaps cameraCaps_;
  VxProductInfoCaps::EncodingPerformanceCaps encodingPerformanceCaps_;
};

}  // namespace Orvo
