// One-shot inflating and deflating of single chunks with libdeflate. A chunk
// holds one zlib stream (RFC 1950) of at most PackageChunkSize bytes, so each
// is done in one call into a buffer of known size; zlib's uncompress()
// accepts exactly the same chunks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct libdeflate_decompressor;
struct libdeflate_compressor;

namespace setup::detail {

enum class InflateResult { Ok, Damaged, TooLarge };

class Inflater {
 public:
  Inflater();
  ~Inflater();
  Inflater(Inflater&& other) noexcept;
  Inflater& operator=(Inflater&&) = delete;

  // Inflates one chunk into out (capacity bytes); produced is set on Ok.
  // Bytes after the end of the zlib stream are ignored, as uncompress()
  // ignores them.
  InflateResult inflate(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity,
                        std::size_t& produced);

 private:
  libdeflate_decompressor* d_;
};

class Deflater {
 public:
  explicit Deflater(int level);
  ~Deflater();
  Deflater(Deflater&& other) noexcept;
  Deflater& operator=(Deflater&&) = delete;

  // The most bytes deflate() can produce from size bytes.
  std::size_t bound(std::size_t size) const;
  // Compresses into out; returns the compressed size (0 only when out is
  // smaller than bound()).
  std::size_t deflate(const std::uint8_t* in, std::size_t size, std::uint8_t* out, std::size_t capacity);

 private:
  libdeflate_compressor* c_;
};

}  // namespace setup::detail
