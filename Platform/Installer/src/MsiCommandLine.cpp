#include "MsiCommandLine.h"

namespace win32::msi {

namespace {

bool isBlank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

}  // namespace

bool parseCommandLine(std::u16string_view text, Properties& properties) {
  std::size_t i = 0;
  for (;;) {
    while (i < text.size() && isBlank(text[i])) ++i;
    if (i == text.size()) return true;
    const std::size_t nameStart = i;
    while (i < text.size() && isPropertyNameChar(text[i])) ++i;
    if (i == nameStart || i == text.size() || text[i] != u'=') return false;
    std::u16string name(text.substr(nameStart, i - nameStart));
    ++i;
    std::u16string value;
    // A value is made of plain runs and quoted runs up to the next blank
    // outside quotes, so A="x y"z and A=x"y z" both work as on Windows.
    while (i < text.size() && !isBlank(text[i])) {
      if (text[i] != u'"') {
        value += text[i++];
        continue;
      }
      ++i;
      for (;;) {
        if (i == text.size()) return false;
        if (text[i] == u'"') {
          if (i + 1 < text.size() && text[i + 1] == u'"') {
            value += u'"';
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        value += text[i++];
      }
    }
    properties[std::move(name)] = std::move(value);
  }
}

}  // namespace win32::msi
