/*
 * Reads and checks a package database for the engine. open first stats the file and checks the
 * SQLite header, then opens the file read-only and confirms that Property, File and Registry are
 * real tables. It then loads every property, file entry and registry row into members; any bad row
 * becomes ERROR_INSTALL_PACKAGE_INVALID, with the reason stored in error_ through invalid. File
 * entries hold only metadata. readFile later streams each file's bytes to a caller's sink through
 * one reused chunk buffer, taking them from the package's blob or from the file beside the
 * package, so it needs a successful open first.
 */
#include "Package.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "PlatformInstaller/MsiErrors.h"
#include "PlatformSqlite/Sqlite.h"
#include "PlatformWin32/NativeFile.h"
#include "PlatformWin32/Unicode.h"

namespace win32::msi {

namespace {

// columnText measures these limits in UTF-8 bytes, but MaxPath counts UTF-16 units in
// isSafeRelativePath, so paths are read with MaxPath * 3 bytes, the most UTF-8 that MaxPath units
// can take.
constexpr std::size_t MaxName = 255;          // property names, path components
constexpr std::size_t MaxText = 64 * 1024;    // property values, registry texts (bytes)
constexpr std::size_t MaxPath = 4096;         // a relative file path (units)
// Each sink call gets at most one 1 MiB chunk, which also fits the int length used for blob reads.
constexpr std::size_t Chunk = 1 << 20;

// A column as UTF-16; false when it is longer than limit bytes or not valid UTF-8.
bool columnText(sqlite::Statement& q, int col, std::size_t limit, std::u16string& out) {
  out.clear();
  const std::string_view text = q.textView(col);
  if (text.size() > limit) return false;
  // Text holding a NUL unit is refused as well, so every accepted value is free of NUL.
  return utf8ToUtf16(text.data(), text.size(), out) == Utf8Result::Ok && out.find(u'\0') == std::u16string::npos;
}

}  // namespace

// Splits on both '\' and '/' and checks each component. The loop runs while start <= size, so a
// trailing separator yields a final empty component and fails. Example: "bin\a.exe" gives "bin"
// and then "a.exe"; start then becomes 10, which is past the size of 9, and the path passes. "\a"
// fails on its empty first part, and "C:\x" fails on the ':'.
bool isSafeRelativePath(std::u16string_view path) {
  if (path.empty() || path.size() > MaxPath) return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = start;
    while (end < path.size() && path[end] != u'\\' && path[end] != u'/') ++end;
    const std::u16string_view part = path.substr(start, end - start);
    if (part.empty() || part.size() > MaxName || part == u"." || part == u"..") return false;
    if (part.back() == u'.' || part.back() == u' ') return false;
    for (char16_t c : part) {
      if (c < 0x20 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*') {
        return false;
      }
    }
    start = end + 1;
  }
  return true;
}

// Keeps the open database for the whole life of the Package, because readFile reads blobs through
// it after open returns.
struct Package::Db {
  sqlite::Database db;
};

Package::Package() = default;
Package::~Package() = default;

// Records the reason and returns the invalid-package code, so each check can end open or a read
// with one return.
DWORD Package::invalid(const std::string& why) {
  error_ = why;
  return ERROR_INSTALL_PACKAGE_INVALID;
}

