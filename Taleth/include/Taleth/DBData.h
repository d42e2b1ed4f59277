// Values, rows and result sets of the typed query (selectQuery), and the
// text forms of the other queries. Every value owns its buffer; a record owns
// its values; a result set owns its records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "VxFoundation/VxObject.h"

namespace Orvo {

// One column value of a row, tagged with its type code (1 integer, 2 float,
// 3 text, 4 blob) and the length of its buffer in bytes.
class DBData : public VxObject {
 public:
  enum Type : std::int32_t { Int = 1, Float = 2, Text = 3, Blob = 4 };

  ~DBData() override;
  // Replaces the value by a copy of length bytes (the value's own binary form:
  // 8 bytes for an integer, 4 for a float, the bytes of a text or blob).
  virtual void setValue(const void* data, std::uint32_t length) = 0;
  // The value's buffer, valid while the value lives and is not set again.
  virtual const void* getValue() const = 0;

  std::int32_t type() const { return type_; }
  std::uint32_t length() const { return length_; }

 protected:
  explicit DBData(std::int32_t type) : type_(type) {}
  std::int32_t type_;
  std::uint32_t length_ = 0;
};

class DBInt : public DBData {
 public:
  explicit DBInt(std::int64_t value = 0);
  void setValue(const void* data, std::uint32_t length) override;
  const void* getValue() const override { return &value_; }
  std::int64_t value() const { return value_; }

 private:
  std::int64_t value_;
};

// A REAL column is narrowed to 32 bits here.
class DBFloat : public DBData {
 public:
  explicit DBFloat(float value = 0);
  void setValue(const void* data, std::uint32_t length) override;
  const void* getValue() const override { return &value_; }
  float value() const { return value_; }

 private:
  float value_;
};

// UTF-8 bytes plus a terminating zero, which the length counts. SQL NULL is
// read as an empty text (length 1).
class DBText : public DBData {
 public:
  explicit DBText(std::string_view text = {});
  void setValue(const void* data, std::uint32_t length) override;
  const void* getValue() const override { return bytes_.get(); }
  std::string_view text() const { return {bytes_.get(), length_ - 1}; }

 private:
  std::unique_ptr<char[]> bytes_;
};

class DBBlob : public DBData {
 public:
  DBBlob(const void* data = nullptr, std::uint32_t length = 0);
  void setValue(const void* data, std::uint32_t length) override;
  const void* getValue() const override { return bytes_.get(); }
  std::vector<std::uint8_t> bytes() const;

 private:
  std::unique_ptr<std::uint8_t[]> bytes_;
};

// One row: its values in column order.
class DBRecord {
 public:
  void append(std::unique_ptr<DBData> value) { values_.push_back(std::move(value)); }
  std::size_t size() const { return values_.size(); }
  const DBData& at(std::size_t column) const { return *values_.at(column); }

 private:
  std::vector<std::unique_ptr<DBData>> values_;
};

// The rows of a query with a cursor: first() rewinds, next() moves on; both
// give null when there is no such row.
class DBResultSet {
 public:
  void append(DBRecord record) { records_.push_back(std::move(record)); }
  const DBRecord* first();
  const DBRecord* next();
  std::size_t count() const { return records_.size(); }
  void clear();

 private:
  std::vector<DBRecord> records_;
  std::size_t cursor_ = 0;
};

// Rows as narrow (UTF-8) texts, "<null>" for SQL NULL.
using DBTextRows = std::vector<std::vector<std::string>>;

// The result of getTable: the column names and the rows, NULL as no value.
struct DBTable {
  std::vector<std::string> columnNames;
  std::vector<std::vector<std::optional<std::string>>> rows;
};

}  // namespace Orvo
