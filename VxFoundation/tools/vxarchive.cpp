// vxarchive: looks into archive files and converts them between the binary
// and the XML form.
//
//   vxarchive dump FILE [--offset N]
//   vxarchive to-xml IN OUT [--offset N]
//   vxarchive to-binary IN OUT
//
// Exit code 0, or 1 with "vxarchive: FILE: what is wrong" on standard error
// for a file that is missing, not an archive or damaged; 2 for a wrong
// command line.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "PlatformWin32/ToolOptions.h"
#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxArchiveConverter.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"

using namespace Orvo;

namespace {

constexpr const char* UsageText =
    "usage: vxarchive dump FILE [--offset N]\n"
    "       vxarchive to-xml IN OUT [--offset N]\n"
    "       vxarchive to-binary IN OUT\n";

// Exit code 2 marks a wrong command line, apart from the 1 that main returns for any file failure.
int usage() {
  std::cerr << UsageText;
  return 2;
}

// A failure already put in words, naming the file.
struct Failure {
  std::string text;
};

// The file whose contents the current step reads; failures name it.
std::string currentFile;
// Its text, kept for explaining an XML document the archive refused.
std::string currentText;

// Throws rather than returns, so every caller can stop at once; main catches the Failure and
// prints its text as it stands, then exits with 1.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
  throw Failure{"vxarchive: " + path + ": " + what};
}

// The whole file in a memory stream, positioned at offset.
void load(const std::string& path, VxMemoryStream& stream, std::uint32_t offset) {
  // Set before anything can fail, so main's catch blocks for archive and library exceptions can
  // name the file that was being read.
  currentFile = path;
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) fail(path, "is a folder, not an archive");
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(path, std::string("cannot read: ") + std::strerror(errno));
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The limit keeps size + 1 within 32 bits for the stream's initial size below; 0xFFFFFFF0 + 1
  // still fits, while a larger file would wrap.
  if (bytes.size() > 0xFFFFFFF0u) fail(path, "is too large");
  // An offset equal to the size is allowed and leaves the stream positioned at its end with
  // nothing to read.
  if (offset > bytes.size()) fail(path, "the offset lies beyond the end of the file");
  // Kept so that explain can search the raw text for bad key attributes after the XML parser has
  // refused the document.
  currentText.assign(bytes.begin(), bytes.end());
  stream.init(static_cast<std::uint32_t>(bytes.size()) + 1);
  stream.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  stream.seek(offset);
}

void store(const std::string& path, const VxMemoryStream& stream) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(stream.data()), stream.length());
  if (!out.flush()) fail(path, "cannot write");
}

// The first key attribute an archive cannot hold (keys are 1 to 255; 0 in
// a flat object array), with its line: the parser only says it failed.
std::string badKeyIn(const std::string& text) {
  static const std::regex key(R"re(\bkey\s*=\s*["']([^"']*)["'])re", std::regex::icase);
  // Each key attribute is checked in document order, and only the first bad one is reported.
  for (auto it = std::sregex_iterator(text.begin(), text.end(), key); it != std::sregex_iterator(); ++it) {
    const std::string value = (*it)[1].str();
    char* end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    // Accepted only when the whole value is a decimal number from 0 to 255: "300" parses to 300
    // and fails, "12a" leaves end at 'a' and fails, and an empty value fails.
    if (!value.empty() && *end == '\0' && n >= 0 && n <= 255) continue;
    // The line number is one plus the newlines before the match, so a match on the third line has
    // two newlines before it and gives 3.
    const auto line = 1 + std::count(text.begin(), text.begin() + it->position(), '\n');
    return "key \"" + value + "\" out of range (1 to 255) at line " + std::to_string(line);
  }
  return {};
}

