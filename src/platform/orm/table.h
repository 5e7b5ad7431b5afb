#pragma once

// Row records and the static tables that describe them.
//
// A row record is a plain structure with one field per column, the 64-bit
// row id first. Its table lists the fields with their names; each column is
// named by the snake case of its field's name.
//
//   struct ownerRow { int64_t ID = 0; std::string Name; };
//   const orm::Table<ownerRow>& OwnerTable() {
//     static const orm::Table<ownerRow> table("owners", {
//         {"ID", &ownerRow::ID}, {"Name", &ownerRow::Name}});
//     return table;
//   }
//
// A row with a field table of its own (base::FieldsOf) gets its columns
// from it, in its order: `orm::Table<ownerRow> table("owners",
// base::kFieldsOf<ownerRow>)`. The row is then filled from a record, and a
// record from it, by the fields they share (base::CopyFields), and read
// straight from a cursor by ReadPlainRow.
//
// Field types and their stored forms: integers and enumerations as
// integers, bool as 1 or 0, std::string as text, Blob as a binary string,
// double as a real, base::Time as "YYYY-MM-DD HH:MM:SS" in UTC (the zero time
// as NULL, which reads back as the zero time); std::optional<base::Time> as
// NULL when absent. A time whose year in UTC is outside 0 to 9999 has no
// such form: writing a row that holds one is an error, and nothing is
// written, instead of a text that every later read of the row would fail on.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "platform/base/fields.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/orm/cursor.h"
#include "platform/orm/snake_case.h"
#include "platform/orm/value.h"

namespace vnx::platform::orm {

// What a column holds, which decides its declared type when a table is
// created from its record ("system_settings", "comment").
enum class Kind { kInteger, kFlag, kText, kTime, kBlob, kReal };

// An identifier written into SQL: between double quotes, inner quotes doubled.
std::string QuoteIdentifier(std::string_view name);

// The declared SQL type of a kind: INTEGER, TEXT, DATETIME, BLOB or REAL.
std::string_view DeclaredType(Kind kind);

// Conversions between field values and their stored forms. StoreTime
// gives the text of any time; only a time that CheckStorableTime accepts
// (a year in UTC from 0 to 9999) reads back from it.
Value StoreTime(const base::Time& t);
base::Result<void> CheckStorableTime(const base::Time& t);
base::Result<base::Time> LoadTime(const Value& v);
// LoadTime of a stored text.
base::Result<base::Time> LoadTimeText(std::string_view text);
// LoadTime of a column of the cursor's row, texts read without a copy.
base::Result<base::Time> LoadTime(const Cursor& row, int column);
// The fields of a time stored in the form "YYYY-MM-DD HH:MM:SS" (the form
// StoreTime writes), every field in range; none for any other text, which
// LoadTime reads the full way or refuses. LoadTime reads such a text as
// that time in UTC.
struct StoredDate {
  int year, month, day, hour, minute, second;
};
std::optional<StoredDate> StoredDateOf(std::string_view text);
base::Result<int64_t> LoadInteger(const Value& v);
base::Result<std::string> LoadText(const Value& v);
base::Result<Blob> LoadBlob(const Value& v);
base::Result<double> LoadReal(const Value& v);

template <class Row>
class Column {
 public:
  // `constraint` is appended to the column's definition when the table is
  // created or extended from its record (for example "NOT NULL DEFAULT 0").
  template <class T>
  Column(std::string_view field, T Row::*member, std::string constraint = {})  // NOLINT: implicit by design
      : field_(field), name_(SnakeCase(field)), constraint_(std::move(constraint)) {
    Bind(member);
  }

  const std::string& Field() const { return field_; }
  const std::string& Name() const { return name_; }
  Kind GetKind() const { return kind_; }
  const std::string& Constraint() const { return constraint_; }

  // The stored form of the field's value, for comparisons and row ids.
  Value Read(const Row& row) const { return read_(row); }
  // Appends the stored form of the field's value to the values of a
  // statement that writes it; an error, appending nothing, for a value that
  // would not read back (a time outside the years 0 to 9999).
  base::Result<void> Store(const Row& row, std::vector<Value>& values) const {
    if (check_) {
      if (auto r = check_(row); !r) return base::Errorf("column {}: {}", name_, r.Err().Message());
    }
    values.push_back(read_(row));
    return {};
  }
  // Sets the field from a stored value.
  base::Result<void> Write(Row& row, const Value& v) const { return write_(row, v); }
  // Sets the field from a column of the cursor's row, as Write would from
  // its stored value.
  base::Result<void> Load(Row& row, const Cursor& c, int column) const { return load_(row, c, column); }
  // Whether the value counts as empty for an update by id: an empty text or
  // binary string, a zero number, an unset time. Flags are never "set" by
  // such an update; see UpdateMode.
  bool Empty(const Row& row) const { return empty_(row); }