DWORD Package::open(const std::string& nativePath) {
  struct stat st {};
  // A missing or unreadable path is an open failure reported with the system's reason; most later
  // problems with a present file count as an invalid package.
  if (::stat(nativePath.c_str(), &st) != 0) {
    error_ = std::string("cannot open the package: ") + std::strerror(errno);
    return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  }
  if (!S_ISREG(st.st_mode)) {
    error_ = S_ISDIR(st.st_mode) ? "is a folder, not a package" : "is not a regular file";
    return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  }
  {
    char head[16] = {};
    std::FILE* f = std::fopen(nativePath.c_str(), "rb");
    const std::size_t n = f ? std::fread(head, 1, sizeof head, f) : 0;
    if (f) std::fclose(f);
    // The 16 compared bytes include the literal's terminating NUL, as SQLite's header does. A file
    // shorter than 16 bytes fails here, and a zero-length file gets its own message.
    if (n != sizeof head || std::memcmp(head, "SQLite format 3", 16) != 0) {
      return invalid(st.st_size == 0 ? "is empty, not a package" : "is not a package database");
    }
  }
  db_ = std::make_unique<Db>();
  if (db_->db.open(nativePath, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX) != SQLITE_OK) {
    error_ = "cannot open the package";
    return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
  }

  // Views could compute anything; only plain tables are read.
  {
    sqlite::Statement q(db_->db,
                        "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('Property','File','Registry')");
    // Names in sqlite_master are unique, so a count of 3 means all three names exist with type
    // table; a view named File is not counted.
    if (q.step() != SQLITE_ROW) return invalid("not a package database");
    if (q.integer(0) != 3) return invalid("the package lacks its Property, File or Registry table");
  }

  {
    sqlite::Statement q(db_->db, "SELECT Property, Value FROM Property");
    if (!q.ok()) return invalid("unreadable Property table");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      std::u16string name, value;
      if (!columnText(q, 0, MaxName, name) || name.empty() || !columnText(q, 1, MaxText, value)) {
        return invalid("a property name or value is empty, too long or not text");
      }
      // A repeated name keeps the value of the last row read.
      properties_[name] = value;
    }
    if (rc != SQLITE_DONE) return invalid("unreadable Property table");
  }

  {
    // Packages from before data could lie beside them have no Source column.
    bool hasSource = false;
    {
      // Column 1 of table_info is the column name. Without a Source column the query selects NULL
      // in its place, so every entry is treated as stored inside.
      sqlite::Statement q(db_->db, "PRAGMA table_info(File)");
      while (q.step() == SQLITE_ROW) hasSource = hasSource || q.textView(1) == "Source";
    }
    // Keeps the trailing '/': "/pkgs/app.msi" gives "/pkgs/". A path without '/' gives npos + 1 =
    // 0 and an empty folder, so sources resolve against the current directory.
    const std::string folder = nativePath.substr(0, nativePath.rfind('/') + 1);
    // typeof() and length() of a blob read only the record header, so this
    // query costs nothing however large the files are.
    const std::string query = std::string("SELECT rowid, Path, typeof(Data), CASE typeof(Data) WHEN 'blob' THEN "
                                          "length(Data) ELSE 0 END, Executable, ") +
                              (hasSource ? "Source" : "NULL") + " FROM File ORDER BY rowid";
    sqlite::Statement q(db_->db, query.c_str());
    if (!q.ok()) return invalid("unreadable File table");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      PackageFileEntry entry;
      entry.rowid = q.integer(0);
      // The path is checked as stored, with either separator, before being turned to '\' below.
      if (!columnText(q, 1, MaxPath * 3, entry.path) || !isSafeRelativePath(entry.path)) {
        std::string shown;
        utf16ToUtf8(entry.path.data(), entry.path.size(), shown);
        return invalid("file path \"" + shown + "\" leaves the target folder or is not a valid name");
      }
      const std::string_view type = q.textView(2);
      // Text or numeric data is refused. Null means there is no data inside the package: the file
      // is either empty or its Source names the data.
      if (type != "blob" && type != "null") return invalid("file data of " + narrow(entry.path) + " is not a blob");
      // This is 0 for null data; locateSource replaces it with the size of the file beside the
      // package.
      entry.size = q.integer(3);
      entry.executable = q.integer(4) != 0;
      std::replace(entry.path.begin(), entry.path.end(), u'/', u'\\');
      if (!q.isNull(5)) {
        if (DWORD err = locateSource(q, folder, entry); err != ERROR_SUCCESS) return err;
      }
      files_.push_back(std::move(entry));
    }
    if (rc != SQLITE_DONE) return invalid("unreadable File table");
  }

  {
    sqlite::Statement q(db_->db, "SELECT Root, Key, Name, Type, Value FROM Registry ORDER BY rowid");
    if (!q.ok()) return invalid("unreadable Registry table");
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      PackageRegistryEntry row;
      // The pointer array lets one loop check all five fields in the SELECT's column order.
      std::u16string* fields[] = {&row.root, &row.key, &row.name, &row.type, &row.value};
      for (int i = 0; i < 5; ++i) {
        if (!columnText(q, i, MaxText, *fields[i])) return invalid("a registry row is too long or not text");
      }
      registry_.push_back(std::move(row));
    }
    if (rc != SQLITE_DONE) return invalid("unreadable Registry table");
  }
  return ERROR_SUCCESS;
}

