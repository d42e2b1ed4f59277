// The faces texts are drawn with. An Xft font draws only its own glyphs, so
// each text gets a face that has all of its characters: Latin, Greek and
// Cyrillic text the face with the metrics of the Windows dialog fonts
// (Liberation Sans) where it has them; any other script the face fontconfig
// ranks first for that script and the program's language among those that
// have every character of the text. The choice is kept per script, so a
// page asks fontconfig once per script it shows.
//
// Korean fonts draw U+005C as a won sign (as Korean Windows shows a path).
// Unless the program's language is Korean, a text holding a backslash takes
// a face that draws it as a backslash, where one has the text's characters.
//
// Thread-safe (one lock); the faces are registered with FLTK, so callers
// hold FLTK's lock as for any FLTK call.
#pragma once

#include <FL/Enumerations.H>

#include <string>
#include <string_view>
#include <vector>

namespace win32::gui {

// Sets up the faces once the display is open.
void setUpFaces();
// The program's language as a tag ("en", "ko", "zh-cn", "zh-tw", "ja", ...):
// the regional form of the Han characters and the backslash rule above.
void setFaceLanguage(std::string tag);
// The one face for the text in the style asked: for a control that draws
// its text in one face (buttons, lists, fields).
Fl_Font faceFor(std::u16string_view text, bool bold, bool italic);
// The text in runs of one face each: a text no face has all of (accented
// Latin beside Hangul) is drawn run by run, every character in a face that
// has it, and a backslash (outside Korean) in one that draws a backslash.
// One run when one face does it all.
struct FaceRun {
  std::u16string text;
  Fl_Font face;
};
std::vector<FaceRun> faceRuns(std::u16string_view text, bool bold, bool italic);
// The characters of the text the face has no glyph for (line breaks and
// tabs are not drawn and never missing); empty when it draws them all.
std::u32string missingGlyphs(Fl_Font face, std::u16string_view text);
// The family name a face was registered with ("Liberation Sans").
std::string faceFamily(Fl_Font face);
// The language setFaceLanguage gave ("en" before).
std::string faceLanguage();
// Whether the face draws U+005C as a backslash (Korean faces draw a won sign).
bool drawsBackslash(Fl_Font face);

}  // namespace win32::gui
