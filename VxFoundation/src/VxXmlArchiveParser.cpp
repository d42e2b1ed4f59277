/*
 * Writes a tree of archive elements as an XML document and reads such documents back into a tree.
 * Writing goes through document, which emits the declaration and the opening root tag and then
 * lets saveLoop recurse over the root's children, choosing each tag from the element's array,
 * string and type flags. Reading goes through parse, which takes the stream's remaining bytes and,
 * when direct reading is enabled, the delegate is a VxTreedArchive and the root is fresh, first
 * tries readDirectly. If that fails, it resets the root and falls back to rapidxml, which is
 * guarded by a nesting check, and parseLoop then builds children node by node from one shared Pool
 * and hands them to the delegate. Both save and parse clear resultText_ first, and failures in
 * saveLoop and parseLoop record their reason there.
 */
#include "VxFoundation/VxXmlArchiveParser.h"

#include <algorithm>
#include <boost/property_tree/detail/rapidxml.hpp>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <typeinfo>
#include <stdexcept>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxAssert.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxStream.h"
#include "VxFoundation/VxTreedArchive.h"
#include "XmlArchiveReading.h"

namespace Orvo {

namespace rx = boost::property_tree::detail::rapidxml;

namespace xmlreading {

namespace {

// Only ASCII capitals in s are folded, so lower must already be lower-case; a length mismatch
// fails at once.
bool equalsAscii(const char* s, std::size_t n, std::string_view lower) {
  if (n != lower.size()) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower[i]) return false;
  }
  return true;
}

// Up to eight bytes in one number, the first in the lowest byte.
constexpr std::uint64_t packed(const char* s, std::size_t n) {
  // Bytes above n stay zero; callers keep n at most eight, since a larger n would shift by 64 or
  // more.
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
  return v;
}

// The ASCII capitals of a packed name made small, all eight bytes at once.
constexpr std::uint64_t lowered(std::uint64_t v) {
  // Per byte, adding 0x3F to the low seven bits sets the top bit exactly from 'A' up, and adding
  // 0x25 sets it exactly above 'Z'; sums stay below 0x100, so no carry crosses bytes. ~v drops
  // bytes that had their top bit set. Example: 'R' (0x52) gives 0x91 and 0x77, so its capital bit
  // survives, is shifted from 0x80 to 0x20, and 0x52|0x20 is 'r'.
  constexpr std::uint64_t Ones = 0x0101010101010101u;
  const std::uint64_t low7 = v & (0x7F * Ones);
  const std::uint64_t atLeastA = low7 + (0x80 - 'A') * Ones;
  const std::uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * Ones;
  const std::uint64_t capitals = atLeastA & ~aboveZ & ~v & (0x80 * Ones);
  return v | capitals >> 2;
}

// The tags by a multiplicative hash of their packed lower-case names,
// searched for at compile time so that no two share a slot.
struct TagTable {
  // The top six bits of the 64-bit product pick one of the 64 slots.
  static constexpr int Shift = 58;
  std::uint64_t multiplier = 0;
  // A zero entry marks an empty slot; no tag name packs to zero.
  std::uint64_t names[64] = {};
  int tags[64] = {};
};

constexpr TagTable makeTagTable() {
  constexpr struct {
    std::string_view name;
    int tag;
  } Tags[] = {{"object", ObjectTag},
              {"array", ArrayTag},
              {"string", StringTag},
              {"root", RootTag},
              {"bool", VxArchive::TypeBool},
              {"int8", VxArchive::TypeInt8},
              {"uint8", VxArchive::TypeUint8},
              {"int16", VxArchive::TypeInt16},
              {"uint16", VxArchive::TypeUint16},
              {"int32", VxArchive::TypeInt32},
              {"uint32", VxArchive::TypeUint32},
              {"int64", VxArchive::TypeInt64},
              {"uint64", VxArchive::TypeUint64},
              {"float32", VxArchive::TypeFloat32},
              {"float64", VxArchive::TypeFloat64},
              {"binary", VxArchive::TypeBinary}};
  // Each multiplier is tried until all sixteen names land in distinct slots; the whole search runs
  // during constant evaluation.
  for (std::uint64_t multiplier = 0x9E3779B97F4A7C15u;; multiplier += 0x632BE59BD9B4E01Au) {
    TagTable table;
    table.multiplier = multiplier;
    bool distinct = true;
    for (const auto& t : Tags) {
      const std::uint64_t name = packed(t.name.data(), t.name.size());
      const auto slot = static_cast<std::size_t>((name * multiplier) >> TagTable::Shift);
      // A collision abandons this multiplier and starts over with the next one.
      if (table.names[slot]) {
        distinct = false;
        break;
      }
      table.names[slot] = name;
      table.tags[slot] = t.tag;
    }
    if (distinct) return table;
  }
}

// A constexpr variable, so the search never runs at program start.
constexpr TagTable Tags = makeTagTable();

}  // namespace

