// Every UTF-8 kernel the processor can run against the scalar one on
// arbitrary input, also in the form that ends at the first zero byte: the first byte picks the direction, the rest is UTF-8
// bytes or UTF-16 units. The kernels write into buffers of exactly the room
// they are promised, so the address sanitizer sees any store past it. Valid
// input must also come back unchanged the other way.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Utf8Kernels.h"

using win32::Utf8Result;
using win32::detail::utf8Kernels;

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

std::vector<char16_t> decode(const win32::detail::Utf8Kernel& k, const unsigned char* s, std::size_t n,
                             Utf8Result& r, bool beforeNul = false) {
  std::vector<char16_t> out(n);
  out.resize((beforeNul ? k.decodeBeforeNul : k.decode)(s, n, out.data(), r));
  return out;
}

std::vector<unsigned char> encode(const win32::detail::Utf8Kernel& k, const char16_t* s, std::size_t n,
                                  Utf8Result& r) {
  std::vector<unsigned char> out(n * 3);
  out.resize(k.encode(s, n, out.data(), r));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const auto kernels = utf8Kernels();
  const bool fromUtf16 = (data[0] & 1) != 0;
  ++data;
  --size;
  if (!fromUtf16) {
    Utf8Result expected;
    const std::vector<char16_t> reference = decode(kernels[0], data, size, expected);
    for (const auto& k : kernels.subspan(1)) {
      Utf8Result got;
      check(decode(k, data, size, got) == reference && got == expected);
    }
    // Up to the first zero byte: the scalar decoding of the bytes before it.
    const void* zero = size != 0 ? std::memchr(data, 0, size) : nullptr;
    const std::size_t text = zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - data) : size;
    Utf8Result expectedText;
    const std::vector<char16_t> referenceText = decode(kernels[0], data, text, expectedText);
    for (const auto& k : kernels) {
      Utf8Result got;
      check(decode(k, data, size, got, true) == referenceText && got == expectedText);
    }
    if (expected == Utf8Result::Ok) {
      for (const auto& k : kernels) {
        Utf8Result back;
        const std::vector<unsigned char> bytes = encode(k, reference.data(), reference.size(), back);
        check(back == Utf8Result::Ok && bytes.size() == size && std::equal(bytes.begin(), bytes.end(), data));
      }
    }
  } else {
    std::vector<char16_t> units(size / 2);
    if (!units.empty()) std::memcpy(units.data(), data, units.size() * 2);
    Utf8Result expected;
    const std::vector<unsigned char> reference = encode(kernels[0], units.data(), units.size(), expected);
    for (const auto& k : kernels.subspan(1)) {
      Utf8Result got;
      check(encode(k, units.data(), units.size(), got) == reference && got == expected);
    }
    if (expected == Utf8Result::Ok) {
      for (const auto& k : kernels) {
        Utf8Result back;
        const std::vector<char16_t> again = decode(k, reference.data(), reference.size(), back);
        check(back == Utf8Result::Ok && again == units);
      }
    }
  }
  return 0;
}
