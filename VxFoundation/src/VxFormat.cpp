// The formatting language of VxString.
//
// A directive runs from '%' to the first of the 24 conversion letters
// "@diouxXDOUeEfFgGaACcSspn"; everything between (flags, width, precision,
// length modifiers) belongs to it. Each directive's output is cut to 255
// characters, except that a string argument is never cut below its own length.
// Integers and strings are laid out here; floating-point values go through the
// C library's printf, whose output is plain ASCII.

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "VxFoundation/VxFormat.h"
#include "VxFoundation/VxString.h"
#include "PlatformWin32/Unicode.h"

namespace Orvo {

// Converts any numeric kind to double, which lets the floating-point letters accept integer
// arguments; other kinds give 0.0.
double VxFormatArg::asDouble() const {
  switch (kind_) {
    case Kind::Double: return d_;
    case Kind::Signed: return static_cast<double>(i_);
    case Kind::Unsigned: return static_cast<double>(u_);
    default: return 0.0;
  }
}

// A null pointer keeps length 0; the formatter prints it as (null).
void VxFormatArg::setText(const char* s) {
  kind_ = Kind::Narrow;
  s8_ = s;
  n_ = s ? std::strlen(s) : 0;
}

void VxFormatArg::setText(const char16_t* s) {
  kind_ = Kind::Wide;
  s16_ = s;
  n_ = s ? std::char_traits<char16_t>::length(s) : 0;
}

// Only a non-null VxString becomes the String kind, with its characters and length cached; a null
// one stays Object, which %@ prints as (null).
void VxFormatArg::setObject(const VxObject* o, bool isString) {
  p_ = o;
  if (isString && o) {
    kind_ = Kind::String;
    const auto* s = static_cast<const VxString*>(o);
    text_ = s->c_str();
    n_ = s->length();
  } else {
    kind_ = Kind::Object;
  }
}

// Walks one format string, appending literal text and each directive's output to out_ and taking
// arguments in order. used_ counts those taken, including any that supply a '*' width or
// precision.
class VxFormatter {
 public:
  VxFormatter(std::u16string& out, VxFormatArgs args) : out_(out), args_(args) {}

  void run(std::u16string_view fmt);

 private:
  // Flags, width and precision as parsed, -1 meaning not given; is64 comes from an ll or I64
  // modifier.
  struct Directive {
    bool left = false, plus = false, space = false, alt = false, zero = false;
    int width = -1;
    int precision = -1;
    bool is64 = false;
    int shortness = 0;  // 1 "h", 2 "hh"
    char16_t letter = 0;
  };

  static constexpr std::size_t Cut = 255;

  [[noreturn]] static void unknownType(char16_t following);
  [[noreturn]] void mismatch(std::u16string_view directive, const char* why);
  const VxFormatArg& next(std::u16string_view directive);
  Directive parse(std::u16string_view directive);

  void formatInteger(const Directive& dir, const VxFormatArg& arg);
  void formatFloat(const Directive& dir, std::u16string_view directive, const VxFormatArg& arg);
  void formatText(const Directive& dir, const char16_t* text, std::size_t length, std::size_t argLength);
  void formatNarrow(const Directive& dir, const VxFormatArg& arg);
  void pad(std::size_t count, char16_t c) { out_.append(count, c); }

