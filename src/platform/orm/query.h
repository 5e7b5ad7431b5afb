#pragma once

// Statements built from row records and their tables. Every value is bound;
// table and column names come only from the tables, which the code defines.
//
//   orm::Insert(tx, UserTable(), row);                        // id written back
//   orm::UpdateByID(tx, UserTable(), row);                    // non-empty values only
//   orm::First(tx, UserTable(), orm::Where().Eq("name", name));
//   orm::Select(tx, UserTable(), orm::Where().In("id", ids), orm::OrderBy("name"));
//   orm::Delete(tx, LabelTable(), orm::Where().In("id", ids));
//
// Lookups compare exactly: an empty text finds only rows holding the empty
// text, a zero id finds no generated row. An IN list that is empty gives an
// empty answer (and deletes nothing) without asking the database; a long one
// is split so that no statement binds more values than SQLite allows, and so
// are multi-row inserts. Ordering is in the database's byte order.

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "platform/orm/value.h"

namespace vnx::platform::orm {

// The conditions of a statement, all of which must hold.
class Where {
 public:
  Where& Eq(std::string column, Value value) {
    conds_.push_back({std::move(column), Op::kEq, {std::move(value)}, {}});
    return *this;
  }
  // column IN (values); at most one IN list per statement.
  Where& In(std::string column, std::vector<Value> values) {
    conds_.push_back({std::move(column), Op::kIn, std::move(values), {}});
    return *this;
  }
  template <class T>
  Where& In(std::string column, const std::vector<T>& values) {
    std::vector<Value> vs;
    vs.reserve(values.size());
    for (const auto& v : values) vs.push_back(ToValue(v));
    return In(std::move(column), std::move(vs));
  }
  // A condition written in SQL by the code itself (never from input), with
  // its values bound.
  Where& Sql(std::string condition, std::vector<Value> values = {}) {
    conds_.push_back({{}, Op::kSql, std::move(values), std::move(condition)});
    return *this;
  }

  enum class Op { kEq, kIn, kSql };
  struct Cond {
    std::string column;
    Op op;
    std::vector<Value> values;
    std::string sql;
  };
  const std::vector<Cond>& Conds() const { return conds_; }

 private:
  static Value ToValue(const std::string& s) { return s; }
  static Value ToValue(int64_t n) { return n; }
  static Value ToValue(int n) { return int64_t{n}; }
  std::vector<Cond> conds_;
};

struct OrderBy {
  OrderBy() = default;
  OrderBy(std::string c, bool desc = false) : column(std::move(c)), descending(desc) {}  // NOLINT
  std::string column;                                                                    // empty: no order asked for
  bool descending = false;
};

// How UpdateByID chooses the columns it sets (the id is never set).
enum class UpdateMode {
  kNonEmpty,          // texts, numbers, times and binary strings that are not empty; no flags
  kNonEmptyAndFlags,  // the same, and every flag, true or false
  kAll,               // every column, empty values and flags included
};

namespace detail {

// The parts of a statement with its conditions, the IN list split into
// chunks: one (sql, values) per statement to run.
struct Planned {
  std::vector<std::pair<std::string, std::vector<Value>>> statements;
  bool emptyIn = false;  // an empty IN list: nothing to run
};
base::Result<Planned> Plan(Handle& h, const std::string& head, const Where& where, const std::string& tail,
                           const std::vector<Value>& tailValues, const std::vector<std::string>& knownColumns);
base::Error UnknownColumn(std::string_view table, std::string_view column);
int CompareValues(const Value& a, const Value& b);

// Reads the rows of one statement's answer into row records. The answer's
// columns are matched to the table's by name once, at the first row;
// columns that the record lacks are ignored.
template <class Row>
class RowReader {
 public:
  explicit RowReader(const Table<Row>& t) : t_(t) {}

  base::Result<void> Read(const Cursor& c, Row& row) {
    if (!mapped_) Map(c.Names());
    for (std::size_t i = 0; i < columns_.size(); ++i) {
      const auto* col = columns_[i];
      if (!col) continue;
      if (auto r = col->Load(row, c, static_cast<int>(i)); !r) {
        return base::Errorf("reading column {} of {}: {}", col->Name(), t_.Name(), r.Err().Message());
      }
    }
    return {};
  }

 private:
  void Map(const std::vector<std::string>& names) {
    const auto& all = t_.Columns();
    columns_.resize(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      // The table's own select list answers in the table's order.
      columns_[i] = i < all.size() && all[i].Name() == names[i] ? &all[i] : t_.Find(names[i]);
    }
    mapped_ = true;
  }

