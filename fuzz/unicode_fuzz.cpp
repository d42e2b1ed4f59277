// Feeds arbitrary bytes to the UTF-8 and UTF-16 converters, both ways (the
// input read as UTF-16 units too): valid input converts back to itself,
// invalid input is reported as such and what was converted is still valid,
// and the lenient host-wide path never yields a lone surrogate.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "PlatformWin32/Unicode.h"

using win32::Utf8Result;

namespace {

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "unicode_fuzz: %s\n", what);
    std::abort();
  }
}

bool wellFormed(const std::u16string& s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char16_t c = s[i];
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == s.size() || s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
      ++i;
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  std::u16string wide;
  const Utf8Result r = win32::utf8ToUtf16(bytes, size, wide);
  check(wellFormed(wide), "UTF-8 converted into ill-formed UTF-16");
  std::string back;
  check(win32::utf16ToUtf8(wide.data(), wide.size(), back) == Utf8Result::Ok, "converted UTF-16 does not convert back");
  if (r == Utf8Result::Ok) {
    check(back == std::string(bytes, size), "valid UTF-8 does not round-trip");
  } else {
    check(back.size() < size || back != std::string(bytes, size), "invalid UTF-8 round-trips unchanged");
  }

  // The same bytes as UTF-16 units.
  std::u16string units(size / 2, u'\0');
  if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
  std::string narrow;
  const Utf8Result u = win32::utf16ToUtf8(units.data(), units.size(), narrow);
  check((u == Utf8Result::Ok) == wellFormed(units), "UTF-16 judged otherwise than well-formedness");
  std::u16string again;
  check(win32::utf8ToUtf16(narrow.data(), narrow.size(), again) == Utf8Result::Ok, "produced UTF-8 does not read back");
  if (u == Utf8Result::Ok) check(again == units, "valid UTF-16 does not round-trip");

  std::u16string lenient;
  const std::wstring host = win32::utf16ToWide(units);
  win32::appendWideAsUtf16(lenient, host.data(), host.size());
  check(wellFormed(lenient), "the lenient path produced a lone surrogate");
  check(win32::foldCase(units).size() == units.size(), "case folding changed the length");
  return 0;
}
