/*
 * Custom loaders for capability records whose stored layout differs between writers. Most reset
 * the members that the generic VxCapsRecord load or the field visitors might not set, then fill in
 * defaults or derived values when an item is absent. As a result, a record read from an older
 * archive or a shorter stream still ends with defined values.
 */
#include "VxSetup/VxProductInfoCaps.h"

namespace Orvo {

using Caps = VxProductInfoCaps;

void Caps::RemoteAccessableCaps::loadFromArchive(VxArchive& archive) {
  item14 = false;
  // Items 14 to 17 are reset before the generic load, so these values remain for any of them the
  // load does not set.
  item15 = item16 = item17 = 0;
  VxCapsRecord::loadFromArchive(archive);
}

void Caps::RemoteAudioCaps::loadFromArchive(VxArchive& archive) {
  bool isKind4 = false;
  const bool hasFlag = archive.readBool(1, isKind4);
  // A missing item 2 is derived from item 1: true gives kind 4, while false or a missing item 1
  // gives 0.
  if (!archive.readUint8(2, kind)) kind = hasFlag && isKind4 ? 4 : 0;
}

void Caps::RemoteAudioCaps::loadFromStream(VxStream& stream) {
  bool isKind4 = false;
  // The stream form always carries the flag byte first; it is read and then discarded, and kind
  // comes from the next byte.
  recordfields::get(stream, isKind4);
  recordfields::get(stream, kind);
}

void Caps::RemoteSearchCaps::loadFromArchive(VxArchive& archive) {
  item7.clear();
  VxCapsRecord::loadFromArchive(archive);
}

void Caps::RemoteSearchCaps::loadFromStream(VxStream& stream) {
  recordfields::StreamLoader v{stream};
  v(1, item1), v(2, item2), v(3, item3), v(4, item4), v(5, item5), v(6, item6);
  item7.clear();
  v(7, item7), v(8, item8), v(9, item9);
  // Items 10 to 12 are read only while bytes remain, so a shorter record loads and keeps those
  // members as they were.
  if (stream.available() != 0) v(10, item10);
  if (stream.available() != 0) v(11, item11);
  if (stream.available() != 0) v(12, item12);
}

void Caps::EventCaps::loadFromArchive(VxArchive& archive) {
  item1.clear();
  recordfields::ArchiveLoader v{archive};
  v(1, item1);
  try {
    v(2, item2);
  } catch (const VxException&) {
    // Deliberately ignored: see the header.
  }
}

void Caps::EventCaps::loadFromStream(VxStream& stream) {
  item1.clear();
  recordfields::StreamLoader v{stream};
  v(1, item1);
  try {
    v(2, item2);
  } catch (const VxException&) {
    // A stream that ends here keeps the member, as the archive form does.
  }
}

void Caps::RemotePtzCaps::loadFromArchive(VxArchive& archive) {
  archive.readBool(1, item1);
  // Absent items reset to an empty list and to 0.
  if (!recordfields::readArray(archive, 2, item2)) item2.clear();
  if (!archive.readUint8(3, item3)) item3 = 0;
}

void Caps::RemotePtzCaps::loadFromStream(VxStream& stream) {
  recordfields::StreamLoader v{stream};
  v(1, item1);
  item2.clear();
  try {
    v(2, item2);
  } catch (const VxRangeException&) {
    // Deliberately ignored: a list cut short by the end of an older record
    // reads as no list.
  }
  // Item 3 is read only if bytes remain after the list.
  if (stream.available() != 0) v(3, item3);
}

void Caps::RemoteAdminCaps::loadFromArchive(VxArchive& archive) {
  recordfields::ArchiveLoader v{archive};
  v(1, item1), v(2, item2), v(3, item3), v(4, item4), v(5, item5), v(6, item6), v(7, item7), v(8, item8);
  v(9, item9);
  v(10, item10), v(11, item11);
  // A missing item 12 is derived from item5: set gives 1, clear gives 0.
  if (!archive.readUint8(12, item12)) item12 = item5 ? 1 : 0;
  if (!archive.readUint8(13, item13)) item13 = 0;
  if (!archive.readUint16(14, item14)) item14 = 0;
  // A value of 1 seeds the set with {0}, so an item 16 that throws below keeps {0}.
  if (item14 == 1) item16 = {0};
  if (!archive.readUint8(15, item15)) item15 = item15Fallback;
  std::vector<std::uint16_t> stored;
  bool present = false;
  try {
    present = recordfields::readArray(archive, 16, stored);
  } catch (const VxException&) {
    // An unreadable set keeps the values derived above.
    present = true;
    stored.assign(item16.begin(), item16.end());
  }
  // A stored set, or the kept set after a throw, replaces item16. Otherwise, an item14 of 2 adds 1
  // to the current contents of the set, and any other value empties it.
  if (present) {
    item16 = std::set<std::uint16_t>(stored.begin(), stored.end());
  } else if (item14 == 2) {
    item16.insert(1);
  } else {
    item16.clear();
  }
  v(17, item17);
}

}  // namespace Orvo
