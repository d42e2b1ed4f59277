// The product information record every device, service, program and setup
// file carries: kind of product, maker, models, OEM brand, name and
// versions. Subclasses add capability records as extension items through
// the four extension operations; readProductInfo rebuilds the right class.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "VxFoundation/VxObject.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

class VxProductInfo : public VxObject {
 public:
  // Product types; stored in the files.
  static constexpr std::uint32_t TypeVideoServer = 2;
  static constexpr std::uint32_t TypeVideoDecoder = 3;
  static constexpr std::uint32_t TypeKeyboard = 4;
  static constexpr std::uint32_t TypeService = 10000;
  static constexpr std::uint32_t TypeProgram = 20000;
  static constexpr std::uint32_t TypeSubDeviceFirst = 100000;  // camera
  static constexpr std::uint32_t TypeSubDeviceLast = 100005;   // text input

  // The item the revision is stored under; it is 1 in every file written.
  static constexpr std::uint8_t RevisionItem = 128;

  VxProductInfo() = default;
  VxProductInfo(std::uint32_t type, std::uint32_t vendor, std::vector<std::uint32_t> models, std::uint32_t oem,
                const VxString& name);
  VxProductInfo(const VxProductInfo&) = default;
  VxProductInfo& operator=(const VxProductInfo&) = default;
  ~VxProductInfo() override;

  // slot 1: an object of the same class and content, owned by the caller.
  VxObject* clone() const override;
  // slots 2, 3: items 128 (revision), 1 type, 2 vendor, 3 models (always
  // written, even empty), 4 oem, 5 name, 10 hardware version, 11 software
  // version, 12 software build, then the extension items.
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;
  // slots 4, 5: type, vendor, model count, models, oem (4 bytes each), the
  // four strings, then the extension. The revision is not part of it.
  void saveToStream(VxStream& stream) const override;
  void loadFromStream(VxStream& stream) override;
  // type=2, vendor=1, model=[1000, 2000], oem=35, name="n", hw="h", sw="s (b)"
  VxString toString() const override;

  // slot 15: whether a product of the other OEM brand may work with this
  // one. Brands with restricted products only pair with themselves and a
  // few named partner brands.
  virtual bool isCompatibleWith(const VxProductInfo& other) const;
  // slots 16 to 19: the extension items. The base stores nothing; each
  // subclass calls its parent's version first and then adds its own items.
  virtual void saveExtraToArchive(VxArchive& archive) const;
  virtual void saveExtraToStream(VxStream& stream) const;
  virtual void loadExtraFromArchive(VxArchive& archive);
  virtual void loadExtraFromStream(VxStream& stream);

  // clone with its ownership spelled out.
  std::unique_ptr<VxProductInfo> copy() const;

  std::uint8_t revision() const { return revision_; }
  std::uint32_t type() const { return type_; }
  std::uint32_t vendor() const { return vendor_; }
  const std::vector<std::uint32_t>& models() const { return models_; }
  std::uint32_t oem() const { return oem_; }
  const VxString& name() const { return name_; }
  const VxString& hardwareVersion() const { return hardwareVersion_; }
  const VxString& softwareVersion() const { return softwareVersion_; }
  const VxString& softwareBuild() const { return softwareBuild_; }

  void setType(std::uint32_t v) { type_ = v; }
  void setVendor(std::uint32_t v) { vendor_ = v; }
  void setModels(std::vector<std::uint32_t> v) { models_ = std::move(v); }
  void addModel(std::uint32_t v) { models_.push_back(v); }
  void setOem(std::uint32_t v) { oem_ = v; }
  void setName(const VxString& v) { name_ = v; }
  void setHardwareVersion(const VxString& v) { hardwareVersion_ = v; }
  void setSoftwareVersion(const VxString& v) { softwareVersion_ = v; }
  void setSoftwareBuild(const VxString& v) { softwareBuild_ = v; }

 private:
  std::uint8_t revision_ = 1;
  std::uint32_t type_ = 0;
  std::uint32_t vendor_ = 0;
  std::vector<std::uint32_t> models_;
  std::uint32_t oem_ = 0;
  VxString name_;
  VxString hardwareVersion_;
  VxString softwareVersion_;
  VxString softwareBuild_;
};

// Rebuilds the product information stored as the object item key of the
// archive's current object, as the class its type and models name: the
// model list is scanned from its last entry, and the first known model of
// the type decides. Types without model classes come back as a plain
// VxProductInfo. None when the item is absent or no stored model is known
// for its type; archive failures reach the caller as VxException.
std::unique_ptr<VxProductInfo> readProductInfo(VxArchive& archive, std::uint8_t key);

}  // namespace Orvo
