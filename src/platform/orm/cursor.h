#pragma once

// The current row of a running query, read column by column by index
// without building a Value for each column. A cursor is valid only inside
// the callback it is handed to; texts and binary strings it gives point into
// the database's own buffers and are valid until the callback returns.
//
//   h.Scan("SELECT id, name FROM users", {}, [&](const orm::Cursor& row) -> Result<void> {
//     ids.push_back(row.Integer(0));
//     names.emplace_back(row.Text(1));
//     return {};
//   });

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/orm/value.h"

struct sqlite3_stmt;

namespace vnx::platform::orm {

// The type of a value in the answer, as stored.
enum class StoredType { kNull, kInteger, kReal, kText, kBlob };

class Cursor {
 public:
  Cursor(sqlite3_stmt* statement, const std::vector<std::string>* names) : st_(statement), names_(names) {}

  int ColumnCount() const { return static_cast<int>(names_->size()); }
  // The names of the answer's columns, in order.
  const std::vector<std::string>& Names() const { return *names_; }

  // A column index outside [0, ColumnCount()) reads as NULL.
  StoredType Type(int column) const;
  // The value as SQLite converts it: call the accessor that matches Type()
  // to read it unchanged.
  int64_t Integer(int column) const;
  double Real(int column) const;
  std::string_view Text(int column) const;
  std::span<const unsigned char> Bytes(int column) const;
  // The value when it is stored as an integer, or as a text (read without a
  // copy, as Text); none for any other stored type, which is not converted.
  // One look into the row each, where Type and then the accessor take two:
  // for the many rows of a large read.
  std::optional<int64_t> StoredInteger(int column) const;
  std::optional<std::string_view> StoredText(int column) const;
  // The value as it is stored.
  Value Get(int column) const;

 private:
  sqlite3_stmt* st_;
  const std::vector<std::string>* names_;
};

}  // namespace vnx::platform::orm
