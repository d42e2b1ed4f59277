// The machinery of numbered record fields: a record lists its items once
// (a static fields function of visit(key, member) calls in item order), and
// the visitors here derive the archive and stream forms from that list, so
// the two stored forms can never disagree about order or type. Capability
// records (VxCapsRecord.h) and configuration records (ConfigRecord.h) are
// both built on it.
#pragma once

#include <cstdint>
#include <set>
#include <type_traits>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxStream.h"
#include "VxFoundation/VxString.h"

namespace Orvo {

namespace recordfields {

// A set that reading adds the stored values to instead of replacing it.
template <class T>
struct AddingSet : std::set<T> {
  using std::set<T>::set;
};

template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};
template <class T>
struct IsSet : std::false_type {};
template <class T>
struct IsSet<std::set<T>> : std::true_type {};
template <class T>
struct IsSet<AddingSet<T>> : std::true_type {};
template <class T>
struct IsAddingSet : std::false_type {};
template <class T>
struct IsAddingSet<AddingSet<T>> : std::true_type {};

// Scalar arrays of the archive by element type.
void writeArray(VxArchive& a, std::uint8_t key, const std::uint8_t* v, std::uint32_t n);
void writeArray(VxArchive& a, std::uint8_t key, const std::int16_t* v, std::uint32_t n);
void writeArray(VxArchive& a, std::uint8_t key, const std::uint16_t* v, std::uint32_t n);
void writeArray(VxArchive& a, std::uint8_t key, const std::int32_t* v, std::uint32_t n);
void writeArray(VxArchive& a, std::uint8_t key, const std::uint32_t* v, std::uint32_t n);

// Reads a whole scalar array; false when the item is absent. A count that
// the stored data cannot hold is a damaged archive, refused before any
// storage is taken for it.
bool readArray(VxArchive& a, std::uint8_t key, std::vector<std::uint8_t>& out);
bool readArray(VxArchive& a, std::uint8_t key, std::vector<std::int16_t>& out);
bool readArray(VxArchive& a, std::uint8_t key, std::vector<std::uint16_t>& out);
bool readArray(VxArchive& a, std::uint8_t key, std::vector<std::int32_t>& out);
bool readArray(VxArchive& a, std::uint8_t key, std::vector<std::uint32_t>& out);

// The element count of an object array, checked as readArray checks its
// counts; false when the item is absent.
bool readObjectArrayCount(VxArchive& a, std::uint8_t key, std::uint32_t& count);

template <class T>
bool readObjectArray(VxArchive& a, std::uint8_t key, std::vector<T>& out) {
  std::uint32_t count = 0;
  if (!readObjectArrayCount(a, key, count)) return false;
  std::vector<T> elements(count);
  a.readObjects(key, elements.data(), 0, count);
  out = std::move(elements);
  return true;
}

// Stream scalars: bools as one byte, the rest in the stream's byte order.
void put(VxStream& s, bool v);
void put(VxStream& s, std::uint8_t v);
void put(VxStream& s, std::int16_t v);
void put(VxStream& s, std::uint16_t v);
void put(VxStream& s, std::int32_t v);
void put(VxStream& s, std::uint32_t v);
void get(VxStream& s, bool& v);
void get(VxStream& s, std::uint8_t& v);
void get(VxStream& s, std::int16_t& v);
void get(VxStream& s, std::uint16_t& v);
void get(VxStream& s, std::int32_t& v);
void get(VxStream& s, std::uint32_t& v);
// A list's element count in the stream form; a count larger than the bytes
// left could ever hold throws VxRangeException "VxProductInfoCaps::readCount".
std::uint32_t getCount(VxStream& s, std::uint32_t minimumElementSize);

// Writes each listed item into an archive. Lists and sets are stored only
// when they are not empty.
struct ArchiveSaver {
  VxArchive& archive;

