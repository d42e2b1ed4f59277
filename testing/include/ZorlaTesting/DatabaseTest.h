// Fixtures of the database tests: a folder per test and direct engine access
// for building files the agent then has to cope with.
#pragma once

#include <gtest/gtest.h>
#include <sqlcipher/sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "Taleth/DBKey.h"
#include "ZorlaTesting/TempFolder.h"
#include "VxFoundation/VxString.h"

namespace fs = std::filesystem;

// A connection of its own, optionally keyed with one cipher generation.
class RawDb {
 public:
  explicit RawDb(const std::string& path, const std::string* key = nullptr, int kdfIter = 4000, bool hmac = true) {
    sqlite3_open(path.c_str(), &d_);
    if (key) {
      sqlite3_key(d_, key->data(), static_cast<int>(key->size()));
      std::string sql = "PRAGMA cipher_page_size = 1024; PRAGMA kdf_iter = " + std::to_string(kdfIter) +
                        "; PRAGMA cipher_use_hmac = " + (hmac ? "ON" : "OFF") + ";";
      sqlite3_exec(d_, sql.c_str(), nullptr, nullptr, nullptr);
    }
  }
  ~RawDb() { sqlite3_close(d_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  int exec(const std::string& sql) { return sqlite3_exec(d_, sql.c_str(), nullptr, nullptr, nullptr); }
  // The first column of the first row, "" when none, "<error>" on failure.
  std::string scalar(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(d_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return "<error>";
    std::string out;
    int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW && sqlite3_column_text(st, 0)) out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) out = "<error>";
    sqlite3_finalize(st);
    return out;
  }
  sqlite3* handle() const { return d_; }

 private:
  sqlite3* d_ = nullptr;
};

using win32::testing::readFile;
using win32::testing::TempFolder;
using win32::testing::writeFile;

inline bool isPlainSqlite(const std::string& path) { return readFile(path).rfind("SQLite format 3", 0) == 0; }

inline Orvo::VxString vx(const std::string& s) { return Orvo::VxString::fromUtf8(s); }
