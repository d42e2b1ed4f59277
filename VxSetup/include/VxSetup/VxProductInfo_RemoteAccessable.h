// Product information of anything reached over the network: devices and
// the suite's services. Adds how it is reached and its character set.
#pragma once

#include "VxSetup/VxProductInfo.h"
#include "VxSetup/VxProductInfoCaps.h"

namespace Orvo {

class VxProductInfo_RemoteAccessable : public VxProductInfo {
 public:
  VxProductInfo_RemoteAccessable() = default;
  VxProductInfo_RemoteAccessable(std::uint32_t type, std::uint32_t vendor, std::vector<std::uint32_t> models,
                                 std::uint32_t oem, const VxString& name);
  VxProductInfo_RemoteAccessable(const VxProductInfo_RemoteAccessable&) = default;
  ~VxProductInfo_RemoteAccessable() override;

  VxObject* clone() const override;
  // Items 40 RemoteAccessableCaps and 41 CharacterSetCaps; the stream form
  // appends the two records in that order.
  void saveExtraToArchive(VxArchive& archive) const override;
  void saveExtraToStream(VxStream& stream) const override;
  void loadExtraFromArchive(VxArchive& archive) override;
  void loadExtraFromStream(VxStream& stream) override;

  VxProductInfoCaps::RemoteAccessableCaps& remoteAccessableCaps() { return remoteAccessableCaps_; }
  const VxProductInfoCaps::RemoteAccessableCaps& remoteAccessableCaps() const { return remoteAccessableCaps_; }
  VxProductInfoCaps::CharacterSetCaps& characterSetCaps() { return characterSetCaps_; }
  const VxProductInfoCaps::CharacterSetCaps& characterSetCaps() const { return characterSetCaps_; }

 private:
  VxProductInfoCaps::RemoteAccessableCaps remoteAccessableCaps_;
  VxProductInfoCaps::CharacterSetCaps characterSetCaps_;
};

}  // namespace Orvo