  template <class T>
  void operator()(std::uint8_t key, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      archive.writeBool(key, v);
    } else if constexpr (std::is_same_v<T, std::int8_t>) {
      archive.writeInt8(key, v);
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
      archive.writeUint8(key, v);
    } else if constexpr (std::is_same_v<T, std::int16_t>) {
      archive.writeInt16(key, v);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
      archive.writeUint16(key, v);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      archive.writeInt32(key, v);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      archive.writeUint32(key, v);
    } else if constexpr (std::is_same_v<T, float>) {
      archive.writeFloat32(key, v);
    } else if constexpr (std::is_base_of_v<VxObject, T>) {
      archive.writeObject(key, v);
    } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
      using E = typename T::value_type;
      if (v.empty()) return;
      const std::vector<E> elements(v.begin(), v.end());
      if constexpr (std::is_base_of_v<VxObject, E>)
        archive.writeObjects(key, elements);
      else
        writeArray(archive, key, elements.data(), static_cast<std::uint32_t>(elements.size()));
    } else {
      static_assert(sizeof(T) == 0, "no archive form for this member type");
    }
  }
};

// Reads each listed item that is present; an absent item leaves its member
// as it is. A stored list or set replaces the member's content, except an
// AddingSet, which takes the stored values in addition to its own.
struct ArchiveLoader {
  VxArchive& archive;

  template <class T>
  void operator()(std::uint8_t key, T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      archive.readBool(key, v);
    } else if constexpr (std::is_same_v<T, std::int8_t>) {
      archive.readInt8(key, v);
    } else if constexpr (std::is_same_v<T, std::uint8_t>) {
      archive.readUint8(key, v);
    } else if constexpr (std::is_same_v<T, std::int16_t>) {
      archive.readInt16(key, v);
    } else if constexpr (std::is_same_v<T, std::uint16_t>) {
      archive.readUint16(key, v);
    } else if constexpr (std::is_same_v<T, std::int32_t>) {
      archive.readInt32(key, v);
    } else if constexpr (std::is_same_v<T, std::uint32_t>) {
      archive.readUint32(key, v);
    } else if constexpr (std::is_same_v<T, float>) {
      archive.readFloat32(key, v);
    } else if constexpr (std::is_base_of_v<VxObject, T>) {
      archive.readObject(key, v);
    } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
      using E = typename T::value_type;
      std::vector<E> elements;
      bool present = false;
      if constexpr (std::is_base_of_v<VxObject, E>)
        present = readObjectArray(archive, key, elements);
      else
        present = readArray(archive, key, elements);
      if (!present) return;
      if constexpr (IsAddingSet<T>::value)
        v.insert(elements.begin(), elements.end());
      else
        v = T(elements.begin(), elements.end());
    } else {
      static_assert(sizeof(T) == 0, "no archive form for this member type");
    }
  }
};

// The stream form: the same members in the same order as raw values; a list
// or set is its element count (4 bytes) followed by its elements.
struct StreamSaver {
  VxStream& stream;

  template <class T>
  void operator()(std::uint8_t /*key*/, const T& v) {
    if constexpr (std::is_base_of_v<VxObject, T>) {
      v.saveToStream(stream);
    } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
      put(stream, static_cast<std::uint32_t>(v.size()));
      for (const auto& e : v) (*this)(0, e);
    } else {
      put(stream, v);
    }
  }
};

struct StreamLoader {
  VxStream& stream;

  template <class T>
  void operator()(std::uint8_t /*key*/, T& v) {
    if constexpr (std::is_base_of_v<VxObject, T>) {
      v.loadFromStream(stream);
    } else if constexpr (IsVector<T>::value || IsSet<T>::value) {
      using E = typename T::value_type;
      // Every element takes at least one byte (its own size for scalars).
      const std::uint32_t count = getCount(stream, std::is_base_of_v<VxObject, E> ? 1u : sizeof(E));
      std::vector<E> elements(count);
      for (auto& e : elements) (*this)(0, e);
      v = T(elements.begin(), elements.end());
    } else {
      get(stream, v);
    }
  }
};

}  // namespace recordfields

}  // namespace Orvo