// Tags in any letter case; names hold no zero bytes, so the packed letters
// alone tell the tags apart.
int tagOfPacked(std::uint64_t name) {
  // Lowering first makes the lookup ignore ASCII letter case; the stored names are all lower-case
  // ASCII.
  name = lowered(name);
  const auto slot = static_cast<std::size_t>((name * Tags.multiplier) >> TagTable::Shift);
  // The exact compare rejects any name that merely hashes to an occupied slot. An empty slot holds
  // zero, so name must be nonzero, as the header requires.
  return Tags.names[slot] == name ? Tags.tags[slot] : InvalidTag;
}

// No tag is longer than seven bytes, so any name over eight is rejected before packing, which also
// keeps packed within its limit.
int tagOf(const char* s, std::size_t n) { return n == 0 || n > 8 ? InvalidTag : tagOfPacked(packed(s, n)); }

AttributeKind attributeKind(const char* s, std::size_t n) {
  if (equalsAscii(s, n, "key")) return AttributeKind::Key;
  if (equalsAscii(s, n, "datasize")) return AttributeKind::Datasize;
  if (equalsAscii(s, n, "version")) return AttributeKind::Version;
  if (equalsAscii(s, n, "encoding")) return AttributeKind::Encoding;
  if (equalsAscii(s, n, "xml")) return AttributeKind::Xml;
  return AttributeKind::Other;
}

// Example of the pass order: "&amp;gt;" passes the first two passes untouched and becomes "&gt;"
// in the last, with no later pass to turn it into '>'. Writing happens at or behind reading, so in
// place is sound.
std::size_t unescapeString(char* text, std::size_t size) {
  static constexpr std::string_view pairs[][2] = {{"&gt;", ">"}, {"&lt;", "<"}, {"&amp;", "&"}};
  // Text without any '&' needs no pass.
  if (!std::memchr(text, '&', size)) return size;
  for (const auto& pair : pairs) {
    const std::string_view from = pair[0];
    const char to = pair[1][0];
    std::size_t out = 0;
    for (std::size_t in = 0; in < size;) {
      if (text[in] == '&' && std::string_view(text + in, size - in).starts_with(from)) {
        text[out++] = to;
        in += from.size();
      } else {
        text[out++] = text[in++];
      }
    }
    size = out;
  }
  return size;
}

