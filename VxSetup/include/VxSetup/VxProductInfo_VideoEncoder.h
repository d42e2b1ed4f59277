// The encoder level (model list 5000, model; adds item 80
// EncodingPerformanceCaps) and the desktop camera level (vendor 1, model
// list 350000, model; nothing of its own).
#pragma once

#include "VxSetup/VxProductInfo_VideoServer.h"

namespace Orvo {

class VxProductInfo_VideoEncoder : public VxProductInfo_VideoServer {
 public:
  static constexpr std::uint32_t Level = 5000;

  VxProductInfo_VideoEncoder(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem, const VxString& name);
  VxProductInfo_VideoEncoder(const VxProductInfo_VideoEncoder&) = default;
  ~VxProductInfo_VideoEncoder() override;
  VxObject* clone() const override;

  void saveExtraToArchive(VxArchive& archive) const override;
  void saveExtraToStream(VxStream& stream) const override;
  void loadExtraFromArchive(VxArchive& archive) override;
  void loadExtraFromStream(VxStream& stream) override;

  VxProductInfoCaps::EncodingPerformanceCaps& encodingPerformanceCaps() { return encodingPerformanceCaps_; }

 private:
  VxProductInfoCaps::EncodingPerformanceCaps encodingPerformanceCaps_;
};

// A camera attached to a desktop computer, sold by the suite's maker.
class VxProductInfo_DesktopCamera : public VxProductInfo_VideoServer {
 public:
  static constexpr std::uint32_t Level = 350000;

  VxProductInfo_DesktopCamera(std::uint32_t model, std::uint32_t oem, const VxString& name);
  VxProductInfo_DesktopCamera(const VxProductInfo_DesktopCamera&) = default;
  ~VxProductInfo_DesktopCamera() override;
  VxObject* clone() const override;
};

}  // namespace Orvo
