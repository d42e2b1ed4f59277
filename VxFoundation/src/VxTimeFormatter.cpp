/*
 * Renders a VxTime as text from a strftime-style format, with optional replacement strings for the
 * morning and afternoon marker, and saves and loads those three strings in a fixed order.
 * formatTime() copies literal text, turns %% into %, and hands each other directive, with any
 * characters between % and its conversion letter, to wcsftime, converting between UTF-16 and wide
 * characters on the way. A directive with no conversion letter before the end of the format stops
 * the process.
 */
#include "VxFoundation/VxTimeFormatter.h"
#include "VxFoundation/VxArchive.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include "PlatformWin32/Unicode.h"
#include "VxFoundation/VxStream.h"
#include "VxFoundation/VxTime.h"

namespace Orvo {

namespace {

// Characters that end a directive; whatever lies between % and the first of them stays in the
// directive given to wcsftime.
constexpr std::u16string_view Letters = u"@AaBbCcDdEeFGgHhIjklMmnOpRrSsTtUuVvWwXxYyZz";
// Characters of one directive's output, not counting the terminator.
constexpr std::size_t BufferSize = 256;

bool isLetter(char16_t c) { return Letters.find(c) != std::u16string_view::npos; }

// Names the character after % on stderr, or none when % ends the format, then aborts, so a bad
// format never yields partial text.
[[noreturn]] void unknownType(char16_t following) {
  std::string text = "Orvo::VxTimeFormatter::formatTime(): Unknown type \"%";
  if (following != 0) text += win32::narrow(std::u16string_view(&following, 1));
  text += "\"\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

VxString VxTimeFormatter::formatTime(const VxTime& time) const {
  const std::u16string_view fmt = format_.view();
  const std::size_t n = fmt.size();
  // toTm() has already run mktime, so weekday and day-of-year directives see filled fields.
  const std::tm tm = time.toTm();
  std::u16string out;
  std::size_t pos = 0;
  while (true) {
    const std::size_t pct = fmt.find(u'%', pos);
    if (pct == std::u16string_view::npos) {
      out.append(fmt.substr(pos));
      break;
    }
    // Copies the text up to and including the first %, then skips the second, so "100%%" yields
    // "100%".
    if (pct + 1 < n && fmt[pct + 1] == u'%') {
      out.append(fmt.substr(pos, pct + 1 - pos));
      pos = pct + 2;
      continue;
    }
    std::size_t end = pct + 1;
    while (end < n && !isLetter(fmt[end])) ++end;
    // A trailing "%" or "%5" has no conversion letter and aborts.
    if (end >= n) unknownType(pct + 1 < n ? fmt[pct + 1] : 0);
    out.append(fmt.substr(pos, pct - pos));
    // pos moves past the conversion letter first, so each continue below resumes after this
    // directive.
    pos = end + 1;

    if (fmt[end] == u'p') {
      // Hours 0 to 11 count as morning; an empty replacement falls through to the %p of wcsftime.
      const VxString& text = tm.tm_hour < 12 ? am_ : pm_;
      if (!text.isEmpty()) {
        out.append(text.view());
        continue;
      }
    }
    const std::wstring directive = win32::utf16ToWide(fmt.substr(pct, end + 1 - pct));
    wchar_t buffer[BufferSize];
    // 0 is both "empty" and "did not fit"; either way nothing is appended,
    // as the buffer's content is unspecified after an overflow.
    const std::size_t written = std::wcsftime(buffer, BufferSize, directive.c_str(), &tm);
    win32::appendWideAsUtf16(out, buffer, written);
  }
  return VxString(std::move(out));
}

VxObject* VxTimeFormatter::clone() const { return new VxTimeFormatter(*this); }

// Field order must match loadFromStream.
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

// Keys 1 to 3 pair with loadFromArchive.
void VxTimeFormatter::saveToArchive(VxArchive& archive) const {
  archive.writeObject(1, format_);
  archive.writeObject(2, am_);
  archive.writeObject(3, pm_);
}

void VxTimeFormatter::loadFromArchive(VxArchive& archive) {
  archive.readObject(1, format_);
  archive.readObject(2, am_);
  archive.readObject(3, pm_);
}

}  // namespace Orvo