DWORD Package::locateSource(sqlite::Statement& q, const std::string& folder, PackageFileEntry& entry) {
  std::u16string source;
  // Data inside the package together with a Source is refused, as is a Source that is too long, is
  // not text, or leaves the package's folder.
  if (q.textView(2) != "null" || !columnText(q, 5, MaxPath * 3, source) || !isSafeRelativePath(source)) {
    return invalid("the data of " + narrow(entry.path) + " is neither in the package nor in a file beside it");
  }
  std::string relative = narrow(source);
  // "app.data\3" beside "/pkgs/app.msi" becomes "/pkgs/app.data/3".
  std::replace(relative.begin(), relative.end(), '\\', '/');
  entry.source = folder + relative;
  // Checked now, so that a package missing a file fails before anything is
  // written; a link is never followed out of the package's folder.
  struct stat st {};
  const bool found = ::lstat(entry.source.c_str(), &st) == 0;
  if (!found || !S_ISREG(st.st_mode)) {
    return invalid("the data of " + narrow(entry.path) + " (" + narrow(source) + " beside the package) is " +
                   (found ? "not a file" : "missing"));
  }
  // This size on disk is what readSource later requires to be unchanged.
  entry.size = st.st_size;
  return ERROR_SUCCESS;
}

DWORD Package::readSource(const PackageFileEntry& file, const std::function<bool(const char*, std::size_t)>& sink) {
  // O_NOFOLLOW stops a link put in place after open's lstat from being read through.
  FileDescriptor in(::open(file.source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (!in || ::fstat(in.get(), &st) != 0) return invalid("cannot read the data of " + narrow(file.path));
  // A size other than the one that locateSource recorded means the file was replaced or edited
  // after open.
  if (!S_ISREG(st.st_mode) || st.st_size != file.size) return invalid("the package changed while being installed");
  buffer_.resize(Chunk);
  for (std::int64_t offset = 0; offset < file.size;) {
    // Each read asks for at most the bytes still due, so bytes a grown file gained are never
    // passed on.
    const ssize_t n = ::read(in.get(), buffer_.data(), static_cast<std::size_t>(std::min<std::int64_t>(Chunk, file.size - offset)));
    if (n < 0 && errno == EINTR) continue;
    // End of file before file.size bytes means the file shrank while it was being read.
    if (n <= 0) return invalid("cannot read the data of " + narrow(file.path));
    if (!sink(buffer_.data(), static_cast<std::size_t>(n))) return SinkStopped;
    offset += n;
  }
  return ERROR_SUCCESS;
}

DWORD Package::readFile(const PackageFileEntry& file, const std::function<bool(const char*, std::size_t)>& sink) {
  // An empty file calls sink zero times. This also covers entries with null data and no Source.
  if (file.size == 0) return ERROR_SUCCESS;
  if (!file.source.empty()) return readSource(file, sink);
  sqlite::Blob blob;
  if (blob.open(db_->db, "File", "Data", file.rowid, false) != SQLITE_OK) {
    return invalid("cannot read the data of " + narrow(file.path));
  }
  // The size was read earlier; a package changed since then is not trusted.
  if (blob.size() != file.size) return invalid("the package changed while being installed");
  buffer_.resize(Chunk);
  for (std::int64_t offset = 0; offset < file.size;) {
    // The last chunk is the remainder: a 2.5 MiB file is read as 1 MiB, 1 MiB, then 0.5 MiB.
    const int n = static_cast<int>(std::min<std::int64_t>(Chunk, file.size - offset));
    if (blob.read(buffer_.data(), n, offset) != SQLITE_OK) {
      return invalid("cannot read the data of " + narrow(file.path));
    }
    if (!sink(buffer_.data(), static_cast<std::size_t>(n))) return SinkStopped;
    offset += n;
  }
  return ERROR_SUCCESS;
}

}  // namespace win32::msi
