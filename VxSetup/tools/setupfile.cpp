// setupfile verify FILE: opens a setup file (binary, or XML with its
// ".checksum" side file), prints the resulting error code name and exits 0
// only for ERROR_NONE. setupfile dump FILE also prints the product
// information, the SetupVersion numbers and the archive's items; for a
// binary file, whose dump shows item types but not texts or arrays, it then
// prints the categories as an XML document, where every value is readable.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"
#include "VxSetup/ConfigurationSet.h"
#include "VxSetup/VxProductInfo.h"
#include "VxSetup/VxSetupFile.h"

namespace {

int usage() {
  std::fprintf(stderr, "usage: setupfile verify FILE\n       setupfile dump FILE\n");
  return 2;
}

// An XML document starts with '<' (after an optional UTF-8 byte order mark
// and blanks); everything else is opened as the binary form, so that a binary
// file with a damaged magic is reported as a format error of that form and
// not as a checksum error of an XML file.
bool looksXml(const char* path) {
  std::ifstream in(path, std::ios::binary);
  char head[512];
  in.read(head, sizeof head);
  std::string_view text(head, static_cast<std::size_t>(in.gcount()));
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '<';
}

// The categories read through the configuration model and written as an XML
// document: texts and arrays then show with their values and types. Every
// sub-item the file holds is read.
void printDocument(Orvo::VxArchive& binary) {
  using namespace Orvo;
  try {
    ConfigurationCategory list;
    for (const auto& item : binary.childItems(binary.rootItem())) {
      if (ConfigurationSet::versionNumberOf(item.key) == 0 || item.type != VxArchive::TypeObject) continue;
      auto& entry = list.add(item.key);
      for (const auto& child : binary.childItems(item))
        if (child.type == VxArchive::TypeObject) entry.addChild(child.key);
    }
    ConfigurationSet set;
    set.setCategories(list);
    set.readCategories(binary);

    VxXmlArchiveParser parser;
    VxXmlArchive xml(&parser);
    VxMemoryStream document;
    document.init(1 << 16);
    xml.open(&document, true);
    set.writeCategories(xml, list);
    xml.setSaveOnClose(true);
    xml.close();
    std::printf("categories:\n%.*s\n", static_cast<int>(document.length()),
                reinterpret_cast<const char*>(document.data()));
  } catch (const VxException& e) {
    std::printf("categories: %s\n", e.toString().toUtf8().c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return usage();
  const bool dump = std::strcmp(argv[1], "dump") == 0;
  if (!dump && std::strcmp(argv[1], "verify") != 0) return usage();

  using Orvo::VxSetupFile;
  VxSetupFile file(looksXml(argv[2]) ? VxSetupFile::Xml : VxSetupFile::Binary);
  file.open(Orvo::VxString::fromUtf8(argv[2]));
  const std::int32_t code = file.lastError();
  std::printf("%s\n", VxSetupFile::errorName(code));
  if (dump && file.archive()) {
    if (const Orvo::VxProductInfo* info = file.productInfo())
      std::printf("product: %s\n", info->toString().toUtf8().c_str());
    if (file.format() == VxSetupFile::Binary)
      std::printf("version: %s\n", file.setupVersion().toString().toUtf8().c_str());
    std::printf("%s\n", file.archive()->toString().toUtf8().c_str());
    if (file.format() == VxSetupFile::Binary) printDocument(*file.archive());
  }
  // Only a file that verified is vouched for by a rewritten side file.
  file.close();
  return code == VxSetupFile::ERROR_NONE ? 0 : 1;
}
