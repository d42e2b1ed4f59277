// vxarchive: looks into archive files and converts them between the binary
// and the XML form.
//
//   vxarchive dump FILE [--offset N]
//   vxarchive to-xml IN OUT [--offset N]
//   vxarchive to-binary IN OUT
//
// Exit code 0, or 1 with the archive's exception text on standard error for
// a damaged file; 2 for a wrong command line.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxArchiveConverter.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"

using namespace Orvo;

namespace {

int usage() {
  std::cerr << "usage: vxarchive dump FILE [--offset N]\n"
               "       vxarchive to-xml IN OUT [--offset N]\n"
               "       vxarchive to-binary IN OUT\n";
  return 2;
}

struct Failure {
  std::string text;
};

// The whole file in a memory stream, positioned at offset.
void load(const std::string& path, VxMemoryStream& stream, std::uint32_t offset) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure{"vxarchive: cannot read " + path};
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (bytes.size() > 0xFFFFFFF0u) throw Failure{"vxarchive: " + path + " is too large"};
  if (offset > bytes.size()) throw Failure{"vxarchive: the offset lies beyond the end of " + path};
  stream.init(static_cast<std::uint32_t>(bytes.size()) + 1);
  stream.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  stream.seek(offset);
}

void store(const std::string& path, const VxMemoryStream& stream) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(stream.data()), stream.length());
  if (!out.flush()) throw Failure{"vxarchive: cannot write " + path};
}

bool startsWithXml(const VxMemoryStream& s) {
  const std::uint32_t at = s.position();
  const char* p = reinterpret_cast<const char*>(s.data()) + at;
  std::uint32_t n = s.length() - at;
  if (n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3, n -= 3;
  return n >= 5 && std::memcmp(p, "<?xml", 5) == 0;
}

void printUtf8(const VxString& text) { std::cout << text.toUtf8() << '\n'; }

int dump(const std::string& file, std::uint32_t offset) {
  VxMemoryStream s;
  load(file, s, offset);
  if (startsWithXml(s)) {
    VxXmlArchiveParser parser;
    VxXmlArchive archive(&parser);
    archive.open(&s, false);
    std::cout << archive.toString().toUtf8();
    return 0;
  }
  VxArchive archive;
  archive.open(&s, false);
  printUtf8(archive.toString());
  return 0;
}

int toXml(const std::string& in, const std::string& out, std::uint32_t offset) {
  VxMemoryStream s;
  load(in, s, offset);
  VxArchive binary;
  binary.open(&s, false);
  VxXmlArchiveParser parser;
  VxXmlArchive xml(&parser);
  VxMemoryStream target;
  target.init(1 << 20);
  xml.open(&target, true);
  std::vector<VxString> warnings;
  VxArchiveConverter::binaryToTreed(binary, xml, &warnings);
  xml.setSaveOnClose(true);
  xml.close();
  for (const VxString& w : warnings) std::cerr << "vxarchive: warning: " << w.toUtf8() << '\n';
  store(out, target);
  return 0;
}

int toBinary(const std::string& in, const std::string& out) {
  VxMemoryStream s;
  load(in, s, 0);
  VxXmlArchiveParser parser;
  VxXmlArchive xml(&parser);
  xml.open(&s, false);
  VxMemoryStream target;
  target.init(1 << 16);
  VxArchive binary;
  binary.open(&target, true);
  VxArchiveConverter::treedToBinary(xml, binary);
  store(out, target);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--offset") continue;
    if (i + 1 >= args.size()) return usage();
    try {
      std::size_t used = 0;
      const unsigned long v = std::stoul(args[i + 1], &used, 0);
      if (used != args[i + 1].size() || v > 0xFFFFFFFFul) return usage();
      offset = static_cast<std::uint32_t>(v);
    } catch (const std::exception&) {
      return usage();
    }
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    break;
  }
  try {
    if (args.size() == 2 && args[0] == "dump") return dump(args[1], offset);
    if (args.size() == 3 && args[0] == "to-xml") return toXml(args[1], args[2], offset);
    if (args.size() == 3 && args[0] == "to-binary" && offset == 0) return toBinary(args[1], args[2]);
    return usage();
  } catch (const VxException& e) {
    std::cerr << e.toString().toUtf8() << '\n';
  } catch (const Failure& f) {
    std::cerr << f.text << '\n';
  } catch (const std::exception& e) {
    std::cerr << "vxarchive: " << e.what() << '\n';
  }
  return 1;
}
