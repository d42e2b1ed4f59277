// Reads a document straight from its text into the element tree, in one pass
// and without the general XML reader's node tree, when the document keeps to
// the forms the archive's own writer produces (and a few harmless variants).
//
// The general reader is the rule: for every document this reader accepts, it
// must build exactly the tree the general reader builds, and a document that
// the general reader would refuse, or that this reader does not fully follow,
// is left to the general reader. So anything unusual here (CDATA, a
// document type, comments or processing instructions inside elements,
// numeric character references, unknown attributes, a value that does not
// convert, a zero byte, nesting deeper than the general reader allows) makes
// this reader give up, and the caller starts again with the general reader,
// which then gives the result and the failure texts.
//
// The lexical rules followed are the general reader's own: an element name
// runs to a blank, '/', '>' or '?'; an attribute name to a blank or one of
// "!/<=>?"; attribute values are quoted with ' or "; an element's value is
// its first run of text (everything from the end of a tag to the next '<'),
// with the five named entities decoded and any other '&' kept; closing tags
// must repeat the opening name byte for byte.
#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxXmlArchiveParser.h"
#include "XmlArchiveReading.h"

namespace Orvo::xmlreading {

namespace {

struct CharTable {
  bool in[256];
  // Every byte except those listed; bytes above 127 always belong.
  constexpr explicit CharTable(std::string_view except) : in() {
    for (bool& b : in) b = true;
    for (char c : except) in[static_cast<unsigned char>(c)] = false;
  }
  bool operator()(char c) const { return in[static_cast<unsigned char>(c)]; }
};

constexpr CharTable NameChar(std::string_view("\0\t\n\r />?", 8));
constexpr CharTable AttributeNameChar(std::string_view("\0\t\n\r !/<=>?", 11));

inline bool allBlank(const char* s, const char* e) {
  for (; s < e; ++s)
    if (!isXmlBlank(*s)) return false;
  return true;
}

// Where a run of text ends: at the first '<' in [p, e). Null when there is
// none or the run holds a zero byte (which ends the document for the
// general reader); ampersand tells whether the run holds a '&'.
inline const char* endOfRun(const char* p, const char* e, bool& ampersand) {
  ampersand = false;
#if defined(__SSE2__)
  const __m128i lt = _mm_set1_epi8('<'), amp = _mm_set1_epi8('&'), zero = _mm_setzero_si128();
  for (; e - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(
        _mm_or_si128(_mm_cmpeq_epi8(bytes, lt), _mm_cmpeq_epi8(bytes, amp)), _mm_cmpeq_epi8(bytes, zero))));
    for (; hits; hits &= hits - 1) {
      const char* hit = p + __builtin_ctz(hits);
      if (*hit == '<') return hit;
      if (*hit == '&') ampersand = true;
      else return nullptr;
    }
  }
#endif
  for (; p < e; ++p) {
    if (*p == '<') return p;
    if (*p == '&') ampersand = true;
    else if (*p == '\0') return nullptr;
  }
  return nullptr;
}

// The first n bytes at p (n from 1 to 8, with eight bytes readable) in one
// number, the first byte lowest: how names are compared.
inline std::uint64_t nameWord(const char* p, std::size_t n) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return n < 8 ? word & ((std::uint64_t{1} << (8 * n)) - 1) : word;
}

// Whether [s, e) holds the byte c.
inline bool contains(const char* s, const char* e, char c) {
  return s < e && std::memchr(s, c, static_cast<std::size_t>(e - s)) != nullptr;
}

class DirectReader {
 public:
  DirectReader(const char* text, std::size_t size, Element::Pool& pool)
      : p_(text), end_(text + size), pool_(pool) {}

  bool read(Element& root);

