// Writes seed inputs for setupfile_fuzz into the folder given: the
// administration setup with its defaults, binary and as an XML document
// (each followed by the harness's mode byte), read in memory and as files.
#include <cstdio>
#include <fstream>
#include <string>

#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"
#include "VxSetup/AdministrationServiceSetup.h"
#include "VxSetup/VxProductInfo_Vorn_Service.h"
#include "VxSetup/VxSetupFile.h"
#include "VxSetup/VxSetupFileImpl.h"

using namespace Orvo;

namespace {

void store(const std::string& path, const std::uint8_t* data, std::uint32_t size, std::uint8_t mode) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data), size);
  out.put(static_cast<char>(mode));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: setupfile_seeds FOLDER\n");
    return 2;
  }
  const std::string dir = argv[1];
  AdministrationServiceSetup setup(1);
  setup.setDefaults();
  setup.networkConfig().lan.portMap[7] = 40000;

  VxSetupFile file(VxSetupFile::Binary);
  file.setProductInfo(VxProductInfo_Vorn_AdminService(0, u"Administration Service"));
  if (!file.createInMemory(4096, 4096) || !file.save(setup)) return 1;
  const auto* stream = static_cast<const VxMemoryStream*>(file.impl().stream());
  store(dir + "/admin.bin", stream->data(), stream->length(), 0);
  store(dir + "/admin-file.bin", stream->data(), stream->length(), 4);
  file.close();

  VxXmlArchiveParser parser;
  VxXmlArchive xml(&parser);
  VxMemoryStream doc;
  doc.init(4096);
  xml.open(&doc, true);
  setup.writeCategories(xml, setup.categories());
  xml.setSaveOnClose(true);
  xml.close();
  store(dir + "/admin.xml", doc.data(), doc.length(), 1);
  store(dir + "/admin-file.xml", doc.data(), doc.length(), 5);
  return 0;
}
