// What both readers of XML archives share: the tags and attributes they
// know, the conversion of an element's text into its value, and the
// archive's own decoding of string texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

#include "VxFoundation/VxString.h"
#include "VxFoundation/VxTreedArchiveElement.h"

namespace Orvo::xmlreading {

using Element = VxTreedArchiveElement;

// What a tag makes of an element: the archive types from TypeBool to
// TypeBinary stand for themselves.
constexpr int ObjectTag = 0, ArrayTag = 100, StringTag = 101, RootTag = 102, InvalidTag = -1;

// The tag named by s (any letter case), or InvalidTag.
int tagOf(const char* s, std::size_t n);
// The same for a name of one to eight bytes given as one number, the first
// byte lowest and the bytes above the name zero.
int tagOfPacked(std::uint64_t name);

// The attributes the reader knows, in the order of their names.
enum class AttributeKind { Datasize, Encoding, Key, Version, Xml, Other };

// The known attribute named by s (any ASCII letter case), or Other.
AttributeKind attributeKind(const char* s, std::size_t n);

inline bool isXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Plain decimal integers are converted here; everything else (signs,
// blanks, letters, values out of range) goes through VxString's conversion,
// whose results and exceptions are the rule.
template <class T>
inline bool fastInteger(const char* s, std::size_t n, T& out) {
  if (n == 0 || n > 18) return false;
  bool negative = s[0] == '-';
  std::size_t i = negative ? 1 : 0;
  if (i == n || (negative && std::is_unsigned_v<T>)) return false;
  std::int64_t v = 0;
  for (; i < n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  if constexpr (std::is_signed_v<T>) {
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min())) return false;
  }
  if (v > 0 && static_cast<std::uint64_t>(v) > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
    return false;
  out = static_cast<T>(v);
  return true;
}

template <class T>
inline T toNumber(const char* s, std::size_t n, T (VxString::*slow)() const) {
  T v{};
  if (fastInteger(s, n, v)) return v;
  return (VxString::fromUtf8(std::string_view(s, n)).*slow)();
}


// The archive's decoding of a string's text, after the document's own
// entity decoding: each reference is replaced throughout before the next.
// Every replacement shortens the text, so it is done in place; returns the
// new length.
std::size_t unescapeString(char* text, std::size_t size);

// The value of an element of a type from TypeBool to TypeBinary from its
// text, with the data size of the type (binary elements keep the size they
// were given, which must fit the text); a text that is no value of the type
// throws.
Element::Value scalarValue(std::uint8_t type, const char* text, std::size_t textSize, std::uint32_t& dataSize);

// The value of an element from its text, as above; an object keeps its value.
void readValue(Element& element, const char* text, std::size_t textSize);

// Reads a document in one pass straight from its text into root (a fresh
// element), appending children directly. False, with root possibly half
// filled, when the document is not one this reader follows completely; the
// general reader must then read it (see XmlDirectReader.cpp).
bool readDirectly(const char* text, std::size_t size, Element& root, Element::Pool& pool);

}  // namespace Orvo::xmlreading