  const Table<Row>& t_;
  std::vector<const Column<Row>*> columns_;
  bool mapped_ = false;
};

// Runs one query and appends its rows to `rows`.
template <class Row>
base::Result<void> ReadRows(Handle& h, const Table<Row>& t, std::string_view sql, const std::vector<Value>& args,
                            std::vector<Row>& rows) {
  RowReader<Row> reader(t);
  return h.Scan(sql, args, [&](const Cursor& c) -> base::Result<void> {
    Row& row = rows.emplace_back();
    if (auto r = reader.Read(c, row); !r) {
      rows.pop_back();
      return r;
    }
    return {};
  });
}

// The integer in the first column of a row.
inline base::Result<int64_t> FirstInteger(const Cursor& c) {
  if (c.Type(0) == StoredType::kInteger) return c.Integer(0);
  return LoadInteger(c.Get(0));
}

}  // namespace detail

// Inserts the row with every column (the id only when it is not 0) and
// writes the generated id back into the row.
template <class Row>
base::Result<void> Insert(Handle& h, const Table<Row>& t, Row& row) {
  const bool withId = t.RowId(row) != 0;
  std::string cols, marks;
  std::vector<Value> args;
  for (std::size_t i = withId ? 0 : 1; i < t.Columns().size(); ++i) {
    const auto& c = t.Columns()[i];
    if (!cols.empty()) {
      cols += ", ";
      marks += ", ";
    }
    cols += QuoteIdentifier(c.Name());
    marks += "?";
    if (auto r = c.Store(row, args); !r) return r;
  }
  std::string sql = "INSERT INTO " + t.QuotedName() +
                    (cols.empty() ? std::string(" DEFAULT VALUES") : " (" + cols + ") VALUES (" + marks + ")") +
                    " RETURNING " + QuoteIdentifier(t.Id().Name());
  int64_t id = 0;
  auto r = h.Scan(sql, args, [&](const Cursor& c) -> base::Result<void> {
    auto n = detail::FirstInteger(c);
    if (!n) return n.Err();
    id = *n;
    return {};
  });
  if (!r) return r;
  assert(id > 0 && "an inserted row has a positive id");
  t.SetRowId(row, id);
  return {};
}

// Inserts the rows, as few statements as SQLite's limit on bound values
// allows, and writes the generated ids back. Rows that carry an id of their
// own are inserted one by one with it.
template <class Row>
base::Result<void> InsertMany(Handle& h, const Table<Row>& t, std::vector<Row>& rows) {
  std::vector<std::size_t> generated;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (t.RowId(rows[i]) != 0) {
      if (auto r = Insert(h, t, rows[i]); !r) return r;
    } else {
      generated.push_back(i);
    }
  }
  if (generated.empty()) return {};
  const std::size_t perRow = t.Columns().size() - 1;
  if (perRow == 0) {
    for (auto i : generated) {
      if (auto r = Insert(h, t, rows[i]); !r) return r;
    }
    return {};
  }
  auto limit = h.MaxBoundValues();
  if (!limit) return std::move(limit).Err();
  const std::size_t chunk = std::max<std::size_t>(1, static_cast<std::size_t>(*limit) / perRow);
  std::string cols, marks = "(";
  for (std::size_t i = 1; i < t.Columns().size(); ++i) {
    if (i > 1) {
      cols += ", ";
      marks += ", ";
    }
    cols += QuoteIdentifier(t.Columns()[i].Name());
    marks += "?";
  }
  marks += ")";
  for (std::size_t start = 0; start < generated.size(); start += chunk) {
    const std::size_t end = std::min(generated.size(), start + chunk);
    std::string sql = "INSERT INTO " + t.QuotedName() + " (" + cols + ") VALUES ";
    std::vector<Value> args;
    args.reserve((end - start) * perRow);
    for (std::size_t k = start; k < end; ++k) {
      if (k > start) sql += ", ";
      sql += marks;
      for (std::size_t i = 1; i < t.Columns().size(); ++i) {
        if (auto r = t.Columns()[i].Store(rows[generated[k]], args); !r) return r;
      }
    }
    sql += " RETURNING " + QuoteIdentifier(t.Id().Name());
    std::vector<int64_t> ids;
    ids.reserve(end - start);
    auto r = h.Scan(sql, args, [&](const Cursor& c) -> base::Result<void> {
      auto n = detail::FirstInteger(c);
      if (!n) return n.Err();
      ids.push_back(*n);
      return {};
    });
    if (!r) return r;
    assert(ids.size() == end - start && "one id returned for each row inserted");
    // The rows of one statement get ascending ids in the order of the
    // statement; RETURNING gives them in no promised order.
    std::sort(ids.begin(), ids.end());
    for (std::size_t k = start; k < end && k - start < ids.size(); ++k) t.SetRowId(rows[generated[k]], ids[k - start]);
  }
  return {};
}

