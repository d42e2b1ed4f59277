// Writes seed inputs for the archive and package targets with the project's
// own writers: "archive_seeds TARGET FOLDER" for binary_archive_fuzz and
// xml_archive_fuzz (the administration setup's categories as a binary
// archive, plain, byte-swapped and field-wise, and as an XML document) and
// package_fuzz (small folder trees packed stored and compressed).
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "PlatformWin32/Unicode.h"
#include "SetupEngine/PackageWriter.h"
#include "VxFoundation/VxArchive.h"
#include "VxFoundation/VxMemoryStream.h"
#include "VxFoundation/VxXmlArchive.h"
#include "VxSetup/AdministrationServiceSetup.h"

namespace fs = std::filesystem;
using namespace Orvo;

namespace {

// Writes the stream's bytes and then, when mode is 0 or more, one trailing byte, which the binary
// harness reads as its flags; mode -1 writes the bytes alone.
void store(const fs::path& path, const VxMemoryStream& s, int mode) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(s.data()), s.length());
  if (mode >= 0) out.put(static_cast<char>(mode));
}

// Writes one seed per mode 0, 1 and 2, with the stream set to the same flags the appended byte
// asks for, so the harness reads each seed the way it was written; for example, mode 2 turns on
// field-wise writing and appends byte 2, which sets bit 1 and leaves bit 0 clear.
bool binarySeeds(const fs::path& out) {
  AdministrationServiceSetup setup(1);
  setup.setDefaults();
  // The harness's last byte: bit 0 swaps bytes, bit 1 reads field-wise.
  for (int mode : {0, 1, 2}) {
    VxMemoryStream s;
    s.init(4096);
    s.setSwapBytes(mode & 1);
    s.setFieldWise(mode & 2);
    VxArchive a;
    a.open(&s, true);
    a.setSaveOnClose(true);
    setup.writeCategories(a, setup.categories());
    // Closing comes before store, so whatever the archive saves on close is already in s when its
    // bytes are copied out.
    a.close();
    store(out / ("admin" + std::to_string(mode)), s, mode);
  }
  return true;
}

bool xmlSeeds(const fs::path& out) {
  AdministrationServiceSetup setup(1);
  setup.setDefaults();
  VxXmlArchiveParser parser;
  VxXmlArchive xml(&parser);
  VxMemoryStream doc;
  doc.init(4096);
  xml.open(&doc, true);
  setup.writeCategories(xml, setup.categories());
  xml.setSaveOnClose(true);
  xml.close();
  // Mode -1 leaves the file as the XML document alone, with no flag byte after it.
  store(out / "admin.xml", doc, -1);
  return true;
}

bool packageSeeds(const fs::path& out) {
  // The work folder is named by process id, and the machine folder is set inside it, so the
  // remove_all at the end takes both away.
  const fs::path work = fs::temp_directory_path() / ("package-seeds-" + std::to_string(::getpid()));
  ::setenv("ZORLA_MACHINE", (work / "machine").c_str(), 1);
  const fs::path tree = work / "tree";
  fs::create_directories(tree / "bin");
  fs::create_directories(tree / "share" / "doc");
  std::ofstream(tree / "setup.ini") << "[setup]\nname = Tavro\n";
  std::ofstream(tree / "bin" / "tavro") << "#!/bin/sh\necho tavro\n";
  std::ofstream(tree / "share" / "doc" / "readme.txt") << std::string(2000, 'r') << "end\n";
  std::ofstream(tree / "share" / "version") << "1.2.3\n";
  bool ok = true;
  // Level 0 gives the stored package and level 6 the compressed one; threads is set to 0 for each.
  for (int level : {0, 6}) {
    setup::PackOptions options;
    options.level = level;
    options.threads = 0;
    std::string error;
    const fs::path file = out / ("tree-level" + std::to_string(level) + ".qpk");
    if (!setup::packFolder(win32::widen(tree.string()), win32::widen(file.string()), &error, options)) {
      std::fprintf(stderr, "archive_seeds: %s\n", error.c_str());
      ok = false;
    }
  }
  // Runs whether or not packing succeeded; ok is false if either level failed, and main then
  // returns 1.
  fs::remove_all(work);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: archive_seeds binary_archive_fuzz|xml_archive_fuzz|package_fuzz FOLDER\n");
    return 2;
  }
  const std::string target = argv[1];
  const fs::path out = fs::absolute(argv[2]);
  fs::create_directories(out);
  bool ok = false;
  // An unknown target returns 2, the same as a usage error, while a writer that fails returns 1.
  if (target == "binary_archive_fuzz") ok = binarySeeds(out);
  else if (target == "xml_archive_fuzz") ok = xmlSeeds(out);
  else if (target == "package_fuzz") ok = packageSeeds(out);
  else {
    std::fprintf(stderr, "archive_seeds: unknown target %s\n", target.c_str());
    return 2;
  }
  return ok ? 0 : 1;
}