 private:
  // An element whose closing tag has not been reached yet. Its element is
  // made when it closes, with everything known.
  struct Open {
    const char* name;
    std::size_t nameSize;
    std::uint64_t packedName;  // its bytes in one number when read that way, else 0
    int tag;
    std::uint8_t key;
    bool hasDataSize;
    std::uint32_t dataSize;
    std::size_t firstChild;  // its finished children start here in children_
    const char* text;        // its first run of text, if any
    const char* textEnd;
    bool textHasAmpersand;
  };

  // Blanks, comments and processing instructions outside the root element.
  bool skipMisc();
  // The element whose '<' has just been passed, up to the end of its opening
  // tag.
  enum class Opened { Failed, Open, Empty, Done };
  Opened openElement();
  // Attributes in any form from p_ to the end of the opening tag.
  bool readAttributes(Open& open);
  // Makes the element of the innermost open one (the root itself for the
  // outermost) and hands it to its parent.
  bool closeElement(Element& root);
  // A number element written as the writer does, its digits straight up to
  // its closing tag, made at once and handed to its parent; false, with
  // nothing read, for any other.
  bool finishNumber(const Open& open);
  // The value an element gets from its text (an object's is an empty text);
  // throws when the text is no value of its type.
  Element::Value valueOf(int tag, const char* text, std::size_t textSize, std::uint32_t& dataSize);
  // The text of [s, e), which holds a '&', with the document's entities
  // decoded into scratch_; false to give up.
  bool decoded(const char* s, const char* e, const char*& text, std::size_t& size);

  const char* p_;
  const char* const end_;
  Element::Pool& pool_;
  std::vector<Open> open_;
  // The elements made so far whose parent is still open, in document order.
  std::vector<std::unique_ptr<Element>> children_;
  std::string scratch_;
};

bool DirectReader::skipMisc() {
  auto skipPast = [this](std::string_view token) {
    const char* hit = std::search(p_, end_, token.begin(), token.end());
    if (hit == end_ || contains(p_, hit, '\0')) return false;
    p_ = hit + token.size();
    return true;
  };
  for (;;) {
    while (p_ < end_ && isXmlBlank(*p_)) ++p_;
    const auto left = static_cast<std::size_t>(end_ - p_);
    if (left >= 2 && p_[0] == '<' && p_[1] == '?') {
      p_ += 2;
      if (!skipPast("?>")) return false;
    } else if (left >= 4 && std::memcmp(p_, "<!--", 4) == 0) {
      p_ += 4;
      if (!skipPast("-->")) return false;
    } else {
      return true;
    }
  }
}