  std::u16string& out_;
  VxFormatArgs args_;
  std::size_t used_ = 0;
};

namespace {

constexpr std::u16string_view Letters = u"@diouxXDOUeEfFgGaACcSspn";

inline bool isLetter(char16_t c) { return Letters.find(c) != std::u16string_view::npos; }

}  // namespace

// Prints the character after '%' (nothing when the format ended there) and aborts, since the
// formatter has no way to return an error.
void VxFormatter::unknownType(char16_t following) {
  std::string text = "Orvo::_vx_wstring_vformat(): Unknown type \"%";
  if (following != 0) text += win32::narrow(std::u16string_view(&following, 1));
  text += "\"\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

void VxFormatter::mismatch(std::u16string_view directive, const char* why) {
  std::string text = "Orvo::_vx_wstring_vformat(): Bad argument for \"" + win32::narrow(directive) + "\": " + why + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fflush(stderr);
  std::abort();
}

// Aborts through mismatch when a directive needs more arguments than were passed.
const VxFormatArg& VxFormatter::next(std::u16string_view directive) {
  if (used_ >= args_.count) mismatch(directive, "missing argument");
  return args_.args[used_++];
}

VxFormatter::Directive VxFormatter::parse(std::u16string_view d) {
  // d holds everything between '%' and the letter, the letter last.
  Directive s;
  s.letter = d.back();
  std::size_t i = 0, n = d.size() - 1;
  for (; i < n; ++i) {
    char16_t c = d[i];
    if (c == u'-') s.left = true;
    else if (c == u'+') s.plus = true;
    else if (c == u' ') s.space = true;
    else if (c == u'#') s.alt = true;
    else if (c == u'0') s.zero = true;
    else break;
  }
  // A '*' width takes the next argument; a negative one means left-justified at its absolute
  // value, as in printf.
  if (i < n && d[i] == u'*') {
    s.width = static_cast<int>(next(d).asSigned());
    if (s.width < 0) { s.left = true; s.width = -s.width; }
    ++i;
  } else {
    while (i < n && d[i] >= u'0' && d[i] <= u'9') {
      // Digits accumulate left to right, so "12" gives 1 then 12; the cap keeps absurd widths from
      // overflowing.
      s.width = (s.width < 0 ? 0 : s.width) * 10 + (d[i] - u'0');
      if (s.width > 100000) s.width = 100000;  // output is cut anyway
      ++i;
    }
  }
  if (i < n && d[i] == u'.') {
    ++i;
    s.precision = 0;
    if (i < n && d[i] == u'*') {
      // A negative '*' precision is kept, and every consumer treats a negative precision as none
      // given.
      s.precision = static_cast<int>(next(d).asSigned());
      ++i;
    } else {
      while (i < n && d[i] >= u'0' && d[i] <= u'9') {
        s.precision = s.precision * 10 + (d[i] - u'0');
        if (s.precision > 100000) s.precision = 100000;
        ++i;
      }
    }
  }
  // Only the modifier's tail is tested for ll or I64, while h and hh must be the whole modifier.
  // Anything else, such as a lone l, leaves the value at 32 bits.
  std::u16string_view mods = d.substr(i, n - i);
  if (mods.size() >= 3 && mods.substr(mods.size() - 3) == u"I64") s.is64 = true;
  else if (mods.size() >= 2 && mods.substr(mods.size() - 2) == u"ll") s.is64 = true;
  else if (mods == u"hh") s.shortness = 2;
  else if (mods == u"h") s.shortness = 1;
  return s;
}

void VxFormatter::formatInteger(const Directive& dir, const VxFormatArg& arg) {
  const char16_t letter = dir.letter;
  const bool isSigned = letter == u'd' || letter == u'i';
  bool negative = false;
  std::uint64_t magnitude;
  if (isSigned) {
    // Values are cut to 32 bits unless is64, then to 16 or 8 bits for h or hh: %hd of 70000 gives
    // 4464. Negating in unsigned arithmetic gives even the lowest 64-bit value a correct
    // magnitude.
    std::int64_t v = dir.is64 ? arg.asSigned() : static_cast<std::int32_t>(arg.asSigned());
    if (dir.shortness == 1) v = static_cast<std::int16_t>(v);
    if (dir.shortness == 2) v = static_cast<std::int8_t>(v);
    negative = v < 0;
    magnitude = negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  } else {
    std::uint64_t v = dir.is64 ? arg.asUnsigned() : static_cast<std::uint32_t>(arg.asUnsigned());
    if (dir.shortness == 1) v = static_cast<std::uint16_t>(v);
    if (dir.shortness == 2) v = static_cast<std::uint8_t>(v);
    magnitude = v;
  }
  // x and X use base 16, o base 8, the other integer letters base 10; 32 chars hold any 64-bit
  // value, which needs at most 22 octal digits.
  const int base = (letter == u'x' || letter == u'X') ? 16 : (letter == u'o' ? 8 : 10);
  char digits[32];
  auto res = std::to_chars(digits, digits + sizeof digits, magnitude, base);
  std::size_t ndigits = static_cast<std::size_t>(res.ptr - digits);
  if (letter == u'X') {
    for (std::size_t k = 0; k < ndigits; ++k)
      if (digits[k] >= 'a') digits[k] = static_cast<char>(digits[k] - 'a' + 'A');
  }
  // A zero value with precision 0 prints no digits, as printf does.
  if (dir.precision == 0 && magnitude == 0) ndigits = 0;

  char prefix[3] = {0, 0, 0};
  std::size_t nprefix = 0;
  // A '-', '+' or space prefix appears only for d and i; unsigned letters never get one.
  if (isSigned) {
    if (negative) prefix[nprefix++] = '-';
    else if (dir.plus) prefix[nprefix++] = '+';
    else if (dir.space) prefix[nprefix++] = ' ';
  }
  std::size_t zeros = 0;
  if (dir.precision > 0 && static_cast<std::size_t>(dir.precision) > ndigits)
    zeros = static_cast<std::size_t>(dir.precision) - ndigits;
  // The # flag adds 0x or 0X only to non-zero hexadecimal values and, for octal, guarantees one
  // leading zero, e.g. %#o of 8 prints 010.
  if (dir.alt && magnitude != 0 && base == 16) {
    prefix[nprefix++] = '0';
    prefix[nprefix++] = static_cast<char>(letter);
  } else if (dir.alt && base == 8 && zeros == 0 && (ndigits == 0 || digits[0] != '0')) {
    zeros = 1;
  }
  std::size_t body = nprefix + zeros + ndigits;
  std::size_t width = dir.width > 0 ? static_cast<std::size_t>(dir.width) : 0;
  std::size_t fillCount = width > body ? width - body : 0;
  const std::size_t start = out_.size();
  // Zero padding needs the 0 flag, right alignment and no precision, and goes between sign and
  // digits: %05d of -42 gives -0042. Otherwise spaces pad on the left or right.
  const bool zeroPad = dir.zero && !dir.left && dir.precision < 0;
  if (!dir.left && !zeroPad) pad(fillCount, u' ');
  for (std::size_t k = 0; k < nprefix; ++k) out_.push_back(static_cast<char16_t>(prefix[k]));
  if (zeroPad) pad(fillCount, u'0');
  pad(zeros, u'0');
  for (std::size_t k = 0; k < ndigits; ++k) out_.push_back(static_cast<char16_t>(digits[k]));
  if (dir.left) pad(fillCount, u' ');
  // The whole directive's output, padding included, is cut to 255 characters.
  if (out_.size() - start > Cut) out_.resize(start + Cut);
}

void VxFormatter::formatFloat(const Directive& dir, std::u16string_view directive, const VxFormatArg& arg) {
  // Rebuild the directive for the C library: flags, width, precision and the
  // letter; length modifiers mean nothing for a double.
  char f[48];
  std::size_t n = 0;
  f[n++] = '%';
  if (dir.left) f[n++] = '-';
  if (dir.plus) f[n++] = '+';
  if (dir.space) f[n++] = ' ';
  if (dir.alt) f[n++] = '#';
  if (dir.zero) f[n++] = '0';
  // parse caps width and precision at 100000, so the rebuilt format stays well inside 48 bytes.
  if (dir.width >= 0) n += static_cast<std::size_t>(std::snprintf(f + n, sizeof f - n, "%d", dir.width));
  if (dir.precision >= 0) n += static_cast<std::size_t>(std::snprintf(f + n, sizeof f - n, ".%d", dir.precision));
  f[n++] = static_cast<char>(dir.letter);
  f[n] = 0;
  (void)directive;
  char buffer[Cut + 1];
  // snprintf returns the untruncated length, so the count is clamped to the 255 characters the
  // buffer kept; a negative result appends nothing.
  int written = std::snprintf(buffer, sizeof buffer, f, arg.asDouble());
  if (written < 0) return;
  std::size_t len = std::min<std::size_t>(static_cast<std::size_t>(written), Cut);
  for (std::size_t k = 0; k < len; ++k) out_.push_back(static_cast<unsigned char>(buffer[k]));
}

void VxFormatter::formatText(const Directive& dir, const char16_t* text, std::size_t length, std::size_t argLength) {
  // Precision cuts the text before width is applied.
  if (dir.precision >= 0 && static_cast<std::size_t>(dir.precision) < length) length = static_cast<std::size_t>(dir.precision);
  std::size_t width = dir.width > 0 ? static_cast<std::size_t>(dir.width) : 0;
  std::size_t fillCount = width > length ? width - length : 0;
  // The print buffer holds 256 characters, or the argument's length plus one
  // for longer arguments, so a long argument is never cut.
  const std::size_t cap = argLength >= Cut + 1 ? argLength : Cut;
  const std::size_t start = out_.size();
  // Right-aligned text pads with zeros under the 0 flag, spaces otherwise; left-aligned text
  // always pads with spaces.
  if (!dir.left) pad(fillCount, dir.zero ? u'0' : u' ');
  out_.append(text, length);
  if (dir.left) pad(fillCount, u' ');
  if (out_.size() - start > cap) out_.resize(start + cap);
}

void VxFormatter::formatNarrow(const Directive& dir, const VxFormatArg& arg) {
  // The narrow text is widened first, but the cap follows its byte count, arg.size(), not the
  // widened length.
  VxString wide(std::string_view(arg.narrow(), arg.size()));
  formatText(dir, wide.c_str(), wide.length(), arg.size());
}

void VxFormatter::run(std::u16string_view fmt) {
  std::size_t pos = 0;
  const std::size_t n = fmt.size();
  while (true) {
    // Text before a directive is copied only once the directive is known to end in a letter.
    std::size_t pct = fmt.find(u'%', pos);
    if (pct == std::u16string_view::npos) {
      out_.append(fmt.substr(pos));
      return;
    }
    // A doubled %% copies the text up to and including the first '%' and skips the second.
    if (pct + 1 < n && fmt[pct + 1] == u'%') {
      out_.append(fmt.substr(pos, pct + 1 - pos));
      pos = pct + 2;
      continue;
    }
    std::size_t end = pct + 1;
    while (end < n && !isLetter(fmt[end])) ++end;
    // A '%' with no conversion letter after it aborts, naming the character that followed it.
    if (end >= n) unknownType(pct + 1 < n ? fmt[pct + 1] : 0);
    out_.append(fmt.substr(pos, pct - pos));
    // The directive view excludes the '%' and ends with the letter, which parse reads as its last
    // character.
    std::u16string_view directive = fmt.substr(pct + 1, end - pct);
    pos = end + 1;

    const char16_t letter = fmt[end];
    switch (letter) {
      case u'D': case u'O': case u'U': case u'n':
        // These end a directive but print nothing and take no argument.
        break;
      // %@ never parses flags or width, so they have no effect. A VxString is appended directly,
      // another object through its toString, and a null object or pointer prints (null).
      case u'@': {
        const VxFormatArg& arg = next(directive);
        if (arg.kind() == VxFormatArg::Kind::Pointer && arg.pointer() == nullptr) {
          out_.append(u"(null)");
        } else if (arg.kind() == VxFormatArg::Kind::String) {
          out_.append(arg.text_, arg.size());
        } else if (arg.kind() == VxFormatArg::Kind::Object) {
          if (arg.object() == nullptr) out_.append(u"(null)");
          else out_.append(arg.object()->toString().str());
        } else {
          mismatch(directive, "expected an object");
        }
        break;
      }
      case u'd': case u'i': case u'o': case u'u': case u'x': case u'X': case u'c': case u'C': {
        Directive dir = parse(directive);
        const VxFormatArg& arg = next(directive);
        if (arg.kind() != VxFormatArg::Kind::Signed && arg.kind() != VxFormatArg::Kind::Unsigned)
          mismatch(directive, "expected an integer");
        // The character goes through formatText as one-character text so width and flags still
        // apply; precision is dropped so it cannot hide the character.
        if (letter == u'c' || letter == u'C') {
          // "%c" takes an 8-bit character, "%C" a wide one.
          char16_t ch = letter == u'c' ? static_cast<char16_t>(static_cast<unsigned char>(arg.asUnsigned()))
                                       : static_cast<char16_t>(arg.asUnsigned());
          Directive text = dir;
          text.precision = -1;
          formatText(text, &ch, 1, 1);
        } else {
          formatInteger(dir, arg);
        }
        break;
      }
      case u'e': case u'E': case u'f': case u'F': case u'g': case u'G': case u'a': case u'A': {
        Directive dir = parse(directive);
        const VxFormatArg& arg = next(directive);
        // Integer arguments are also accepted and converted to double.
        if (arg.kind() != VxFormatArg::Kind::Double && arg.kind() != VxFormatArg::Kind::Signed &&
            arg.kind() != VxFormatArg::Kind::Unsigned)
          mismatch(directive, "expected a number");
        formatFloat(dir, directive, arg);
        break;
      }
      case u's': case u'S': {
        Directive dir = parse(directive);
        const VxFormatArg& arg = next(directive);
        // %s and %S accept narrow and wide strings alike; a null pointer of either kind prints
        // (null), while a non-null Pointer or any other kind aborts.
        switch (arg.kind()) {
          case VxFormatArg::Kind::Narrow:
            if (arg.narrow() == nullptr) formatText(dir, u"(null)", 6, 6);
            else formatNarrow(dir, arg);
            break;
          case VxFormatArg::Kind::Wide:
            if (arg.wide() == nullptr) formatText(dir, u"(null)", 6, 6);
            else formatText(dir, arg.wide(), arg.size(), arg.size());
            break;
          case VxFormatArg::Kind::String:
            formatText(dir, arg.text_, arg.size(), arg.size());
            break;
          case VxFormatArg::Kind::Pointer:
            if (arg.pointer() == nullptr) {
              formatText(dir, u"(null)", 6, 6);
              break;
            }
            [[fallthrough]];
          default:
            mismatch(directive, "expected a string");
        }
        break;
      }
      case u'p': {
        Directive dir = parse(directive);
        const VxFormatArg& arg = next(directive);
        std::uintptr_t value;
        // Every pointer-carrying kind prints by address; mismatch never returns, so value is set
        // on every path that reaches the print.
        switch (arg.kind()) {
          case VxFormatArg::Kind::Pointer:
          case VxFormatArg::Kind::Object:
          case VxFormatArg::Kind::String:
            value = reinterpret_cast<std::uintptr_t>(arg.pointer());
            break;
          case VxFormatArg::Kind::Narrow: value = reinterpret_cast<std::uintptr_t>(arg.narrow()); break;
          case VxFormatArg::Kind::Wide: value = reinterpret_cast<std::uintptr_t>(arg.wide()); break;
          default: mismatch(directive, "expected a pointer");
        }
        // Pointers print as upper-case hexadecimal of the pointer's full width.
        char digits[2 * sizeof(void*) + 1];
        // Pointers always print at full width, 16 digits for 8-byte pointers, zero-filled on the
        // left.
        std::snprintf(digits, sizeof digits, "%0*llX", static_cast<int>(2 * sizeof(void*)),
                      static_cast<unsigned long long>(value));
        char16_t wide[2 * sizeof(void*)];
        for (std::size_t k = 0; k < 2 * sizeof(void*); ++k) wide[k] = static_cast<char16_t>(digits[k]);
        // An argument length of 0 keeps the usual 255-character cap.
        formatText(dir, wide, 2 * sizeof(void*), 0);
        break;
      }
    }
  }
}

// Replaces the string's contents with the result; the reserve leaves 32 characters of room beyond
// the format's own length.
VxString& VxString::vformat(const VxFormatString& fmt, VxFormatArgs args) {
  std::u16string out;
  out.reserve(fmt.view().size() + 32);
  VxFormatter(out, args).run(fmt.view());
  s_ = std::move(out);
  return *this;
}

VxString& VxString::vappendFormat(const VxFormatString& fmt, VxFormatArgs args) {
  // Formatted apart first: an argument may be this very string.
  std::u16string out;
  VxFormatter(out, args).run(fmt.view());
  s_ += out;
  return *this;
}

VxFormatString::VxFormatString(const VxString& s) : text_(s.view()) {}

VxFormatString::VxFormatString(const char* s) {
  // Formats in 8-bit form are plain ASCII literals in practice.
  owned_ = win32::widen(s ? std::string_view(s) : std::string_view());
  // text_ views the widened copy held in owned_; a null pointer gives an empty format.
  text_ = owned_;
}

}  // namespace Orvo
