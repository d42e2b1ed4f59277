// The recorder levels: a recorder (model list 1000, model), a hybrid
// recorder that also takes analogue cameras and drives relays (1000, 2000,
// model) and a network recorder (1000, 2000, 3000, model).
#pragma once

#include "VxSetup/VxProductInfo_VideoServer.h"

namespace Orvo {

class VxProductInfo_DVR : public VxProductInfo_VideoServer {
 public:
  static constexpr std::uint32_t Level = 1000;
  VxProductInfo_DVR(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem, const VxString& name);
  VxProductInfo_DVR(const VxProductInfo_DVR&) = default;
  ~VxProductInfo_DVR() override;
  VxObject* clone() const override;
};

// Adds items 80 HybridDeviceCaps and 81 HybridRelayCaps.
class VxProductInfo_HybridDVR : public VxProductInfo_DVR {
 public:
  static constexpr std::uint32_t Level = 2000;

  struct HybridDeviceCaps : VxCapsRecord<HybridDeviceCaps> {
    std::uint8_t item1 = 0, item2 = 0, item3 = 0, item4 = 0, item5 = 0, item6 = 0, item7 = 0, item8 = 0;
    std::uint8_t item9 = 0, item10 = 0;
    bool item11 = false;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6), v(7, s.item7);
      v(8, s.item8), v(9, s.item9), v(10, s.item10), v(11, s.item11);
    }
  };

  // The relay numbers. Older writers stored item 1 as one byte of bits
  // (bit 0 relay 0, bit 1 relay 1); reading accepts both forms, and an
  // absent item 1 means no relays.
  struct HybridRelayCaps : VxCapsRecord<HybridRelayCaps> {
    std::vector<std::uint8_t> item1;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
    }
    void loadFromArchive(VxArchive& archive) override;
  };

  VxProductInfo_HybridDVR(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem, const VxString& name);
  VxProductInfo_HybridDVR(const VxProductInfo_HybridDVR&) = default;
  ~VxProductInfo_HybridDVR() override;
  VxObject* clone() const override;

  void saveExtraToArchive(VxArchive& archive) const override;
  void saveExtraToStream(VxStream& stream) const override;
  void loadExtraFromArchive(VxArchive& archive) override;
  void loadExtraFromStream(VxStream& stream) override;

  HybridDeviceCaps& hybridDeviceCaps() { return hybridDeviceCaps_; }
  HybridRelayCaps& hybridRelayCaps() { return hybridRelayCaps_; }

 private:
  HybridDeviceCaps hybridDeviceCaps_;
  HybridRelayCaps hybridRelayCaps_;
};

class VxProductInfo_NVR : public VxProductInfo_HybridDVR {
 public:
  static constexpr std::uint32_t Level = 3000;
  VxProductInfo_NVR(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem, const VxString& name);
  VxProductInfo_NVR(const VxProductInfo_NVR&) = default;
  ~VxProductInfo_NVR() override;
  VxObject* clone() const override;
};

}  // namespace Orvo