// dataSize comes in holding the element's current size; each fixed-width type overwrites it with
// its width in bytes.
Element::Value scalarValue(std::uint8_t type, const char* text, std::size_t textSize, std::uint32_t& dataSize) {
  switch (type) {
    case VxArchive::TypeBool:
      dataSize = 1;
      // Any nonzero integer text is true, so "2" reads as true; writing produces only 1 or 0.
      return toNumber<std::int32_t>(text, textSize, &VxString::toInt32) != 0;
    case VxArchive::TypeInt8:
      dataSize = 1;
      return toNumber<std::int8_t>(text, textSize, &VxString::toInt8);
    case VxArchive::TypeUint8:
      dataSize = 1;
      return toNumber<std::uint8_t>(text, textSize, &VxString::toUint8);
    case VxArchive::TypeInt16:
      dataSize = 2;
      return toNumber<std::int16_t>(text, textSize, &VxString::toInt16);
    case VxArchive::TypeUint16:
      dataSize = 2;
      return toNumber<std::uint16_t>(text, textSize, &VxString::toUint16);
    case VxArchive::TypeInt32:
      dataSize = 4;
      return toNumber<std::int32_t>(text, textSize, &VxString::toInt32);
    case VxArchive::TypeUint32:
      dataSize = 4;
      return toNumber<std::uint32_t>(text, textSize, &VxString::toUint32);
    case VxArchive::TypeInt64:
      dataSize = 8;
      return toNumber<std::int64_t>(text, textSize, &VxString::toInt64);
    case VxArchive::TypeUint64:
      dataSize = 8;
      return toNumber<std::uint64_t>(text, textSize, &VxString::toUint64);
    case VxArchive::TypeFloat32:
      dataSize = 4;
      // Floating types have no fast path and always go through VxString's conversion.
      return VxString::fromUtf8(std::string_view(text, textSize)).toFloat32();
    case VxArchive::TypeFloat64:
      dataSize = 8;
      return VxString::fromUtf8(std::string_view(text, textSize)).toFloat64();
    default:
      // Binary. The claimed size must fit the text, so that nothing sized
      // from it can ask for more than the document holds.
      if (dataSize > (static_cast<std::uint64_t>(textSize) + 3) / 4 * 3)
        throw VxBadCastException(u"VxXmlArchiveParser::parseLoop()");
      // Example of the bound: 8 bytes of text allow a claimed size of at most (8+3)/4*3 = 6 bytes,
      // and empty text allows only 0. The throw is reported by parseLoop as an invalid tag
      // datatype.
      return VxString::fromUtf8(std::string_view(text, textSize));
  }
}

// Objects, arrays and strings carry a type below TypeBool and keep their value here; strings get
// theirs in parseLoop.
void readValue(Element& element, const char* text, std::size_t textSize) {
  if (element.type() < VxArchive::TypeBool || element.type() > VxArchive::TypeBinary) return;
  std::uint32_t dataSize = element.dataSize();
  element.setValue(scalarValue(element.type(), text, textSize, dataSize));
  element.setDataSize(dataSize);
}

}  // namespace xmlreading

using namespace xmlreading;

