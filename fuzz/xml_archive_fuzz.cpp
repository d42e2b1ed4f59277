// Feeds arbitrary documents to the XML archive: opening, reading, scanning
// and writing the tree back must end normally or in a VxException. Every
// document is also opened with the direct reader and with the general one
// alone: the outcomes and trees must be the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "VxFoundation/VxArchiveConverter.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"

using namespace Orvo;

namespace {

struct Counter : VxArchive::Scanner {
  std::size_t items = 0;
  void item(std::uint8_t, std::uint8_t, const void*) override { ++items; }
};

struct Anything : VxObject {
  std::int32_t v = 0;
  VxString s;
  void loadFromArchive(VxArchive& a) override {
    a.readInt32(1, v);
    a.readObject(2, s);
  }
};

// The failure (or "opened"), the stream position and the whole tree.
std::string opened(std::vector<std::uint8_t>& bytes, bool direct) {
  VxMemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  stream.advance(static_cast<std::uint32_t>(bytes.size()));
  stream.seek(0);
  VxXmlArchiveParser parser;
  parser.setDirectReading(direct);
  VxXmlArchive archive(&parser);
  std::string result = "opened";
  try {
    archive.open(&stream, false);
  } catch (const VxException& e) {
    result = e.message().toUtf8() + "/" + std::to_string(e.code());
  }
  return result + " " + std::to_string(stream.position()) + "\n" + archive.root().toString().toUtf8();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  std::vector<std::uint8_t> bytes(data, data + size);
  {
    const std::string direct = opened(bytes, true);
    const std::string general = opened(bytes, false);
    if (direct != general) {
      std::fprintf(stderr, "readers differ:\n--- direct\n%s\n--- general\n%s\n", direct.c_str(), general.c_str());
      std::abort();
    }
  }
  VxMemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  stream.advance(static_cast<std::uint32_t>(bytes.size()));
  stream.seek(0);
  VxXmlArchiveParser parser;
  VxXmlArchive archive(&parser);
  try {
    archive.open(&stream, false);
    Counter counter;
    archive.scan(counter);
    for (std::uint8_t key = 1; key < 6; ++key) {
      try {
        std::int32_t v = 0;
        archive.readInt32(key, v);
        char buffer[64];
        std::uint8_t type = 0;
        std::uint32_t itemSize = 0;
        if (archive.itemInfo(key, type, itemSize) && type == VxArchive::TypeBinary && itemSize <= sizeof buffer)
          archive.readBinary(key, buffer, sizeof buffer);
        std::vector<Anything> objects(8);
        if (archive.findItem(key, VxArchive::TypeObject, 0) && archive.readArrayCount(key) <= objects.size())
          archive.readObjects(key, objects.data(), 0, 0);
      } catch (const VxException&) {
      }
    }
    archive.toString();
    VxMemoryStream out;
    out.init(64);
    VxArchive binary;
    binary.open(&out, true);
    VxArchiveConverter::treedToBinary(archive, binary);
  } catch (const VxException&) {
  }
  return 0;
}