// Updates the row whose id is the record's id; gives the number of rows
// changed (0 when there is no such row).
template <class Row>
base::Result<int64_t> UpdateByID(Handle& h, const Table<Row>& t, const Row& row,
                                 UpdateMode mode = UpdateMode::kNonEmpty) {
  std::string sets;
  std::vector<Value> args;
  for (std::size_t i = 1; i < t.Columns().size(); ++i) {
    const auto& c = t.Columns()[i];
    bool set = false;
    switch (mode) {
      case UpdateMode::kAll:
        set = true;
        break;
      case UpdateMode::kNonEmptyAndFlags:
        set = c.GetKind() == Kind::kFlag || !c.Empty(row);
        break;
      case UpdateMode::kNonEmpty:
        set = c.GetKind() != Kind::kFlag && !c.Empty(row);
        break;
    }
    if (!set) continue;
    if (!sets.empty()) sets += ", ";
    sets += QuoteIdentifier(c.Name()) + " = ?";
    if (auto r = c.Store(row, args); !r) return std::move(r).Err();
  }
  const std::string idCol = QuoteIdentifier(t.Id().Name());
  // With nothing to set, the row is still addressed, so that the number of
  // rows hit tells whether it exists.
  if (sets.empty()) sets = idCol + " = " + idCol;
  assert(t.RowId(row) > 0 && "an update by id addresses a stored row");
  args.push_back(t.Id().Read(row));
  return h.Exec("UPDATE " + t.QuotedName() + " SET " + sets + " WHERE " + idCol + " = ?", args);
}

// The rows that meet the conditions.
template <class Row>
base::Result<std::vector<Row>> Select(Handle& h, const Table<Row>& t, const Where& where, const OrderBy& order = {},
                                      std::optional<int64_t> limit = std::nullopt) {
  if (!order.column.empty() && !t.Find(order.column)) return detail::UnknownColumn(t.Name(), order.column);
  std::string tail;
  std::vector<Value> tailValues;
  if (!order.column.empty()) {
    tail += " ORDER BY " + QuoteIdentifier(order.column) + (order.descending ? " DESC" : " ASC");
  }
  if (limit) {
    tail += " LIMIT ?";
    tailValues.emplace_back(*limit);
  }
  auto plan =
      detail::Plan(h, "SELECT " + t.SelectList() + " FROM " + t.QuotedName(), where, tail, tailValues, t.ColumnNames());
  if (!plan) return std::move(plan).Err();
  std::vector<Row> rows;
  if (plan->emptyIn) return rows;
  for (const auto& [sql, args] : plan->statements) {
    if (auto r = detail::ReadRows(h, t, sql, args, rows); !r) return std::move(r).Err();
  }
  if (plan->statements.size() > 1) {
    if (!order.column.empty()) {
      const auto* col = t.Find(order.column);
      std::stable_sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        int c = detail::CompareValues(col->Read(a), col->Read(b));
        return order.descending ? c > 0 : c < 0;
      });
    }
    if (limit && static_cast<int64_t>(rows.size()) > *limit) rows.resize(static_cast<std::size_t>(*limit));
  }
  return rows;
}

// The first row that meets the conditions, or none.
template <class Row>
base::Result<std::optional<Row>> First(Handle& h, const Table<Row>& t, const Where& where, const OrderBy& order = {}) {
  auto rows = Select(h, t, where, order, 1);
  if (!rows) return std::move(rows).Err();
  if (rows->empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows->front()));
}

// The row with that id, or none.
template <class Row>
base::Result<std::optional<Row>> FindByID(Handle& h, const Table<Row>& t, int64_t id) {
  return First(h, t, Where().Eq(t.Id().Name(), id));
}

// The distinct values of one integer column (for example the ids) of the
// rows that meet the conditions, in the database's order.
template <class Row>
base::Result<std::vector<int64_t>> SelectDistinctIntegers(Handle& h, const Table<Row>& t, std::string_view column,
                                                          const Where& where) {
  if (!t.Find(column)) return detail::UnknownColumn(t.Name(), column);
  auto plan = detail::Plan(h, "SELECT DISTINCT " + QuoteIdentifier(column) + " FROM " + t.QuotedName(), where, "", {},
                           t.ColumnNames());
  if (!plan) return std::move(plan).Err();
  std::vector<int64_t> out;
  if (plan->emptyIn) return out;
  for (const auto& [sql, args] : plan->statements) {
    auto r = h.Scan(sql, args, [&](const Cursor& c) -> base::Result<void> {
      auto n = detail::FirstInteger(c);
      if (!n) return n.Err();
      if (plan->statements.size() == 1 || std::find(out.begin(), out.end(), *n) == out.end()) out.push_back(*n);
      return {};
    });
    if (!r) return std::move(r).Err();
  }
  return out;
}

// Deletes the rows that meet the conditions; gives how many were deleted.
template <class Row>
base::Result<int64_t> Delete(Handle& h, const Table<Row>& t, const Where& where) {
  auto plan = detail::Plan(h, "DELETE FROM " + t.QuotedName(), where, "", {}, t.ColumnNames());
  if (!plan) return std::move(plan).Err();
  int64_t n = 0;
  if (plan->emptyIn) return n;
  for (const auto& [sql, args] : plan->statements) {
    auto r = h.Exec(sql, args);
    if (!r) return std::move(r).Err();
    n += *r;
  }
  return n;
}

// Rows of a query written by the code (a join, for example), read into row
// records by column name.
template <class Row>
base::Result<std::vector<Row>> Query(Handle& h, const Table<Row>& t, std::string_view sql,
                                     const std::vector<Value>& args) {
  std::vector<Row> rows;
  if (auto r = detail::ReadRows(h, t, sql, args, rows); !r) return std::move(r).Err();
  return rows;
}

}  // namespace vnx::platform::orm