namespace {

using XmlNode = rx::xml_node<char>;

// Entities are decoded and closing tags must match their opening tags; text
// is taken as element values, so no separate text nodes are built.
constexpr int ParseFlags = rx::parse_no_data_nodes | rx::parse_validate_closing_tags;

// The line that the text of an unexpected failure has always named; readers
// match the text as it stands.
constexpr int UnknownFailureLine = 460;

// Written once at the top of every document.
const char* const Declaration = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>";

// Indexed directly by element type in saveLoop, so the order must follow the archive's type
// numbers from TypeObject to TypeBinary.
const std::string_view TypeTags[] = {"object", "bool",  "int8",   "uint8",   "int16",   "uint16", "int32",
                                "uint32", "int64", "uint64", "float32", "float64", "binary"};

// An attribute under its lower-cased name.
struct NamedAttribute {
  AttributeKind kind;
  std::string name;  // for other names only
  // Points into the parsed document's buffer and is valid only while that buffer lives.
  const char* value;
  std::size_t valueSize;
};

// The attributes of an element with names the reader does not know, in the
// order of their lower-cased names.
std::vector<NamedAttribute> sortedAttributes(const XmlNode* node) {
  std::vector<NamedAttribute> attributes;
  for (const auto* a = node->first_attribute(); a; a = a->next_attribute()) {
    NamedAttribute attribute{attributeKind(a->name(), a->name_size()), {}, a->value(), a->value_size()};
    if (attribute.kind == AttributeKind::Other) {
      std::string lower(a->name(), a->name_size());
      // ASCII-only names are lowered byte by byte; any other name goes through VxString's full
      // lower-casing.
      if (std::all_of(lower.begin(), lower.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
      else
        lower = VxString::fromUtf8(lower).toLower().toUtf8();
      attribute.name = std::move(lower);
      // A non-ASCII name may lower-case into a known one.
      attribute.kind = attributeKind(attribute.name.data(), attribute.name.size());
    }
    attributes.push_back(std::move(attribute));
  }
  // Indexed by AttributeKind, so the order here must match the enum, which is alphabetical.
  static const char* const KnownNames[] = {"datasize", "encoding", "key", "version", "xml"};
  auto nameOf = [](const NamedAttribute& a) -> std::string_view {
    return a.kind == AttributeKind::Other ? std::string_view(a.name) : KnownNames[static_cast<int>(a.kind)];
  };
  // The stable sort keeps document order among equal names, so of several "key" attributes the
  // last one in the document wins.
  std::stable_sort(attributes.begin(), attributes.end(),
                   [&](const NamedAttribute& x, const NamedAttribute& y) { return nameOf(x) < nameOf(y); });
  return attributes;
}

// The deepest element nesting of a document, found without recursion, so
// that the recursive reader is only given documents it can finish. It
// follows the reader's own lexical rules for comments, CDATA, processing
// instructions, the document type and quoted attribute values.
int nestingDepth(const char* p, const char* end) {
  // depth may go below zero on stray closing tags; deepest is unaffected, and rapidxml then
  // rejects such a document.
  int depth = 0, deepest = 0;
  auto skipPast = [&](const char* q, const char* token) {
    const std::size_t n = std::strlen(token);
    const char* hit = std::search(q, end, token, token + n);
    return hit == end ? end : hit + n;
  };
  while (p < end) {
    // Text between tags is skipped in one search for the next '<'.
    p = static_cast<const char*>(std::memchr(p, '<', static_cast<std::size_t>(end - p)));
    if (!p) break;
    ++p;
    if (p >= end) break;
    if (*p == '!') {
      if (end - p >= 3 && p[1] == '-' && p[2] == '-') {
        // A comment, skipped past its "-->"; an unterminated one runs to the end.
        p = skipPast(p + 3, "-->");
      } else if (end - p >= 8 && std::memcmp(p, "![CDATA[", 8) == 0) {
        p = skipPast(p + 8, "]]>");
      } else {
        // The document type, whose internal subset in brackets may contain '>' that does not end
        // it.
        int brackets = 0;
        for (; p < end; ++p) {
          if (*p == '[') ++brackets;
          else if (*p == ']') --brackets;
          else if (*p == '>' && brackets <= 0) break;
        }
      }
    } else if (*p == '?') {
      // A processing instruction or the declaration, neither of which nests.
      p = skipPast(p + 1, "?>");
    } else if (*p == '/') {
      // A closing tag; the scan for the next '<' passes over its name.
      --depth;
    } else {
      // To the '>' that ends the tag, skipping quoted attribute values.
      const char* q = p;
      while (q < end) {
        while (q < end && *q != '>' && *q != '"' && *q != '\'') ++q;
        if (q == end || *q == '>') break;
        const char quote = *q++;
        while (q < end && *q != quote) ++q;
        if (q < end) ++q;
      }
      // Example: in "<a><b/></a>" the '/' before '>' keeps b from counting, so the result is 1. An
      // unterminated tag still counts.
      const bool selfClosing = q < end && q > p && q[-1] == '/';
      if (!selfClosing && ++depth > deepest) deepest = depth;
      p = q;
    }
  }
  return deepest;
}

// Appends an element's text; the archive's own escaping comes first, then
// the document's.
void appendEscaped(std::string& out, const std::string& text) {
  // One pass, one character at a time, so each '&' written comes only from the text and is escaped
  // once.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '>': out += "&gt;"; break;
      case '<': out += "&lt;"; break;
      default: out += c;
    }
  }
}

template <class... Args>
void appendPrintf(std::string& out, const char* format, Args... args) {
  // Output is cut at 399 bytes; a formatting error (negative n) appends nothing.
  char buffer[400];
  const int n = std::snprintf(buffer, sizeof buffer, format, args...);
  if (n > 0) out.append(buffer, static_cast<std::size_t>(std::min<int>(n, sizeof buffer - 1)));
}

}  // namespace

// Builds the opening root tag, carrying version 1, once per parser; document reuses it.
VxXmlArchiveParser::VxXmlArchiveParser()
    : rootTag_(VxString::formatted(u"<%@ version=\"%d\">", VxString(u"root"), 1).toUtf8()) {}

VxXmlArchiveParser::~VxXmlArchiveParser() = default;

// --- writing ----------------------------------------------------------------------

