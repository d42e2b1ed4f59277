// Helpers shared by the product information and configuration tests:
// storing an object in each stored form and reading it back, and filling
// every stored member of a record with a value other than its default.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxTimeZone.h"
#include "VxFoundation/VxXmlArchive.h"
#include "VxSetup/VxCapsRecord.h"
#include "VxSetup/VxProductInfo.h"

namespace testing_pi {

using namespace Orvo;

enum class Form { Binary, Xml, Stream };

inline const char* formName(Form f) { return f == Form::Binary ? "binary" : f == Form::Xml ? "xml" : "stream"; }

inline std::vector<std::uint8_t> bytesOf(const VxMemoryStream& s) { return {s.data(), s.data() + s.length()}; }

// The stored form of object: as item 1 of a new archive, or its stream form.
inline std::vector<std::uint8_t> save(const VxObject& object, Form form) {
  VxMemoryStream s;
  s.init(256);
  if (form == Form::Stream) {
    object.saveToStream(s);
    return bytesOf(s);
  }
  VxXmlArchiveParser parser;
  std::unique_ptr<VxArchive> a =
      form == Form::Xml ? std::make_unique<VxXmlArchive>(&parser) : std::make_unique<VxArchive>();
  a->open(&s, true);
  a->setSaveOnClose(true);
  a->writeObject(1, object);
  a->close();
  return bytesOf(s);
}

// An archive opened over stored bytes (kept alive by the holder).
struct OpenArchive {
  explicit OpenArchive(std::vector<std::uint8_t> stored, Form form = Form::Binary) : bytes(std::move(stored)) {
    stream.init(static_cast<std::uint32_t>(bytes.size() + 16));
    stream.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    stream.seek(0);
    if (form == Form::Xml)
      archive = std::make_unique<VxXmlArchive>(&parser);
    else
      archive = std::make_unique<VxArchive>();
    archive->open(&stream, false);
  }
  std::vector<std::uint8_t> bytes;
  VxMemoryStream stream;
  VxXmlArchiveParser parser;
  std::unique_ptr<VxArchive> archive;
};

inline void load(const std::vector<std::uint8_t>& stored, Form form, VxObject& object) {
  if (form == Form::Stream) {
    std::vector<std::uint8_t> copy = stored;
    VxMemoryStream s(copy.data(), static_cast<std::uint32_t>(copy.size()));
    s.advance(static_cast<std::uint32_t>(copy.size()));
    s.seek(0);
    object.loadFromStream(s);
    return;
  }
  OpenArchive open(stored, form);
  if (!open.archive->readObject(1, object)) throw VxException(u"test: no item 1");
}

// Records whose stored form has members outside their fields list declare
// a fillRules overload of their own next to the test (found by argument-
// dependent lookup); all others have none.
template <class T>
void fillRules(T&) {}

// Gives every listed member a value unlike its default: bools flipped,
// numbers from the seed and key, two elements in every list and set.
struct Filler {
  int seed = 10;

  template <class T>
  void operator()(std::uint8_t key, T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      v = !v;
    } else if constexpr (std::is_integral_v<T>) {
      v = static_cast<T>(seed + key * 3 + 2);
    } else if constexpr (std::is_floating_point_v<T>) {
      v = static_cast<T>(seed + key) + 0.25f;  // exact in the XML form's six decimals
    } else if constexpr (std::is_same_v<T, VxString>) {
      v = VxString::formatted(u"text %d <&> %d", seed, key);
    } else if constexpr (std::is_same_v<T, VxTimeZone>) {
      v = VxTimeZone(u"Asia/Seoul", false);
    } else if constexpr (std::is_base_of_v<VxObject, T>) {
      T::fields(v, *this);
      fillRules(v);
    } else {
      using E = typename T::value_type;
      E a{}, b{};
      Filler first{seed + key + 1}, second{seed + key + 2};
      first(1, a);
      second(2, b);
      v = T{a, b};
    }
  }
};

}  // namespace testing_pi
