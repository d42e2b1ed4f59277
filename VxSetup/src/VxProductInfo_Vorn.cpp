/*
 * Builds the product-information records for the suite's services, programs and channel
 * sub-devices. Each service and program constructor hands its base a type, the maker value
 * MakerOfTheSuite, a list of model numbers and the oem and name, and the service subclasses then
 * switch on capability items. The admin-type and recording-type services extend the base's extra
 * save and load, for both the keyed archive and the plain stream. They call the base first and
 * then handle their own capability blocks, so their data follows the base's. Three factories turn
 * a model or type number into a new object and return null for a number they do not know.
 */
#include "VxFoundation/VxArchive.h"
#include "VxSetup/VxProductInfo_SubDevice.h"
#include "VxSetup/VxProductInfo_Vorn_Program.h"
#include "VxSetup/VxProductInfo_Vorn_Service.h"

namespace Orvo {

namespace {
// Maker value given to every service and program base in this file; sub-devices pass 0 instead.
constexpr std::uint32_t MakerOfTheSuite = 1;
}  // namespace

// --- services ------------------------------------------------------------------

VxProductInfo_Vorn_Service::VxProductInfo_Vorn_Service(std::uint32_t oem, const VxString& name)
    : VxProductInfo_RemoteAccessable(TypeService, MakerOfTheSuite, {Model}, oem, name) {}

// Lists both the generic Model and the given serviceModel, and switches on three remote-access
// items and one character-set item. The oem-and-name constructor above lists Model alone and sets
// none of them; that is the one the factory uses for the generic model.
VxProductInfo_Vorn_Service::VxProductInfo_Vorn_Service(std::uint32_t serviceModel, std::uint32_t oem,
                                                       const VxString& name)
    : VxProductInfo_RemoteAccessable(TypeService, MakerOfTheSuite, {Model, serviceModel}, oem, name) {
  remoteAccessableCaps().item1 = true;
  remoteAccessableCaps().item5 = true;
  remoteAccessableCaps().item11 = true;
  characterSetCaps().item1 = 1;
}

VxProductInfo_Vorn_Service::~VxProductInfo_Vorn_Service() = default;

// Copies through the copy constructor into a new object that the caller owns.
VxObject* VxProductInfo_Vorn_Service::clone() const { return new VxProductInfo_Vorn_Service(*this); }

VxProductInfo_Vorn_AdminTypeService::VxProductInfo_Vorn_AdminTypeService(std::uint32_t serviceModel,
                                                                         std::uint32_t oem, const VxString& name)
    : VxProductInfo_Vorn_Service(serviceModel, oem, name) {
  auto& c = remoteAdminCaps_;
  // Every admin capability item is set explicitly rather than left to the block's own defaults:
  // five items false, three at zero, and item15 and its fallback both at 1.
  c.item1 = c.item3 = c.item4 = c.item5 = c.item6 = false;
  c.item2 = c.item7 = c.item8 = 0;
  c.item15 = c.item15Fallback = 1;
}

VxProductInfo_Vorn_AdminTypeService::~VxProductInfo_Vorn_AdminTypeService() = default;

// Base items first, then the admin block under key 80; loadExtraFromArchive reads the same key
// back.
void VxProductInfo_Vorn_AdminTypeService::saveExtraToArchive(VxArchive& archive) const {
  VxProductInfo_Vorn_Service::saveExtraToArchive(archive);
  archive.writeObject(80, remoteAdminCaps_);
}

// The stream form has no keys, so this write order must match loadExtraFromStream exactly: the
// base's data, then the admin block.
void VxProductInfo_Vorn_AdminTypeService::saveExtraToStream(VxStream& stream) const {
  VxProductInfo_Vorn_Service::saveExtraToStream(stream);
  remoteAdminCaps_.saveToStream(stream);
}

void VxProductInfo_Vorn_AdminTypeService::loadExtraFromArchive(VxArchive& archive) {
  VxProductInfo_Vorn_Service::loadExtraFromArchive(archive);
  archive.readObject(80, remoteAdminCaps_);
}

void VxProductInfo_Vorn_AdminTypeService::loadExtraFromStream(VxStream& stream) {
  VxProductInfo_Vorn_Service::loadExtraFromStream(stream);
  remoteAdminCaps_.loadFromStream(stream);
}

VxProductInfo_Vorn_RecordingTypeService::VxProductInfo_Vorn_RecordingTypeService(std::uint32_t serviceModel,
                                                                                 std::uint32_t oem,
                                                                                 const VxString& name)
    : VxProductInfo_Vorn_Service(serviceModel, oem, name) {
  // Only remoteArchiveCaps_ gets a start value here; the other three recording blocks keep their
  // own defaults until loaded.
  remoteArchiveCaps_.item1 = 2;
}

VxProductInfo_Vorn_RecordingTypeService::~VxProductInfo_Vorn_RecordingTypeService() = default;

// Four blocks go under keys 80 to 83 after the base items, and the archive loader reads each back
// by the same key.
void VxProductInfo_Vorn_RecordingTypeService::saveExtraToArchive(VxArchive& archive) const {
  VxProductInfo_Vorn_Service::saveExtraToArchive(archive);
  archive.writeObject(80, remoteSearchCaps_);
  archive.writeObject(81, remoteClipCopyCaps_);
  archive.writeObject(82, eventCaps_);
  archive.writeObject(83, remoteArchiveCaps_);
}

// The stream form ends with item 82; item 83 keeps what the constructor set.
void VxProductInfo_Vorn_RecordingTypeService::saveExtraToStream(VxStream& stream) const {
  VxProductInfo_Vorn_Service::saveExtraToStream(stream);
  remoteSearchCaps_.saveToStream(stream);
  remoteClipCopyCaps_.saveToStream(stream);
  eventCaps_.saveToStream(stream);
}

void VxProductInfo_Vorn_RecordingTypeService::loadExtraFromArchive(VxArchive& archive) {
  VxProductInfo_Vorn_Service::loadExtraFromArchive(archive);
  archive.readObject(80, remoteSearchCaps_);
  archive.readObject(81, remoteClipCopyCaps_);
  archive.readObject(82, eventCaps_);
  archive.readObject(83, remoteArchiveCaps_);
}

// Reads in the order saveExtraToStream wrote: search, clip-copy, then event caps. Reordering
// either side would fill each block with another block's bytes.
void VxProductInfo_Vorn_RecordingTypeService::loadExtraFromStream(VxStream& stream) {
  VxProductInfo_Vorn_Service::loadExtraFromStream(stream);
  remoteSearchCaps_.loadFromStream(stream);
  remoteClipCopyCaps_.loadFromStream(stream);
  eventCaps_.loadFromStream(stream);
}

// Returns a new object of the class for the given model, owned by the caller, or null for any
// model not listed.
std::unique_ptr<VxProductInfo> makeVornService(std::uint32_t model, std::uint32_t oem, const VxString& name) {
  switch (model) {
    // The generic model takes the oem-and-name constructor, so this object carries only Model and
    // has no capability items switched on.
    case VxProductInfo_Vorn_Service::Model: return std::make_unique<VxProductInfo_Vorn_Service>(oem, name);
    case 30001: return std::make_unique<VxProductInfo_Vorn_FederationService>(oem, name);
    case 30011: return std::make_unique<VxProductInfo_Vorn_AdminService>(oem, name);
    case 30012: return std::make_unique<VxProductInfo_Vorn_AdminFailoverService>(oem, name);
    case 30021: return std::make_unique<VxProductInfo_Vorn_RecordingService>(oem, name);
    case 30022: return std::make_unique<VxProductInfo_Vorn_RecordingFailoverService>(oem, name);
    case 30023: return std::make_unique<VxProductInfo_Vorn_RecordingRedundantService>(oem, name);
    case 30024: return std::make_unique<VxProductInfo_Vorn_RecordingServiceBasic>(oem, name);
    case 30031: return std::make_unique<VxProductInfo_Vorn_MonitoringService>(oem, name);
    case 30032: return std::make_unique<VxProductInfo_Vorn_MonitoringFailoverService>(oem, name);
    case 30033: return std::make_unique<VxProductInfo_Vorn_MonitoringFederationService>(oem, name);
    // Two model numbers share one class; both give a streaming service.
    case 30041:
    case 30091: return std::make_unique<VxProductInfo_Vorn_StreamingService>(oem, name);
    case 30051: return std::make_unique<VxProductInfo_Vorn_BackupService>(oem, name);
    case 30061: return std::make_unique<VxProductInfo_Vorn_VideoWallService>(oem, name);
    case 30062: return std::make_unique<VxProductInfo_Vorn_VideoWallFailoverService>(oem, name);
    case 30071: return std::make_unique<VxProductInfo_Vorn_AnalyticsService>(oem, name);
    default: return nullptr;
  }
}

// --- programs ------------------------------------------------------------------

VxProductInfo_Vorn_Program::VxProductInfo_Vorn_Program(std::uint32_t programModel, std::uint32_t oem,
                                                       const VxString& name)
    : VxProductInfo(TypeProgram, MakerOfTheSuite, {Model}, oem, name) {
  // Model is always first in the list. Any other programModel is appended once, so passing Model
  // itself, as the factory does for the generic program, gives a one-entry list.
  if (programModel != Model) addModel(programModel);
}

VxProductInfo_Vorn_Program::~VxProductInfo_Vorn_Program() = default;

VxObject* VxProductInfo_Vorn_Program::clone() const { return new VxProductInfo_Vorn_Program(*this); }

// Client and Setup pass their own Model through the program constructor, so their list holds the
// program's Model plus their own if it differs.
VxProductInfo_Vorn_Client::VxProductInfo_Vorn_Client(std::uint32_t oem, const VxString& name)
    : VxProductInfo_Vorn_Program(Model, oem, name) {}

VxObject* VxProductInfo_Vorn_Client::clone() const { return new VxProductInfo_Vorn_Client(*this); }

VxProductInfo_Vorn_Setup::VxProductInfo_Vorn_Setup(std::uint32_t oem, const VxString& name)
    : VxProductInfo_Vorn_Program(Model, oem, name) {}

VxObject* VxProductInfo_Vorn_Setup::clone() const { return new VxProductInfo_Vorn_Setup(*this); }

std::unique_ptr<VxProductInfo> makeVornProgram(std::uint32_t model, std::uint32_t oem, const VxString& name) {
  switch (model) {
    case VxProductInfo_Vorn_Program::Model: return std::make_unique<VxProductInfo_Vorn_Program>(model, oem, name);
    case VxProductInfo_Vorn_Client::Model: return std::make_unique<VxProductInfo_Vorn_Client>(oem, name);
    case VxProductInfo_Vorn_Setup::Model: return std::make_unique<VxProductInfo_Vorn_Setup>(oem, name);
    default: return nullptr;
  }
}

// --- sub-devices -----------------------------------------------------------------

VxProductInfo_SubDevice::VxProductInfo_SubDevice(std::uint32_t type) : VxProductInfo(type, 0, {0}, 0, VxString()) {}

VxProductInfo_SubDevice::~VxProductInfo_SubDevice() = default;

VxObject* VxProductInfo_SubDevice::clone() const { return new VxProductInfo_SubDevice(*this); }

// Maps a sub-device type to its channel class and returns null for any other type. Each sub-device
// base is built from the type alone, with maker 0, model list {0}, oem 0 and an empty name.
std::unique_ptr<VxProductInfo> VxProductInfo_SubDevice::make(std::uint32_t type) {
  switch (type) {
    case VxProductInfo_CameraChannel::Type: return std::make_unique<VxProductInfo_CameraChannel>();
    case VxProductInfo_AudioInputChannel::Type: return std::make_unique<VxProductInfo_AudioInputChannel>();
    case VxProductInfo_AudioOutputChannel::Type: return std::make_unique<VxProductInfo_AudioOutputChannel>();
    case VxProductInfo_AlarmInputChannel::Type: return std::make_unique<VxProductInfo_AlarmInputChannel>();
    case VxProductInfo_AlarmOutputChannel::Type: return std::make_unique<VxProductInfo_AlarmOutputChannel>();
    case VxProductInfo_TextInputChannel::Type: return std::make_unique<VxProductInfo_TextInputChannel>();
    default: return nullptr;
  }
}

}  // namespace Orvo
