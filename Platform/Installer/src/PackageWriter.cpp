// Packages are written into a temporary file beside the target with the
// journal off (a failed build is simply thrown away) and renamed into place
// on commit. Large pages keep the file blobs in few overflow pages, which
// makes the engine's streaming reads cheap.
#include "PlatformInstaller/PackageWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "PlatformSqlite/Sqlite.h"
#include "PlatformWin32/IniFile.h"
#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/Process.h"
#include "PlatformWin32/Unicode.h"
#include "Package.h"
#include "PropertyText.h"

namespace win32 {

namespace {

constexpr std::size_t Chunk = 1 << 20;

// Strips spaces and tabs at both ends; a field of only blanks becomes empty.
std::string trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  const auto e = s.find_last_not_of(" \t");
  return s.substr(b, e - b + 1);
}

// Any execute bit for user, group or others counts, as does a path that isProgramFile accepts.
bool looksExecutable(const std::string& nativePath, const struct stat& st) {
  return (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 || isProgramFile(nativePath);
}

}  // namespace

struct PackageWriter::Db {
  sqlite::Database db;
};

PackageWriter::PackageWriter() = default;

// db_ is still set only when commit did not get as far as closing. An abandoned or failed build
// therefore closes the database first and then deletes its temporary file, while a committed
// package is left alone.
PackageWriter::~PackageWriter() {
  if (db_) {
    db_.reset();
    ::unlink(tempPath_.c_str());
  }
}

// Always returns false, so callers write "ok || fail(...)" to record a message and pass the
// failure on. SQLite's own message is appended while the database is open.
bool PackageWriter::fail(const std::string& what) {
  error_ = what;
  if (db_ && db_->db.isOpen()) error_ += ": " + db_->db.errorMessage();
  return false;
}

bool PackageWriter::exec(const char* sql) {
  return db_->db.exec(sql) == SQLITE_OK || fail("cannot write the package");
}

bool PackageWriter::create(const std::string& nativePath) {
  path_ = nativePath;
  // The process id keeps builds of one target by different processes apart, as in
  // "out.msi.tmp4242". A leftover from an earlier run with the same id is removed first.
  tempPath_ = nativePath + ".tmp" + std::to_string(::getpid());
  ::unlink(tempPath_.c_str());
  db_ = std::make_unique<Db>();
  if (db_->db.open(tempPath_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) != SQLITE_OK) {
    return fail("cannot create " + tempPath_);
  }
  // page_size has to be set before any table is created to apply to the new file. The tables are
  // created inside the transaction that commit ends, and File.Path being a primary key makes a
  // second file with the same path fail.
  return exec("PRAGMA page_size=65536; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;") &&
         (db_->db.begin(false) == SQLITE_OK || fail("cannot write the package")) &&
         exec("CREATE TABLE Property(Property TEXT PRIMARY KEY, Value TEXT);"
              "CREATE TABLE File(Path TEXT PRIMARY KEY, Data BLOB, Executable INTEGER, Source TEXT);"
              "CREATE TABLE Registry(Root TEXT, Key TEXT, Name TEXT, Type TEXT, Value TEXT);");
}

bool PackageWriter::addProperty(std::string_view name, std::string_view value) {
  // INSERT OR REPLACE makes a repeated property name keep the last value given.
  sqlite::Statement st(db_->db, "INSERT OR REPLACE INTO Property VALUES(?1, ?2)");
  if (!st.ok()) return fail("cannot write the property table");
  return st.bindText(1, name).bindText(2, value).step() == SQLITE_DONE ||
         fail("cannot add property " + std::string(name));
}

bool PackageWriter::addFile(std::string_view path, std::string_view data, bool executable) {
  // Stores the whole data in one statement and leaves Source NULL, which Package::open reads as
  // data inside the package.
  sqlite::Statement st(db_->db, "INSERT INTO File(Path, Data, Executable) VALUES(?1, ?2, ?3)");
  if (!st.ok()) return fail("cannot write the file table");
  return st.bindText(1, path).bindBlob(2, data.data(), data.size()).bind(3, executable ? 1 : 0).step() ==
             SQLITE_DONE ||
         fail("cannot add file " + std::string(path));
}

bool PackageWriter::addFileFrom(std::string_view path, const std::string& source, bool executable) {
  FileDescriptor in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  if (!in || ::fstat(in.get(), &st) != 0) return fail("cannot read " + source + ": " + std::strerror(errno));
  // Checked before anything is inserted, because a blob cannot exceed SQLite's length limit.
  if (st.st_size > db_->db.lengthLimit()) return fail(source + " is too large for a package");
  {
    sqlite::Statement ins(db_->db, "INSERT INTO File(Path, Data, Executable) VALUES(?1, ?2, ?3)");
    if (!ins.ok()) return fail("cannot write the file table");
    // A zero-filled blob of the final size reserves the space. The data is then written in chunks
    // through a blob handle, without holding the file in memory.
    if (ins.bindText(1, path).bindZeroBlob(2, st.st_size).bind(3, executable ? 1 : 0).step() != SQLITE_DONE) {
      return fail("cannot add file " + std::string(path));
    }
  }
  if (st.st_size == 0) return true;
  sqlite::Blob blob;
  // The rowid of the insert just made names the row; no other insert happens in between.
  if (blob.open(db_->db, "File", "Data", db_->db.lastInsertId(), true) != SQLITE_OK) {
    return fail("cannot write file " + std::string(path));
  }
  std::vector<char> buffer(Chunk);
  std::int64_t offset = 0;
  while (offset < st.st_size) {
    const ssize_t n = ::read(in.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    // A read returning 0 before st_size bytes means the file shrank after fstat.
    if (n <= 0) return fail("cannot read " + source + " (it changed while being packed)");
    // Clamps to the reserved size, so bytes a file gained after fstat are dropped.
    const auto take = static_cast<int>(std::min<std::int64_t>(n, st.st_size - offset));
    if (blob.write(buffer.data(), take, offset) != SQLITE_OK) {
      return fail("cannot write file " + std::string(path));
    }
    offset += take;
  }
  return true;
}

bool PackageWriter::addFileBeside(std::string_view path, std::string_view source, bool executable) {
  // Data is NULL and Source is relative to the package's folder, the pair that
  // Package::locateSource requires.
  sqlite::Statement st(db_->db, "INSERT INTO File(Path, Data, Executable, Source) VALUES(?1, NULL, ?2, ?3)");
  if (!st.ok()) return fail("cannot write the file table");
  return st.bindText(1, path).bind(2, executable ? 1 : 0).bindText(3, source).step() == SQLITE_DONE ||
         fail("cannot add file " + std::string(path));
}

bool PackageWriter::addRegistry(const RegistryRow& row) {
  sqlite::Statement st(db_->db, "INSERT INTO Registry VALUES(?1, ?2, ?3, ?4, ?5)");
  if (!st.ok()) return fail("cannot write the registry table");
  const std::string* fields[] = {&row.root, &row.key, &row.name, &row.type, &row.value};
  for (int i = 0; i < 5; ++i) st.bindText(i + 1, *fields[i]);
  return st.step() == SQLITE_DONE || fail("cannot add a registry row");
}

bool PackageWriter::commit() {
  // The transaction is ended and db_ reset before the rename, so the destructor no longer deletes
  // anything.
  if (db_->db.end(true) != SQLITE_OK) return fail("cannot write the package");
  if (db_->db.close() != SQLITE_OK) return fail("cannot close the package");
  db_.reset();
  // rename replaces any existing package at path_ in one step. On failure the temporary file is
  // removed here, because db_ is already null.
  if (::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    error_ = "cannot create " + path_ + ": " + std::strerror(errno);
    ::unlink(tempPath_.c_str());
    return false;
  }
  return true;
}

namespace {

// A registry row as the installer will judge it, as far as it can be judged
// before the properties are known; empty when it is fine.
std::string registryRowProblem(const RegistryRow& row) {
  // Root and type are compared case-insensitively, so "hklm" and "reg_sz" pass.
  const std::u16string type = widen(row.type);
  if (!equalNoCase(widen(row.root), u"HKLM") && !equalNoCase(widen(row.root), u"HKCU")) {
    return "registry root \"" + row.root + "\" is neither HKLM nor HKCU";
  }
  if (row.key.empty()) return "the registry entry has no key after " + row.root + "\\";
  static const char16_t* const Types[] = {u"REG_SZ", u"REG_EXPAND_SZ", u"REG_MULTI_SZ", u"REG_DWORD", u"REG_BINARY"};
  if (std::none_of(std::begin(Types), std::end(Types), [&](const char16_t* t) { return equalNoCase(type, t); })) {
    return "registry type \"" + row.type + "\" is not REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_DWORD or REG_BINARY";
  }
  // A value holding a property reference is known only when installing.
  if (row.value.find('[') != std::string::npos) return {};
  DWORD number = 0;
  std::vector<std::uint8_t> bytes;
  // Only literal values reach these checks: "abc" as a REG_DWORD fails here, while "[PORT]" was
  // let through above.
  if (equalNoCase(type, u"REG_DWORD") && !msi::parseDword(widen(row.value), number)) {
    return "REG_DWORD value \"" + row.value + "\" is not a decimal number from -2147483648 to 4294967295";
  }
  if (equalNoCase(type, u"REG_BINARY") && !msi::parseHex(widen(row.value), bytes)) {
    return "REG_BINARY value \"" + row.value + "\" is not hexadecimal (two digits per byte)";
  }
  return {};
}

}  // namespace

// Reads an INI manifest. It returns false on the first problem, with error set to "path:line:
// reason", or without the line part when no line applies.
bool readPackageManifest(const std::string& nativePath, PackageManifest& manifest, std::string& error) {
  std::error_code ec;
  if (std::filesystem::is_directory(nativePath, ec)) {
    error = nativePath + ": is a folder, not a manifest";
    return false;
  }
  IniFile ini;
  ini.setInlineComments(true);
  if (!std::filesystem::is_regular_file(nativePath, ec) || !ini.load(nativePath)) {
    // If errno was left zero, ENOENT's text is reported.
    error = "cannot read " + nativePath + ": " + std::strerror(errno ? errno : ENOENT);
    return false;
  }
  // What msiexec would refuse is refused here, with the line to mend.
  auto at = [&](int line, const std::string& why) {
    error = nativePath + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + why;
    return false;
  };
  if (const auto stray = ini.strayLines(); !stray.empty()) {
    return at(stray.front(), "not a \"[section]\" or \"key = value\" line");
  }
  if (!ini.hasSection("Property")) return at(0, "there is no [Property] section (ProductCode is required)");
  // Reset before filling, so nothing from a previous manifest survives.
  manifest = {};
  for (const std::string& key : ini.keys("Property")) manifest.properties.emplace_back(key, *ini.get("Property", key));
  {
    const auto code = ini.get("Property", "ProductCode");
    std::u16string normalized;
    if (!code) return at(0, "[Property] has no ProductCode");
    // Only the form is checked here: the property keeps the ProductCode exactly as written, and
    // the normalized text is dropped.
    if (!msi::normalizeProductCode(widen(*code), normalized)) {
      return at(ini.lineOf("Property", "ProductCode"),
                "ProductCode \"" + *code + "\" is not a braced GUID {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
    }
  }
  if (auto folder = ini.get("Payload", "Folder"); folder && !folder->empty()) {
    std::filesystem::path p(*folder);
    // A relative folder resolves against the manifest's folder, not the current directory: "Folder
    // = payload" in /src/app.ini gives /src/payload.
    if (p.is_relative()) p = std::filesystem::path(nativePath).parent_path() / p;
    manifest.payloadFolder = p.lexically_normal().string();
  }
  if (auto store = ini.get("Payload", "Store"); store && !store->empty()) {
    // Compared exactly, so "Beside" is refused. Without a Store key, storeBeside keeps the value
    // that manifest = {} gave it.
    if (*store != "beside" && *store != "inside") {
      return at(ini.lineOf("Payload", "Store"), "Store \"" + *store + "\" is neither \"inside\" nor \"beside\"");
    }
    manifest.storeBeside = *store == "beside";
  }
  // "label = ROOT\Key | Name | TYPE | Value": the value is the rest of the
  // line, so it may hold '|' itself.
  for (const std::string& label : ini.keys("Registry")) {
    // Example: "HKLM\Software\App | Ver | REG_SZ | a|b" splits at the first three bars into
    // "HKLM\Software\App", "Ver" and "REG_SZ", and the value is "a|b".
    const std::string line = *ini.get("Registry", label);
    std::vector<std::string> parts;
    std::size_t pos = 0;
    // Stops after three bars or when no bar is left; fewer than three parts is a malformed entry.
    for (int i = 0; i < 3; ++i) {
      const auto bar = line.find('|', pos);
      if (bar == std::string::npos) break;
      parts.push_back(trim(line.substr(pos, bar - pos)));
      pos = bar + 1;
    }
    const int lineNumber = ini.lineOf("Registry", label);
    if (parts.size() != 3) {
      return at(lineNumber, "registry entry \"" + label + "\" is not \"ROOT\\Key | Name | TYPE | Value\"");
    }
    const std::string& rootKey = parts[0];
    const auto slash = rootKey.find('\\');
    RegistryRow row;
    row.root = rootKey.substr(0, slash);
    // Without a backslash the whole part becomes the root and the key is empty, which
    // registryRowProblem refuses.
    row.key = slash == std::string::npos ? std::string() : rootKey.substr(slash + 1);
    row.name = parts[1];
    row.type = parts[2];
    row.value = trim(line.substr(pos));
    if (const std::string why = registryRowProblem(row); !why.empty()) return at(lineNumber, why);
    manifest.registry.push_back(std::move(row));
  }
  return true;
}

// Collects and checks the payload files, then adds the properties, files and registry rows through
// one PackageWriter and commits. On any early return the writer's destructor deletes its temporary
// file.
bool buildPackage(const PackageManifest& manifest, const std::string& out, std::string& error) {
  namespace fs = std::filesystem;
  std::vector<std::pair<fs::path, std::string>> files;  // host file, package path
  if (!manifest.payloadFolder.empty()) {
    std::error_code ec;
    if (!fs::is_directory(manifest.payloadFolder, ec)) {
      error = "payload folder " + manifest.payloadFolder + " does not exist";
      return false;
    }
    // Both paths are resolved through links so that real locations are compared; weakly_canonical
    // allows the package not to exist yet.
    const fs::path payload = fs::canonical(manifest.payloadFolder, ec);
    const fs::path target = fs::weakly_canonical(out, ec);
    // The target lies inside the payload when all of the payload's components match the target's
    // first ones: /p against /p/sub/app.msi matches all of /p.
    if (!ec && std::mismatch(payload.begin(), payload.end(), target.begin(), target.end()).first == payload.end()) {
      error = out + " lies in the payload folder " + manifest.payloadFolder + ": the package would pack itself";
      return false;
    }
    // Iteration stops at the first listing error, which is reported after the loop.
    for (auto it = fs::recursive_directory_iterator(manifest.payloadFolder, ec); !ec && it != fs::end(it);
         it.increment(ec)) {
      // Package paths are relative to the payload folder: /p/bin/a.exe gives bin/a.exe, and then
      // bin\a.exe.
      std::string rel = it->path().lexically_relative(manifest.payloadFolder).string();
      // A link would pack whatever it points at, a host file as likely as not.
      if (it->is_symlink()) {
        error = "payload " + it->path().string() + " is a symbolic link; copy the file itself into the payload";
        return false;
      }
      std::replace(rel.begin(), rel.end(), '/', '\\');
      // Folder names are checked too, because they become components of file paths.
      if (!msi::isSafeRelativePath(widen(rel))) {
        error = "payload name \"" + rel +
                "\" cannot be a Windows file name (a character of <>:\"|?* or a control character, or a name "
                "ending in a dot or blank)";
        return false;
      }
      // Only regular files are packed, so an empty folder leaves no trace in the package.
      if (it->is_regular_file()) files.emplace_back(it->path(), rel);
    }
    if (ec) {
      error = "cannot list " + manifest.payloadFolder + ": " + ec.message();
      return false;
    }
    // A stable order makes equal payloads give equal packages.
    std::sort(files.begin(), files.end());
  }
  PackageWriter writer;
  auto failed = [&] {
    error = writer.error();
    return false;
  };
  if (!writer.create(out)) return failed();
  for (const auto& [name, value] : manifest.properties) {
    if (!writer.addProperty(name, value)) return failed();
  }
  // The data folder beside the package is made anew; a link to the payload's
  // file where the file system allows it, a copy otherwise.
  const fs::path dataFolder = fs::path(out).parent_path() / (fs::path(out).stem().string() + ".data");
  if (manifest.storeBeside) {
    std::error_code ec;
    // Earlier contents are removed, so the folder holds only this build's data.
    fs::remove_all(dataFolder, ec);
    if (!fs::create_directories(dataFolder, ec) || ec) {
      error = "cannot create " + dataFolder.string() + ": " + ec.message();
      return false;
    }
  }
  std::size_t number = 0;
  for (const auto& [file, rel] : files) {
    struct stat st {};
    ::stat(file.c_str(), &st);
    const bool executable = looksExecutable(file.string(), st);
    if (!manifest.storeBeside) {
      if (!writer.addFileFrom(rel, file.string(), executable)) return failed();
      continue;
    }
    // Data files are numbered 1, 2, 3 in the sorted order, so their names follow from the payload
    // listing alone.
    const std::string name = std::to_string(++number);
    const fs::path data = dataFolder / name;
    std::error_code ec;
    // A hard link shares the payload file's content without copying. When linking fails, for
    // example across file systems, the file is copied instead, and only a failing copy is
    // reported.
    if (::link(file.c_str(), data.c_str()) != 0) fs::copy_file(file, data, ec);
    if (ec) {
      error = "cannot copy " + file.string() + " into " + dataFolder.string() + ": " + ec.message();
      return false;
    }
    // Source is recorded with '\', as in "app.data\1"; Package::locateSource checks it with
    // isSafeRelativePath and resolves it to /o/app.data/1.
    if (!writer.addFileBeside(rel, fs::path(out).stem().string() + ".data\\" + name, executable)) return failed();
  }
  for (const RegistryRow& row : manifest.registry) {
    if (!writer.addRegistry(row)) return failed();
  }
  // commit renames the finished file into place, and its error message comes through failed like
  // the others.
  return writer.commit() || failed();
}

}  // namespace win32
