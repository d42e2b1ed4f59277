// Writes a starting corpus for productinfo_fuzz into the folder given as
// the first argument: one record of each family in each of its forms.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"
#include "VxSetup/VxProductInfo_DVR.h"
#include "VxSetup/VxProductInfo_ONVIF_NVT.h"
#include "VxSetup/VxProductInfo_SubDevice.h"
#include "VxSetup/VxProductInfo_VideoEncoder.h"
#include "VxSetup/VxProductInfo_Vorn_Program.h"
#include "VxSetup/VxProductInfo_Vorn_Service.h"

using namespace Orvo;

namespace {

// Writes the stream's bytes followed by one mode byte, which productinfo_fuzz takes from the
// input's end to choose the form and then strips before parsing; if the file cannot be opened the
// seed is skipped without any report.
void writeSeed(const std::string& path, const VxMemoryStream& s, std::uint8_t mode) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(s.data(), 1, s.length(), f);
    std::fputc(mode, f);
    std::fclose(f);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  // The recorder and the camera get a few capability members filled in, so their stored records
  // carry non-empty values rather than only what the constructors set.
  VxProductInfo_HybridDVR recorder(7, 99, 35, VxString(u"recorder"));
  recorder.hybridRelayCaps().item1 = {0, 1};
  recorder.eventCaps().item1 = {3, 4};
  recorder.remotePtzCaps().item2 = {1, 2};
  VxProductInfo_ONVIF_NVT camera(7, 99, 35, VxString(u"camera"));
  camera.onvifEventCaps().item5 = {VxString(u"topic")};
  camera.onvifDeviceCaps().item3.item7.insert({});
  camera.videoCodecInfo().item1.resize(2);
  std::vector<std::unique_ptr<VxProductInfo>> records;
  // These two records are pushed after their fields are set above; the five that follow are built
  // with their constructors only.
  records.push_back(recorder.copy());
  records.push_back(camera.copy());
  records.push_back(std::make_unique<VxProductInfo_Vorn_AdminService>(0, VxString(u"admin")));
  records.push_back(std::make_unique<VxProductInfo_Vorn_RecordingService>(0, VxString(u"recording")));
  records.push_back(std::make_unique<VxProductInfo_Vorn_Setup>(0, VxString(u"setup")));
  records.push_back(std::make_unique<VxProductInfo_VideoEncoder>(7, 5001, 35, VxString(u"encoder")));
  records.push_back(std::make_unique<VxProductInfo_CameraChannel>());
  int n = 0;
  for (const auto& record : records) {
    // The same modes productinfo_fuzz tells apart: 3 stores through saveToStream, 2 through the
    // XML archive and 0 through the binary archive; the fuzzer also reads mode 1 as binary, so it
    // needs no seeds of its own. Seven records in three forms give seed0 to seed20.
    for (std::uint8_t mode : {0, 2, 3}) {
      VxMemoryStream s;
      s.init(256);
      if (mode == 3) {
        record->saveToStream(s);
      } else {
        VxXmlArchiveParser parser;
        std::unique_ptr<VxArchive> a =
            mode == 2 ? std::make_unique<VxXmlArchive>(&parser) : std::make_unique<VxArchive>();
        a->open(&s, true);
        a->setSaveOnClose(true);
        // Key 1 is the key productinfo_fuzz passes to readProductInfo, so the seed's object is the
        // one the fuzzer looks for.
        a->writeObject(1, *record);
        a->close();
      }
      // n counts across every record and mode, so no two seeds share a name.
      writeSeed(folder + "/seed" + std::to_string(n++), s, mode);
    }
  }
  return 0;
}
