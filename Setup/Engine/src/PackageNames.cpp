/*
 * Checks package entry paths against Windows naming rules and turns names into text for messages.
 * checkEntryPath first rejects broken UTF-16 and a leading backslash. It then splits the path with
 * splitEntryPath and passes each component to checkComponent, which also consults
 * isReservedDeviceName. The first reason found is returned; an empty string means the path is
 * accepted.
 */
#include "PackageNames.h"

#include <array>
#include <cstdio>

#include "PlatformWin32/Unicode.h"
#include "SetupEngine/PackageFile.h"

namespace setup::detail {

namespace {

bool isReservedDeviceName(std::u16string_view component) {
  // Windows opens the device for these names whatever the extension, and
  // ignores blanks before the extension.
  std::u16string_view stem = component.substr(0, component.find(u'.'));
  while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
  std::string upper;
  for (const char16_t c : stem) {
    // A non-ASCII character cannot spell a reserved name. Returning here also keeps the narrowing
    // cast below to ASCII.
    if (c >= 0x80) return false;
    upper += static_cast<char>(c >= u'a' && c <= u'z' ? c - 32 : c);
  }
  static constexpr std::array<std::string_view, 4> plain = {"CON", "PRN", "AUX", "NUL"};
  for (const std::string_view name : plain) {
    if (upper == name) return true;
  }
  // COM or LPT plus exactly one digit. For example, "com1 .txt" gives the stem "COM1" and is
  // reserved, while "COM10" has five characters and is not.
  return upper.size() == 4 && (upper.starts_with("COM") || upper.starts_with("LPT")) && upper[3] >= '0' &&
         upper[3] <= '9';
}

std::string checkComponent(std::u16string_view c) {
  if (c == u"." || c == u"..") return "\".\" and \"..\" are not allowed in a path";
  // Each component is measured on its own; the whole path's limit is checked in checkEntryPath.
  if (c.size() > PackageNameLimit) return "a name in the path is longer than 255 characters";
  for (const char16_t ch : c) {
    if (ch < 0x20) return "control character in the name";
    switch (ch) {
      case u':':
        return "drive letter or colon in the name";
      case u'<':
      case u'>':
      case u'"':
      case u'/':
      case u'|':
      case u'?':
      case u'*':
        // The character is ASCII here, so the cast to char keeps it as it is.
        return std::string("character '") + static_cast<char>(ch) + "' is not allowed in a name";
      default:
        break;
    }
  }
  // c is never empty here, because checkEntryPath rejects empty components before calling, so
  // back() is valid.
  if (c.back() == u'.' || c.back() == u' ') return "a name in the path ends with a dot or blank";
  if (isReservedDeviceName(c)) return "reserved device name";
  return {};
}

}  // namespace

std::vector<std::u16string_view> splitEntryPath(std::u16string_view path) {
  std::vector<std::u16string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t cut = path.find(u'\\', start);
    // npos as the count takes the rest of the path. A doubled or trailing backslash yields an
    // empty part, so "a\\\\b" gives "a", "", "b".
    parts.push_back(path.substr(start, cut == std::u16string_view::npos ? cut : cut - start));
    if (cut == std::u16string_view::npos) return parts;
    start = cut + 1;
  }
}

std::string checkEntryPath(std::u16string_view path) {
  if (path.empty()) return "empty name";
  if (path.size() > PackagePathLimit) return "path longer than 259 characters";
  for (std::size_t i = 0; i < path.size(); ++i) {
    const char16_t c = path[i];
    // A high surrogate followed by a low one is a valid pair, and both are skipped. A lone
    // surrogate of either half falls to the next branch.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < path.size() && path[i + 1] >= 0xDC00 && path[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return "the name is not valid UTF-16";
    }
  }
  // Empty components from doubled or trailing backslashes are caught in the loop below.
  if (path.front() == u'\\') return "absolute path";
  for (const std::u16string_view part : splitEntryPath(path)) {
    if (part.empty()) return "empty folder name in the path";
    std::string reason = checkComponent(part);
    if (!reason.empty()) return reason;
  }
  return {};
}

std::string displayName(std::u16string_view name) {
  std::string text = win32::narrow(name);
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    // The escaping works on the UTF-8 bytes. Multi-byte sequences use bytes of 0x80 and above and
    // pass through unchanged, while a tab becomes \x09.
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace setup::detail
