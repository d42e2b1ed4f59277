// Product information of the channels inside a device (camera, audio in and
// out, alarm in and out, text input): only the type tells them apart; model
// 0, vendor 0, OEM 0 and no name.
#pragma once

#include "VxSetup/VxProductInfo.h"

namespace Orvo {

class VxProductInfo_SubDevice : public VxProductInfo {
 public:
  VxProductInfo_SubDevice(const VxProductInfo_SubDevice&) = default;
  ~VxProductInfo_SubDevice() override;
  VxObject* clone() const override;

  // The record of a sub-device type (100000 to 100005); null for other types.
  static std::unique_ptr<VxProductInfo> make(std::uint32_t type);

 protected:
  explicit VxProductInfo_SubDevice(std::uint32_t type);
};

#define VX_SUB_DEVICE(Class, TypeNumber)                            \
  class Class : public VxProductInfo_SubDevice {                    \
   public:                                                          \
    static constexpr std::uint32_t Type = TypeNumber;               \
    Class() : VxProductInfo_SubDevice(Type) {}                      \
    Class(const Class&) = default;                                  \
    VxObject* clone() const override { return new Class(*this); }   \
  }

VX_SUB_DEVICE(VxProductInfo_CameraChannel, 100000);
VX_SUB_DEVICE(VxProductInfo_AudioInputChannel, 100001);
VX_SUB_DEVICE(VxProductInfo_AudioOutputChannel, 100002);
VX_SUB_DEVICE(VxProductInfo_AlarmInputChannel, 100003);
VX_SUB_DEVICE(VxProductInfo_AlarmOutputChannel, 100004);
VX_SUB_DEVICE(VxProductInfo_TextInputChannel, 100005);

#undef VX_SUB_DEVICE

}  // namespace Orvo
