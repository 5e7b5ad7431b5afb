#pragma once

// The columns that the store's tables read and write, held against the
// schema of the database: a column that no migration made would fail
// every statement that names it, so the server refuses to start without
// it instead (InitializeDatabase).

#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/orm/engine.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// A column of a table of the store that the database lacks.
struct missingColumn {
  std::string table;
  std::string column;

  friend bool operator==(const missingColumn&, const missingColumn&) = default;
};

// The columns of every table of the store that the database lacks, in the
// order of the tables and their columns; a table that is missing whole
// lacks all of its columns.
base::Result<std::vector<missingColumn>> missingStoreColumns(orm::Handle& h);

// An error that names each missing column ("the database lacks the column
// remarks of the table test_case_versions, …"), or success.
base::Result<void> checkStoreColumns(orm::Handle& h);

}  // namespace vnx::store