 private:
  template <class T>
  void Bind(T Row::*m) {
    using base::Error;
    using base::Result;
    // Each kind reads its own stored type straight from the cursor; any
    // other stored value goes the way of Write, with the same results.
    if constexpr (std::is_same_v<T, bool>) {
      kind_ = Kind::kFlag;
      read_ = [m](const Row& r) -> Value { return int64_t{r.*m ? 1 : 0}; };
      auto write = [m](Row& r, const Value& v) -> Result<void> {
        auto n = LoadInteger(v);
        if (!n) return n.Err();
        r.*m = *n != 0;
        return {};
      };
      write_ = write;
      load_ = [m, write](Row& r, const Cursor& c, int i) -> Result<void> {
        const auto n = c.StoredInteger(i);
        if (!n) return write(r, c.Get(i));
        r.*m = *n != 0;
        return {};
      };
      empty_ = [m](const Row& r) { return !(r.*m); };
    } else if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
      kind_ = Kind::kInteger;
      read_ = [m](const Row& r) -> Value { return static_cast<int64_t>(r.*m); };
      auto set = [m, name = name_](Row& r, int64_t n) -> Result<void> {
        using U = std::conditional_t<std::is_enum_v<T>, std::underlying_type<T>, std::type_identity<T>>;
        using I = typename U::type;
        if (!std::in_range<I>(n)) {
          return base::Errorf("value {} of column {} is out of range", n, name);
        }
        r.*m = static_cast<T>(n);
        return {};
      };
      auto write = [set](Row& r, const Value& v) -> Result<void> {
        auto n = LoadInteger(v);
        if (!n) return n.Err();
        return set(r, *n);
      };
      write_ = write;
      load_ = [set, write](Row& r, const Cursor& c, int i) -> Result<void> {
        const auto n = c.StoredInteger(i);
        if (!n) return write(r, c.Get(i));
        return set(r, *n);
      };
      empty_ = [m](const Row& r) { return r.*m == T{}; };
    } else if constexpr (std::is_same_v<T, std::string>) {
      kind_ = Kind::kText;
      read_ = [m](const Row& r) -> Value { return r.*m; };
      auto write = [m](Row& r, const Value& v) -> Result<void> {
        auto s = LoadText(v);
        if (!s) return s.Err();
        r.*m = std::move(*s);
        return {};
      };
      write_ = write;
      load_ = [m, write](Row& r, const Cursor& c, int i) -> Result<void> {
        const auto text = c.StoredText(i);
        if (!text) return write(r, c.Get(i));
        (r.*m).assign(*text);
        return {};
      };
      empty_ = [m](const Row& r) { return (r.*m).empty(); };
    } else if constexpr (std::is_same_v<T, Blob>) {
      kind_ = Kind::kBlob;
      read_ = [m](const Row& r) -> Value { return r.*m; };
      auto write = [m](Row& r, const Value& v) -> Result<void> {
        auto b = LoadBlob(v);
        if (!b) return b.Err();
        r.*m = std::move(*b);
        return {};
      };
      write_ = write;
      load_ = [m, write](Row& r, const Cursor& c, int i) -> Result<void> {
        if (c.Type(i) != StoredType::kBlob) return write(r, c.Get(i));
        auto bytes = c.Bytes(i);
        (r.*m).assign(bytes.begin(), bytes.end());
        return {};
      };
      empty_ = [m](const Row& r) { return (r.*m).empty(); };
    } else if constexpr (std::is_same_v<T, base::Time>) {
      kind_ = Kind::kTime;
      read_ = [m](const Row& r) -> Value { return StoreTime(r.*m); };
      check_ = [m](const Row& r) { return CheckStorableTime(r.*m); };
      auto write = [m](Row& r, const Value& v) -> Result<void> {
        auto t = LoadTime(v);
        if (!t) return t.Err();
        r.*m = *t;
        return {};
      };
      write_ = write;
      load_ = [m](Row& r, const Cursor& c, int i) -> Result<void> {
        auto t = LoadTime(c, i);
        if (!t) return t.Err();
        r.*m = *t;
        return {};
      };
      empty_ = [m](const Row& r) { return (r.*m).IsZero(); };
    } else if constexpr (std::is_same_v<T, std::optional<base::Time>>) {
      // An absent time is NULL; a present one is stored like any time.
      kind_ = Kind::kTime;
      read_ = [m](const Row& r) -> Value { return r.*m ? StoreTime(*(r.*m)) : Value(nullptr); };
      check_ = [m](const Row& r) { return r.*m ? CheckStorableTime(*(r.*m)) : base::Result<void>(); };
      auto write = [m](Row& r, const Value& v) -> Result<void> {
        if (IsNull(v)) {
          r.*m = std::nullopt;
          return {};
        }
        auto t = LoadTime(v);
        if (!t) return t.Err();
        r.*m = *t;
        return {};
      };
      write_ = write;
      load_ = [m](Row& r, const Cursor& c, int i) -> Result<void> {
        if (c.Type(i) == StoredType::kNull) {
          r.*m = std::nullopt;
          return {};
        }
        auto t = LoadTime(c, i);
        if (!t) return t.Err();
        r.*m = *t;
        return {};
      };
      empty_ = [m](const Row& r) { return !(r.*m) || (r.*m)->IsZero(); };
    } else if constexpr (std::is_floating_point_v<T>) {
      kind_ = Kind::kReal;
      read_ = [m](const Row& r) -> Value { return static_cast<double>(r.*m); };
      auto write = [m](Row& r, const Value& v) -> Result<void> {
        auto d = LoadReal(v);
        if (!d) return d.Err();
        r.*m = static_cast<T>(*d);
        return {};
      };
      write_ = write;
      load_ = [m, write](Row& r, const Cursor& c, int i) -> Result<void> {
        if (c.Type(i) != StoredType::kReal) return write(r, c.Get(i));
        r.*m = static_cast<T>(c.Real(i));
        return {};
      };
      empty_ = [m](const Row& r) { return r.*m == T{}; };
    } else {
      static_assert(sizeof(T) == 0, "no stored form for this field type");
    }
  }

