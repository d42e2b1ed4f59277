/*
 * Constructors, cloning and extension-field persistence for the video-server, recorder, camera,
 * encoder, decoder and keyboard product classes, together with the model-based selectors that
 * readProductInfo calls. Each subclass's saveExtra and loadExtra hooks call the parent's hook
 * first and then handle their own items, so the stream form is a concatenation from base to
 * derived that save and load must follow identically. Recorder and camera constructors pass a
 * Level up to the parent and then addModel the requested model. selectVideoServer walks the stored
 * models from last to first and builds the class whose Level it meets first.
 */
#include "VxFoundation/VxArchive.h"
#include "VxSetup/VxProductInfo_DVR.h"
#include "VxSetup/VxProductInfo_IpCamera.h"
#include "VxSetup/VxProductInfo_Keyboard.h"
#include "VxSetup/VxProductInfo_ONVIF_NVT.h"
#include "VxSetup/VxProductInfo_VideoDecoder.h"
#include "VxSetup/VxProductInfo_VideoEncoder.h"

namespace Orvo {

namespace {
// Used as the vendor of every desktop camera, whatever vendor was stored.
constexpr std::uint32_t MakerOfTheSuite = 1;
}  // namespace

// --- video server ----------------------------------------------------------------

VxProductInfo_VideoServer::VxProductInfo_VideoServer(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem,
                                                     const VxString& name)
    : VxProductInfo_RemoteAccessable(TypeVideoServer, vendor, {model}, oem, name) {}

VxProductInfo_VideoServer::~VxProductInfo_VideoServer() = default;

VxObject* VxProductInfo_VideoServer::clone() const { return new VxProductInfo_VideoServer(*this); }

void VxProductInfo_VideoServer::saveExtraToArchive(VxArchive& archive) const {
  VxProductInfo_RemoteAccessable::saveExtraToArchive(archive);
  recordfields::ArchiveSaver v{archive};
  // One extraFields visitor drives all four directions, so the field list and its order are
  // defined once for saving and loading alike.
  extraFields(*this, v);
}

void VxProductInfo_VideoServer::saveExtraToStream(VxStream& stream) const {
  VxProductInfo_RemoteAccessable::saveExtraToStream(stream);
  recordfields::StreamSaver v{stream};
  extraFields(*this, v);
}

void VxProductInfo_VideoServer::loadExtraFromArchive(VxArchive& archive) {
  VxProductInfo_RemoteAccessable::loadExtraFromArchive(archive);
  recordfields::ArchiveLoader v{archive};
  extraFields(*this, v);
}

void VxProductInfo_VideoServer::loadExtraFromStream(VxStream& stream) {
  VxProductInfo_RemoteAccessable::loadExtraFromStream(stream);
  recordfields::StreamLoader v{stream};
  // Stream loads have no keys, so these fields must follow the RemoteAccessable caps exactly as
  // saveExtraToStream wrote them.
  extraFields(*this, v);
}

// The device catalogue's model classes are not part of this library: the
// selection knows the level numbers only, so a stored catalogue model comes
// back as the level listed before it, or as none.
std::unique_ptr<VxProductInfo> selectVideoServer(const std::vector<std::uint32_t>& models, std::uint32_t vendor,
                                                 std::uint32_t oem, const VxString& name) {
  // Example: a stored list {DVR::Level, HybridDVR::Level, m}, where m matches no case, skips m and
  // builds a HybridDVR. The archive is then read again into that HybridDVR, which restores the
  // full stored list.
  for (auto it = models.rbegin(); it != models.rend(); ++it) {
    switch (*it) {
      case VxProductInfo_DVR::Level: return std::make_unique<VxProductInfo_DVR>(vendor, *it, oem, name);
      case VxProductInfo_HybridDVR::Level: return std::make_unique<VxProductInfo_HybridDVR>(vendor, *it, oem, name);
      case VxProductInfo_NVR::Level: return std::make_unique<VxProductInfo_NVR>(vendor, *it, oem, name);
      case VxProductInfo_IpCamera::Level: return std::make_unique<VxProductInfo_IpCamera>(vendor, *it, oem, name);
      case VxProductInfo_VideoEncoder::Level:
        return std::make_unique<VxProductInfo_VideoEncoder>(vendor, *it, oem, name);
      // A desktop camera takes no vendor; its constructor supplies MakerOfTheSuite.
      case VxProductInfo_DesktopCamera::Level: return std::make_unique<VxProductInfo_DesktopCamera>(*it, oem, name);
      default: break;
    }
  }
  // If no recognised level appears anywhere in the list, the result is nullptr, and
  // readProductInfo then also returns nullptr.
  return nullptr;
}

// --- recorders -------------------------------------------------------------------

VxProductInfo_DVR::VxProductInfo_DVR(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem,
                                     const VxString& name)
    : VxProductInfo_VideoServer(vendor, Level, oem, name) {
  // The parent receives this class's Level as its model, and the caller's model is then passed to
  // addModel.
  addModel(model);
}

VxProductInfo_DVR::~VxProductInfo_DVR() = default;

// Copy-constructs the most derived type, so a clone keeps its extension fields.
VxObject* VxProductInfo_DVR::clone() const { return new VxProductInfo_DVR(*this); }

void VxProductInfo_HybridDVR::HybridRelayCaps::loadFromArchive(VxArchive& archive) {
  try {
    // Item 1 is first read as an array; if that throws, the catch reads it again as a single byte.
    if (!recordfields::readArray(archive, 1, item1)) item1.clear();
  } catch (const VxException&) {
    // Older writers: one byte of relay bits.
    std::uint8_t bits = 0;
    archive.readUint8(1, bits);
    item1.clear();
    // Bit 0 adds relay 0 and bit 1 adds relay 1, and higher bits are ignored; 0x03 gives {0, 1},
    // and 0x02 gives {1}.
    if (bits & 0x01) item1.push_back(0);
    if (bits & 0x02) item1.push_back(1);
  }
}

VxProductInfo_HybridDVR::VxProductInfo_HybridDVR(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem,
                                                 const VxString& name)
    : VxProductInfo_DVR(vendor, Level, oem, name) {
  addModel(model);
}

VxProductInfo_HybridDVR::~VxProductInfo_HybridDVR() = default;

VxObject* VxProductInfo_HybridDVR::clone() const { return new VxProductInfo_HybridDVR(*this); }

void VxProductInfo_HybridDVR::saveExtraToArchive(VxArchive& archive) const {
  VxProductInfo_DVR::saveExtraToArchive(archive);
  // Items 80 and 81 carry different records in IpCamera and VideoEncoder; which record a key holds
  // depends on the class that readProductInfo chose.
  archive.writeObject(80, hybridDeviceCaps_);
  archive.writeObject(81, hybridRelayCaps_);
}

// The order is parent extras, then device caps, then relay caps, the same order
// loadExtraFromStream reads.
void VxProductInfo_HybridDVR::saveExtraToStream(VxStream& stream) const {
  VxProductInfo_DVR::saveExtraToStream(stream);
  hybridDeviceCaps_.saveToStream(stream);
  hybridRelayCaps_.saveToStream(stream);
}

void VxProductInfo_HybridDVR::loadExtraFromArchive(VxArchive& archive) {
  VxProductInfo_DVR::loadExtraFromArchive(archive);
  archive.readObject(80, hybridDeviceCaps_);
  archive.readObject(81, hybridRelayCaps_);
}

void VxProductInfo_HybridDVR::loadExtraFromStream(VxStream& stream) {
  VxProductInfo_DVR::loadExtraFromStream(stream);
  hybridDeviceCaps_.loadFromStream(stream);
  hybridRelayCaps_.loadFromStream(stream);
}

VxProductInfo_NVR::VxProductInfo_NVR(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem,
                                     const VxString& name)
    : VxProductInfo_HybridDVR(vendor, Level, oem, name) {
  // The constructor chain starts the list as {DVR::Level}, then calls addModel with
  // HybridDVR::Level, then NVR::Level, then the given model.
  addModel(model);
}

VxProductInfo_NVR::~VxProductInfo_NVR() = default;

VxObject* VxProductInfo_NVR::clone() const { return new VxProductInfo_NVR(*this); }

// --- cameras and encoders ----------------------------------------------------------

VxProductInfo_IpCamera::VxProductInfo_IpCamera(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem,
                                               const VxString& name)
    : VxProductInfo_VideoServer(vendor, Level, oem, name) {
  // The list starts as {IpCamera::Level}, and the given model is then passed to addModel.
  addModel(model);
}

VxProductInfo_IpCamera::~VxProductInfo_IpCamera() = default;

VxObject* VxProductInfo_IpCamera::clone() const { return new VxProductInfo_IpCamera(*this); }

void VxProductInfo_IpCamera::saveExtraToArchive(VxArchive& archive) const {
  VxProductInfo_VideoServer::saveExtraToArchive(archive);
  archive.writeObject(80, cameraCaps_);
  archive.writeObject(81, encodingPerformanceCaps_);
}

void VxProductInfo_IpCamera::saveExtraToStream(VxStream& stream) const {
  VxProductInfo_VideoServer::saveExtraToStream(stream);
  cameraCaps_.saveToStream(stream);
  encodingPerformanceCaps_.saveToStream(stream);
}

void VxProductInfo_IpCamera::loadExtraFromArchive(VxArchive& archive) {
  VxProductInfo_VideoServer::loadExtraFromArchive(archive);
  archive.readObject(80, cameraCaps_);
  archive.readObject(81, encodingPerformanceCaps_);
}

void VxProductInfo_IpCamera::loadExtraFromStream(VxStream& stream) {
  VxProductInfo_VideoServer::loadExtraFromStream(stream);
  cameraCaps_.loadFromStream(stream);
  encodingPerformanceCaps_.loadFromStream(stream);
}

void VxProductInfo_ONVIF_NVT::OnvifSystemCaps::loadFromArchive(VxArchive& archive) {
  item7.clear();
  VxCapsRecord::loadFromArchive(archive);
}

void VxProductInfo_ONVIF_NVT::OnvifSystemCaps::loadFromStream(VxStream& stream) {
  // Cleared before the generic stream load, just as the archive form does.
  item7.clear();
  VxCapsRecord::loadFromStream(stream);
}

VxProductInfo_ONVIF_NVT::VxProductInfo_ONVIF_NVT(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem,
                                                 const VxString& name)
    : VxProductInfo_IpCamera(vendor, model, oem, name) {}

VxProductInfo_ONVIF_NVT::~VxProductInfo_ONVIF_NVT() = default;

VxObject* VxProductInfo_ONVIF_NVT::clone() const { return new VxProductInfo_ONVIF_NVT(*this); }

void VxProductInfo_ONVIF_NVT::saveExtraToArchive(VxArchive& archive) const {
  VxProductInfo_IpCamera::saveExtraToArchive(archive);
  recordfields::ArchiveSaver v{archive};
  extraFields(*this, v);
}

void VxProductInfo_ONVIF_NVT::saveExtraToStream(VxStream& stream) const {
  VxProductInfo_IpCamera::saveExtraToStream(stream);
  recordfields::StreamSaver v{stream};
  // The ONVIF fields follow all of IpCamera's stream fields, which follow all of VideoServer's.
  extraFields(*this, v);
}

void VxProductInfo_ONVIF_NVT::loadExtraFromArchive(VxArchive& archive) {
  VxProductInfo_IpCamera::loadExtraFromArchive(archive);
  recordfields::ArchiveLoader v{archive};
  extraFields(*this, v);
}

void VxProductInfo_ONVIF_NVT::loadExtraFromStream(VxStream& stream) {
  VxProductInfo_IpCamera::loadExtraFromStream(stream);
  recordfields::StreamLoader v{stream};
  extraFields(*this, v);
}

VxProductInfo_VideoEncoder::VxProductInfo_VideoEncoder(std::uint32_t vendor, std::uint32_t model,
                                                       std::uint32_t oem, const VxString& name)
    : VxProductInfo_VideoServer(vendor, Level, oem, name) {
  addModel(model);
}

VxProductInfo_VideoEncoder::~VxProductInfo_VideoEncoder() = default;

VxObject* VxProductInfo_VideoEncoder::clone() const { return new VxProductInfo_VideoEncoder(*this); }

void VxProductInfo_VideoEncoder::saveExtraToArchive(VxArchive& archive) const {
  VxProductInfo_VideoServer::saveExtraToArchive(archive);
  archive.writeObject(80, encodingPerformanceCaps_);
}

void VxProductInfo_VideoEncoder::saveExtraToStream(VxStream& stream) const {
  VxProductInfo_VideoServer::saveExtraToStream(stream);
  encodingPerformanceCaps_.saveToStream(stream);
}

void VxProductInfo_VideoEncoder::loadExtraFromArchive(VxArchive& archive) {
  VxProductInfo_VideoServer::loadExtraFromArchive(archive);
  archive.readObject(80, encodingPerformanceCaps_);
}

void VxProductInfo_VideoEncoder::loadExtraFromStream(VxStream& stream) {
  VxProductInfo_VideoServer::loadExtraFromStream(stream);
  encodingPerformanceCaps_.loadFromStream(stream);
}

VxProductInfo_DesktopCamera::VxProductInfo_DesktopCamera(std::uint32_t model, std::uint32_t oem,
                                                         const VxString& name)
    : VxProductInfo_VideoServer(MakerOfTheSuite, Level, oem, name) {
  // The vendor comes from MakerOfTheSuite, not from the caller.
  addModel(model);
}

VxProductInfo_DesktopCamera::~VxProductInfo_DesktopCamera() = default;

VxObject* VxProductInfo_DesktopCamera::clone() const { return new VxProductInfo_DesktopCamera(*this); }

// --- decoders and keyboards --------------------------------------------------------

VxProductInfo_VideoDecoder::VxProductInfo_VideoDecoder(std::uint32_t vendor, std::uint32_t model,
                                                       std::uint32_t oem, const VxString& name)
    : VxProductInfo_RemoteAccessable(TypeVideoDecoder, vendor, {model}, oem, name) {}

VxProductInfo_VideoDecoder::~VxProductInfo_VideoDecoder() = default;

VxObject* VxProductInfo_VideoDecoder::clone() const { return new VxProductInfo_VideoDecoder(*this); }

void VxProductInfo_VideoDecoder::saveExtraToArchive(VxArchive& archive) const {
  VxProductInfo_RemoteAccessable::saveExtraToArchive(archive);
  // Items 60 and 61 also carry different records in Keyboard; the class decides what each item
  // holds.
  archive.writeObject(60, videoCodecInfo_);
  archive.writeObject(61, audioCodecInfo_);
  archive.writeObject(62, functionCaps_);
  archive.writeObject(63, remoteAdminCaps_);
}

void VxProductInfo_VideoDecoder::saveExtraToStream(VxStream& stream) const {
  VxProductInfo_RemoteAccessable::saveExtraToStream(stream);
  videoCodecInfo_.saveToStream(stream);
  audioCodecInfo_.saveToStream(stream);
  functionCaps_.saveToStream(stream);
  remoteAdminCaps_.saveToStream(stream);
}

void VxProductInfo_VideoDecoder::loadExtraFromArchive(VxArchive& archive) {
  VxProductInfo_RemoteAccessable::loadExtraFromArchive(archive);
  archive.readObject(60, videoCodecInfo_);
  archive.readObject(61, audioCodecInfo_);
  archive.readObject(62, functionCaps_);
  archive.readObject(63, remoteAdminCaps_);
}

void VxProductInfo_VideoDecoder::loadExtraFromStream(VxStream& stream) {
  VxProductInfo_RemoteAccessable::loadExtraFromStream(stream);
  videoCodecInfo_.loadFromStream(stream);
  audioCodecInfo_.loadFromStream(stream);
  functionCaps_.loadFromStream(stream);
  remoteAdminCaps_.loadFromStream(stream);
}

// The catalogue's three decoder models are not part of this library, so no
// stored model list selects a class yet.
std::unique_ptr<VxProductInfo> selectVideoDecoder(const std::vector<std::uint32_t>& /*models*/,
                                                  std::uint32_t /*oem*/, const VxString& /*name*/) {
  // Returns nullptr for every list, so readProductInfo returns nullptr for every stored video
  // decoder.
  return nullptr;
}

VxProductInfo_Keyboard::VxProductInfo_Keyboard(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem,
                                               const VxString& name)
    : VxProductInfo_RemoteAccessable(TypeKeyboard, vendor, {model}, oem, name) {}

VxProductInfo_Keyboard::~VxProductInfo_Keyboard() = default;

VxObject* VxProductInfo_Keyboard::clone() const { return new VxProductInfo_Keyboard(*this); }

void VxProductInfo_Keyboard::saveExtraToArchive(VxArchive& archive) const {
  VxProductInfo_RemoteAccessable::saveExtraToArchive(archive);
  archive.writeObject(60, functionCaps_);
  archive.writeObject(61, remoteAdminCaps_);
}

void VxProductInfo_Keyboard::saveExtraToStream(VxStream& stream) const {
  VxProductInfo_RemoteAccessable::saveExtraToStream(stream);
  functionCaps_.saveToStream(stream);
  remoteAdminCaps_.saveToStream(stream);
}

void VxProductInfo_Keyboard::loadExtraFromArchive(VxArchive& archive) {
  VxProductInfo_RemoteAccessable::loadExtraFromArchive(archive);
  archive.readObject(60, functionCaps_);
  archive.readObject(61, remoteAdminCaps_);
}

void VxProductInfo_Keyboard::loadExtraFromStream(VxStream& stream) {
  VxProductInfo_RemoteAccessable::loadExtraFromStream(stream);
  functionCaps_.loadFromStream(stream);
  remoteAdminCaps_.loadFromStream(stream);
}

// The catalogue's keyboard model is not part of this library, so no stored
// model list selects a class yet.
std::unique_ptr<VxProductInfo> selectKeyboard(const std::vector<std::uint32_t>& /*models*/, std::uint32_t /*oem*/,
                                              const VxString& /*name*/) {
  // Returns nullptr for every list, so readProductInfo returns nullptr for every stored keyboard.
  return nullptr;
}

}  // namespace Orvo