bool DirectReader::decoded(const char* s, const char* e, const char*& text, std::size_t& size) {
  static constexpr struct {
    std::string_view entity;
    char c;
  } Named[] = {{"&amp;", '&'}, {"&apos;", '\''}, {"&quot;", '"'}, {"&gt;", '>'}, {"&lt;", '<'}};
  scratch_.clear();
  while (s < e) {
    if (*s != '&') {
      const char* amp = static_cast<const char*>(std::memchr(s, '&', static_cast<std::size_t>(e - s)));
      const char* stop = amp ? amp : e;
      scratch_.append(s, stop);
      s = stop;
      continue;
    }
    if (e - s > 1 && s[1] == '#') return false;
    bool replaced = false;
    for (const auto& n : Named) {
      if (static_cast<std::size_t>(e - s) >= n.entity.size() && std::memcmp(s, n.entity.data(), n.entity.size()) == 0) {
        scratch_ += n.c;
        s += n.entity.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) scratch_ += *s++;
  }
  text = scratch_.data();
  size = scratch_.size();
  return true;
}

DirectReader::Opened DirectReader::openElement() {
  if (open_.size() >= VxXmlArchiveParser::MaxDepth) return Opened::Failed;
  const char* p = p_;
  const char* const e = end_;
  const char* name = p;
  while (p < e && NameChar(*p)) ++p;
  const auto nameSize = static_cast<std::size_t>(p - name);
  int tag = InvalidTag;
  std::uint64_t packedName = 0;
  if (nameSize - 1 < 8) {
    if (e - name >= 8) {
      packedName = nameWord(name, nameSize);
      tag = tagOfPacked(packedName);
    } else {
      tag = tagOf(name, nameSize);
    }
  }
  if (tag == InvalidTag) return Opened::Failed;
  Open& open = open_.emplace_back(
      Open{name, nameSize, packedName, tag, 0, false, 0, children_.size(), nullptr, nullptr, false});

  // The writer's form: one blank, key="N" with N from 0 to 255, and for
  // binary elements datasize="N"; anything else is read the long way.
  const char* q = p;
  bool plain = e - q >= 7 && std::memcmp(q, " key=\"", 6) == 0;
  if (plain) {
    q += 6;
    unsigned key = 0;
    const char* digits = q;
    while (q < e && *q >= '0' && *q <= '9' && q - digits < 3) key = key * 10 + static_cast<unsigned>(*q++ - '0');
    plain = q > digits && key <= 255 && q < e && *q == '"';
    open.key = static_cast<std::uint8_t>(key);
    if (plain) ++q;
  }
  if (plain && e - q >= 12 && std::memcmp(q, " datasize=\"", 11) == 0) {
    q += 11;
    std::uint64_t size = 0;
    const char* digits = q;
    while (q < e && *q >= '0' && *q <= '9' && q - digits < 10) size = size * 10 + static_cast<unsigned>(*q++ - '0');
    plain = q > digits && size <= 0xFFFFFFFFu && q < e && *q == '"';
    open.hasDataSize = true;
    open.dataSize = static_cast<std::uint32_t>(size);
    if (plain) ++q;
  }
  if (plain && q < e && (*q == '>' || *q == '/')) {
    p = q;
  } else {
    open.key = 0;
    open.hasDataSize = false;
    open.dataSize = 0;
    p_ = p;
    if (!readAttributes(open)) return Opened::Failed;
    p = p_;
  }

  if (p < e && *p == '>') {
    p_ = p + 1;
    return plain && finishNumber(open) ? Opened::Done : Opened::Open;
  }
  if (e - p >= 2 && p[0] == '/' && p[1] == '>') {
    p_ = p + 2;
    return Opened::Empty;
  }
  return Opened::Failed;
}

bool DirectReader::readAttributes(Open& open) {
  // With only known names, each taking effect as it is read ends with the
  // last "datasize" and the last "key", as taking them in name order does.
  bool hasKey = false;
  auto skipBlanks = [this] {
    while (p_ < end_ && isXmlBlank(*p_)) ++p_;
  };
  skipBlanks();
  while (p_ < end_ && AttributeNameChar(*p_)) {
    const char* attribute = p_;
    while (p_ < end_ && AttributeNameChar(*p_)) ++p_;
    const AttributeKind kind = attributeKind(attribute, static_cast<std::size_t>(p_ - attribute));
    if (kind == AttributeKind::Other) return false;
    skipBlanks();
    if (p_ == end_ || *p_ != '=') return false;
    ++p_;
    skipBlanks();
    if (p_ == end_ || (*p_ != '"' && *p_ != '\'')) return false;
    const char quote = *p_++;
    const char* valueEnd = static_cast<const char*>(std::memchr(p_, quote, static_cast<std::size_t>(end_ - p_)));
    if (!valueEnd || contains(p_, valueEnd, '\0')) return false;
    const char* value = p_;
    auto valueSize = static_cast<std::size_t>(valueEnd - p_);
    if (contains(p_, valueEnd, '&') && !decoded(p_, valueEnd, value, valueSize)) return false;
    p_ = valueEnd + 1;
    try {
      if (kind == AttributeKind::Datasize) {
        open.dataSize = toNumber<std::uint32_t>(value, valueSize, &VxString::toUint32);
        open.hasDataSize = true;
      } else if (kind == AttributeKind::Key) {
        open.key = toNumber<std::uint8_t>(value, valueSize, &VxString::toUint8);
        hasKey = true;
      }
    } catch (...) {
      return false;
    }
    skipBlanks();
  }
  return hasKey || open.tag == RootTag;
}

bool DirectReader::finishNumber(const Open& open) {
  if (open.tag < VxArchive::TypeBool || open.tag > VxArchive::TypeUint64 || !open.packedName || open_.size() == 1)
    return false;
  // Plain decimal of up to 18 digits, as the shared conversion's quick
  // path takes it; anything else is left to the general way.
  const char* p = p_;
  const char* const e = end_;
  const bool negative = p < e && *p == '-';
  if (negative) ++p;
  const char* const digits = p;
  std::int64_t v = 0;
  for (; p < e && static_cast<unsigned char>(*p - '0') < 10 && p - digits < 18; ++p) v = v * 10 + (*p - '0');
  if (p == digits) return false;
  if (negative) v = -v;
  // "</" and the name, then '>'; eight bytes of the name are compared at once.
  if (e - p < 11 || p[0] != '<' || p[1] != '/' || p[2 + open.nameSize] != '>') return false;
  if (nameWord(p + 2, open.nameSize) != open.packedName) return false;

  std::unique_ptr<Element> made;
  const auto make = [&]<class T>(T value) {
    made = pool_.make(open.key, static_cast<std::uint8_t>(open.tag), value);
    made->setDataSize(open.tag == VxArchive::TypeBool ? 1 : sizeof(T));
  };
  const auto fits = [v]<class T>(T) {
    return v >= static_cast<std::int64_t>(std::numeric_limits<T>::min()) &&
           (v <= 0 || static_cast<std::uint64_t>(v) <= static_cast<std::uint64_t>(std::numeric_limits<T>::max()));
  };
  // Unsigned types take no sign at all, not even "-0".
  if (negative && (open.tag == VxArchive::TypeUint8 || open.tag == VxArchive::TypeUint16 ||
                   open.tag == VxArchive::TypeUint32 || open.tag == VxArchive::TypeUint64))
    return false;
  switch (open.tag) {
    case VxArchive::TypeBool:
      if (!fits(std::int32_t{})) return false;
      make(v != 0);
      break;
    case VxArchive::TypeInt8:
      if (!fits(std::int8_t{})) return false;
      make(static_cast<std::int8_t>(v));
      break;
    case VxArchive::TypeUint8:
      if (!fits(std::uint8_t{})) return false;
      make(static_cast<std::uint8_t>(v));
      break;
    case VxArchive::TypeInt16:
      if (!fits(std::int16_t{})) return false;
      make(static_cast<std::int16_t>(v));
      break;
    case VxArchive::TypeUint16:
      if (!fits(std::uint16_t{})) return false;
      make(static_cast<std::uint16_t>(v));
      break;
    case VxArchive::TypeInt32:
      if (!fits(std::int32_t{})) return false;
      make(static_cast<std::int32_t>(v));
      break;
    case VxArchive::TypeUint32:
      if (!fits(std::uint32_t{})) return false;
      make(static_cast<std::uint32_t>(v));
      break;
    case VxArchive::TypeInt64:
      make(v);
      break;
    default:
      make(static_cast<std::uint64_t>(v));
      break;
  }
  p_ = p + 3 + open.nameSize;
  open_.pop_back();
  children_.push_back(std::move(made));
  return true;
}

Element::Value DirectReader::valueOf(int tag, const char* text, std::size_t textSize, std::uint32_t& dataSize) {
  if (tag >= VxArchive::TypeBool && tag <= VxArchive::TypeBinary)
    return scalarValue(static_cast<std::uint8_t>(tag), text, textSize, dataSize);
  if (tag != StringTag) return VxString();
  // Only a decoded text can hold '&', and that one is ours to change.
  if (contains(text, text + textSize, '&')) textSize = unescapeString(scratch_.data(), textSize);
  return VxString::fromUtf8(std::string_view(text, textSize));
}

bool DirectReader::closeElement(Element& root) {
  const Open& open = open_.back();
  const std::size_t childCount = children_.size() - open.firstChild;
  const bool scalar = open.tag >= VxArchive::TypeBool && open.tag <= VxArchive::TypeBinary;
  const auto type = static_cast<std::uint8_t>(scalar ? open.tag : VxArchive::TypeObject);

  const char* text = open.text ? open.text : "";
  auto textSize = static_cast<std::size_t>(open.textEnd - open.text);
  if (open.textHasAmpersand && !decoded(open.text, open.textEnd, text, textSize)) return false;
  if (allBlank(text, text + textSize)) textSize = 0;
  std::uint32_t dataSize = open.dataSize;
  const bool isRoot = open_.size() == 1;
  std::unique_ptr<Element> made;
  Element* element = &root;
  try {
    if (Element::Value value = valueOf(open.tag, text, textSize, dataSize); isRoot) {
      root.setKey(open.key);
      root.setType(type);
      root.setValue(std::move(value));
    } else {
      made = pool_.make(open.key, type, std::move(value));
      element = made.get();
    }
  } catch (...) {
    return false;
  }
  element->setDataSize(dataSize);
  if (open.tag == ArrayTag) {
    element->setArray(true);
    element->setElementCount(static_cast<std::uint32_t>(childCount));
  } else if (open.tag == StringTag) {
    element->setString(true);
  }
  if (childCount) {
    element->reserveChildren(childCount);
    for (std::size_t i = open.firstChild; i < children_.size(); ++i) element->appendChild(std::move(children_[i]));
    children_.resize(open.firstChild);
  }
  open_.pop_back();
  if (made) children_.push_back(std::move(made));
  return true;
}

bool DirectReader::read(Element& root) {
  if (end_ - p_ >= 3 && static_cast<unsigned char>(p_[0]) == 0xEF && static_cast<unsigned char>(p_[1]) == 0xBB &&
      static_cast<unsigned char>(p_[2]) == 0xBF)
    p_ += 3;
  if (!skipMisc() || end_ - p_ < 2 || *p_ != '<' || p_[1] == '!') return false;
  ++p_;
  Opened opened = openElement();
  if (opened == Opened::Failed || opened == Opened::Done || (opened == Opened::Empty && !closeElement(root)))
    return false;

  while (!open_.empty()) {
    bool ampersand;
    const char* lt = endOfRun(p_, end_, ampersand);
    if (!lt || end_ - lt < 2) return false;
    if (lt != p_) {
      Open& open = open_.back();
      if (!open.text) {
        open.text = p_;
        open.textEnd = lt;
        open.textHasAmpersand = ampersand;
      } else if (!allBlank(p_, lt)) {
        return false;
      }
    }
    const char* p = lt + 1;
    if (*p == '/') {
      ++p;
      const Open& open = open_.back();
      if (static_cast<std::size_t>(end_ - p) < open.nameSize) return false;
      if (open.packedName && end_ - p >= 8) {
        if (nameWord(p, open.nameSize) != open.packedName) return false;
      } else if (std::memcmp(p, open.name, open.nameSize) != 0) {
        return false;
      }
      p += open.nameSize;
      if (p < end_ && NameChar(*p)) return false;
      while (p < end_ && isXmlBlank(*p)) ++p;
      if (p == end_ || *p != '>') return false;
      p_ = p + 1;
      if (!closeElement(root)) return false;
    } else if (*p == '!' || *p == '?') {
      return false;
    } else {
      p_ = p;
      opened = openElement();
      if (opened == Opened::Failed || (opened == Opened::Empty && !closeElement(root))) return false;
      // Done: a number already made and handed to its parent.
    }
  }
  return skipMisc() && p_ == end_;
}

}  // namespace

bool readDirectly(const char* text, std::size_t size, Element& root, Element::Pool& pool) {
  return DirectReader(text, size, pool).read(root);
}

}  // namespace Orvo::xmlreading
