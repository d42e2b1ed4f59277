// Feeds arbitrary bytes to the setup-file reader and the configuration
// model: a binary setup file (its checksum set right by the harness for most
// inputs, so that the archive and the categories behind it are reached) or an
// XML document. Every category the input holds is read with every sub-item
// selected, and the set is written again. Every input must end normally or
// in a VxException.
//
// The last byte chooses: bit 0 XML, else binary; bit 1 keeps the checksum as
// the input has it; bit 2 reads a file on disk through the setup file's own
// open (binary: the 8-byte header; XML: the document with its ".checksum"
// side file, written right by the harness unless bit 1 is set), else the
// bytes in memory.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"
#include "VxSetup/ConfigurationSet.h"
#include "VxSetup/VxSetupFile.h"

using namespace Orvo;

namespace {

// Every category with every sub-item number it has.
ConfigurationCategory everything() {
  ConfigurationCategory list;
  const std::pair<std::uint8_t, int> divided[] = {{3, 3}, {4, 2}, {5, 21}, {13, 10}, {12, 4}, {14, 6}};
  for (const auto& [type, count] : divided) {
    auto& entry = list.add(type);
    for (int n = 1; n <= count; ++n) entry.addChild(static_cast<std::uint8_t>(n));
  }
  for (std::uint8_t type : {6, 7, 8, 9, 10, 11}) list.add(type);
  return list;
}

void readAndWriteAgain(VxArchive& archive) {
  ConfigurationSet set;
  set.setCategories(everything());
  set.readCategories(archive);
  VxMemoryStream out;
  out.init(1024);
  VxArchive again;
  again.open(&out, true);
  set.writeCategories(again, set.categories());
}

const std::string& workFolder() {
  static const std::string folder = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "setupfile-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    static const std::string made = tmpl;
    std::atexit([] { std::filesystem::remove_all(made); });
    return tmpl;
  }();
  return folder;
}

void writeBytes(const std::string& path, const void* data, std::size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// The setup file's own open of a file on disk.
void readFile(std::vector<std::uint8_t>& bytes, bool xml, bool keepChecksum) {
  const std::string path = workFolder() + (xml ? "/setup.xml" : "/setup.dat");
  if (xml) {
    std::uint32_t sum = static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), bytes.data(), static_cast<uInt>(bytes.size())));
    if (keepChecksum && bytes.size() >= 4) {
      // The input's first four bytes stand for the side file.
      sum = static_cast<std::uint32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::uint32_t>(bytes[3]) << 24);
    }
    const std::uint8_t side[4] = {static_cast<std::uint8_t>(sum), static_cast<std::uint8_t>(sum >> 8),
                                  static_cast<std::uint8_t>(sum >> 16), static_cast<std::uint8_t>(sum >> 24)};
    writeBytes(path, bytes.data(), bytes.size());
    writeBytes(path + ".checksum", side, keepChecksum && bytes.size() < 4 ? bytes.size() : 4);
  } else {
    writeBytes(path, bytes.data(), bytes.size());
  }
  VxSetupFile file(xml ? VxSetupFile::Xml : VxSetupFile::Binary);
  if (file.open(VxString::fromUtf8(path)) && file.archive()) readAndWriteAgain(*file.archive());
  file.close();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > (1u << 20)) return 0;
  const std::uint8_t mode = data[size - 1];
  std::vector<std::uint8_t> bytes(data, data + size - 1);
  try {
    if (mode & 4) {
      if ((mode & 1) == 0 && (mode & 2) == 0 && bytes.size() >= 8) {
        const uLong sum = adler32(adler32(0, nullptr, 0), bytes.data() + 8, static_cast<uInt>(bytes.size() - 8));
        for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
      }
      readFile(bytes, (mode & 1) != 0, (mode & 2) != 0);
      return 0;
    }
    if (mode & 1) {
      VxXmlArchiveParser parser;
      VxXmlArchive xml(&parser);
      VxMemoryStream in(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
      in.advance(static_cast<std::uint32_t>(bytes.size()));
      in.seek(0);
      xml.open(&in, false);
      readAndWriteAgain(xml);
      return 0;
    }
    if ((mode & 2) == 0 && bytes.size() >= 8) {
      const uLong sum = adler32(adler32(0, nullptr, 0), bytes.data() + 8, static_cast<uInt>(bytes.size() - 8));
      for (int i = 0; i < 4; ++i) bytes[4 + i] = static_cast<std::uint8_t>(sum >> (8 * i));
    }
    VxSetupFile file(VxSetupFile::Binary);
    if (file.openInMemory(bytes.data(), static_cast<std::uint32_t>(bytes.size())) && file.archive())
      readAndWriteAgain(*file.archive());
    file.close();
  } catch (const VxException&) {
  }
  return 0;
}
