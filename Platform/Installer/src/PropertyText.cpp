#include "PropertyText.h"

#include <algorithm>

namespace win32::msi {

namespace {

bool isHex(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

int hexValue(char16_t c) { return c <= u'9' ? c - u'0' : (c | 0x20) - u'a' + 10; }

}  // namespace

bool isPropertyNameChar(char16_t c) {
  return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'.';
}

std::u16string formatText(std::u16string_view text, const Properties& props) {
  std::u16string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != u'[') {
      out += text[i++];
      continue;
    }
    // "[\x]" is x, whatever x is, ']' included.
    if (i + 3 < text.size() && text[i + 1] == u'\\' && text[i + 3] == u']') {
      out += text[i + 2];
      i += 4;
      continue;
    }
    const std::size_t close = text.find(u']', i + 1);
    if (close == std::u16string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    const std::u16string_view inner = text.substr(i + 1, close - i - 1);
    if (!inner.empty() && std::all_of(inner.begin(), inner.end(), isPropertyNameChar)) {
      if (auto it = props.find(std::u16string(inner)); it != props.end()) out += it->second;
    } else {
      out.append(text.substr(i, close - i + 1));
    }
    i = close + 1;
  }
  return out;
}

std::vector<std::u16string> formatMultiString(std::u16string_view text, const Properties& props) {
  std::vector<std::u16string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t sep = text.find(u"[~]", start);
    std::u16string part = formatText(text.substr(start, sep - start), props);
    if (!part.empty()) parts.push_back(std::move(part));
    if (sep == std::u16string_view::npos) break;
    start = sep + 3;
  }
  return parts;
}

bool parseDword(std::u16string_view text, DWORD& out) {
  if (text.empty() || text.size() > 11) return false;
  std::size_t i = text[0] == u'-' ? 1 : 0;
  if (i == text.size()) return false;
  std::int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return false;
    v = v * 10 + (text[i] - u'0');
  }
  if (text[0] == u'-') v = -v;
  if (v < -2147483648LL || v > 4294967295LL) return false;
  out = static_cast<DWORD>(v);
  return true;
}

bool parseHex(std::u16string_view text, std::vector<std::uint8_t>& out) {
  if (text.size() % 2 != 0) return false;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (!isHex(text[i]) || !isHex(text[i + 1])) return false;
    out.push_back(static_cast<std::uint8_t>(hexValue(text[i]) * 16 + hexValue(text[i + 1])));
  }
  return true;
}

bool normalizeProductCode(std::u16string_view in, std::u16string& out) {
  if (in.size() != 38 || in.front() != u'{' || in.back() != u'}') return false;
  out.assign(in);
  for (std::size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (in[i] != u'-') return false;
    } else if (!isHex(in[i])) {
      return false;
    } else if (out[i] >= u'a') {
      out[i] = static_cast<char16_t>(out[i] - u'a' + u'A');
    }
  }
  return true;
}

}  // namespace win32::msi
