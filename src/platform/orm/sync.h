#pragma once

// Tables defined by their records: brought in line with the record at every
// start. A missing table is created with one column per field; a column the
// record has and the table lacks is added; nothing is dropped or changed.

#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"

namespace vnx::platform::orm {

struct ColumnDefinition {
  std::string name;
  std::string definition;  // type and constraints
};

// The non-template work of SyncTable.
base::Result<void> SyncColumns(Handle& h, const std::string& table, const std::vector<ColumnDefinition>& columns);

// The row id column (the first) becomes INTEGER PRIMARY KEY AUTOINCREMENT NOT
// NULL; the others get their declared type and their constraint, if any
// (NULL allowed and no default otherwise).
template <class Row>
base::Result<void> SyncTable(Handle& h, const Table<Row>& t) {
  std::vector<ColumnDefinition> cols;
  for (std::size_t i = 0; i < t.Columns().size(); ++i) {
    const auto& c = t.Columns()[i];
    std::string def = i == 0 ? "INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL" : std::string(DeclaredType(c.GetKind()));
    if (i > 0 && !c.Constraint().empty()) def += " " + c.Constraint();
    cols.push_back({c.Name(), std::move(def)});
  }
  return SyncColumns(h, t.Name(), cols);
}

}  // namespace vnx::platform::orm
