#include "GuiSkin.h"

#include <cctype>

#include "PlatformWin32/Unicode.h"

namespace win32::gui {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::optional<SkinColour> parseSkinColour(std::string_view text) {
  text = trim(text);
  if (text.size() != 7 || text[0] != '#') return std::nullopt;
  int v[6];
  for (int i = 0; i < 6; ++i) {
    v[i] = hexDigit(text[1 + i]);
    if (v[i] < 0) return std::nullopt;
  }
  return SkinColour{static_cast<std::uint8_t>(v[0] * 16 + v[1]), static_cast<std::uint8_t>(v[2] * 16 + v[3]),
                    static_cast<std::uint8_t>(v[4] * 16 + v[5])};
}

std::optional<Skin> parseSkin(std::string_view text) {
  Skin skin;
  std::string_view section;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[') {
      const std::size_t close = line.find(']');
      section = close == std::string_view::npos ? std::string_view{} : trim(line.substr(1, close - 1));
      continue;
    }
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    if (equalNoCase(section, "Skin")) {
      if (equalNoCase(key, "Name")) skin.name = std::string(value);
    } else if (equalNoCase(section, "Images")) {
      if (!key.empty() && !value.empty()) skin.images[std::string(key)] = std::string(value);
    } else if (equalNoCase(section, "Colours")) {
      struct Slot {
        const char* key;
        std::optional<SkinColour> Skin::*colour;
      };
      static constexpr Slot slots[] = {
          {"Dialog", &Skin::dialog},         {"Text", &Skin::text},           {"Button", &Skin::button},
          {"ButtonText", &Skin::buttonText}, {"DefaultFrame", &Skin::defaultFrame}, {"Edit", &Skin::edit},
          {"Selection", &Skin::selection},   {"Progress", &Skin::progress},   {"Title", &Skin::title},
      };
      for (const Slot& slot : slots) {
        if (equalNoCase(key, slot.key)) skin.*slot.colour = parseSkinColour(value);
      }
    }
  }
  if (skin.name.empty()) return std::nullopt;
  return skin;
}

}  // namespace win32::gui
