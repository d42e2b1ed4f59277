// A skin description: the colours a skinned dialog is drawn with and the
// pictures it shows instead of the program's own. The text form is an INI
// file of three sections:
//   [Skin]     Name = TYPE1
//   [Colours]  Dialog, Text, Button, ButtonText, DefaultFrame, Edit,
//              Selection, Progress, Title = #RRGGBB
//   [Images]   picture name = the skin's picture drawn in its place
//              ("#132 = RUNNERTYPE1_HEADER")
// A colour that is missing or malformed keeps the plain look's colour.
// Lines starting with ';' are comments.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace win32::gui {

struct SkinColour {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  friend bool operator==(const SkinColour&, const SkinColour&) = default;
};

struct Skin {
  std::string name;
  std::optional<SkinColour> dialog, text, button, buttonText, defaultFrame, edit, selection, progress, title;
  std::map<std::string, std::string> images;
};

// Nothing when the text is not a skin description (no [Skin] section with a
// name).
std::optional<Skin> parseSkin(std::string_view text);
// "#RRGGBB", nothing for anything else.
std::optional<SkinColour> parseSkinColour(std::string_view text);

}  // namespace win32::gui