  std::string field_;
  std::string name_;
  std::string constraint_;
  Kind kind_ = Kind::kInteger;
  std::function<Value(const Row&)> read_;
  std::function<base::Result<void>(const Row&)> check_;  // none: every value has its form
  std::function<base::Result<void>(Row&, const Value&)> write_;
  std::function<base::Result<void>(Row&, const Cursor&, int)> load_;
  std::function<bool(const Row&)> empty_;
};

// A table and the row record that reads and writes it. The first column is
// the 64-bit row id, generated by the database when a row is inserted with
// id 0.
template <class Row>
class Table {
 public:
  Table(std::string name, std::vector<Column<Row>> columns)
      : name_(std::move(name)), quotedName_(QuoteIdentifier(name_)), columns_(std::move(columns)) {
    for (const auto& c : columns_) {
      columnNames_.push_back(c.Name());
      if (!selectList_.empty()) selectList_ += ", ";
      selectList_ += QuoteIdentifier(c.Name());
    }
  }
  // A column for each field of the row's table, in its order.
  template <class... Access>
  Table(std::string name, const base::Fields<Row, Access...>& fields) : Table(std::move(name), columnsOf(fields)) {}

  const std::string& Name() const { return name_; }
  const std::vector<Column<Row>>& Columns() const { return columns_; }
  const std::vector<std::string>& ColumnNames() const { return columnNames_; }
  // The name and the list of all columns as written into SQL, made once.
  const std::string& QuotedName() const { return quotedName_; }
  const std::string& SelectList() const { return selectList_; }
  const Column<Row>& Id() const { return columns_.front(); }

  // The column of that name, or nullptr.
  const Column<Row>* Find(std::string_view name) const {
    for (const auto& c : columns_) {
      if (c.Name() == name) return &c;
    }
    return nullptr;
  }

  int64_t RowId(const Row& row) const {
    auto v = Id().Read(row);
    const auto* n = std::get_if<int64_t>(&v);
    return n ? *n : 0;
  }
  void SetRowId(Row& row, int64_t id) const { (void)Id().Write(row, Value{id}); }

 private:
  template <class... Access>
  static std::vector<Column<Row>> columnsOf(const base::Fields<Row, Access...>& fields) {
    std::vector<Column<Row>> columns;
    columns.reserve(sizeof...(Access));
    fields.ForEachField([&](const auto& field) { columns.emplace_back(field.Key, field.Of); });
    return columns;
  }

  std::string name_;
  std::string quotedName_;
  std::vector<Column<Row>> columns_;
  std::vector<std::string> columnNames_;
  std::string selectList_;
};

// Reads the row from the cursor when each column holds the type its field
// is written with (an integer in range, a flag, a text, a time in the form
// StoreTime writes), straight, without the conversions of the columns; the
// columns are the fields of the row's table in its order, as the table's
// select list has them. False, with the row partly set, for any other
// stored value: the general reader then reads the row, with its errors.
// For the many rows of the large reads.
template <base::HasFields Row>
bool ReadPlainRow(const Cursor& c, Row& row) {
  bool plain = true;
  int column = 0;
  base::kFieldsOf<Row>.ForEachField([&](const auto& field) {
    const int at = column++;
    if (!plain) return;
    auto& member = field.Member(row);
    using T = std::remove_cvref_t<decltype(member)>;
    if constexpr (std::is_same_v<T, bool>) {
      const auto n = c.StoredInteger(at);
      plain = n.has_value();
      if (plain) member = *n != 0;
    } else if constexpr (std::is_integral_v<T>) {
      const auto n = c.StoredInteger(at);
      plain = n.has_value() && std::in_range<T>(*n);
      if (plain) member = static_cast<T>(*n);
    } else if constexpr (std::is_same_v<T, std::string>) {
      const auto text = c.StoredText(at);
      plain = text.has_value();
      if (plain) member.assign(*text);
    } else if constexpr (std::is_same_v<T, base::Time>) {
      const auto text = c.StoredText(at);
      plain = text.has_value();
      if (plain) {
        auto t = LoadTimeText(*text);
        plain = t.Ok();
        if (plain) member = *t;
      }
    } else {
      plain = false;
    }
  });
  return plain;
}

}  // namespace vnx::platform::orm
