// setupfile verify FILE: opens a setup file (binary, or XML with its
// ".checksum" side file), prints the resulting error code name and exits 0
// only for ERROR_NONE. setupfile dump FILE also prints the product
// information, the SetupVersion numbers and the archive's items; for a
// binary file, whose dump shows item types but not texts or arrays, it then
// prints the categories as an XML document, where every value is readable.
// Neither command writes anything: the file is opened as a copy, since
// closing an opened XML file rewrites its side file. What is wrong with a
// file that fails goes to standard error in words, naming the file.
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "PlatformWin32/ToolOptions.h"
#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"
#include "VxSetup/ConfigurationSet.h"
#include "VxSetup/VxProductInfo.h"
#include "VxSetup/VxSetupFile.h"

namespace {

constexpr const char* UsageText = "usage: setupfile verify FILE\n       setupfile dump FILE\n";

int usage() {
  std::fputs(UsageText, stderr);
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

namespace fs = std::filesystem;

// A copy of the file (and its side file) in a temporary folder, removed
// again: the setup file's own close may write, verifying must not.
class ReadingCopy {
 public:
  explicit ReadingCopy(const std::string& path) {
    std::string pattern = (fs::temp_directory_path() / "setupfile-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    copy_ = (fs::path(folder_) / fs::path(path).filename()).string();
    std::error_code ec;
    fs::copy_file(path, copy_, ec);
    if (ec) {
      copy_.clear();
      return;
    }
    fs::copy_file(path + ".checksum", copy_ + ".checksum", ec);  // may well be missing
  }
  ~ReadingCopy() {
    std::error_code ec;
    if (!folder_.empty()) fs::remove_all(folder_, ec);
  }
  ReadingCopy(const ReadingCopy&) = delete;
  ReadingCopy& operator=(const ReadingCopy&) = delete;
  const std::string& path() const { return copy_; }

 private:
  std::string folder_, copy_;
};

// Why a file did not open, for the person who named it.
std::string reasonFor(const std::string& path, std::int32_t code, bool xml) {
  using Orvo::VxSetupFile;
  std::error_code ec;
  switch (code) {
    case VxSetupFile::ERROR_OPEN: return "cannot open the file";
    case VxSetupFile::ERROR_CHECKSUM:
      if (!xml) return "damaged setup file: the checksum does not match its contents";
      if (!fs::exists(path + ".checksum", ec))
        return "not a setup file: an XML setup file has its checksum in " + path + ".checksum, which is missing";
      return "the checksum in " + path + ".checksum does not match (the file was changed or is not a setup file)";
    case VxSetupFile::ERROR_FORMAT: {
      if (xml) return "not a setup file: the document is not a setup archive";
      std::ifstream in(path, std::ios::binary);
      unsigned char head[4] = {};
      in.read(reinterpret_cast<char*>(head), 4);
      const std::uint32_t magic = head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
      if (in.gcount() != 4 || magic != VxSetupFile::Magic) return "not a setup file";
      return "damaged setup file: its archive cannot be read";
    }
    case VxSetupFile::ERROR_VERSION: return "written by a newer setup than this program reads";
    default: return {};
  }
}

// The categories read through the configuration model and written as an XML
// document: texts and arrays then show with their values and types. Every
// sub-item the file holds is read. False (the reason on standard error)
// when a category cannot be read.
bool printDocument(Orvo::VxArchive& binary, const char* path) {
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
    std::fflush(stdout);
    std::fprintf(stderr, "setupfile: %s: a category cannot be read: %s (code %d)\n", path,
                 e.message().toUtf8().c_str(), static_cast<int>(e.code()));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (const int answered = win32::answerStandardOption(argc, argv, "setupfile", UsageText); answered >= 0) {
    return answered;
  }
  if (argc != 3) return usage();
  const bool dump = std::strcmp(argv[1], "dump") == 0;
  if (!dump && std::strcmp(argv[1], "verify") != 0) return usage();

  using Orvo::VxSetupFile;
  const char* path = argv[2];
  std::error_code ec;
  if (fs::is_directory(path, ec)) {
    std::printf("%s\n", VxSetupFile::errorName(VxSetupFile::ERROR_OPEN));
    std::fflush(stdout);
    std::fprintf(stderr, "setupfile: %s: is a folder, not a setup file\n", path);
    return 1;
  }
  if (!fs::exists(path, ec)) {
    std::printf("%s\n", VxSetupFile::errorName(VxSetupFile::ERROR_OPEN));
    std::fflush(stdout);
    std::fprintf(stderr, "setupfile: %s: no such file\n", path);
    return 1;
  }
  const bool xml = looksXml(path);
  const ReadingCopy copy(path);
  VxSetupFile file(xml ? VxSetupFile::Xml : VxSetupFile::Binary);
  if (!copy.path().empty()) file.open(Orvo::VxString::fromUtf8(copy.path()));
  const std::int32_t code = copy.path().empty() ? VxSetupFile::ERROR_OPEN : file.lastError();
  std::printf("%s\n", VxSetupFile::errorName(code));
  if (code != VxSetupFile::ERROR_NONE) {
    std::fflush(stdout);
    std::fprintf(stderr, "setupfile: %s: %s\n", path, reasonFor(path, code, xml).c_str());
  }
  bool sound = code == VxSetupFile::ERROR_NONE;
  if (dump && file.archive()) {
    try {
      if (const Orvo::VxProductInfo* info = file.productInfo())
        std::printf("product: %s\n", info->toString().toUtf8().c_str());
      if (file.format() == VxSetupFile::Binary)
        std::printf("version: %s\n", file.setupVersion().toString().toUtf8().c_str());
      std::printf("%s\n", file.archive()->toString().toUtf8().c_str());
      if (file.format() == VxSetupFile::Binary && !printDocument(*file.archive(), path)) sound = false;
    } catch (const Orvo::VxException& e) {
      std::fflush(stdout);
      std::fprintf(stderr, "setupfile: %s: %s\n", path, e.message().toUtf8().c_str());
      sound = false;
    }
  }
  file.close();
  return sound ? 0 : 1;
}