// What an archive exception means, in words for the person who named the file.
std::string explain(const VxException& e) {
  const std::string message = e.message().toUtf8();
  const int code = e.code();
  if (message == "VxArchive::readHeader()") {
    if (code == 1) return "not an archive (no archive header)";
    if (code == 2) return "an archive of a newer version than this program reads";
    return "damaged archive header";
  }
  if (code == VxArchive::DamagedCode) {
    // Each of these phrases marks a read past the end of the data. The text after the first '(' is
    // kept, so "VxArchive: truncated item (at 40)" becomes "truncated archive (at 40)".
    if (message.find("truncated") != std::string::npos || message.find("outside the stream") != std::string::npos ||
        message.find("beyond the stream") != std::string::npos)
      return "truncated archive (" + message.substr(message.find('(') + 1);
    return message.substr(std::strlen("VxArchive: "));
  }
  if (message.rfind("VxArchiveConverter: ", 0) == 0) return message.substr(std::strlen("VxArchiveConverter: "));
  if (message == "VxXmlArchiveParser::parse") return "not well-formed XML, or nested deeper than 1000 levels";
  if (message.rfind("ParserResult::", 0) == 0) {
    // The key scan runs before the parser's own code is looked at, so an out-of-range key is
    // reported with its line even when the parser names something else.
    if (const std::string key = badKeyIn(currentText); !key.empty()) return "not an archive document: " + key;
    if (message.find("NO_KEY") != std::string::npos) return "not an archive document: an element without a key";
    if (message.find("INVALID_TAG_DATATYPE") != std::string::npos)
      return "not an archive document: a value that does not fit its type";
    // Checked after INVALID_TAG_DATATYPE, because that longer name also contains INVALID_TAG and
    // would otherwise give the wrong explanation.
    if (message.find("INVALID_TAG") != std::string::npos)
      return "not an archive document: an element that is not an archive item";
    if (message.find("INVALID_ATTRIBUTE") != std::string::npos)
      return "not an archive document: an attribute an archive does not have";
    return "not an archive document";
  }
  return message + " (code " + std::to_string(code) + ")";
}

// Looks from the current position, which is the offset, not from the start of the file; a UTF-8
// byte order mark there is skipped before "<?xml" is compared.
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
    // The XML text is printed without adding a newline, unlike the binary dump below, which
    // printUtf8 ends with one.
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
  // The target grows from an initial size of 1 MiB; nothing reaches the output file until store
  // runs.
  target.init(1 << 20);
  xml.open(&target, true);
  std::vector<VxString> warnings;
  VxArchiveConverter::binaryToTreed(binary, xml, &warnings);
  // Must come before close so that closing writes the XML document into target; the warnings are
  // printed only once the conversion has succeeded.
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
  // A non-negative result means the option was answered, and it becomes the exit code.
  if (const int answered = win32::answerStandardOption(argc, argv, "vxarchive", UsageText); answered >= 0) {
    return answered;
  }
  std::vector<std::string> args(argv + 1, argv + argc);
  std::uint32_t offset = 0;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] != "--offset") continue;
    if (i + 1 >= args.size()) return usage();
    try {
      std::size_t used = 0;
      // Base 0 accepts "16", "0x10" and "020" alike, all giving 16.
      const unsigned long v = std::stoul(args[i + 1], &used, 0);
      if (used != args[i + 1].size() || v > 0xFFFFFFFFul) return usage();
      offset = static_cast<std::uint32_t>(v);
    } catch (const std::exception&) {
      return usage();
    }
    // Only the first --offset and its value are removed, so "dump a.bin --offset 16" leaves {dump,
    // a.bin}; a second --offset stays in args and the count check leads to usage.
    args.erase(args.begin() + static_cast<std::ptrdiff_t>(i), args.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    break;
  }
  try {
    if (args.size() == 2 && args[0] == "dump") return dump(args[1], offset);
    if (args.size() == 3 && args[0] == "to-xml") return toXml(args[1], args[2], offset);
    // to-binary takes no offset, so a nonzero --offset sends it to usage.
    if (args.size() == 3 && args[0] == "to-binary" && offset == 0) return toBinary(args[1], args[2]);
    return usage();
  } catch (const VxException& e) {
    // Archive exceptions carry no file name, so currentFile supplies the name of the file whose
    // contents were being read.
    std::cerr << "vxarchive: " << currentFile << ": " << explain(e) << '\n';
  } catch (const Failure& f) {
    std::cerr << f.text << '\n';
  } catch (const std::exception& e) {
    std::cerr << "vxarchive: " << currentFile << ": " << e.what() << '\n';
  }
  return 1;
}
