/*
 * Base product description record, plus the factory that rebuilds the right subclass from an
 * archive. VxProductInfo saves its common fields under fixed item keys and then calls the virtual
 * saveExtra and loadExtra hooks. Subclasses override those hooks to append their own fields after
 * calling the parent's hook. readProductInfo first loads the common fields into a plain base
 * object, picks a subclass from the stored type and model list, then reads the same archive item
 * again into that subclass so its extension items are filled. VxProductInfo_RemoteAccessable adds
 * two capability records at items 40 and 41.
 */
#include "VxSetup/VxProductInfo.h"

#include <algorithm>
#include <array>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxStream.h"
#include "VxSetup/VxCapsRecord.h"
#include "VxSetup/VxProductInfo_Keyboard.h"
#include "VxSetup/VxProductInfo_SubDevice.h"
#include "VxSetup/VxProductInfo_VideoDecoder.h"
#include "VxSetup/VxProductInfo_VideoServer.h"
#include "VxSetup/VxProductInfo_Vorn_Program.h"
#include "VxSetup/VxProductInfo_Vorn_Service.h"

namespace Orvo {

VxProductInfo::VxProductInfo(std::uint32_t type, std::uint32_t vendor, std::vector<std::uint32_t> models,
                             std::uint32_t oem, const VxString& name)
    : type_(type), vendor_(vendor), models_(std::move(models)), oem_(oem), name_(name) {}

VxProductInfo::~VxProductInfo() = default;

VxObject* VxProductInfo::clone() const { return new VxProductInfo(*this); }

std::unique_ptr<VxProductInfo> VxProductInfo::copy() const {
  // The cast relies on clone() returning this class or a subclass, which each override in this
  // library does by copying its own type; the unique_ptr takes ownership.
  return std::unique_ptr<VxProductInfo>(static_cast<VxProductInfo*>(clone()));
}

void VxProductInfo::saveToArchive(VxArchive& archive) const {
  // The archive form always writes revision 1 under RevisionItem, whatever revision_ holds;
  // loading reads it back into revision_.
  archive.writeUint8(RevisionItem, 1);
  archive.writeUint32(1, type_);
  archive.writeUint32(2, vendor_);
  // The model list is stored as one array item and read back through recordfields::readArray,
  // which checks the stored count.
  archive.writeUint32Array(3, models_.data(), static_cast<std::uint32_t>(models_.size()));
  archive.writeUint32(4, oem_);
  archive.writeObject(5, name_);
  archive.writeObject(10, hardwareVersion_);
  archive.writeObject(11, softwareVersion_);
  archive.writeObject(12, softwareBuild_);
  // Extension items always come after the base items, in both forms.
  saveExtraToArchive(archive);
}

void VxProductInfo::loadFromArchive(VxArchive& archive) {
  archive.readUint8(RevisionItem, revision_);
  archive.readUint32(1, type_);
  archive.readUint32(2, vendor_);
  recordfields::readArray(archive, 3, models_);
  archive.readUint32(4, oem_);
  archive.readObject(5, name_);
  archive.readObject(10, hardwareVersion_);
  archive.readObject(11, softwareVersion_);
  archive.readObject(12, softwareBuild_);
  loadExtraFromArchive(archive);
}

void VxProductInfo::saveToStream(VxStream& stream) const {
  stream.writeUint32(type_);
  stream.writeUint32(vendor_);
  // The stream form writes an explicit count before the models; loadFromStream reads it with
  // getCount, which requires 4 bytes per model to remain.
  stream.writeUint32(static_cast<std::uint32_t>(models_.size()));
  for (std::uint32_t model : models_) stream.writeUint32(model);
  stream.writeUint32(oem_);
  name_.saveToStream(stream);
  hardwareVersion_.saveToStream(stream);
  softwareVersion_.saveToStream(stream);
  softwareBuild_.saveToStream(stream);
  saveExtraToStream(stream);
}

void VxProductInfo::loadFromStream(VxStream& stream) {
  recordfields::get(stream, type_);
  recordfields::get(stream, vendor_);
  // getCount throws before anything is assigned, and the models are read into a local vector
  // first, so a rejected count leaves models_ as it was.
  std::vector<std::uint32_t> models(recordfields::getCount(stream, 4));
  for (std::uint32_t& model : models) recordfields::get(stream, model);
  models_ = std::move(models);
  recordfields::get(stream, oem_);
  name_.loadFromStream(stream);
  hardwareVersion_.loadFromStream(stream);
  softwareVersion_.loadFromStream(stream);
  softwareBuild_.loadFromStream(stream);
  loadExtraFromStream(stream);
}

VxString VxProductInfo::toString() const {
  VxString s = VxString::formatted(u"type=%u, vendor=%u, model=[", type_, vendor_);
  // Gives text such as "type=1, vendor=2, model=[3, 4], oem=5, ...".
  for (std::size_t i = 0; i < models_.size(); ++i) s.appendFormat(i == 0 ? u"%u" : u", %u", models_[i]);
  s.appendFormat(u"], oem=%u, name=\"%@\", hw=\"%@\", sw=\"%@ (%@)\"", oem_, name_, hardwareVersion_,
                 softwareVersion_, softwareBuild_);
  return s;
}

bool VxProductInfo::isCompatibleWith(const VxProductInfo& other) const {
  static constexpr std::array<std::uint32_t, 8> restricted = {140, 150, 170, 240, 270, 280, 480, 520};
  const auto isRestricted = [](std::uint32_t oem) {
    return std::find(restricted.begin(), restricted.end(), oem) != restricted.end();
  };
  const std::uint32_t a = oem_;
  const std::uint32_t b = other.oem_;
  // Two OEMs from the restricted list are compatible only when they are equal; two OEMs outside it
  // always are.
  if (isRestricted(a) && isRestricted(b)) return a == b;
  if (!isRestricted(a) && !isRestricted(b)) return true;
  // One restricted brand and one partner of it.
  const auto pair = [a, b](std::uint32_t x, std::uint32_t y) { return (a == x && b == y) || (a == y && b == x); };
  // A mixed pair is compatible only when it is one of these pairs, in either order; 170 with 490
  // matches, while 170 with 100 does not.
  return pair(490, 170) || pair(240, 241) || pair(240, 242);
}

// The base hooks do nothing. Subclasses call their parent's hook first, so the items of each level
// are written from base to derived.
void VxProductInfo::saveExtraToArchive(VxArchive&) const {}
void VxProductInfo::saveExtraToStream(VxStream&) const {}
void VxProductInfo::loadExtraFromArchive(VxArchive&) {}
void VxProductInfo::loadExtraFromStream(VxStream&) {}

// --- the factory ---------------------------------------------------------------

std::unique_ptr<VxProductInfo> readProductInfo(VxArchive& archive, std::uint8_t key) {
  // The base reads its own items only and ignores the extension items.
  VxProductInfo stored;
  // A missing item gives nullptr.
  if (!archive.readObject(key, stored)) return nullptr;

  const std::uint32_t type = stored.type();
  const auto& models = stored.models();
  std::unique_ptr<VxProductInfo> chosen;
  if (type == VxProductInfo::TypeVideoServer) {
    chosen = selectVideoServer(models, stored.vendor(), stored.oem(), stored.name());
  } else if (type == VxProductInfo::TypeVideoDecoder) {
    chosen = selectVideoDecoder(models, stored.oem(), stored.name());
  } else if (type == VxProductInfo::TypeKeyboard) {
    chosen = selectKeyboard(models, stored.oem(), stored.name());
  } else if (type == VxProductInfo::TypeService || type == VxProductInfo::TypeProgram) {
    // Models are tried from last to first, and the first one that yields an object wins.
    for (auto it = models.rbegin(); it != models.rend() && !chosen; ++it)
      chosen = type == VxProductInfo::TypeService ? makeVornService(*it, stored.oem(), stored.name())
                                                  : makeVornProgram(*it, stored.oem(), stored.name());
  } else if (type >= VxProductInfo::TypeSubDeviceFirst && type <= VxProductInfo::TypeSubDeviceLast) {
    // Sub-device types are chosen by type alone; the model list plays no part.
    chosen = VxProductInfo_SubDevice::make(type);
  } else {
    // An unrecognised type comes back as a copy of the base record, with no extension fields.
    return stored.copy();
  }
  // A known type whose models select no class yields nullptr, not the base copy.
  if (!chosen) return nullptr;
  // The stored items, the extension items included, replace what the
  // constructor put there.
  archive.readObject(key, *chosen);
  return chosen;
}

// --- VxProductInfo_RemoteAccessable ------------------------------------------

VxProductInfo_RemoteAccessable::VxProductInfo_RemoteAccessable(std::uint32_t type, std::uint32_t vendor,
                                                               std::vector<std::uint32_t> models,
                                                               std::uint32_t oem, const VxString& name)
    : VxProductInfo(type, vendor, std::move(models), oem, name) {}

VxProductInfo_RemoteAccessable::~VxProductInfo_RemoteAccessable() = default;

VxObject* VxProductInfo_RemoteAccessable::clone() const { return new VxProductInfo_RemoteAccessable(*this); }

void VxProductInfo_RemoteAccessable::saveExtraToArchive(VxArchive& archive) const {
  VxProductInfo::saveExtraToArchive(archive);
  // Items 40 and 41 hold the remote-access and character-set caps; the stream forms below must
  // keep this same order.
  archive.writeObject(40, remoteAccessableCaps_);
  archive.writeObject(41, characterSetCaps_);
}

void VxProductInfo_RemoteAccessable::saveExtraToStream(VxStream& stream) const {
  VxProductInfo::saveExtraToStream(stream);
  remoteAccessableCaps_.saveToStream(stream);
  characterSetCaps_.saveToStream(stream);
}

void VxProductInfo_RemoteAccessable::loadExtraFromArchive(VxArchive& archive) {
  VxProductInfo::loadExtraFromArchive(archive);
  archive.readObject(40, remoteAccessableCaps_);
  archive.readObject(41, characterSetCaps_);
}

void VxProductInfo_RemoteAccessable::loadExtraFromStream(VxStream& stream) {
  VxProductInfo::loadExtraFromStream(stream);
  remoteAccessableCaps_.loadFromStream(stream);
  characterSetCaps_.loadFromStream(stream);
}

}  // namespace Orvo
