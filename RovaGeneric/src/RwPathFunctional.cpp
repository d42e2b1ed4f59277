#include "RovaGeneric/RwPathFunctional.h"

#include "RovaGeneric/RovaAssert.h"

namespace {

bool isSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

bool isDriveLetter(char16_t c) { return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z'); }

// The next component of a UNC path starting at pos (which follows a
// separator); pos ends on the separator after it, or at the end.
std::u16string_view component(std::u16string_view path, std::size_t& pos) {
  const std::size_t start = pos;
  while (pos < path.size() && !isSeparator(path[pos])) ++pos;
  return path.substr(start, pos - start);
}

}  // namespace

std::u16string RwPathFunctional::pathRoot(std::u16string_view path) {
  if (path.empty()) {
    // Fault reports have always named this source and line for the misuse.
    rova::detail::reportMisuse("path.empty() != true", __PRETTY_FUNCTION__, "RwPathFunctional.cpp", 58);
    return {};
  }
  if (path.size() >= 2 && isDriveLetter(path[0]) && path[1] == u':') {
    return std::u16string(1, path[0]) + u":\\";
  }
  if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
    std::size_t pos = 2;
    std::u16string root = u"\\\\";
    root += component(path, pos);
    root += u'\\';
    if (pos < path.size()) {
      ++pos;
      const std::u16string_view share = component(path, pos);
      if (!share.empty()) {
        root += share;
        root += u'\\';
      }
    }
    return root;
  }
  if (isSeparator(path[0])) return u"\\";
  return {};
}
