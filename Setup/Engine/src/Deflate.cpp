/*
 * Wraps libdeflate's zlib-format compressor and decompressor in move-only owners. Each object
 * allocates its libdeflate state once, reuses it for every chunk and frees it on destruction.
 */
#include "Deflate.h"

#include <libdeflate.h>

#include <new>
#include <utility>

namespace setup::detail {

// A failed allocation throws bad_alloc, so an Inflater holds a decompressor until it is moved
// from.
Inflater::Inflater() : d_(libdeflate_alloc_decompressor()) {
  if (d_ == nullptr) throw std::bad_alloc();
}

Inflater::~Inflater() { libdeflate_free_decompressor(d_); }

// The source is left holding a null pointer after the move.
Inflater::Inflater(Inflater&& other) noexcept : d_(std::exchange(other.d_, nullptr)) {}

InflateResult Inflater::inflate(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity,
                                std::size_t& produced) {
  // Passing produced as the actual size lets the stream end before capacity. Insufficient space
  // means the output did not fit, and any other code, such as bad data, counts as Damaged.
  switch (libdeflate_zlib_decompress(d_, in, size, out, capacity, &produced)) {
    case LIBDEFLATE_SUCCESS:
      return InflateResult::Ok;
    case LIBDEFLATE_INSUFFICIENT_SPACE:
      return InflateResult::TooLarge;
    default:
      return InflateResult::Damaged;
  }
}

Deflater::Deflater(int level) : c_(libdeflate_alloc_compressor(level)) {
  if (c_ == nullptr) throw std::bad_alloc();
}

Deflater::~Deflater() { libdeflate_free_compressor(c_); }

Deflater::Deflater(Deflater&& other) noexcept : c_(std::exchange(other.c_, nullptr)) {}

std::size_t Deflater::bound(std::size_t size) const { return libdeflate_zlib_compress_bound(c_, size); }

std::size_t Deflater::deflate(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity) {
  // Returns 0 when the compressed data does not fit in capacity.
  return libdeflate_zlib_compress(c_, in, size, out, capacity);
}

}  // namespace setup::detail
