#include "VxFoundation/VxTimeFormatter.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "PlatformWin32/Unicode.h"
#include "VxFoundation/VxStream.h"
#include "VxFoundation/VxTime.h"

namespace Orvo {

namespace {

constexpr std::u16string_view Letters = u"@AaBbCcDdEeFGgHhIjklMmnOpRrSsTtUuVvWwXxYyZz";
// Characters of one directive's output, not counting the terminator.
constexpr std::size_t BufferSize = 256;

bool isLetter(char16_t c) { return Letters.find(c) != std::u16string_view::npos; }

[[noreturn]] void unknownType(char16_t following) {
  std::string text = "Orvo::VxTimeFormatter::formatTime(): Unknown type \"%";
  if (following != 0) text += win32::narrow(std::u16string_view(&following, 1));
  text += "\"\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

// wchar_t is 32 bits here: code points one to one, surrogate pairs joined.
std::wstring toWide(std::u16string_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

void appendUtf16(std::u16string& out, const wchar_t* s, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<std::uint32_t>(s[i]);
    if (c < 0x10000) {
      out.push_back(c >= 0xD800 && c <= 0xDFFF ? u'\uFFFD' : static_cast<char16_t>(c));
    } else if (c <= 0x10FFFF) {
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(u'\uFFFD');
    }
  }
}

}  // namespace

VxString VxTimeFormatter::formatTime(const VxTime& time) const {
  const std::u16string_view fmt = format_.view();
  const std::size_t n = fmt.size();
  const std::tm tm = time.toTm();
  std::u16string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t pct = fmt.find(u'%', pos);
    if (pct == std::u16string_view::npos) {
      out.append(fmt.substr(pos));
      break;
    }
    if (pct + 1 < n && fmt[pct + 1] == u'%') {
      out.append(fmt.substr(pos, pct + 1 - pos));
      pos = pct + 2;
      continue;
    }
    std::size_t end = pct + 1;
    while (end < n && !isLetter(fmt[end])) ++end;
    if (end >= n) unknownType(pct + 1 < n ? fmt[pct + 1] : 0);
    out.append(fmt.substr(pos, pct - pos));
    pos = end + 1;

    if (fmt[end] == u'p') {
      const VxString& text = tm.tm_hour < 12 ? am_ : pm_;
      if (!text.isEmpty()) {
        out.append(text.view());
        continue;
      }
    }
    const std::wstring directive = toWide(fmt.substr(pct, end + 1 - pct));
    wchar_t buffer[BufferSize];
    // 0 is both "empty" and "did not fit"; either way nothing is appended,
    // as the buffer's content is unspecified after an overflow.
    const std::size_t written = std::wcsftime(buffer, BufferSize, directive.c_str(), &tm);
    appendUtf16(out, buffer, written);
  }
  return VxString(std::move(out));
}

VxObject* VxTimeFormatter::clone() const { return new VxTimeFormatter(*this); }

void VxTimeFormatter::saveToStream(VxStream& stream) const {
  format_.saveToStream(stream);
  am_.saveToStream(stream);
  pm_.saveToStream(stream);
}

void VxTimeFormatter::loadFromStream(VxStream& stream) {
  format_.loadFromStream(stream);
  am_.loadFromStream(stream);
  pm_.loadFromStream(stream);
}

VxString VxTimeFormatter::toString() const {
  return VxString::formatted(u"format=\"%@\", am=\"%@\", pm=\"%@\"", format_, am_, pm_);
}

}  // namespace Orvo