std::string VxXmlArchiveParser::document(const VxTreedArchiveElement& root) {
  // Only the root's children are written; the root element's own key, type and value never appear.
  std::string out;
  out += Declaration;
  out += '\n';
  out += rootTag_;
  for (const auto& child : root.children()) saveLoop(out, *child, 1);
  out += "\n</root>\n";
  return out;
}

bool VxXmlArchiveParser::save(VxStream& stream, const VxTreedArchiveElement& root) {
  // Any exception thrown while building or writing, or a short write, becomes one VxException;
  // otherwise the result is always true.
  resultText_ = VxString();
  try {
    const std::string text = document(root);
    if (stream.write(text.data(), static_cast<std::uint32_t>(text.size())) != text.size())
      throw VxException(u"VxXmlArchiveParser::save", 0);
  } catch (...) {
    throw VxException(u"VxXmlArchiveParser::save", 0);
  }
  return true;
}

void VxXmlArchiveParser::saveLoop(std::string& out, const VxTreedArchiveElement& e, int depth) {
  const char* tag;
  // A type beyond TypeBinary is recorded and asserted, and the element is still written under the
  // object tag.
  if (e.type() > VxArchive::TypeBinary) {
    resultText_ = u"ParserResult::UNKNOWN_ELEMENT_DATA_TYPE";
    VXASSERT(false, "Unknown element data type");
    tag = "object";
  } else if (e.isArray()) {
    tag = "array";
  } else if (e.isString()) {
    tag = "string";
  } else {
    tag = TypeTags[e.type()].data();
  }
  out += '\n';
  out.append(static_cast<std::size_t>(depth), '\t');
  // Only plain binary elements carry datasize, the size the reader checks against the text.
  if (e.type() == VxArchive::TypeBinary && !e.isArray() && !e.isString())
    appendPrintf(out, "<%s key=\"%d\" datasize=\"%d\">", tag, static_cast<int>(e.key()),
                 static_cast<int>(e.dataSize()));
  else
    appendPrintf(out, "<%s key=\"%d\">", tag, static_cast<int>(e.key()));

  // Children take precedence: an element with children never has its value written.
  if (e.hasChildren()) {
    for (const auto& child : e.children()) saveLoop(out, *child, depth + 1);
    out += '\n';
    out.append(static_cast<std::size_t>(depth), '\t');
  } else if (e.isString()) {
    const VxString* text = std::get_if<VxString>(&e.value());
    if (text) appendEscaped(out, text->toUtf8());
  } else if (e.type() != VxArchive::TypeObject && e.type() <= VxArchive::TypeBinary) {
    std::visit(
        [&](const auto& v) {
          using V = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<V, VxString>) out += v.toUtf8();
          else if constexpr (std::is_same_v<V, bool>) out += v ? '1' : '0';
          else if constexpr (std::is_same_v<V, float> || std::is_same_v<V, double>)
            appendPrintf(out, "%f", static_cast<double>(v));
          else if constexpr (std::is_same_v<V, std::uint32_t>) appendPrintf(out, "%u", v);
          else if constexpr (std::is_same_v<V, std::int64_t>) appendPrintf(out, "%lld", static_cast<long long>(v));
          else if constexpr (std::is_same_v<V, std::uint64_t>)
            appendPrintf(out, "%llu", static_cast<unsigned long long>(v));
          else appendPrintf(out, "%d", static_cast<int>(v));
        },
        e.value());
  }
  // The closing tag repeats the tag chosen above, matching the closing-tag check when reading.
  out += "</";
  out += tag;
  out += '>';
}

// --- reading ----------------------------------------------------------------------

namespace {

// A root as the archive's open leaves it: what a failed direct read puts back.
bool isFresh(const VxTreedArchiveElement& root) {
  // Matches the state root.reset(0, TypeObject) produces, so a failed direct read leaves a root
  // this test still accepts.
  const VxString* text = std::get_if<VxString>(&root.value());
  return !root.hasChildren() && root.key() == 0 && root.type() == VxArchive::TypeObject && !root.isString() &&
         !root.isArray() && !root.isRegrouped() && root.dataSize() == 0 && root.elementCount() == 0 && text &&
         text->isEmpty();
}

}  // namespace

