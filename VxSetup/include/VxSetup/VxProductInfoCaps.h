// The capability records shared by devices and services: what a product
// offers over the network (access, live view, recording, search, export,
// PTZ, audio, events, codecs, administration). Each record stores numbered
// items; the members are named after the items they are stored as.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "VxSetup/VxCapsRecord.h"

namespace Orvo {

class VxProductInfoCaps {
 public:
  // How a product is reached remotely. Files of older writers lack items 14
  // to 17; those members then read as false or 0.
  struct RemoteAccessableCaps : VxCapsRecord<RemoteAccessableCaps> {
    bool item1 = false, item2 = false, item3 = false, item4 = false, item5 = false, item6 = false, item7 = false;
    bool item8 = false, item9 = false, item10 = false, item11 = false, item12 = false, item13 = false;
    bool item14 = false;
    std::uint8_t item15 = 0, item16 = 0, item17 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6), v(7, s.item7);
      v(8, s.item8), v(9, s.item9), v(10, s.item10), v(11, s.item11), v(12, s.item12), v(13, s.item13);
      v(14, s.item14), v(15, s.item15), v(16, s.item16), v(17, s.item17);
    }
    void loadFromArchive(VxArchive& archive) override;
  };

  struct CharacterSetCaps : VxCapsRecord<CharacterSetCaps> {
    std::uint8_t item1 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
    }
  };

  struct RemoteAccessCaps : VxCapsRecord<RemoteAccessCaps> {
    std::uint8_t item1 = 0, item2 = 0, item3 = 0, item4 = 0, item5 = 0, item6 = 0;
    std::uint32_t item7 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6), v(7, s.item7);
    }
  };

  // The kind of remote audio. Item 1 is stored beside the kind for readers
  // that only know "kind 4 or not"; files of those readers' writers hold
  // item 1 alone, which then stands for kind 4 (true) or 0.
  struct RemoteAudioCaps : VxCapsRecord<RemoteAudioCaps> {
    std::uint8_t kind = 0;

    // Item 1 (bool, kind == 4) and item 2 (the kind).
    template <class S, class V>
    static void fields(S& s, V& v) {
      bool isKind4 = s.kind == 4;
      v(1, isKind4), v(2, s.kind);
    }
    void loadFromArchive(VxArchive& archive) override;
    void loadFromStream(VxStream& stream) override;
  };

  struct RemoteWatchCaps : VxCapsRecord<RemoteWatchCaps> {
    bool item1 = false, item2 = false, item3 = false;
    std::uint8_t item4 = 1;
    bool item5 = false, item6 = false;
    std::uint8_t item7 = 0, item8 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6), v(7, s.item7);
      v(8, s.item8);
    }
  };

  struct RemoteRecordCaps : VxCapsRecord<RemoteRecordCaps> {
    bool item1 = false, item2 = false, item3 = false;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3);
    }
  };

  struct RemoteClipCopyCaps : VxCapsRecord<RemoteClipCopyCaps> {
    std::uint8_t item1 = 0;
    bool item2 = false, item3 = false, item4 = false, item5 = false, item6 = false, item7 = true, item8 = false;
    bool item9 = false;
    std::uint32_t item10 = 0;
    std::uint8_t item11 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6), v(7, s.item7);
      v(8, s.item8), v(9, s.item9), v(10, s.item10), v(11, s.item11);
    }
  };

  struct RemoteArchiveCaps : VxCapsRecord<RemoteArchiveCaps> {
    std::uint8_t item1 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
    }
  };

  struct TextInSearchCaps : VxCapsRecord<TextInSearchCaps> {
    std::uint8_t item1 = 0;
    bool item2 = false, item3 = false;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3);
    }
  };

  struct RecordDbCaps : VxCapsRecord<RecordDbCaps> {
    std::uint8_t item1 = 2;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
    }
  };

  // Reading replaces the set of item 7 by what is stored (empty when it is
  // absent). In the stream form items 10 to 12 came later and are read only
  // while bytes are left.
  struct RemoteSearchCaps : VxCapsRecord<RemoteSearchCaps> {
    std::uint8_t item1 = 0, item2 = 0, item3 = 0;
    bool item4 = false, item5 = false, item6 = false;
    std::set<std::int32_t> item7;
    std::uint8_t item8 = 0, item9 = 0, item10 = 0, item11 = 0, item12 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6), v(7, s.item7);
      v(8, s.item8), v(9, s.item9), v(10, s.item10), v(11, s.item11), v(12, s.item12);
    }
    void loadFromArchive(VxArchive& archive) override;
    void loadFromStream(VxStream& stream) override;
  };

  // Reading replaces the set by what is stored; an unreadable item 2 (older
  // writers stored it with another type) keeps its member.
  struct EventCaps : VxCapsRecord<EventCaps> {
    std::set<std::int32_t> item1;
    std::uint8_t item2 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2);
    }
    void loadFromArchive(VxArchive& archive) override;
    void loadFromStream(VxStream& stream) override;
  };

  // Absent items 2 and 3 read as an empty list and 0. In the stream form a
  // list that runs past the end is dropped and item 3 is read only while
  // bytes are left.
  struct RemotePtzCaps : VxCapsRecord<RemotePtzCaps> {
    bool item1 = false;
    std::vector<std::int16_t> item2;
    std::uint8_t item3 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3);
    }
    void loadFromArchive(VxArchive& archive) override;
    void loadFromStream(VxStream& stream) override;
  };

  struct VideoCodecInfo : VxCapsRecord<VideoCodecInfo> {
    // Item 1 the codec number; item 2 is not used.
    struct Codec : VxCapsRecord<Codec> {
      std::uint8_t item1 = 0;
      bool item3 = false;

      template <class S, class V>
      static void fields(S& s, V& v) {
        v(1, s.item1), v(3, s.item3);
      }
    };

    std::vector<Codec> item1;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
    }
  };

  struct AudioCodecInfo : VxCapsRecord<AudioCodecInfo> {
    struct Codec : VxCapsRecord<Codec> {
      std::uint8_t item1 = 0;

      template <class S, class V>
      static void fields(S& s, V& v) {
        v(1, s.item1);
      }
    };

    std::vector<Codec> item1;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1);
    }
  };

  struct EncodingPerformanceCaps : VxCapsRecord<EncodingPerformanceCaps> {
    struct ResolutionInfo : VxCapsRecord<ResolutionInfo> {
      std::uint32_t item1 = 0, item2 = 0;

      template <class S, class V>
      static void fields(S& s, V& v) {
        v(1, s.item1), v(2, s.item2);
      }
    };
    struct MultiViewInfo : VxCapsRecord<MultiViewInfo> {
      std::uint8_t item1 = 0;
      ResolutionInfo item2, item3;

      template <class S, class V>
      static void fields(S& s, V& v) {
        v(1, s.item1), v(2, s.item2), v(3, s.item3);
      }
    };

    std::uint8_t item1 = 0, item2 = 0, item3 = 0, item4 = 0, item5 = 0, item6 = 0;
    std::vector<ResolutionInfo> item7;
    MultiViewInfo item8;
    std::uint8_t item9 = 0;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6), v(7, s.item7);
      v(8, s.item8), v(9, s.item9);
    }
  };

  // What an administration-type service offers. Its items grew over the
  // years; reading derives the members an older file lacks from the ones it
  // has (see loadFromArchive). item15Fallback is not stored: it is what an
  // absent item 15 reads as.
  struct RemoteAdminCaps : VxCapsRecord<RemoteAdminCaps> {
    bool item1 = false;
    std::uint8_t item2 = 0;
    bool item3 = false, item4 = false, item5 = false, item6 = false;
    std::uint8_t item7 = 0, item8 = 0;
    std::set<std::uint8_t> item9;
    bool item10 = false;
    std::uint8_t item11 = 0, item12 = 1, item13 = 0;
    std::uint16_t item14 = 0;
    std::uint8_t item15 = 5;
    std::set<std::uint16_t> item16;
    std::uint8_t item17 = 0;
    std::uint8_t item15Fallback = 5;

    template <class S, class V>
    static void fields(S& s, V& v) {
      v(1, s.item1), v(2, s.item2), v(3, s.item3), v(4, s.item4), v(5, s.item5), v(6, s.item6), v(7, s.item7);
      v(8, s.item8), v(9, s.item9), v(10, s.item10), v(11, s.item11), v(12, s.item12), v(13, s.item13);
      v(14, s.item14), v(15, s.item15), v(16, s.item16), v(17, s.item17);
    }
    // Older files: item 12 absent reads as item 5 (1 or 0); 13 and 14 absent
    // as 0; 15 absent as the fallback. Item 16: item 14 = 1 first resets it
    // to {0}; a stored item 16 replaces it (an unreadable one leaves it);
    // without one it becomes {1} added for item 14 = 2, and empty otherwise.
    void loadFromArchive(VxArchive& archive) override;
  };
};

}  // namespace Orvo
