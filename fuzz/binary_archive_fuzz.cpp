// Feeds arbitrary bytes to the binary archive: opening, dumping, reading
// items and arrays, and copying must end normally or in a VxException.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxMemoryStream.h"

using namespace Orvo;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Inputs over 1 MiB are skipped.
  if (size > (1u << 20)) return 0;
  std::vector<std::uint8_t> bytes(data, data + size);
  VxMemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  // Advancing over the whole length and then seeking back to 0 leaves the reader at the first byte
  // with all size bytes behind it.
  stream.advance(static_cast<std::uint32_t>(bytes.size()));
  stream.seek(0);
  // Bit 0 of the last byte swaps bytes and bit 1 reads field-wise, matching the seeds; an empty
  // input leaves both off.
  stream.setSwapBytes(size > 0 && (data[size - 1] & 1));
  stream.setFieldWise(size > 0 && (data[size - 1] & 2));
  try {
    VxArchive archive;
    archive.open(&stream, false);
    archive.toString();
    for (std::uint8_t key = 1; key < 8; ++key) {
      std::int32_t v = 0;
      std::uint8_t type = 0;
      std::uint32_t itemSize = 0;
      // Each read is caught on its own, so a bad key does not end the probing of keys 1 to 7.
      try {
        archive.readInt32(key, v);
      } catch (const VxException&) {
      }
      if (archive.itemInfo(key, type, itemSize) && type == VxArchive::TypeObject) {
        std::uint32_t count = 0;
        try {
          count = archive.readArrayCount(key);
        } catch (const VxException&) {
        }
        // The count is capped below 4096 to bound the allocation.
        if (count > 0 && count < 4096) {
          std::vector<std::int32_t> values(count);
          try {
            archive.readInt32Array(key, values.data(), 0, 0);
          } catch (const VxException&) {
          }
        }
        // Not guarded here: a VxException from this step reaches the outer catch and skips the
        // copy.
        archive.pathInto(key);
        archive.readInt32(1, v);
        archive.pathOut();
      }
    }
    VxMemoryStream copy;
    copy.init(64);
    VxArchive target;
    target.open(&copy, true);
    target.copyFrom(archive, 0, false);
  } catch (const VxException&) {
  }
  return 0;
}