bool VxXmlArchiveParser::parse(VxStream& stream, VxTreedArchiveElement& root) {
  resultText_ = VxString();
  const std::uint32_t at = stream.position();
  // The read starts at the stream's current position; a position at or past the end gives an empty
  // read.
  const std::uint32_t size = stream.length() > at ? stream.length() - at : 0;
  std::unique_ptr<char[]> buffer;
  auto readAll = [&] {
    // The extra byte holds the terminating zero that rapidxml's in-place parse needs.
    buffer = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(size) + 1);
    buffer[size] = '\0';
    // A short read is a failure, not a truncated document.
    if (size && stream.read(buffer.get(), size) != size) throw VxException(u"VxXmlArchiveParser::parse", 0);
  };

  if (directReading_ && size && dynamic_cast<VxTreedArchive*>(delegate_) && isFresh(root)) {
    // A plain memory stream is read in place; its position ends where a
    // read would leave it.
    const bool inPlace = typeid(stream) == typeid(VxMemoryStream);
    if (!inPlace) readAll();
    const char* text = inPlace ? reinterpret_cast<const char*>(static_cast<VxMemoryStream&>(stream).data()) + at
                               : buffer.get();
    {
      // Scoped so that the pool gives back its unused slots before the root can be reset.
      VxTreedArchiveElement::Pool pool;
      if (readDirectly(text, size, root, pool)) {
        // Only an in-place read has to move the position; readAll has already consumed the stream.
        if (inPlace) stream.seek(at + size);
        return true;
      }
    }
    // Discards whatever the failed direct read left half-filled.
    root.reset(0, VxArchive::TypeObject);
  }
  // After a failed direct read from a copied buffer, that buffer is reused, since the stream
  // cannot be read again.
  if (!buffer) readAll();

  rx::xml_document<char> doc;
  try {
    // rapidxml descends recursively, so a document nested beyond MaxDepth is rejected before it is
    // parsed. This error, parse errors and allocation failures all become the same VxException.
    if (nestingDepth(buffer.get(), buffer.get() + size) > MaxDepth) throw std::runtime_error("nested too deeply");
    // rapidxml edits the buffer in place and its node names and values point into it, so buffer
    // must outlive parseLoop, as this local does.
    doc.parse<ParseFlags>(buffer.get());
  } catch (...) {
    throw VxException(u"VxXmlArchiveParser::parse", 0);
  }
  const XmlNode* first = doc.first_node();
  // A document holding no element at all fails here.
  if (!first) throw VxException(u"VxXmlArchiveParser::parse", 0);
  VxTreedArchiveElement::Pool pool;
  // One pool serves the whole tree, so consecutive elements share blocks.
  return parseLoop(first, root, pool);
}

