// The common machinery of the configuration records: a record lists its
// numbered items once, in writing order, in a static fields function, and
// its archive form and copy follow from that list. Records with rules of
// their own (packed grids, legacy items, maps stored as two arrays) override
// the archive operations and use the same visitors for their plain items.
#pragma once

#include <cstdint>
#include <map>
#include <type_traits>
#include <vector>

#include "VxSetup/RecordFields.h"

namespace Orvo {

// Derived lists its items in
//   template <class S, class V> static void fields(S& self, V& visit)
// as visit(key, self.member) calls in item order. Base is VxObject or an
// abstract record base (a mask, a schedule item) that itself derives from it.
template <class Derived, class Base = VxObject>
class ConfigRecord : public Base {
 public:
  using Base::Base;
  VxObject* clone() const override { return new Derived(static_cast<const Derived&>(*this)); }
  void saveToArchive(VxArchive& archive) const override {
    recordfields::ArchiveSaver v{archive};
    Derived::fields(static_cast<const Derived&>(*this), v);
  }
  void loadFromArchive(VxArchive& archive) override {
    recordfields::ArchiveLoader v{archive};
    Derived::fields(static_cast<Derived&>(*this), v);
  }
};

namespace recordfields {

// A map stored as two parallel arrays, keys and values in ascending key
// order; written only when not empty. The caller decides when a stored pair
// of arrays replaces the map (see readArrayMap).
template <class K, class V>
void writeArrayMap(VxArchive& archive, std::uint8_t keysKey, std::uint8_t valuesKey, const std::map<K, V>& map,
                   bool valuesFirst = false) {
  if (map.empty()) return;
  std::vector<K> keys;
  std::vector<V> values;
  keys.reserve(map.size());
  values.reserve(map.size());
  for (const auto& [k, v] : map) {
    keys.push_back(k);
    values.push_back(v);
  }
  ArchiveSaver save{archive};
  if (valuesFirst) {
    save(valuesKey, values);
    save(keysKey, keys);
  } else {
    save(keysKey, keys);
    save(valuesKey, values);
  }
}

// Replaces the map with the stored pairs when both arrays are present and
// hold the same number of elements; otherwise the map is left as it is, so a
// damaged pair of arrays can never invent keys or values.
template <class K, class V>
bool readArrayMap(VxArchive& archive, std::uint8_t keysKey, std::uint8_t valuesKey, std::map<K, V>& map) {
  std::vector<K> keys;
  std::vector<V> values;
  ArchiveLoader load{archive};
  bool haveKeys = false;
  bool haveValues = false;
  if (archive.findItem(keysKey, VxArchive::TypeObject, 0)) {
    load(keysKey, keys);
    haveKeys = true;
  }
  if (archive.findItem(valuesKey, VxArchive::TypeObject, 0)) {
    load(valuesKey, values);
    haveValues = true;
  }
  if (!haveKeys || !haveValues || keys.size() != values.size()) return false;
  map.clear();
  for (std::size_t i = 0; i < keys.size(); ++i) map.emplace(keys[i], values[i]);
  return true;
}

}  // namespace recordfields

}  // namespace Orvo
