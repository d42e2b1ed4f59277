// Writes seed inputs for profile_gate_fuzz into the folder given: the
// administration service's configuration database as the service makes it,
// plain and encrypted, and a plain one holding a table at a newer version.
#include <sqlcipher/sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "PlatformWin32/Unicode.h"
#include "Taleth/DBKey.h"
#include "Taleth/SQLiteAgent.h"
#include "VornService/DBInfoManager.h"

namespace fs = std::filesystem;
using namespace Orvo;

namespace {

// The file with its first few tables only: the gate reads the version
// table alone, and small inputs keep the fuzzer fast.
bool make(const DBInfoManager& catalogue, const std::string& path, bool encrypted) {
  DBDescription d = catalogue.dbInfo(VxString(u"Admin_Configuration.db"));
  d.path = VxString(win32::widen(path));
  d.encrypted = encrypted;
  if (d.tables.size() > 3) d.tables.resize(3);
  SQLiteAgent agent;
  if (!agent.startup(d.id, d, nullptr, nullptr)) return false;
  agent.shutdown();
  return true;
}

// Stores the first table of the version table at 99.0.0.0.
bool makeNewer(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  const char* sql =
      "CREATE TEMP TABLE first AS SELECT TABLE_NAME FROM TB_TABLE_VERSION LIMIT 1;"
      "DELETE FROM TB_TABLE_VERSION WHERE TABLE_NAME IN (SELECT TABLE_NAME FROM first);"
      "INSERT INTO TB_TABLE_VERSION SELECT TABLE_NAME, 99, 0, 0, 0, '' FROM first;";
  const bool ok = sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// A plain file again with small pages.
bool smallPages(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  const bool ok = sqlite3_exec(db, "PRAGMA page_size=512; VACUUM;", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: profile_gate_seeds FOLDER\n");
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  const fs::path work = fs::temp_directory_path() / ("profile-gate-seeds-" + std::to_string(::getpid()));
  fs::create_directories(work / "machine");
  ::setenv("ZORLA_MACHINE", (work / "machine").c_str(), 1);
  fs::current_path(work);
  DBInfoManager catalogue;
  catalogue.buildDescriptions();
  bool ok = make(catalogue, (out / "plain.db").string(), false) && smallPages((out / "plain.db").string()) &&
            make(catalogue, (out / "newer.db").string(), false) && makeNewer((out / "newer.db").string()) &&
            smallPages((out / "newer.db").string()) &&
            make(catalogue, (out / "encrypted.db").string(), true);
  for (const char* name : {"plain.db", "newer.db", "encrypted.db"}) {
    // Markers and journals the agent leaves beside a file are not seeds.
    for (const auto& e : fs::directory_iterator(out))
      if (e.path().filename().string().starts_with(name) && e.path().filename() != name) fs::remove(e.path());
  }
  fs::current_path(out);
  fs::remove_all(work);
  return ok ? 0 : 1;
}