bool VxXmlArchiveParser::parseLoop(const void* xmlNode, VxTreedArchiveElement& element,
                                   VxTreedArchiveElement::Pool& pool) {
  const auto* node = static_cast<const XmlNode*>(xmlNode);
  if (!delegate_) {
    resultText_ = u"ParserResult::NO_PARSER_DELEGATE_ASSIGNED";
    VXASSERT(false, "No delegate assigned");
    return false;
  }

  std::size_t childCount = 0;
  // Only element nodes count, which gives both the array's element count and the reservation
  // below.
  for (const XmlNode* c = node->first_node(); c; c = c->next_sibling()) childCount += c->type() == rx::node_element;

  const int tag = tagOf(node->name(), node->name_size());
  bool isRootTag = false;
  if (tag == ObjectTag) {
    element.setType(VxArchive::TypeObject);
  } else if (tag == ArrayTag) {
    element.setType(VxArchive::TypeObject);
    element.setArray(true);
    element.setElementCount(static_cast<std::uint32_t>(childCount));
  } else if (tag == StringTag) {
    element.setType(VxArchive::TypeObject);
    element.setString(true);
  } else if (tag == RootTag) {
    // The root tag keeps the element's type and is the only tag that needs no key.
    isRootTag = true;
  } else if (tag >= VxArchive::TypeBool && tag <= VxArchive::TypeBinary) {
    element.setType(static_cast<std::uint8_t>(tag));
  } else {
    resultText_ = u"ParserResult::PARSE_FAIL_INVALID_TAG";
    return false;
  }

  // Attributes take effect in the order of their lower-cased names. When
  // every name is a known one, that is all "datasize" attributes, then all
  // "key" attributes, each kind in document order; the others known have no
  // effect. Only a document with other names needs them lower-cased and
  // sorted.
  bool allKnown = true;
  bool hasKey = false;
  for (const auto* a = node->first_attribute(); a; a = a->next_attribute()) {
    const AttributeKind kind = attributeKind(a->name(), a->name_size());
    if (kind == AttributeKind::Other) {
      allKnown = false;
      break;
    }
    hasKey = hasKey || kind == AttributeKind::Key;
  }
  std::optional<std::vector<NamedAttribute>> sorted;
  if (!allKnown) {
    sorted = sortedAttributes(node);
    hasKey = std::any_of(sorted->begin(), sorted->end(), [](const auto& a) { return a.kind == AttributeKind::Key; });
  }
  // Every other tag without a key fails, whichever path the attributes take.
  if (!isRootTag && !hasKey) {
    resultText_ = u"ParserResult::PARSE_FAILED_NO_KEY_ATTRIBUTE";
    return false;
  }

  char* text = node->value();
  std::size_t textSize = node->value_size();
  // Blank-only text counts as empty, so an object whose closing tag sits on its own line has no
  // value text.
  if (std::all_of(text, text + textSize, isXmlBlank)) textSize = 0;

  try {
    // Datasize before key matches the sorted order, since "datasize" sorts before "key".
    if (allKnown) {
      for (const auto* a = node->first_attribute(); a; a = a->next_attribute())
        if (attributeKind(a->name(), a->name_size()) == AttributeKind::Datasize)
          element.setDataSize(toNumber<std::uint32_t>(a->value(), a->value_size(), &VxString::toUint32));
      if (hasKey)
        for (const auto* a = node->first_attribute(); a; a = a->next_attribute())
          if (attributeKind(a->name(), a->name_size()) == AttributeKind::Key)
            element.setKey(toNumber<std::uint8_t>(a->value(), a->value_size(), &VxString::toUint8));
    } else {
      for (const NamedAttribute& a : *sorted) {
        if (a.kind == AttributeKind::Datasize) {
          element.setDataSize(toNumber<std::uint32_t>(a.value, a.valueSize, &VxString::toUint32));
        } else if (a.kind == AttributeKind::Key) {
          element.setKey(toNumber<std::uint8_t>(a.value, a.valueSize, &VxString::toUint8));
        } else if (a.kind == AttributeKind::Other) {
          // An unknown attribute fails the element; encoding, version and xml are accepted and
          // ignored.
          resultText_ = u"ParserResult::PARSE_FAIL_INVALID_ATTRIBUTE";
          return false;
        }
      }
    }
    // Throws VxBadCastException for a binary size that does not fit its text and for texts
    // VxString cannot convert.
    readValue(element, text, textSize);
  } catch (const VxBadCastException&) {
    resultText_ = u"ParserResult::PARSE_FAIL_INVALID_TAG_DATATYPE";
    return false;
  } catch (...) {
    // The file name and line in this text are fixed and do not follow the source.
    resultText_ = VxString::formatted(u"ParserResult::PARSE_FAIL_UNKNOWN(%s:%d)", "VxXmlArchiveParser.cpp",
                                      UnknownFailureLine);
    return false;
  }

  // String text is decoded a second time, in the buffer, after rapidxml's own entity decoding.
  if (element.isString())
    element.setValue(VxString::fromUtf8(std::string_view(text, unescapeString(text, textSize))));

  element.reserveChildren(childCount);
  for (const XmlNode* c = node->first_node(); c; c = c->next_sibling()) {
    if (c->type() != rx::node_element) continue;
    // Each child starts as a keyless object from the pool and takes its tag, key and value from
    // its node.
    auto child = pool.make(0, VxArchive::TypeObject);
    // A failing child is freed here, but siblings already added stay in element, so the tree is
    // left half-filled.
    if (!parseLoop(c, *child, pool)) return false;
    // Ownership of the child passes to the delegate, which attaches it to element.
    delegate_->addChild(element, std::move(child));
  }
  return true;
}

}  // namespace Orvo
