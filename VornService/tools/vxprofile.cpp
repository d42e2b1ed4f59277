// vxprofile: creates a service database the catalogue knows (or brings its
// tables up to date), lists the table versions of a profile database, dumps
// one as SQL text, and checks an installation's profile data as the setup
// does before installing over it.
//
//   vxprofile create FILE
//   vxprofile versions FILE
//   vxprofile dump FILE OUT.sql
//   vxprofile gate INSTALL_PATH
//
// Exit codes: 0 done (gate: the data may be installed over), 1 failed (the
// reason on standard error), 2 a file name the catalogue does not know, or a
// wrong command line, 3 the gate refuses.
#include <cstdio>
#include <string>

#include "PlatformWin32/FileSystem.h"
#include "Taleth/SQLiteAgent.h"
#include "VornService/DBInfoManager.h"
#include "VornService/ProfileGate.h"
#include "VxFoundation/VxException.h"
#include "VxFoundation/VxPath.h"

using namespace Orvo;

namespace {

int fail(const std::string& text, int code = 1) {
  std::fprintf(stderr, "vxprofile: %s\n", text.c_str());
  return code;
}

std::string failureText(const VxException& e) {
  return e.message().toUtf8() + " (SQLite code " + std::to_string(e.code()) + ", see ./sqlite_last_error.txt)";
}

// Encrypted or plain, never converted, never written.
DBDescription readOnly(const VxString& path) {
  DBDescription d;
  d.path = path;
  d.openFlags = DBDescription::OpenReadOnly;
  d.encrypted = true;
  d.conversionMode = DBDescription::UseAsIs;
  d.autoRecover = false;
  return d;
}

int create(const VxString& path) {
  DBInfoManager catalogue;
  catalogue.buildDescriptions();
  const VxString name = fileNameOf(path);
  if (name.isEmpty() || !catalogue.hasDbInfo(name))
    return fail("'" + name.toUtf8() + "' is not a database file name of the service catalogue", 2);
  DBDescription d = catalogue.dbInfo(name);
  d.path = path;
  SQLiteAgent agent;
  try {
    if (!agent.startup(d.id, d, nullptr, nullptr))
      return fail(path.toUtf8() + ": " + agent.startupFailure().toUtf8());
  } catch (const VxException& e) {
    return fail(path.toUtf8() + ": " + failureText(e));
  }
  agent.shutdown();
  return 0;
}

int versions(const VxString& path) {
  if (!fileExists(path)) return fail(path.toUtf8() + ": no such file");
  SQLiteAgent agent;
  DBDescription d = readOnly(path);
  DBTextRows rows;
  try {
    if (!agent.open(d)) return fail(path.toUtf8() + ": cannot open");
    if (!agent.executeRows(Query(u"SELECT * FROM TB_TABLE_VERSION"), rows))
      return fail(path.toUtf8() + ": cannot read TB_TABLE_VERSION");
  } catch (const VxException& e) {
    return fail(path.toUtf8() + ": " + failureText(e));
  }
  for (const auto& row : rows) {
    if (row.size() < 5) continue;
    std::printf("%s %s.%s.%s.%s\n", row[0].c_str(), row[1].c_str(), row[2].c_str(), row[3].c_str(), row[4].c_str());
  }
  return 0;
}

int dump(const VxString& path, const VxString& out) {
  if (!fileExists(path)) return fail(path.toUtf8() + ": no such file");
  if (fileExists(out)) return fail(out.toUtf8() + ": exists already");
  SQLiteAgent agent;
  DBDescription d = readOnly(path);
  try {
    if (!agent.open(d)) return fail(path.toUtf8() + ": cannot open");
    if (!agent.dump(out)) return fail(path.toUtf8() + ": the dump is incomplete: " + out.toUtf8());
  } catch (const VxException& e) {
    return fail(path.toUtf8() + ": " + failureText(e));
  }
  return 0;
}

// One line per database file, then one per newer table, then the verdict.
int gate(const VxString& installPath) {
  // A folder that is not there is more likely a typing error than an
  // installation without data.
  const win32::DWORD attributes = win32::getFileAttributes(installPath.view());
  if (attributes == win32::INVALID_FILE_ATTRIBUTES || (attributes & win32::FILE_ATTRIBUTE_DIRECTORY) == 0)
    return fail(installPath.toUtf8() + ": no such folder");
  DBInfoManager catalogue;
  catalogue.buildDescriptions();
  const ProfileDataCheck check = checkProfileData(installPath, catalogue);
  for (const ProfileDatabaseCheck& file : check.files) {
    const std::string name = file.fileName.toUtf8();
    if (!file.known) {
      std::printf("%s: unknown to the catalogue, skipped\n", name.c_str());
      continue;
    }
    std::printf("%s: %s\n", name.c_str(), file.readable ? "read" : "unreadable, counted as holding no tables");
    for (const NewerProfileTable& table : file.newerTables)
      std::printf("  %s stored at %s, newer than %s\n", table.table.toUtf8().c_str(), table.stored.c_str(),
                  table.known.c_str());
  }
  if (check.passes()) {
    std::printf("gate passes: %zu database file(s)\n", check.files.size());
    return 0;
  }
  std::printf("gate refuses: the data in %s\\Server\\profile is newer than this product\n",
              installPath.toUtf8().c_str());
  return 3;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "create" && argc == 3) return create(VxString::fromUtf8(argv[2]));
  if (command == "versions" && argc == 3) return versions(VxString::fromUtf8(argv[2]));
  if (command == "gate" && argc == 3) return gate(VxString::fromUtf8(argv[2]));
  if (command == "dump" && argc == 4) return dump(VxString::fromUtf8(argv[2]), VxString::fromUtf8(argv[3]));
  std::fprintf(stderr, "usage: vxprofile create FILE | versions FILE | dump FILE OUT.sql | gate INSTALL_PATH\n");
  return 2;
}
