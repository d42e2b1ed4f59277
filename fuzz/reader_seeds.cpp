// Writes seed inputs for the platform readers' fuzz targets with the
// platform's own writers: "reader_seeds TARGET FOLDER" for msi_package_fuzz
// (packages by the package writer), answers_fuzz (answer files by the
// recorder), machine_ini_fuzz (a new machine's machine.ini, completed and
// with a drive table set by the INI writer) and utf8_convert_fuzz (texts
// converted by the converters; also for unicode_fuzz).
#include <sqlcipher/sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "PlatformDialog/Answers.h"
#include "PlatformInstaller/PackageWriter.h"
#include "PlatformWin32/IniFile.h"
#include "PlatformWin32/Machine.h"
#include "PlatformWin32/Unicode.h"

namespace fs = std::filesystem;

namespace {

// The writer's packages use 64 KiB pages; the same package with small pages
// keeps the corpus small and the fuzzer's inputs short.
bool smallPages(const fs::path& path) {
  // VACUUM is what rebuilds an existing database at the new 512-byte page size; a failure to open
  // or execute returns false, and the handle is closed in both cases.
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
  const bool ok = sqlite3_exec(db, "PRAGMA page_size=512; VACUUM;", nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

bool msiSeeds(const fs::path& out) {
  {
    // The first writer lives in its own block, so it is gone before the second package is started.
    win32::PackageWriter w;
    // Created and committed with nothing added, giving the reader a package with no properties,
    // files or registry rows from this code.
    if (!w.create((out / "empty.msi").string()) || !w.commit()) return false;
  }
  win32::PackageWriter w;
  // Only create and commit can make this fail; the add calls return nothing that is checked.
  if (!w.create((out / "product.msi").string())) return false;
  w.addProperty("ProductCode", "{6A1E2F3C-1B2D-4C5E-8F90-A1B2C3D4E5F6}");
  w.addProperty("ProductName", "Tavro");
  w.addProperty("ProductVersion", "1.2.3");
  w.addProperty("Manufacturer", "Zorla");
  w.addFile("bin\\tavro.exe", "#!/bin/sh\necho tavro\n", true);
  // Files vary in size (a short script, 3000 bytes, zero bytes), and the third argument is true
  // for the first file only.
  w.addFile("share\\readme.txt", std::string(3000, 'r'), false);
  w.addFile("empty.dat", "", false);
  // Four registry value types, one row under HKCU with an empty value name.
  w.addRegistry({"HKLM", "SOFTWARE\\Zorla\\Tavro", "InstallDir", "REG_SZ", "[TARGETDIR]"});
  w.addRegistry({"HKLM", "SOFTWARE\\Zorla\\Tavro", "Count", "REG_DWORD", "7"});
  w.addRegistry({"HKCU", "SOFTWARE\\Zorla\\Tavro", "", "REG_MULTI_SZ", "a[~]b"});
  w.addRegistry({"HKLM", "SOFTWARE\\Zorla\\Tavro", "Blob", "REG_BINARY", "00ff10"});
  // Because of short-circuiting, the pages are shrunk only after a successful commit, and any
  // false step makes the whole result false.
  return w.commit() && smallPages(out / "empty.msi") && smallPages(out / "product.msi");
}

bool answerSeeds(const fs::path& out) {
  // The recorder is a shared instance; setFile chooses which file the following record calls go
  // to.
  win32::AnswerRecorder& recorder = win32::AnswerRecorder::instance();
  recorder.setFile((out / "ok.ini").string());
  recorder.record("Fuzz", 1, {{"path", "C:\\Program Files\\Zorla"}, {"verbose", "1"}, {"size", "large"},
                              {"colour", "3"}, {"shape", "Star"}, {"button", "ok"}});
  recorder.setFile((out / "visits.ini").string());
  recorder.record("Fuzz", 1, {{"path", "first"}, {"size", "small"}, {"button", "other"}});
  recorder.record("Fuzz", 2, {{"path", "second"}, {"verbose", "0"}, {"button", "cancel"}});
  recorder.record("Fuzz", 3, {{"colour", "Red"}, {"shape", "Circle"}, {"button", "ok"}});
  // Clearing the file leaves the shared recorder pointing at no seed file once the seeds are
  // written.
  recorder.setFile({});
  // Success is judged only by both files existing, since record returns nothing to check.
  return fs::exists(out / "ok.ini") && fs::exists(out / "visits.ini");
}

bool machineSeeds(const fs::path& out) {
  const fs::path work = fs::temp_directory_path() / ("machine-seeds-" + std::to_string(::getpid()));
  ::setenv("ZORLA_MACHINE", (work / "machine").c_str(), 1);
  win32::resetMachine();
  win32::machineFolder();
  const std::string ini = win32::machineIniPath();
  std::error_code ec;
  fs::copy_file(ini, out / "new.ini", fs::copy_options::overwrite_existing, ec);
  if (ec) return false;

  // The edited copy is saved to the output as server.ini, not over ini, so ini is still the new
  // machine's file when the partial step below replaces it.
  win32::IniFile file;
  if (!file.load(ini)) return false;
  file.set("system", "version", "6.1.7601");
  file.set("system", "product_type", "3");
  file.set("system", "service_pack", "1.0");
  file.set("system", "user", "Operator");
  file.set("system", "time_zone", "W. Europe Standard Time");
  file.set("system", "windows", "D:\\WINNT");
  file.set("drives", "D", "drive_d");
  file.set("drives", "D.type", "5");
  file.set("drives", "C.total", "100G");
  file.set("drives", "C.free", "12345M");
  file.set("database", "key", "changed");
  const bool saved = file.save((out / "server.ini").string());

  // A file holding only one drive and a version is saved over ini and then passed through
  // completeMachineIni; the result is copied as completed.ini.
  win32::IniFile partial;
  partial.parse("[drives]\nC = drive_c\n");
  partial.set("system", "version", "10.0");
  const bool partialSaved = partial.save(ini) && win32::completeMachineIni();
  // The error_code overload clears ec on success, so after this copy ec reflects this copy alone,
  // not the earlier one.
  fs::copy_file(ini, out / "completed.ini", fs::copy_options::overwrite_existing, ec);
  // The temporary folder is removed whatever the outcome.
  fs::remove_all(work);
  return saved && partialSaved && !ec;
}

bool utf8Seeds(const fs::path& out) {
  int n = 0;
  // A plain path, text with a character outside the Basic Multilingual Plane (a surrogate pair in
  // UTF-16), and text starting with U+FEFF; each is written as text0 to text2 without a trailing
  // newline.
  for (const char16_t* text : {u"C:\\Program Files\\Zorla", u"Z\u00fcrich \u65e5\u672c \U0001F4F7", u"\uFEFF\u00e9\u0130\u03a3"}) {
    std::ofstream(out / ("text" + std::to_string(n++)), std::ios::binary) << win32::narrow(text);
  }
  // Always true: stream failures are not checked.
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    // Exactly a target and a folder are required; wrong usage and unknown targets return 2, a
    // failed writer 1, and success 0.
    std::fprintf(stderr, "usage: reader_seeds msi_package_fuzz|answers_fuzz|machine_ini_fuzz|utf8_convert_fuzz|unicode_fuzz FOLDER\n");
    return 2;
  }
  const std::string target = argv[1];
  const fs::path out = fs::absolute(argv[2]);
  // The folder and any missing parents are created first, so every writer can create its files
  // there.
  fs::create_directories(out);
  bool ok = false;
  if (target == "msi_package_fuzz") ok = msiSeeds(out);
  else if (target == "answers_fuzz") ok = answerSeeds(out);
  else if (target == "machine_ini_fuzz") ok = machineSeeds(out);
  else if (target == "utf8_convert_fuzz" || target == "unicode_fuzz") ok = utf8Seeds(out);
  else {
    std::fprintf(stderr, "reader_seeds: unknown target %s\n", target.c_str());
    return 2;
  }
  if (!ok) std::fprintf(stderr, "reader_seeds: could not write the seeds of %s\n", target.c_str());
  return ok ? 0 : 1;
}
