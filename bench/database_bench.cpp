// Rebuild of TB_EVENT_LOG from an older stored version with its rows carried,
// run by the agent's table maker and, on a copy of the same file, by the
// sqlite3 command-line shell executing the same script. Prints both times and
// their ratio (agent / shell).
//
//   database_bench [ROWS] [FOLDER]     (1000000 rows, a temporary folder)
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "Taleth/SQLiteAgent.h"
#include "Taleth/TableMaker.h"
#include "VornService/TableDefinitions.h"
#include "VxFoundation/VxException.h"

using namespace Orvo;
namespace fs = std::filesystem;

namespace {

// TB_EVENT_LOG as an older program left it: no SOURCE_TIME column.
const char* const OlderCreate =
    "CREATE TABLE TB_EVENT_LOG(KEY INT,EVENT_TYPE INT,ORIGIN_KEY NVARCHAR2(45),SOURCE_KEY NVARCHAR2(45),ACTION_TYPE "
    "INT,TARGET_00 INT,TARGET_01 INT,TARGET_02 INT,TARGET_03 INT,TARGET_04 INT,TARGET_05 INT,TARGET_06 INT,TARGET_07 "
    "INT,TARGET_08 INT,TARGET_09 INT,TARGET_10 INT,TARGET_11 INT,TARGET_12 INT,TARGET_13 INT,TARGET_14 INT,TARGET_15 "
    "INT,TARGET_16 INT,TARGET_17 INT,TARGET_18 INT,TARGET_19 INT,TARGET_20 INT,TARGET_21 INT,TARGET_22 INT,TARGET_23 "
    "INT,TARGET_24 INT,TARGET_25 INT,TARGET_26 INT,TARGET_27 INT,TARGET_28 INT,TARGET_29 INT,TARGET_30 INT,TARGET_31 "
    "INT,WORKING_TARGET_MASK INT,DATA NVARCHAR2(32),SERVER_SEGMENT_ID INT,SERVER_TIME INT,SERVER_TICK INT);";

// Elapsed wall time since the given point, in seconds.
double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Wraps UTF-8 SQL text in a Query. The result is what the agent's executeQuery reports, and main
// quits with 1 when it is false.
bool run(SQLiteAgent& agent, const std::string& sql) { return agent.executeQuery(Query(VxString::fromUtf8(sql))); }

}  // namespace

