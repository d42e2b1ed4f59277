// Product information of the suite's own services: type 10000, vendor 1,
// models 30000 and the service's model. Administration-type services add
// what they administer, recording-type services what they record.
#pragma once

#include "VxSetup/VxProductInfo_RemoteAccessable.h"

namespace Orvo {

// The plain service record (model 30000 alone) and the base of every service.
class VxProductInfo_Vorn_Service : public VxProductInfo_RemoteAccessable {
 public:
  static constexpr std::uint32_t Model = 30000;

  VxProductInfo_Vorn_Service() = default;
  // Both capability records keep their defaults.
  VxProductInfo_Vorn_Service(std::uint32_t oem, const VxString& name);
  VxProductInfo_Vorn_Service(const VxProductInfo_Vorn_Service&) = default;
  ~VxProductInfo_Vorn_Service() override;
  VxObject* clone() const override;

 protected:
  // The one constructor of every specific service: models 30000 and
  // serviceModel, reachable with RemoteAccessableCaps items 1, 5 and 11,
  // character set 1.
  VxProductInfo_Vorn_Service(std::uint32_t serviceModel, std::uint32_t oem, const VxString& name);
};

// Services that administer others: item 80 RemoteAdminCaps, with item 15
// (and its fallback) 1 and items 1 to 8 cleared.
class VxProductInfo_Vorn_AdminTypeService : public VxProductInfo_Vorn_Service {
 public:
  VxProductInfo_Vorn_AdminTypeService(const VxProductInfo_Vorn_AdminTypeService&) = default;
  ~VxProductInfo_Vorn_AdminTypeService() override;

  void saveExtraToArchive(VxArchive& archive) const override;
  void saveExtraToStream(VxStream& stream) const override;
  void loadExtraFromArchive(VxArchive& archive) override;
  void loadExtraFromStream(VxStream& stream) override;

  VxProductInfoCaps::RemoteAdminCaps& remoteAdminCaps() { return remoteAdminCaps_; }
  const VxProductInfoCaps::RemoteAdminCaps& remoteAdminCaps() const { return remoteAdminCaps_; }

 protected:
  VxProductInfo_Vorn_AdminTypeService(std::uint32_t serviceModel, std::uint32_t oem, const VxString& name);

 private:
  VxProductInfoCaps::RemoteAdminCaps remoteAdminCaps_;
};

// Services that record or keep video: items 80 RemoteSearchCaps, 81
// RemoteClipCopyCaps, 82 EventCaps and 83 RemoteArchiveCaps (item 1 = 2).
// The stream form holds the first three.
class VxProductInfo_Vorn_RecordingTypeService : public VxProductInfo_Vorn_Service {
 public:
  VxProductInfo_Vorn_RecordingTypeService(const VxProductInfo_Vorn_RecordingTypeService&) = default;
  ~VxProductInfo_Vorn_RecordingTypeService() override;

  void saveExtraToArchive(VxArchive& archive) const override;
  void saveExtraToStream(VxStream& stream) const override;
  void loadExtraFromArchive(VxArchive& archive) override;
  void loadExtraFromStream(VxStream& stream) override;

  VxProductInfoCaps::RemoteSearchCaps& remoteSearchCaps() { return remoteSearchCaps_; }
  VxProductInfoCaps::RemoteClipCopyCaps& remoteClipCopyCaps() { return remoteClipCopyCaps_; }
  VxProductInfoCaps::EventCaps& eventCaps() { return eventCaps_; }
  VxProductInfoCaps::RemoteArchiveCaps& remoteArchiveCaps() { return remoteArchiveCaps_; }

 protected:
  VxProductInfo_Vorn_RecordingTypeService(std::uint32_t serviceModel, std::uint32_t oem, const VxString& name);

 private:
  VxProductInfoCaps::RemoteSearchCaps remoteSearchCaps_;
  VxProductInfoCaps::RemoteClipCopyCaps remoteClipCopyCaps_;
  VxProductInfoCaps::EventCaps eventCaps_;
  VxProductInfoCaps::RemoteArchiveCaps remoteArchiveCaps_;
};

// One class per service; each is built from (OEM number, name).
#define VX_VORN_SERVICE(Class, Base, ModelNumber)                                   \
  class Class : public Base {                                                       \
   public:                                                                          \
    static constexpr std::uint32_t Model = ModelNumber;                             \
    Class(std::uint32_t oem, const VxString& name) : Base(Model, oem, name) {}      \
    Class(const Class&) = default;                                                  \
    VxObject* clone() const override { return new Class(*this); }                   \
  }

VX_VORN_SERVICE(VxProductInfo_Vorn_FederationService, VxProductInfo_Vorn_AdminTypeService, 30001);
VX_VORN_SERVICE(VxProductInfo_Vorn_AdminService, VxProductInfo_Vorn_AdminTypeService, 30011);
VX_VORN_SERVICE(VxProductInfo_Vorn_AdminFailoverService, VxProductInfo_Vorn_AdminTypeService, 30012);
VX_VORN_SERVICE(VxProductInfo_Vorn_RecordingService, VxProductInfo_Vorn_RecordingTypeService, 30021);
VX_VORN_SERVICE(VxProductInfo_Vorn_RecordingFailoverService, VxProductInfo_Vorn_RecordingTypeService, 30022);
VX_VORN_SERVICE(VxProductInfo_Vorn_RecordingRedundantService, VxProductInfo_Vorn_RecordingTypeService, 30023);
VX_VORN_SERVICE(VxProductInfo_Vorn_RecordingServiceBasic, VxProductInfo_Vorn_RecordingTypeService, 30024);
VX_VORN_SERVICE(VxProductInfo_Vorn_MonitoringService, VxProductInfo_Vorn_Service, 30031);
VX_VORN_SERVICE(VxProductInfo_Vorn_MonitoringFailoverService, VxProductInfo_Vorn_Service, 30032);
VX_VORN_SERVICE(VxProductInfo_Vorn_MonitoringFederationService, VxProductInfo_Vorn_Service, 30033);
VX_VORN_SERVICE(VxProductInfo_Vorn_StreamingService, VxProductInfo_Vorn_Service, 30041);
VX_VORN_SERVICE(VxProductInfo_Vorn_BackupService, VxProductInfo_Vorn_RecordingTypeService, 30051);
VX_VORN_SERVICE(VxProductInfo_Vorn_VideoWallService, VxProductInfo_Vorn_Service, 30061);
VX_VORN_SERVICE(VxProductInfo_Vorn_VideoWallFailoverService, VxProductInfo_Vorn_Service, 30062);
VX_VORN_SERVICE(VxProductInfo_Vorn_AnalyticsService, VxProductInfo_Vorn_Service, 30071);

#undef VX_VORN_SERVICE

// A service of this type built from a stored model number (30091 is the
// streaming service's other number); null for a model the suite does not know.
std::unique_ptr<VxProductInfo> makeVornService(std::uint32_t model, std::uint32_t oem, const VxString& name);

}  // namespace Orvo
