// The keyboard controller level (type 4): a desk keyboard that steers
// cameras and monitors. Adds items 60 FunctionCaps and 61 RemoteAdminCaps.
#pragma once

#include "VxSetup/VxProductInfo_VideoDecoder.h"

namespace Orvo {

class VxProductInfo_Keyboard : public VxProductInfo_RemoteAccessable {
 public:
  using FunctionCaps = VxProductInfo_VideoDecoder::FunctionCaps;

  // The model list starts with the given model.
  VxProductInfo_Keyboard(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem, const VxString& name);
  VxProductInfo_Keyboard(const VxProductInfo_Keyboard&) = default;
  ~VxProductInfo_Keyboard() override;
  VxObject* clone() const override;

  void saveExtraToArchive(VxArchive& archive) const override;
  void saveExtraToStream(VxStream& stream) const override;
  void loadExtraFromArchive(VxArchive& archive) override;
  void loadExtraFromStream(VxStream& stream) override;

  FunctionCaps& functionCaps() { return functionCaps_; }
  VxProductInfoCaps::RemoteAdminCaps& remoteAdminCaps() { return remoteAdminCaps_; }

 private:
  FunctionCaps functionCaps_;
  VxProductInfoCaps::RemoteAdminCaps remoteAdminCaps_;
};

// The keyboard class of a stored type-4 model list; null when no entry is a
// known model.
std::unique_ptr<VxProductInfo> selectKeyboard(const std::vector<std::uint32_t>& models, std::uint32_t oem,
                                              const VxString& name);

}  // namespace Orvo
