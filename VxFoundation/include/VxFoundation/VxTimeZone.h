// A time zone as a zone identifier ("Europe/London") plus whether daylight
// saving time is used there, checked against the built-in zone database. The
// built-in Windows zone table maps Windows time-zone key names to identifiers.
#pragma once

#include <cstdint>
#include <optional>

#include "VxFoundation/VxString.h"

namespace Orvo {

class VxTimeZone : public VxObject {
 public:
  // The daylight-saving state as it is stored.
  static constexpr std::uint8_t DaylightNotUsed = 0;  // the zone has it, switched off
  static constexpr std::uint8_t DaylightUsed = 1;
  static constexpr std::uint8_t NoDaylight = 2;       // the zone has none, or is unknown

  // An empty identifier, state NoDaylight.
  VxTimeZone() = default;
  // Any identifier is accepted. The state is NoDaylight when the database
  // does not know the zone or the zone has no daylight saving time, else
  // DaylightUsed or DaylightNotUsed after the flag.
  VxTimeZone(const VxString& identifier, bool useDaylightSaving);

  const VxString& identifier() const { return identifier_; }
  std::uint8_t daylightState() const { return state_; }

  // The zone's standard offset in minutes east of Greenwich (Berlin 60,
  // Chicago -360); 0 for a zone the database does not know.
  int minutesFromGmt() const;

  // The zone of the machine's Windows settings: the first key under the
  // Windows "Time Zones" registry key (in enumeration order) whose names,
  // bias and transition rules match the current time-zone information and
  // whose name the Windows zone table knows. Daylight saving counts as used
  // unless "DynamicDaylightTimeDisabled" (version 6 and later; earlier
  // "DisableAutoDaylightTimeSet") says otherwise. "Europe/London" without
  // daylight saving when nothing matches.
  static VxTimeZone current();
  // The same search with a looser match: only the standard name and the bias
  // are compared (as the services' own settings have always done it).
  static VxTimeZone currentByStandardName();

  // The identifier for a Windows time-zone key name (the subkey name under
  // the Windows "Time Zones" key), matched exactly as the table spells it;
  // nothing when the table has no such name.
  static std::optional<VxString> zoneIdForWindowsName(const VxString& windowsName);

  friend bool operator==(const VxTimeZone& a, const VxTimeZone& b) {
    return a.identifier_ == b.identifier_ && a.state_ == b.state_;
  }

  // --- VxObject
  VxObject* clone() const override;
  // Item 1 the identifier, item 2 the state (unsigned 8-bit).
  void saveToArchive(VxArchive& archive) const override;
  void loadFromArchive(VxArchive& archive) override;
  // The identifier in the stream form of VxString, then the state as 1 byte.
  // A missing state byte reads as NoDaylight.
  void saveToStream(VxStream& stream) const override;
  void loadFromStream(VxStream& stream) override;
  std::uint32_t hash() const override;
  // id=<identifier> (min-from-gmt=<minutes>), dst=used|not-used
  VxString toString() const override;

 private:
  static VxTimeZone fromRegistry(bool byStandardNameOnly);

  VxString identifier_;
  std::uint8_t state_ = NoDaylight;
};

}  // namespace Orvo
