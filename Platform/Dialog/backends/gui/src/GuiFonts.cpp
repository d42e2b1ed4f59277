#include "GuiFonts.h"

#include <FL/Fl.H>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <vector>

namespace win32::gui {
namespace {

// The face Latin, Greek and Cyrillic text takes when it has the glyphs.
constexpr char BaseFamily[] = "Liberation Sans";

// Scripts, as bits of a text's mask. Digits, punctuation and spaces of
// ASCII belong to none: every face has them.
constexpr unsigned LatinScript = 1;
constexpr unsigned GreekScript = 2;
constexpr unsigned CyrillicScript = 4;
constexpr unsigned HangulScript = 8;
constexpr unsigned KanaScript = 16;
constexpr unsigned HanScript = 32;
constexpr unsigned OtherScript = 64;

unsigned scriptOf(char32_t c) {
  if (c < 0x80) return ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ? LatinScript : 0u;
  if (c < 0x370) return LatinScript;
  if (c < 0x400) return GreekScript;
  if (c < 0x530) return CyrillicScript;
  if (c >= 0x1E00 && c < 0x1F00) return LatinScript;
  if (c >= 0x1F00 && c < 0x2000) return GreekScript;
  if ((c >= 0x1100 && c < 0x1200) || (c >= 0x3130 && c < 0x3190) || (c >= 0xA960 && c < 0xA980) ||
      (c >= 0xAC00 && c < 0xD800)) {
    return HangulScript;
  }
  if ((c >= 0x3040 && c < 0x3100) || (c >= 0x31F0 && c < 0x3200) || (c >= 0xFF65 && c < 0xFFA0)) return KanaScript;
  if ((c >= 0x2E80 && c < 0x3040) || (c >= 0x3400 && c < 0xA000) || (c >= 0xF900 && c < 0xFB00) ||
      (c >= 0xFF00 && c < 0xFFF0) || c >= 0x20000) {
    return HanScript;
  }
  if (c >= 0x2000 && c < 0x2070) return 0;  // general punctuation: dashes, quotes, ellipsis
  return OtherScript;
}

bool notDrawn(char32_t c) { return c == U'\n' || c == U'\r' || c == U'\t'; }

std::u32string codePoints(std::u16string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    out += c;
  }
  return out;
}

// A face family registered with FLTK in its four styles.
struct Family {
  std::string name;
  FcCharSet* charset = nullptr;  // owned
  bool backslash = true;         // draws U+005C as a backslash
  Fl_Font faces[4] = {};         // regular, bold, italic, bold italic
  ~Family() {
    if (charset != nullptr) FcCharSetDestroy(charset);
  }
  bool covers(const std::u32string& chars) const {
    return std::all_of(chars.begin(), chars.end(),
                       [&](char32_t c) { return notDrawn(c) || FcCharSetHasChar(charset, c) == FcTrue; });
  }
};

struct FaceState {
  std::mutex mutex;
  bool ready = false;
  std::string language = "en";
  Fl_Font next = FL_FREE_FONT;
  std::deque<std::string> names;  // FLTK keeps the pointers it is given
  std::vector<std::unique_ptr<Family>> families;
  Family* base = nullptr;
  std::map<std::pair<unsigned, bool>, Family*> byScripts;  // scripts, backslash asked
  std::map<std::u32string, Family*> byChars;               // texts no script's face covered
  std::map<std::string, bool> backslashByFile;
};

FaceState& state() {
  static FaceState s;
  return s;
}

// A U+005C glyph of one contour is a backslash; the won sign Korean faces
// draw there has several. A face FreeType cannot read is taken at its word.
bool fileDrawsBackslash(FaceState& s, const std::string& file, int index) {
  const std::string key = file + "#" + std::to_string(index);
  if (auto it = s.backslashByFile.find(key); it != s.backslashByFile.end()) return it->second;
  bool backslash = true;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) == 0) {
    FT_Face face = nullptr;
    if (FT_New_Face(library, file.c_str(), index, &face) == 0) {
      if (FT_Load_Char(face, 0x5C, FT_LOAD_NO_SCALE | FT_LOAD_NO_BITMAP) == 0 &&
          face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
        backslash = face->glyph->outline.n_contours == 1;
      }
      FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
  }
  s.backslashByFile[key] = backslash;
  return backslash;
}

bool patternDrawsBackslash(FaceState& s, FcPattern* font) {
  FcChar8* file = nullptr;
  int index = 0;
  if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch) return true;
  FcPatternGetInteger(font, FC_INDEX, 0, &index);
  return fileDrawsBackslash(s, reinterpret_cast<const char*>(file), index);
}

