// Feeds arbitrary bytes to the product information factory, as a binary
// archive, an XML archive or a stream form (chosen by the last byte). Every
// input must end normally or in a VxException, and whatever the factory
// returns must store itself again.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"
#include "VxSetup/VxProductInfo.h"
#include "VxSetup/VxProductInfo_DVR.h"
#include "VxSetup/VxProductInfo_ONVIF_NVT.h"
#include "VxSetup/VxProductInfo_Vorn_Service.h"

using namespace Orvo;

namespace {

void storeAgain(const VxProductInfo& info) {
  VxMemoryStream out;
  out.init(256);
  VxArchive archive;
  archive.open(&out, true);
  archive.writeObject(1, info);
  info.toString();
  VxMemoryStream flat;
  flat.init(256);
  info.saveToStream(flat);
  flat.seek(0);
  std::unique_ptr<VxProductInfo> copy = info.copy();
  copy->loadFromStream(flat);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > (1u << 20)) return 0;
  const std::uint8_t mode = data[size - 1] & 3;
  std::vector<std::uint8_t> bytes(data, data + size - 1);
  VxMemoryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  stream.advance(static_cast<std::uint32_t>(bytes.size()));
  stream.seek(0);
  try {
    if (mode == 3) {
      VxProductInfo_HybridDVR recorder(1, 2, 3, VxString(u"r"));
      recorder.loadFromStream(stream);
      stream.seek(0);
      VxProductInfo_ONVIF_NVT camera(1, 2, 3, VxString(u"c"));
      camera.loadFromStream(stream);
      stream.seek(0);
      VxProductInfo_Vorn_AdminService admin(0, VxString(u"a"));
      admin.loadFromStream(stream);
      storeAgain(camera);
      return 0;
    }
    VxXmlArchiveParser parser;
    std::unique_ptr<VxArchive> archive =
        mode == 2 ? std::make_unique<VxXmlArchive>(&parser) : std::make_unique<VxArchive>();
    archive->open(&stream, false);
    if (std::unique_ptr<VxProductInfo> info = readProductInfo(*archive, 1)) storeAgain(*info);
  } catch (const VxException&) {
  }
  return 0;
}
