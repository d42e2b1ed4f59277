// The level of IP cameras driven through ONVIF: what the camera's ONVIF
// services report, stored as items 100 to 106 after the camera's own.
#pragma once

#include <compare>

#include "VxSetup/VxProductInfo_IpCamera.h"

namespace Orvo {

// Extends the IP camera product record with seven records describing ONVIF services, held by value
// and reached through non-const accessors so callers fill them in place. Several records nest
// others: the device record carries network, system, I/O and security records, and the media
// record carries a streaming record. The static extraFields list pairs each of the seven records
// with its item key, and the defaulted copy constructor copies every nested record and set.
class VxProductInfo_ONVIF_NVT : public VxProductInfo_IpCamera {
 public:
  struct OnvifAnalyticsCaps : VxCapsRecord<OnvifAnalyticsCaps> {
    VxString item1;
    bool item2 = false, item3 = false;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3);
    }
  };

  struct OnvifNetworkCaps : VxCapsRecord<OnvifNetworkCaps> {
    bool item1 = false, item2 = false, item3 = false, item4 = false, item5 = false;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5);
    }
  };

  // A protocol version (items 1 and 2); ordered so versions form a set.
  struct OnvifVersion : VxCapsRecord<OnvifVersion> {
    // Both items are signed 32-bit, so the ordering below compares them as signed numbers, and a
    // negative item 1 sorts before 0.
    std::int32_t item1 = 0, item2 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2);
    }
    // Orders by item 1 and looks at item 2 only when item 1 ties: {2, 5} comes before {2, 10}, and
    // {1, 99} before {2, 0}. Two versions equal in both items count as one element of a set.
    friend bool operator<(const OnvifVersion& a, const OnvifVersion& b) {
      return a.item1 != b.item1 ? a.item1 < b.item1 : a.item2 < b.item2;
    }
  };

  // Reading replaces the set of versions by what is stored (empty when absent).
  struct OnvifSystemCaps : VxCapsRecord<OnvifSystemCaps> {
    bool item1 = false, item2 = false, item3 = false, item4 = false, item5 = false, item6 = false;
    // Kept sorted by the ordering above, so versions come back in ascending order whatever order
    // they were added in, and a repeated version is held once.
    std::set<OnvifVersion> item7;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6), v(7, s.item7);
    }
    void loadFromArchive(VxArchive& archive) override;
    void loadFromStream(VxStream& stream) override;
  };

  struct OnvifIoCaps : VxCapsRecord<OnvifIoCaps> {
    std::int32_t item1 = 0, item2 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2);
    }
  };

  struct OnvifSecurityCaps : VxCapsRecord<OnvifSecurityCaps> {
    bool item1 = false, item2 = false, item3 = false, item4 = false, item5 = false, item6 = false, item7 = false;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6), v(7, s.item7);
    }
  };

  // Items 2 to 5 are whole records held by value rather than through pointers, so a default-built
  // device record always has all four, each with its own defaults.
  struct OnvifDeviceCaps : VxCapsRecord<OnvifDeviceCaps> {
    VxString item1;
    OnvifNetworkCaps item2;
    OnvifSystemCaps item3;
    OnvifIoCaps item4;
    OnvifSecurityCaps item5;
    std::uint8_t item6 = 0, item7 = 0, item8 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6), v(7, s.item7);
      v(8, s.item8);
    }
  };

  struct OnvifEventCaps : VxCapsRecord<OnvifEventCaps> {
    VxString item1;
    bool item2 = false, item3 = false, item4 = false;
    // Item 5 keeps its strings in list order and may hold repeats, unlike the version set in the
    // system record.
    std::vector<VxString> item5;
    bool item6 = false;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6);
    }
  };

  struct OnvifImagingCaps : VxCapsRecord<OnvifImagingCaps> {
    VxString item1;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
    }
  };

  struct OnvifPtzCaps : VxCapsRecord<OnvifPtzCaps> {
    VxString item1;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
    }
  };

  struct OnvifRealTimeStreamingCaps : VxCapsRecord<OnvifRealTimeStreamingCaps> {
    bool item1 = false, item2 = false, item3 = false;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3);
    }
  };

  struct OnvifMediaCaps : VxCapsRecord<OnvifMediaCaps> {
    VxString item1;
    OnvifRealTimeStreamingCaps item2;
    std::uint8_t item3 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3);
    }
  };

  struct RtspCaps : VxCapsRecord<RtspCaps> {
    std::uint8_t item1 = 0, item2 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2);
    }
  };

  // Model list 4000, model; the catalogue's ONVIF models derive from it.
  VxProductInfo_ONVIF_NVT(std::uint32_t vendor, std::uint32_t model, std::uint32_t oem, const VxString& name);
  // Defaulted, so it copies all seven records member by member, along with the camera state and
  // the parent state.
  VxProductInfo_ONVIF_NVT(const VxProductInfo_ONVIF_NVT&) = default;
  ~VxProductInfo_ONVIF_NVT() override;
  VxObject* clone() const override;

  // Items 100 OnvifAnalyticsCaps, 101 OnvifDeviceCaps, 102 OnvifEventCaps,
  // 103 OnvifImagingCaps, 104 OnvifMediaCaps, 105 OnvifPtzCaps, 106 RtspCaps.
  void saveExtraToArchive(VxArchive& archive) const override;
  void saveExtraToStream(VxStream& stream) const override;
  void loadExtraFromArchive(VxArchive& archive) override;
  void loadExtraFromStream(VxStream& stream) override;

  // Each accessor returns a non-const reference to the stored record; there are no const
  // overloads, so a const object cannot read these records through them.
  OnvifAnalyticsCaps& onvifAnalyticsCaps() { return onvifAnalyticsCaps_; }
  OnvifDeviceCaps& onvifDeviceCaps() { return onvifDeviceCaps_; }
  OnvifEventCaps& onvifEventCaps() { return onvifEventCaps_; }
  OnvifImagingCaps& onvifImagingCaps() { return onvifImagingCaps_; }
  OnvifMediaCaps& onvifMediaCaps() { return onvifMediaCaps_; }
  OnvifPtzCaps& onvifPtzCaps() { return onvifPtzCaps_; }
  RtspCaps& rtspCaps() { return rtspCaps_; }

  // S may be const or not, so one list serves both saving from a const object and loading into a
  // mutable one; it reaches the private members because it is a static member of the class.
  // Calling it with a visitor v makes seven calls in order, v(100, analytics) through v(106,
  // rtsp).
  template <class S, class V>
  static void extraFields(S& s, V& v) {
    v(100, s.onvifAnalyticsCaps_), v(101, s.onvifDeviceCaps_), v(102, s.onvifEventCaps_);
    v(103, s.onvifImagingCaps_), v(104, s.onvifMediaCaps_), v(105, s.onvifPtzCaps_), v(106, s.rtspCaps_);
  }

 private:
  OnvifAnalyticsCaps onvifAnalyticsCaps_;
  OnvifDeviceCaps onvifDeviceCaps_;
  OnvifEventCaps onvifEventCaps_;
  OnvifImagingCaps onvifImagingCaps_;
  OnvifMediaCaps onvifMediaCaps_;
  OnvifPtzCaps onvifPtzCaps_;
  RtspCaps rtspCaps_;
};

}  // namespace Orvo