// The family of a font fontconfig found, registered with FLTK once.
Family* familyOf(FaceState& s, FcPattern* font) {
  FcChar8* name = nullptr;
  FcCharSet* charset = nullptr;
  if (FcPatternGetString(font, FC_FAMILY, 0, &name) != FcResultMatch ||
      FcPatternGetCharSet(font, FC_CHARSET, 0, &charset) != FcResultMatch) {
    return nullptr;
  }
  const std::string family = reinterpret_cast<const char*>(name);
  for (const auto& f : s.families) {
    if (f->name == family) return f.get();
  }
  auto made = std::make_unique<Family>();
  made->name = family;
  made->charset = FcCharSetCopy(charset);
  made->backslash = patternDrawsBackslash(s, font);
  const char styles[4] = {' ', 'B', 'I', 'P'};
  for (int i = 0; i < 4; ++i) {
    s.names.push_back(std::string(1, styles[i]) + family);
    made->faces[i] = s.next++;
    Fl::set_font(made->faces[i], s.names.back().c_str());
  }
  s.families.push_back(std::move(made));
  return s.families.back().get();
}

// The language fontconfig ranks faces for: the script's own, and for Han
// characters the program's language where it is Chinese or Japanese.
std::string languageFor(const FaceState& s, unsigned scripts) {
  if ((scripts & HangulScript) != 0) return "ko";
  if ((scripts & KanaScript) != 0) return "ja";
  if ((scripts & HanScript) != 0) {
    if (s.language == "zh-tw" || s.language == "ja" || s.language == "ko") return s.language;
    return "zh-cn";
  }
  if ((scripts & CyrillicScript) != 0) return "ru";
  if ((scripts & GreekScript) != 0) return "el";
  return s.language;
}

// Whether the face serves Chinese too. Machines often rank a Chinese face
// that also has Hangul first for Korean; Hangul looks as Korean programs
// show it in a face made for Korean.
bool servesChinese(FcPattern* font) {
  FcLangSet* languages = nullptr;
  if (FcPatternGetLangSet(font, FC_LANG, 0, &languages) != FcResultMatch) return false;
  return FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("zh-cn")) != FcLangDifferentLang;
}

// The first face in fontconfig's order for the language that has every
// character (and draws a backslash, when asked; is not one for program
// code; and for Hangul is made for Korean, where one is); failing that the
// one that has the most of them.
Family* search(FaceState& s, const std::u32string& chars, unsigned scripts, bool backslash) {
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
  const std::string language = languageFor(s, scripts);
  FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>(language.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcFontSet* set = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
  FcPatternDestroy(pattern);
  if (set == nullptr) return nullptr;
  const bool hangul = (scripts & HangulScript) != 0 && (scripts & (HanScript | KanaScript)) == 0;
  using Score = std::tuple<std::size_t, bool, bool, bool>;
  FcPattern* best = nullptr;
  // Characters missing, a backslash drawn wrong, a face for program code
  // (all characters equally wide), Hangul in a Chinese face.
  Score bestScore{chars.size() + 1, true, true, true};
  for (int i = 0; i < set->nfont; ++i) {
    FcCharSet* charset = nullptr;
    if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch) continue;
    const auto missing = static_cast<std::size_t>(std::count_if(
        chars.begin(), chars.end(), [&](char32_t c) { return !notDrawn(c) && FcCharSetHasChar(charset, c) != FcTrue; }));
    if (missing > std::get<0>(bestScore)) continue;
    const bool wrong = backslash && !patternDrawsBackslash(s, set->fonts[i]);
    int spacing = FC_PROPORTIONAL;
    FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &spacing);
    const Score score{missing, wrong, spacing != FC_PROPORTIONAL, hangul && servesChinese(set->fonts[i])};
    if (score < bestScore) {
      bestScore = score;
      best = set->fonts[i];
    }
    if (score == Score{0, false, false, false}) break;
  }
  Family* family = best != nullptr ? familyOf(s, best) : nullptr;
  FcFontSetDestroy(set);
  return family;
}

void setUp(FaceState& s) {
  if (s.ready) return;
  s.ready = true;
  FcInit();
  // The base face, when the machine has it; otherwise fontconfig's choice
  // for Latin text stands in.
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(BaseFamily));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  if (FcPattern* font = FcFontMatch(nullptr, pattern, &result)) {
    s.base = familyOf(s, font);
    FcPatternDestroy(font);
  }
  FcPatternDestroy(pattern);
}

// What a text needs: its scripts' face, whether its backslashes must be
// drawn as backslashes, and the one face that draws all of it (null when
// none does).
struct Text {
  Family* primary = nullptr;
  bool backslash = false;
  Family* single = nullptr;
};