int main(int argc, char** argv) {
  // atol gives 0 for text that is not a number. The fill's recursive query still makes one row
  // then, because its seed row SELECT 1 is not filtered by the i < ROWS test.
  const long rows = argc > 1 ? std::atol(argv[1]) : 1000000;
  std::string folder;
  if (argc > 2) {
    folder = argv[2];
    fs::create_directories(folder);
  } else {
    std::string pattern = (fs::temp_directory_path() / "database-bench-XXXXXX").string();
    folder = mkdtemp(pattern.data());
  }
  fs::current_path(folder);  // the agent's error files land here
  const std::string original = folder + "/Bench_EventLog.db";
  const std::string copy = folder + "/Bench_EventLog_shell.db";
  const std::string cachedCopy = folder + "/Bench_EventLog_shell_cache.db";
  // The sqlcipher shell runs the engine the agent links, so this pair shows
  // the agent's own cost apart from the engine's version.
  const std::string cipherCopy = folder + "/Bench_EventLog_sqlcipher_cache.db";
  const std::string script = folder + "/upgrade.sql";
  const std::string cachedScript = folder + "/upgrade_cache.sql";
  for (const auto& f : {original, copy, cachedCopy, cipherCopy}) fs::remove(f);

  const TableDescription* versions = findTableDescription(u"TB_TABLE_VERSION");
  const TableDescription* eventLog = findTableDescription(u"TB_EVENT_LOG");
  DBDescription d;
  d.path = VxString::fromUtf8(original);
  // 2097152 KiB is 2 GiB.
  d.maxSizeKiB = 2097152;
  d.overwrite = true;
  d.autoRecover = false;
  d.tables = {versions, eventLog};

  try {
    auto start = std::chrono::steady_clock::now();
    {
      SQLiteAgent agent;
      DBDescription plain = d;
      plain.maxSizeKiB = 0;
      if (!agent.open(plain)) return 1;
      // The rows are inserted in one transaction. For example, i = 1000 gives EVENT_TYPE 0,
      // ORIGIN_KEY 'origin-30', SOURCE_KEY 'source-1000', ACTION_TYPE 6, SERVER_SEGMENT_ID 0,
      // SERVER_TIME 1600001000 and SERVER_TICK 0.
      std::string fill =
          versions->createStatement.toUtf8() +
          "INSERT INTO TB_TABLE_VERSION VALUES('TB_TABLE_VERSION',1,0,0,0,'');"
          "INSERT INTO TB_TABLE_VERSION VALUES('TB_EVENT_LOG',2,0,0,0,'');" +
          OlderCreate +
          "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
          ") INSERT INTO TB_EVENT_LOG SELECT i, i % 50, 'origin-' || (i % 97), 'source-' || (i % 1013), i % 7, "
          "0,1,2,3,4,5,6,7,8,9,10,11,12,13,14,15,16,17,18,19,20,21,22,23,24,25,26,27,28,29,30,31, 255, "
          "'event ' || i, i / 100000, 1600000000 + i, i % 1000 FROM n; COMMIT;";
      if (!run(agent, fill)) return 1;
      // The indexes of the older version.
      VxString indexes = TableQueryBuilder::indexStatements(*eventLog);
      if (!agent.executeQuery(Query(indexes))) return 1;
    }
    std::printf("prepared %ld rows in %.1f s (%.0f MB)\n", rows, seconds(start),
                static_cast<double>(fs::file_size(original)) / 1e6);
    // The copies are taken before the agent's startup changes the original, so each shell run
    // starts from the same prepared file as the agent.
    fs::copy_file(original, copy);
    fs::copy_file(original, cachedCopy);
    fs::copy_file(original, cipherCopy);

    // The script the table maker runs for this file.
    {
      SQLiteAgent agent;
      DBDescription plain = d;
      if (!agent.open(plain)) return 1;
      DBTextRows names;
      agent.executeRows(Query(u"SELECT NAME FROM SQLITE_MASTER WHERE TYPE = 'index' AND TBL_NAME = 'TB_EVENT_LOG' ;"),
                        names);
      std::vector<VxString> indexNames;
      for (const auto& n : names) indexNames.push_back(VxString::fromUtf8(n[0]));
      // The stored version {2,0,0,0} matches the row the fill wrote for TB_EVENT_LOG, so the
      // script is the one for upgrading from version 2.
      db::VersionInfo stored{2, 0, 0, 0, {}};
      const std::string text =
          TableQueryBuilder::upgradeScript(*eventLog, stored, VxString::fromUtf8(OlderCreate), indexNames).toUtf8();
      // Both script files are fed to the shells on standard input.
      std::ofstream(script) << text << "\n";
      // The same with the page cache the table maker gives a rebuild.
      std::ofstream(cachedScript) << "PRAGMA cache_size = -65536;\n" << text << "\n";
    }

    start = std::chrono::steady_clock::now();
    {
      SQLiteAgent agent;
      // This timed startup, with the table descriptions in d, runs the rebuild on the original
      // file, and its time includes opening the file.
      if (!agent.startup(0, d, nullptr, nullptr)) {
        std::fprintf(stderr, "startup failed: %s\n", agent.startupFailure().toUtf8().c_str());
        return 1;
      }
    }
    const double agentSeconds = seconds(start);

    start = std::chrono::steady_clock::now();
    // With -bail the shell stops at the first failing statement and exits nonzero, which ends the
    // benchmark here.
    const std::string shell = "sqlite3 -bail '" + copy + "' < '" + script + "'";
    if (std::system(shell.c_str()) != 0) {
      std::fprintf(stderr, "the shell failed\n");
      return 1;
    }
    const double shellSeconds = seconds(start);

    start = std::chrono::steady_clock::now();
    if (std::system(("sqlite3 -bail '" + cachedCopy + "' < '" + cachedScript + "'").c_str()) != 0) {
      std::fprintf(stderr, "the shell failed\n");
      return 1;
    }
    const double cachedShellSeconds = seconds(start);

    start = std::chrono::steady_clock::now();
    // The sqlcipher shell gets the cached script, and its output is thrown away.
    if (std::system(("sqlcipher -bail '" + cipherCopy + "' < '" + cachedScript + "' > /dev/null").c_str()) != 0) {
      std::fprintf(stderr, "the sqlcipher shell failed\n");
      return 1;
    }
    const double cipherShellSeconds = seconds(start);

    // Both files hold the same rebuilt table.
    const std::string check = "SELECT count(*), sum(KEY), count(SOURCE_TIME) FROM TB_EVENT_LOG;";
    SQLiteAgent a;
    DBDescription readBack = d;
    readBack.tables.clear();
    a.open(readBack);
    DBTextRows mine;
    a.executeRows(Query(VxString::fromUtf8(check)), mine);
    std::string theirs;
    // Only the plain shell copy is read back for the comparison. The line fgets keeps ends in its
    // newline, which is why the printf below adds none after it.
    if (std::FILE* p = popen(("sqlite3 -separator ' ' '" + copy + "' '" + check + "'").c_str(), "r")) {
      char line[256] = {};
      if (std::fgets(line, sizeof line, p)) theirs = line;
      pclose(p);
    }
    std::printf("agent  %s %s %s\nshell  %s", mine[0][0].c_str(), mine[0][1].c_str(), mine[0][2].c_str(),
                theirs.c_str());
    std::printf("rebuild of TB_EVENT_LOG, %ld rows carried, 6 indexes\n", rows);
    std::printf("agent (SQLCipher):     %.2f s\n", agentSeconds);
    std::printf("sqlite3 shell:         %.2f s   (default page cache)\n", shellSeconds);
    std::printf("sqlite3 shell, cache:  %.2f s   (the rebuild's 64 MiB page cache)\n", cachedShellSeconds);
    std::printf("ratio agent/shell:     %.2f\n", agentSeconds / shellSeconds);
    std::printf("ratio agent/shell with the same cache: %.2f\n", agentSeconds / cachedShellSeconds);
    std::printf("sqlcipher shell, cache: %.2f s  (the agent's own engine)\n", cipherShellSeconds);
    std::printf("ratio agent/sqlcipher shell, same engine and cache: %.2f\n", agentSeconds / cipherShellSeconds);
  } catch (const VxException& e) {
    std::fprintf(stderr, "%s (code %d)\n", e.message().toUtf8().c_str(), e.code());
    return 1;
  }
  // A folder given on the command line keeps its database and script files. Every early return
  // above also leaves the folder in place.
  if (argc <= 2) fs::remove_all(folder);
  return 0;
}
