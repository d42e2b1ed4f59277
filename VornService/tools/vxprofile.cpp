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
#include <filesystem>
#include <string>

#include "PlatformWin32/FileSystem.h"
#include "PlatformWin32/ToolOptions.h"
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

// What an SQLite result code means for the person holding the file.
std::string meaning(int code) {
  switch (code & 0xFF) {
    case 5: return "the database is in use by another program";
    case 8: return "the file is read-only";
    case 10: return "the file cannot be read or written";
    case 11: return "the database is damaged";
    case 13: return "the disk is full";
    case 14: return "the file cannot be opened (a folder, a missing folder or no permission)";
    case 26: return "not a database, or encrypted with another key";
    default: return {};
  }
}

std::string failureText(const VxException& e) {
  const std::string known = meaning(e.code());
  return (known.empty() ? e.message().toUtf8() : known) + " (SQLite code " + std::to_string(e.code()) +
         ", see ./sqlite_last_error.txt)";
}

std::string knownNames(const DBInfoManager& catalogue) {
  std::string names;
  for (const VxString& path : catalogue.databasePaths()) {
    const std::string name = fileNameOf(path).toUtf8();
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".db") == 0) names += "\n  " + name;
  }
  return names;
}

// The file's bytes as they were before create touched it, put back when
// create fails: bringing a plain file's tables up to date encrypts it first,
// and a table too new to handle must not leave it converted.
class Backup {
 public:
  explicit Backup(const std::string& path) : path_(path), copy_(path + ".vxprofile-backup") {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path_, ec)) return;
    saved_ = std::filesystem::copy_file(path_, copy_, std::filesystem::copy_options::overwrite_existing, ec);
  }
  ~Backup() {
    std::error_code ec;
    if (saved_) std::filesystem::remove(copy_, ec);
  }
  void restore() {
    std::error_code ec;
    if (saved_ && (std::filesystem::rename(copy_, path_, ec), !ec)) saved_ = false;
  }
  bool ok(bool existed) const { return saved_ || !existed; }

 private:
  std::string path_, copy_;
  bool saved_ = false;
};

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
    return fail("'" + name.toUtf8() + "' is not a database file name of the service catalogue; the names are:" +
                    knownNames(catalogue),
                2);
  const std::string native = path.toUtf8();
  std::error_code ec;
  if (std::filesystem::is_directory(native, ec)) return fail(native + ": is a folder");
  const bool existed = std::filesystem::exists(native, ec);
  Backup backup(native);
  if (!backup.ok(existed)) return fail(native + ": cannot keep a copy of the file before changing it");
  DBDescription d = catalogue.dbInfo(name);
  d.path = path;
  std::string failure;
  {
    SQLiteAgent agent;
    try {
      if (!agent.startup(d.id, d, nullptr, nullptr)) failure = agent.startupFailure().toUtf8();
    } catch (const VxException& e) {
      failure = failureText(e);
    }
    agent.shutdown();
  }
  if (failure.empty()) return 0;
  if (existed) {
    backup.restore();
  } else {
    std::filesystem::remove(native, ec);
  }
  return fail(native + ": " + failure + (existed ? "; the file is left as it was" : ""));
}

bool isFolder(const VxString& path) {
  std::error_code ec;
  return std::filesystem::is_directory(path.toUtf8(), ec);
}

int versions(const VxString& path) {
  if (isFolder(path)) return fail(path.toUtf8() + ": is a folder, not a database");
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
  if (isFolder(path)) return fail(path.toUtf8() + ": is a folder, not a database");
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

constexpr const char* UsageText =
    "usage: vxprofile create FILE | versions FILE | dump FILE OUT.sql | gate INSTALL_PATH\n";

int main(int argc, char** argv) {
  if (const int answered = win32::answerStandardOption(argc, argv, "vxprofile", UsageText); answered >= 0) {
    return answered;
  }
  const std::string command = argc > 1 ? argv[1] : "";
  if (command == "create" && argc == 3) return create(VxString::fromUtf8(argv[2]));
  if (command == "versions" && argc == 3) return versions(VxString::fromUtf8(argv[2]));
  if (command == "gate" && argc == 3) return gate(VxString::fromUtf8(argv[2]));
  if (command == "dump" && argc == 4) return dump(VxString::fromUtf8(argv[2]), VxString::fromUtf8(argv[3]));
  std::fputs(UsageText, stderr);
  return 2;
}
