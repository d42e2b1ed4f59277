/*
 * Serializes the configuration categories and their records. Divided categories such as System,
 * Network, Event, Camera, Video and Recording map child numbers to sub-records through subItem.
 * They save and load only the children bound to them from the category list, each under its own
 * number. Several records keep two archive forms side by side: motion cells both packed and raw,
 * PTZ port settings both as separate items and as one object, streams both as a list and as legacy
 * items. Loading prefers the newer form and falls back to the older one.
 */
#include "VxSetup/ConfigCategories.h"

#include <algorithm>

#include "VxFoundation/VxArchive.h"

namespace Orvo {

BaseConfig::~BaseConfig() = default;

DividedConfig::~DividedConfig() = default;

void DividedConfig::saveToArchive(VxArchive& archive) const {
  // Unbound categories write nothing; a bound one writes each listed child under the child's type
  // number, and child numbers without a sub-record are skipped.
  if (!items()) return;
  for (const auto& child : *items())
    if (const VxObject* item = subItem(child->type())) archive.writeObject(child->type(), *item);
}

void DividedConfig::loadFromArchive(VxArchive& archive) {
  if (!items()) return;
  // Reads only the children listed in the bound category list; sub-records that are not listed
  // keep their current values.
  for (const auto& child : *items())
    if (VxObject* item = subItem(child->type())) archive.readObject(child->type(), *item);
}

WholeConfig::~WholeConfig() = default;

// --- shared records

PortDevice::~PortDevice() = default;
GeneralScheduleItem::~GeneralScheduleItem() = default;
VxMask::~VxMask() = default;
void VxMask::reset() {}
VxRectangleMask::~VxRectangleMask() = default;
// The base mask has nothing to clear; the rectangle mask zeroes its four edges.
void VxRectangleMask::reset() { left = top = right = bottom = 0; }

// --- System

SystemConfig::~SystemConfig() = default;
SystemConfig::General::~General() = default;
SystemConfig::Ntp::~Ntp() = default;
SystemConfig::Power::~Power() = default;

const VxObject* SystemConfig::subItem(std::uint8_t number) const {
  switch (number) {
    case 1: return &general;
    case 2: return &ntp;
    case 3: return &power;
    default: return nullptr;
  }
}

// --- Network

NetworkConfig::~NetworkConfig() = default;
NetworkConfig::Common::~Common() = default;
NetworkConfig::NetworkInterface::~NetworkInterface() = default;
NetworkConfig::Lan::~Lan() = default;
NetworkConfig::Modem::~Modem() = default;
NetworkConfig::Dvrns::~Dvrns() = default;
NetworkConfig::Webvane::~Webvane() = default;
NetworkConfig::CallbackServer::~CallbackServer() = default;
NetworkConfig::Ddns::~Ddns() = default;
NetworkConfig::Dashboard::~Dashboard() = default;
NetworkConfig::Rtsp::~Rtsp() = default;
NetworkConfig::IpAddressGroup::~IpAddressGroup() = default;
NetworkConfig::IpFiltering::~IpFiltering() = default;
NetworkConfig::Onvif::~Onvif() = default;
NetworkConfig::IEEE8021x::~IEEE8021x() = default;
NetworkConfig::Host::~Host() = default;
NetworkConfig::UpgradeServer::~UpgradeServer() = default;
NetworkConfig::Mail::~Mail() = default;
NetworkConfig::Server::~Server() = default;
NetworkConfig::Ftp::~Ftp() = default;
NetworkConfig::MasterSlave::~MasterSlave() = default;
NetworkConfig::SnsItem::~SnsItem() = default;
NetworkConfig::Sns::~Sns() = default;
NetworkConfig::DirectIp::~DirectIp() = default;
NetworkConfig::ImageTransfer::~ImageTransfer() = default;
NetworkConfig::TextingItem::~TextingItem() = default;
NetworkConfig::Texting::~Texting() = default;
NetworkConfig::Gps::~Gps() = default;

// The port map is kept under items 2 and 3, after the fields that ConfigRecord handles.
void NetworkConfig::Lan::saveToArchive(VxArchive& archive) const {
  ConfigRecord::saveToArchive(archive);
  recordfields::writeArrayMap(archive, 2, 3, portMap);
}

void NetworkConfig::Lan::loadFromArchive(VxArchive& archive) {
  ConfigRecord::loadFromArchive(archive);
  recordfields::readArrayMap(archive, 2, 3, portMap);
}

const VxObject* NetworkConfig::subItem(std::uint8_t number) const {
  const VxObject* const items[] = {&common,   &lan,         &modem,     &dvrns,         &webvane,     &callback,
                                   &ddns,     &dashboard,   &rtsp,      &ipFiltering,   &onvif,       &ieee8021x,
                                   &upgradeServer, &mail,   &ftp,       &masterSlave,   &sns,         &directIp,
                                   &imageTransfer, &texting, &gps};
  // Numbers run from 1: 2 is lan, 13 upgradeServer and 16 masterSlave, matching the network
  // children in the administration category list. 0 or anything above 21 gives null.
  if (number < 1 || number > std::size(items)) return nullptr;
  return items[number - 1];
}

// --- Event

ActionToTake::~ActionToTake() = default;
RecordCheckSchedule::~RecordCheckSchedule() = default;
EventConfig::~EventConfig() = default;
EventConfig::AlarmInItem::~AlarmInItem() = default;
EventConfig::AlarmIn::~AlarmIn() = default;
EventConfig::MotionItem::~MotionItem() = default;
EventConfig::Motion::~Motion() = default;
EventConfig::VideoLossItem::~VideoLossItem() = default;
EventConfig::VideoLoss::~VideoLoss() = default;
EventConfig::VideoBlindItem::~VideoBlindItem() = default;
EventConfig::VideoBlind::~VideoBlind() = default;
EventConfig::TextInSetup::~TextInSetup() = default;
EventConfig::TextInItem::~TextInItem() = default;
EventConfig::TextIn::~TextIn() = default;
EventConfig::System::~System() = default;
EventConfig::AudioItem::~AudioItem() = default;
EventConfig::Audio::~Audio() = default;
EventConfig::TripZoneItem::~TripZoneItem() = default;
EventConfig::TripZone::~TripZone() = default;
EventConfig::TamperingItem::~TamperingItem() = default;
EventConfig::Tampering::~Tampering() = default;
EventConfig::ScheduleItem::~ScheduleItem() = default;
EventConfig::NotificationSchedule::~NotificationSchedule() = default;

const VxObject* EventConfig::subItem(std::uint8_t number) const {
  const VxObject* const items[] = {&alarmIn, &motion, &videoLoss, &videoBlind, &textIn,
                                   &system,  &audio,  &tripZone,  &tampering,  &notificationSchedule};
  if (number < 1 || number > std::size(items)) return nullptr;
  return items[number - 1];
}

ActionToTake* EventConfig::System::actionOf(std::uint8_t item) {
  // The position in this table is the index into actions: 14 maps to actions[8], 17 to actions[9]
  // and 23 to actions[14]. Items not listed give null.
  static constexpr std::uint8_t ActionItems[] = {2, 3, 4, 5, 7, 9, 11, 12, 14, 17, 18, 19, 20, 21, 23};
  const auto* end = std::end(ActionItems);
  const auto* it = std::find(std::begin(ActionItems), end, item);
  return it == end ? nullptr : &actions[it - std::begin(ActionItems)];
}

std::vector<std::uint8_t> EventConfig::MotionItem::packedCells() const {
  // Signed arithmetic: an empty grid still packs into one byte.
  const long columns = width;
  const long rows = height;
  // The byte count is rounded up: 3x2 cells need (6-1)/8+1 = 1 byte, and 4x4 need (16-1)/8+1 = 2.
  std::vector<std::uint8_t> packed(static_cast<std::size_t>((columns * rows - 1) / 8 + 1), 0);
  for (long i = 0; i < rows; ++i)
    for (long j = 0; j < columns; ++j) {
      const auto position = static_cast<std::size_t>(columns * i + j);
      // Missing cells, when cells is shorter than the grid, count as clear.
      if (position >= cells.size() || cells[position] == 0) continue;
      // Bits are numbered in reverse within each row: with 3 columns, cell (0,0) goes to bit 2 and
      // cell (0,2) to bit 0; cell (1,0) goes to bit 5.
      const long bit = columns * (i + 1) - j - 1;
      packed[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(1u << (bit % 8));
    }
  return packed;
}

void EventConfig::MotionItem::saveToArchive(VxArchive& archive) const {
  recordfields::ArchiveSaver save{archive};
  save(1, item1);
  if (!cells.empty()) {
    // Item 2 holds the packed form unless the cells are already raw; item 9 always holds the cells
    // as kept. With no cells, neither item is written.
    save(2, raw ? cells : packedCells());
    save(9, cells);
  }
  ConfigRecord::saveToArchive(archive);  // items 3 to 8
}

void EventConfig::MotionItem::loadFromArchive(VxArchive& archive) {
  recordfields::ArchiveLoader load{archive};
  load(1, item1);
  cells.clear();
  // Item 9 is preferred; item 2 is read only when item 9 is absent and may hold packed bytes,
  // which unpackIfPacked undoes later.
  if (!recordfields::readArray(archive, 9, cells)) recordfields::readArray(archive, 2, cells);
  ConfigRecord::loadFromArchive(archive);
}

void EventConfig::MotionItem::unpackIfPacked() {
  // The test is on values only: any byte above 1 marks the vector as packed, and one of only 0s
  // and 1s is kept as cells.
  if (std::all_of(cells.begin(), cells.end(), [](std::uint8_t c) { return c <= 1; })) return;
  const std::vector<std::uint8_t> packed = std::move(cells);
  raw = true;
  // The packed bytes are read with the same bit order as packedCells, and bits beyond the stored
  // bytes stay clear.
  cells.assign(static_cast<std::size_t>(width) * height, 0);
  for (std::size_t i = 0; i < height; ++i)
    for (std::size_t j = 0; j < width; ++j) {
      const std::size_t bit = width * (i + 1) - j - 1;
      if (bit / 8 < packed.size() && (packed[bit / 8] >> (bit % 8)) & 1u) cells[width * i + j] = 1;
    }
}

void EventConfig::Motion::loadFromArchive(VxArchive& archive) {
  ConfigRecord::loadFromArchive(archive);
  // The grid size is kept only on Motion, so it is copied into every item after the base load has
  // read both, and before unpacking needs it.
  for (auto& item : items) {
    item.width = width;
    item.height = height;
    item.unpackIfPacked();
  }
}

// --- Camera

CameraConfig::~CameraConfig() = default;
CameraConfig::General::~General() = default;
CameraConfig::Ptz::~Ptz() = default;

const VxObject* CameraConfig::subItem(std::uint8_t number) const {
  switch (number) {
    case 1: return &general;
    case 2: return &ptz;
    default: return nullptr;
  }
}

namespace {

// The five port settings that older camera PTZ records repeat as items 3 to 7.
std::uint8_t* portSettings(PortDevice& d, int n) {
  // Index n from 0 to 4 selects item1 to item5; the caller's loops keep n in that range.
  std::uint8_t* const settings[] = {&d.item1, &d.item2, &d.item3, &d.item4, &d.item5};
  return settings[n];
}

}  // namespace

void CameraConfig::Ptz::saveToArchive(VxArchive& archive) const {
  recordfields::ArchiveSaver save{archive};
  save(1, item1);
  save(2, item2);
  recordfields::writeArrayMap(archive, 9, 8, texts, true);
  // A copy is made because portSettings needs a non-const device.
  PortDevice device = portDevice;
  // The port settings go out twice, as items 3 to 7 and as the whole device under item 10.
  for (int n = 0; n < 5; ++n) save(static_cast<std::uint8_t>(3 + n), *portSettings(device, n));
  save(10, portDevice);
}

void CameraConfig::Ptz::loadFromArchive(VxArchive& archive) {
  recordfields::ArchiveLoader load{archive};
  load(1, item1);
  load(2, item2);
  recordfields::readArrayMap(archive, 9, 8, texts);
  // The separate items are loaded into a copy so that they cannot overwrite a device read from
  // item 10.
  PortDevice fromCopies = portDevice;
  for (int n = 0; n < 5; ++n) load(static_cast<std::uint8_t>(3 + n), *portSettings(fromCopies, n));
  // The separate items are used only when item 10 is absent.
  if (!archive.readObject(10, portDevice))
    for (int n = 0; n < 5; ++n) *portSettings(portDevice, n) = *portSettings(fromCopies, n);
}

// --- Video

VideoConfig::~VideoConfig() = default;
VideoConfig::Camera::~Camera() = default;
VideoConfig::StreamConfig::~StreamConfig() = default;
VideoConfig::Streaming::~Streaming() = default;
VideoConfig::Webcasting::~Webcasting() = default;
VideoConfig::Mat::~Mat() = default;
VideoConfig::PrivacyMaskItem::~PrivacyMaskItem() = default;
VideoConfig::PrivacyMask::~PrivacyMask() = default;
VideoConfig::Tour::~Tour() = default;
VideoConfig::Tour::Item::~Item() = default;
VideoConfig::Scan::~Scan() = default;
VideoConfig::NamedItem::~NamedItem() = default;
VideoConfig::Preset::~Preset() = default;
VideoConfig::Pattern::~Pattern() = default;
VideoConfig::Ptz::~Ptz() = default;

const VxObject* VideoConfig::subItem(std::uint8_t number) const {
  const VxObject* const items[] = {&camera, &streaming, &webcasting, &mat, &privacyMask, &ptz};
  if (number < 1 || number > std::size(items)) return nullptr;
  return items[number - 1];
}

std::uint8_t VideoConfig::Streaming::legacyMode() const {
  // Mode 2 means only the first stream is on; mode 1 means both are on with item2 set on the first
  // stream only; every other combination gives 0.
  if (streams.size() < 2 || !streams[0].on) return 0;
  if (!streams[1].on) return 2;
  if (streams[1].item2) return 0;
  return streams[0].item2 ? 1 : 0;
}

void VideoConfig::Streaming::saveToArchive(VxArchive& archive) const {
  recordfields::ArchiveSaver save{archive};
  save(12, streams);
  // The list and items 13 to 16 are always written; the legacy mode and per-stream items are added
  // only when there are at least two streams.
  for (std::uint8_t n = 0; n < 4; ++n) save(static_cast<std::uint8_t>(13 + n), items13to16[n]);
  if (streams.size() < 2) return;
  save(1, legacyMode());
  // Stream s's five settings go to items 2+5s to 6+5s: stream 0 uses 2 to 6, stream 1 uses 7 to
  // 11.
  for (std::uint8_t s = 0; s < 2; ++s)
    for (std::uint8_t n = 0; n < 5; ++n) save(static_cast<std::uint8_t>(2 + 5 * s + n), streams[s].items3to7[n]);
}

void VideoConfig::Streaming::loadFromArchive(VxArchive& archive) {
  recordfields::ArchiveLoader load{archive};
  std::uint8_t mode = 0;
  // Legacy form means item 12 is absent as an object and item 1 can be read.
  const bool legacy = !archive.findItem(12, VxArchive::TypeObject, 0) && load.archive.readUint8(1, mode);
  if (!legacy) {
    // With item 12, or with nothing stored about the streams at all (an
    // empty list writes neither form), the list stays as it is.
    load(12, streams);
    for (std::uint8_t n = 0; n < 4; ++n) load(static_cast<std::uint8_t>(13 + n), items13to16[n]);
    return;
  }
  // The legacy form always gives exactly two streams, with settings from items 2 to 11.
  streams.assign(2, StreamConfig());
  for (std::uint8_t s = 0; s < 2; ++s)
    for (std::uint8_t n = 0; n < 5; ++n) load(static_cast<std::uint8_t>(2 + 5 * s + n), streams[s].items3to7[n]);
  // Reverses legacyMode: mode 0 turns on both streams with item2 on the second, mode 1 both with
  // item2 on the first, mode 2 only the first. Unknown modes leave both off.
  switch (mode) {
    case 0:
      streams[0].on = streams[1].on = true;
      streams[1].item2 = true;
      break;
    case 1:
      streams[0].on = streams[1].on = true;
      streams[0].item2 = true;
      break;
    case 2:
      streams[0].on = true;
      streams[0].item2 = true;
      break;
    default:
      break;
  }
}

// --- Recording

RecordingConfig::~RecordingConfig() = default;
RecordingConfig::General::~General() = default;
RecordingConfig::Setting::~Setting() = default;
RecordingConfig::ScheduleItem::~ScheduleItem() = default;
RecordingConfig::SimpleScheduleItem::~SimpleScheduleItem() = default;
RecordingConfig::Schedule::~Schedule() = default;
RecordingConfig::PreEventItem::~PreEventItem() = default;
RecordingConfig::PreEvent::~PreEvent() = default;
RecordingConfig::SDRecording::~SDRecording() = default;

const VxObject* RecordingConfig::subItem(std::uint8_t number) const {
  const VxObject* const items[] = {&general, &schedule, &preEvent, &sdRecording};
  if (number < 1 || number > std::size(items)) return nullptr;
  return items[number - 1];
}

// --- the whole categories

UserConfig::~UserConfig() = default;
UserConfig::User::~User() = default;
UserConfig::UserGroup::~UserGroup() = default;
AccountModification::~AccountModification() = default;
AccountModification::GroupModification::~GroupModification() = default;
AccountModification::UserModification::~UserModification() = default;
AudioConfig::~AudioConfig() = default;
AudioConfig::AudioIn::~AudioIn() = default;
AudioConfig::AudioOut::~AudioOut() = default;
AudioAlarmConfig::~AudioAlarmConfig() = default;
AudioAlarmConfig::Setting::~Setting() = default;
AudioAlarmConfig::ScheduleItem::~ScheduleItem() = default;
AlarmOutConfig::~AlarmOutConfig() = default;
AlarmOutConfig::AlarmOutItem::~AlarmOutItem() = default;
AlarmOutConfig::ScheduleItem::~ScheduleItem() = default;
DisplayConfig::~DisplayConfig() = default;
RemoteControlConfig::~RemoteControlConfig() = default;

void DisplayConfig::saveToArchive(VxArchive& archive) const {
  WholeConfigOf::saveToArchive(archive);
  // The map is kept under items 9 and 10, after what the whole-config base writes.
  recordfields::writeArrayMap(archive, 9, 10, map);
}

void DisplayConfig::loadFromArchive(VxArchive& archive) {
  WholeConfigOf::loadFromArchive(archive);
  recordfields::readArrayMap(archive, 9, 10, map);
}

}  // namespace Orvo
