// The System category: the unit's name and time zone, time synchronisation
// and power settings.
#pragma once

#include <cstdint>

#include "VxFoundation/VxString.h"
#include "VxFoundation/VxTimeZone.h"
#include "VxSetup/ConfigCategoryBase.h"

namespace Orvo {

class SystemConfig : public DividedConfig {
 public:
  class General : public ConfigRecord<General> {
   public:
    ~General() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      // The texts and the time zone pass the archive visitors only as objects, so ArchiveSaver
      // writes them with writeObject and StreamSaver calls their own saveToStream; a member type
      // that is neither a listed scalar nor an object fails to compile there.
      v(1, s.name);
      v(2, s.item2);
      v(3, s.timeZone);
      v(4, s.item4);
      v(5, s.item5);
      v(6, s.item6);
      v(7, s.item7);
      v(8, s.item8);
    }
    VxString name;
    std::uint32_t item2 = 0;
    // A new record starts in the Europe/London zone, and loading an archive without item 3 keeps
    // that default.
    VxTimeZone timeZone{u"Europe/London", false};
    std::uint16_t item4 = 1;
    std::uint8_t item5 = 1;
    std::uint32_t item6 = 61;
    std::uint8_t item7 = 2;
    VxString item8;
  };

  // Time synchronisation with a time server.
  class Ntp : public ConfigRecord<Ntp> {
   public:
    ~Ntp() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.server);
      v(2, s.item2);
      v(3, s.item3);
      v(4, s.item4);
      v(5, s.item5);
    }
    VxString server;
    std::uint16_t item2 = 0;
    bool item3 = false;
    bool item4 = false;
    bool item5 = false;
  };

  class Power : public ConfigRecord<Power> {
   public:
    ~Power() override;
    template <class S, class V>
    static void fields(S& s, V& v) {
      // The only power setting, a bool stored as item 1 and as a single byte in the stream.
      v(1, s.item1);
    }
    bool item1 = false;
  };

  SystemConfig() : DividedConfig(1) {}
  ~SystemConfig() override;
  const VxObject* subItem(std::uint8_t number) const override;

  General general;
  Ntp ntp;
  Power power;
};

}  // namespace Orvo
