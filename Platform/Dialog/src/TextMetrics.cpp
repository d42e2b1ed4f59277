#include "PlatformDialog/TextMetrics.h"

#include <algorithm>

namespace win32 {
namespace {

// Splits text at its line breaks ("\r\n", "\n", "\r").
std::vector<std::u16string_view> hardLines(std::u16string_view text) {
  std::vector<std::u16string_view> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != u'\n' && text[i] != u'\r') continue;
    lines.push_back(text.substr(start, i - start));
    if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    start = i + 1;
  }
  lines.push_back(text.substr(start));
  return lines;
}

bool isWide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
         (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
         (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool isZeroWidth(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
         c == 0xFEFF;
}

}  // namespace

std::vector<std::u16string> TextMetrics::wrapLines(const Font& font, std::u16string_view text, int maxWidth) const {
  std::vector<std::u16string> out;
  if (text.empty()) return out;
  const auto fits = [&](std::u16string_view s) { return textExtent(font, s).cx <= maxWidth; };
  for (std::u16string_view hard : hardLines(text)) {
    std::u16string line;
    // Starts a line with word; a word too wide for any line is broken
    // between characters (never inside a surrogate pair).
    const auto startLine = [&](std::u16string_view word) {
      while (!fits(word)) {
        std::size_t take = 1;
        while (take < word.size() && fits(word.substr(0, take + 1))) ++take;
        if (take < word.size() && take > 1 && (word[take] & 0xFC00) == 0xDC00) --take;
        if (take >= word.size()) break;
        out.emplace_back(word.substr(0, take));
        word.remove_prefix(take);
      }
      line.assign(word);
    };
    std::size_t i = 0;
    bool first = true;
    while (i < hard.size()) {
      std::size_t wordStart = i;
      while (wordStart < hard.size() && hard[wordStart] == u' ') ++wordStart;
      std::size_t wordEnd = wordStart;
      while (wordEnd < hard.size() && hard[wordEnd] != u' ') ++wordEnd;
      const std::u16string_view spaces = hard.substr(i, wordStart - i);
      const std::u16string_view word = hard.substr(wordStart, wordEnd - wordStart);
      i = wordEnd;
      if (word.empty()) break;  // trailing spaces take no room
      if (first) {
        // Leading spaces of a line the text breaks itself are kept.
        std::u16string lead(spaces);
        lead.append(word);
        if (fits(lead)) line = std::move(lead);
        else startLine(word);
        first = false;
        continue;
      }
      std::u16string candidate = line;
      candidate.append(spaces).append(word);
      if (fits(candidate)) {
        line = std::move(candidate);
      } else {
        out.push_back(std::move(line));
        line.clear();
        startLine(word);
      }
    }
    out.push_back(std::move(line));
  }
  return out;
}

Size TextMetrics::wrappedExtent(const Font& font, std::u16string_view text, int maxWidth) const {
  const std::vector<std::u16string> lines = wrapLines(font, text, maxWidth);
  Size size;
  // A line in a taller face (the East Asian faces a drawing backend takes
  // for some scripts) is as high as that face's lines.
  const int height = lineHeight(font);
  for (const std::u16string& line : lines) {
    const Size extent = textExtent(font, line);
    size.cx = std::max(size.cx, extent.cx);
    size.cy += std::max(height, extent.cy);
  }
  return size;
}

int FixedTextMetrics::emOf(const Font& font) {
  const int em = font.height < 0 ? -font.height : font.height;
  return em == 0 ? 11 : em;
}

int FixedTextMetrics::charWidth(const Font& font, char32_t c) {
  if (isZeroWidth(c)) return 0;
  const int w = std::max(1, emOf(font) / 2);
  return isWide(c) ? 2 * w : w;
}

Size FixedTextMetrics::textExtent(const Font& font, std::u16string_view text) const {
  int width = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if ((c & 0xFC00) == 0xD800 && i + 1 < text.size() && (text[i + 1] & 0xFC00) == 0xDC00) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    }
    width += charWidth(font, c);
  }
  return {width, lineHeight(font)};
}

int FixedTextMetrics::lineHeight(const Font& font) const {
  const int em = emOf(font);
  return em + em / 4;
}

int FixedTextMetrics::averageCharWidth(const Font& font) const { return std::max(1, emOf(font) / 2); }

}  // namespace win32
