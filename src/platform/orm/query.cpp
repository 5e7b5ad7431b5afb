/*
 * Turns a Where into SQL text with its bound values, one pair per statement to run. Plan checks
 * the conditions and counts the values each statement must carry, sizes the IN chunks from what
 * the handle's limit leaves, then writes the statements. The templates in the header run them and
 * combine the answers, using CompareValues to restore one order over rows from several statements.
 */
#include "platform/orm/query.h"

#include <fmt/format.h>

namespace vnx::platform::orm {

using base::Error;
using base::Result;

namespace {

// A quote inside the name is doubled so that it cannot end the identifier: a"b becomes "a""b".
void AppendQuoted(std::string& out, std::string_view name) {
  out.push_back('"');
  for (char c : name) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

namespace detail {

Error UnknownColumn(std::string_view table, std::string_view column) {
  return Error(fmt::format("table {} has no column {}", table, column));
}

int CompareValues(const Value& a, const Value& b) {
  // Values of different types order by their alternative's position in Value, so std::get below
  // always matches.
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  return std::visit(
      [&](const auto& x) -> int {
        using T = std::decay_t<decltype(x)>;
        const auto& y = std::get<T>(b);
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          return 0;
        } else if constexpr (std::is_same_v<T, std::string>) {
          // Byte order, as SQLite's BINARY collation compares.
          return std::string_view(x).compare(y) < 0 ? -1 : (x == y ? 0 : 1);
        } else {
          return x < y ? -1 : (y < x ? 1 : 0);
        }
      },
      a);
}

Result<Planned> Plan(Handle& h, const std::string& head, const Where& where, const std::string& tail,
                     const std::vector<Value>& tailValues, const std::vector<std::string>& knownColumns) {
  Planned plan;
  const Where::Cond* in = nullptr;
  std::size_t fixed = tailValues.size();
  for (const auto& c : where.Conds()) {
    if (c.op != Where::Op::kSql &&
        std::find(knownColumns.begin(), knownColumns.end(), c.column) == knownColumns.end()) {
      return Error(fmt::format("no column {} in this table", c.column));
    }
    if (c.op == Where::Op::kIn) {
      if (in) return Error("only one IN list per statement");
      in = &c;
    } else {
      fixed += c.values.size();
    }
  }
  // Tested after the loop, so an unknown column or a second IN list is still an error when the
  // list is empty.
  if (in && in->values.empty()) {
    plan.emptyIn = true;
    return plan;
  }

  std::size_t chunk = in ? in->values.size() : 0;
  if (in) {
    auto limit = h.MaxBoundValues();
    if (!limit) return std::move(limit).Err();
    // At least one slot must be left for the IN list; a chunk of 0 would keep the loop below from
    // advancing.
    if (static_cast<std::size_t>(*limit) <= fixed) return Error("too many values for one statement");
    // With a limit of 10, 2 fixed values and 20 in the list, chunk is 8 and the statements take 8,
    // 8 and 4.
    chunk = std::min(chunk, static_cast<std::size_t>(*limit) - fixed);
  }

  std::size_t start = 0;
  // Without an IN list the body runs exactly once.
  do {
    std::string sql;
    sql.reserve(head.size() + tail.size() + 64);
    sql += head;
    std::vector<Value> args;
    bool first = true;
    for (const auto& c : where.Conds()) {
      sql += first ? " WHERE " : " AND ";
      first = false;
      switch (c.op) {
        case Where::Op::kEq:
          AppendQuoted(sql, c.column);
          sql += " = ?";
          args.push_back(c.values.front());
          break;
        case Where::Op::kSql:
          // The parentheses keep an OR inside the condition from regrouping the ANDs around it.
          sql += '(';
          sql += c.sql;
          sql += ')';
          args.insert(args.end(), c.values.begin(), c.values.end());
          break;
        case Where::Op::kIn: {
          const std::size_t end = std::min(c.values.size(), start + chunk);
          AppendQuoted(sql, c.column);
          sql += " IN (";
          for (std::size_t i = start; i < end; ++i) {
            sql += i == start ? "?" : ", ?";
            args.push_back(c.values[i]);
          }
          sql += ")";
          break;
        }
      }
    }
    // Each statement repeats the tail, so a LIMIT holds per chunk; Select sorts and trims the
    // joined rows.
    sql += tail;
    args.insert(args.end(), tailValues.begin(), tailValues.end());
    plan.statements.emplace_back(std::move(sql), std::move(args));
    start += chunk;
  } while (in && start < in->values.size());
  return plan;
}

}  // namespace detail

}  // namespace vnx::platform::orm
