// Feeds arbitrary bytes to the profile-data gate as a database file of a
// previous installation ("<install>\Server\profile\Admin_Configuration.db")
// and runs the check over it. Whatever the file holds, the check ends
// normally; it reports a newer table only for a table the catalogue knows,
// with a stored version that really orders after the known one, and it
// neither changes the file nor writes beside it.
//
// A file that is not a plain database is tried with every cipher generation,
// each with its key derivation: such inputs take a second or more.
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>

#include "PlatformWin32/Unicode.h"
#include "VornService/DBInfoManager.h"
#include "VornService/ProfileGate.h"

namespace fs = std::filesystem;
using namespace Orvo;

namespace {

struct Work {
  std::string root;
  std::string file;
  DBInfoManager* catalogue = nullptr;
};

const Work& work() {
  static const Work w = [] {
    std::string tmpl = (fs::temp_directory_path() / "profile-gate-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    static const std::string folder = tmpl;
    std::atexit([] { fs::remove_all(folder); });
    ::setenv("ZORLA_MACHINE", (tmpl + "/machine").c_str(), 1);
    fs::create_directories(tmpl + "/install/Server/profile");
    // The agent's error records go to the working folder.
    fs::create_directories(tmpl + "/work");
    fs::current_path(tmpl + "/work");
    Work made;
    made.root = tmpl + "/install";
    made.file = made.root + "/Server/profile/Admin_Configuration.db";
    made.catalogue = new DBInfoManager();
    made.catalogue->buildDescriptions();
    return made;
  }();
  return w;
}

void check(bool condition, const char* what) {
  if (!condition) {
    std::fprintf(stderr, "profile_gate_fuzz: %s\n", what);
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const Work& w = work();
  std::ofstream(w.file, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  const VxString root = VxString(win32::widen(w.root));
  const ProfileDataCheck result = checkProfileData(root, *w.catalogue);
  check(result.files.size() == 1 && result.files[0].known, "the database file was not checked");
  const DBDescription& description = w.catalogue->dbInfo(VxString(u"Admin_Configuration.db"));
  for (const NewerProfileTable& table : result.files[0].newerTables) {
    bool described = false;
    for (const TableDescription* t : description.tables) described = described || t->tableName() == table.table;
    check(described, "a newer table the catalogue does not describe");
    check(table.stored != table.known, "a newer table at the known version");
  }
  check(!result.files[0].newerTables.empty() == !result.passes(), "passes() disagrees with the tables found");
  // Read-only: the file is as it was and nothing was written beside it.
  std::ifstream in(w.file, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  check(after.size() == size && (size == 0 || std::memcmp(after.data(), data, size) == 0), "the check changed the file");
  for (const auto& entry : fs::directory_iterator(fs::path(w.file).parent_path()))
    check(entry.path() == fs::path(w.file), "the check wrote beside the database file");
  return 0;
}