Text textOf(FaceState& s, const std::u32string& chars) {
  Text t;
  if (s.base != nullptr && s.base->covers(chars)) {
    t.primary = t.single = s.base;
    return t;
  }
  unsigned scripts = 0;
  for (char32_t c : chars) scripts |= scriptOf(c);
  t.backslash = chars.find(U'\\') != std::u32string::npos && s.language != "ko";
  Family*& byScripts = s.byScripts[{scripts, t.backslash}];
  if (byScripts == nullptr) byScripts = search(s, chars, scripts, t.backslash);
  t.primary = byScripts;
  if (t.primary != nullptr && t.primary->covers(chars) && (!t.backslash || t.primary->backslash)) t.single = t.primary;
  return t;
}

// The one face for a text: its scripts' face where that has every
// character, else the face that has the most of them (searched once per
// set of characters).
Family* familyFor(FaceState& s, const std::u32string& chars) {
  const Text t = textOf(s, chars);
  if (t.single != nullptr) return t.single;
  if (t.primary != nullptr && t.primary->covers(chars)) return t.primary;
  std::u32string key = chars;
  std::sort(key.begin(), key.end());
  key.erase(std::unique(key.begin(), key.end()), key.end());
  key += t.backslash ? U'1' : U'0';
  Family*& byChars = s.byChars[key];
  if (byChars == nullptr) {
    unsigned scripts = 0;
    for (char32_t c : chars) scripts |= scriptOf(c);
    byChars = search(s, chars, scripts, t.backslash);
  }
  if (byChars != nullptr) return byChars;
  return t.primary != nullptr ? t.primary : s.base;
}

Family* familyByFace(FaceState& s, Fl_Font face) {
  for (const auto& f : s.families) {
    if (std::find(std::begin(f->faces), std::end(f->faces), face) != std::end(f->faces)) return f.get();
  }
  return nullptr;
}

}  // namespace

void setUpFaces() {
  FaceState& s = state();
  std::lock_guard lock(s.mutex);
  setUp(s);
}

void setFaceLanguage(std::string tag) {
  FaceState& s = state();
  std::lock_guard lock(s.mutex);
  if (tag == s.language) return;
  s.language = std::move(tag);
  s.byScripts.clear();
  s.byChars.clear();
}

Fl_Font faceFor(std::u16string_view text, bool bold, bool italic) {
  FaceState& s = state();
  std::lock_guard lock(s.mutex);
  setUp(s);
  const Family* family = familyFor(s, codePoints(text));
  const int style = (bold ? 1 : 0) + (italic ? 2 : 0);
  return family != nullptr ? family->faces[style] : FL_HELVETICA;
}

std::vector<FaceRun> faceRuns(std::u16string_view text, bool bold, bool italic) {
  FaceState& s = state();
  std::lock_guard lock(s.mutex);
  setUp(s);
  const int style = (bold ? 1 : 0) + (italic ? 2 : 0);
  const std::u32string chars = codePoints(text);
  const Text t = textOf(s, chars);
  if (t.single != nullptr) return {{std::u16string(text), t.single->faces[style]}};
  // No face has it all: each character in the text's face where that has
  // it, else in the face of its own script.
  std::vector<FaceRun> runs;
  std::size_t at = 0;
  for (char32_t c : chars) {
    const std::size_t units = c >= 0x10000 ? 2 : 1;
    const Family* family = nullptr;
    if (c == U'\\' && t.backslash) {
      family = s.base != nullptr && s.base->backslash && s.base->covers(U"\\") ? s.base : t.primary;
    } else if (t.primary != nullptr && t.primary->covers(std::u32string(1, c))) {
      family = t.primary;
    } else if (s.base != nullptr && s.base->covers(std::u32string(1, c))) {
      family = s.base;
    } else {
      family = familyFor(s, std::u32string(1, c));
    }
    const Fl_Font face = family != nullptr ? family->faces[style] : FL_HELVETICA;
    if (runs.empty() || runs.back().face != face) runs.push_back({u"", face});
    runs.back().text.append(text.substr(at, units));
    at += units;
  }
  return runs;
}

std::u32string missingGlyphs(Fl_Font face, std::u16string_view text) {
  FaceState& s = state();
  std::lock_guard lock(s.mutex);
  std::u32string missing;
  const Family* family = familyByFace(s, face);
  if (family == nullptr) return missing;
  for (char32_t c : codePoints(text)) {
    if (!notDrawn(c) && FcCharSetHasChar(family->charset, c) != FcTrue && missing.find(c) == std::u32string::npos) {
      missing += c;
    }
  }
  return missing;
}

std::string faceFamily(Fl_Font face) {
  FaceState& s = state();
  std::lock_guard lock(s.mutex);
  const Family* family = familyByFace(s, face);
  return family != nullptr ? family->name : std::string();
}

std::string faceLanguage() {
  FaceState& s = state();
  std::lock_guard lock(s.mutex);
  return s.language;
}

bool drawsBackslash(Fl_Font face) {
  FaceState& s = state();
  std::lock_guard lock(s.mutex);
  const Family* family = familyByFace(s, face);
  return family == nullptr || family->backslash;
}

}  // namespace win32::gui
