/*
 * Reads the column names the table has, then creates the table whole or adds the missing columns
 * one statement at a time. No transaction is opened here: columns added before a failure stay
 * unless the caller's handle is a transaction that is rolled back.
 */
#include "platform/orm/sync.h"

#include <set>

#include "platform/orm/query.h"

namespace vnx::platform::orm {

using base::Result;

Result<void> SyncColumns(Handle& h, const std::string& table, const std::vector<ColumnDefinition>& columns) {
  std::set<std::string> present;
  auto r = h.Query("SELECT name FROM pragma_table_info(?)", {table}, [&](const Record& rec) -> Result<void> {
    auto name = LoadText(rec.values.at(0));
    if (!name) return name.Err();
    present.insert(*name);
    return {};
  });
  if (!r) return r;

  if (present.empty()) {
    std::string sql = "CREATE TABLE IF NOT EXISTS " + QuoteIdentifier(table) + " (";
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) sql += ", ";
      sql += QuoteIdentifier(columns[i].name) + " " + columns[i].definition;
    }
    sql += ")";
    auto c = h.Exec(sql);
    if (!c) return std::move(c).Err();
    return {};
  }
  for (const auto& col : columns) {
    if (present.contains(col.name)) continue;
    // SQLite refuses a NOT NULL column without a non-null default on a table that has rows.
    auto a = h.Exec("ALTER TABLE " + QuoteIdentifier(table) + " ADD COLUMN " + QuoteIdentifier(col.name) + " " +
                    col.definition);
    if (!a) return std::move(a).Err();
  }
  return {};
}

}  // namespace vnx::platform::orm
