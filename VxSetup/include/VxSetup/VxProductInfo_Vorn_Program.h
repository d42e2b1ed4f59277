// Product information of the suite's programs (type 20000, vendor 1, models
// 40000 and the program's own): the viewer, the client and this setup
// program. They add nothing to the base record.
#pragma once

#include "VxSetup/VxProductInfo.h"

namespace Orvo {

// A program record; built with model 40000 it is the viewer's, whose list is
// 40000 alone.
class VxProductInfo_Vorn_Program : public VxProductInfo {
 public:
  static constexpr std::uint32_t Model = 40000;

  VxProductInfo_Vorn_Program(std::uint32_t programModel, std::uint32_t oem, const VxString& name);
  VxProductInfo_Vorn_Program(const VxProductInfo_Vorn_Program&) = default;
  ~VxProductInfo_Vorn_Program() override;
  VxObject* clone() const override;
};

class VxProductInfo_Vorn_Client : public VxProductInfo_Vorn_Program {
 public:
  static constexpr std::uint32_t Model = 41000;
  VxProductInfo_Vorn_Client(std::uint32_t oem, const VxString& name);
  VxProductInfo_Vorn_Client(const VxProductInfo_Vorn_Client&) = default;
  VxObject* clone() const override;
};

class VxProductInfo_Vorn_Setup : public VxProductInfo_Vorn_Program {
 public:
  static constexpr std::uint32_t Model = 42000;
  VxProductInfo_Vorn_Setup(std::uint32_t oem, const VxString& name);
  VxProductInfo_Vorn_Setup(const VxProductInfo_Vorn_Setup&) = default;
  VxObject* clone() const override;
};

// The record of a stored program model; null for one the suite does not know.
std::unique_ptr<VxProductInfo> makeVornProgram(std::uint32_t model, std::uint32_t oem, const VxString& name);

}  // namespace Orvo
