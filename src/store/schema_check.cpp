/*
 * Compares the column names in the store's table descriptions with those SQLite reports for the
 * open database. storeTables reduces the typed descriptions to plain names, missingStoreColumns
 * looks each table up and collects the gaps, and checkStoreColumns turns the gaps into a single
 * error. Only names are compared, not types or constraints, and nothing is written. A new table is
 * checked only once it is listed in storeTables.
 */
#include "store/schema_check.h"

#include <set>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "store/case_link_sql.h"
#include "store/case_rows.h"
#include "store/case_version_sql.h"
#include "store/comment_table.h"
#include "store/group_rows.h"
#include "store/label_sql.h"
#include "store/membership_sql.h"
#include "store/owner_rows.h"
#include "store/precondition_sql.h"
#include "store/project_rows.h"
#include "store/protocol_rows.h"
#include "store/role_sql.h"
#include "store/sequence_link_sql.h"
#include "store/sequence_rows.h"
#include "store/sequence_version_sql.h"
#include "store/sut_version_sql.h"
#include "store/system_settings_rows.h"
#include "store/task_rows.h"
#include "store/user_rows.h"

namespace vnx::store {

namespace {

// orm::Table is a different type for each row, so the names are copied into this plain form to fit
// in one vector.
struct tableColumns {
  std::string table;
  std::vector<std::string> columns;
};

template <class Row>
tableColumns columnsOf(const orm::Table<Row>& t) {
  tableColumns out{.table = t.Name(), .columns = {}};
  for (const auto& c : t.Columns()) out.columns.push_back(c.Name());
  return out;
}

// Every table the store reads and writes through a row of its own.
std::vector<tableColumns> storeTables() {
  return {
      columnsOf(ownerTable()),
      columnsOf(userTable()),
      columnsOf(userPasswordTable()),
      columnsOf(groupTable()),
      columnsOf(projectTable()),
      columnsOf(projectLabelTable()),
      columnsOf(projectRoleTable()),
      columnsOf(projectUserMemberShipTable()),
      columnsOf(sutVersionTable()),
      columnsOf(sutVariantTable()),
      columnsOf(caseTable()),
      columnsOf(caseVersionTable()),
      columnsOf(stepTable()),
      columnsOf(casePreconditionTable()),
      columnsOf(caseVersionSUTVariantTable()),
      columnsOf(caseVersionTesterTable()),
      columnsOf(caseLabelTable()),
      columnsOf(sequenceTable()),
      columnsOf(sequenceVersionTable()),
      columnsOf(sequenceVersionCaseTable()),
      columnsOf(sequencePreconditionTable()),
      columnsOf(sequenceVersionTesterTable()),
      columnsOf(sequenceLabelTable()),
      columnsOf(caseProtocolTable()),
      columnsOf(stepProtocolTable()),
      columnsOf(casePreconditionResultTable()),
      columnsOf(sequenceProtocolTable()),
      columnsOf(sequencePreconditionResultTable()),
      columnsOf(taskListTable()),
      columnsOf(taskItemTable()),
      columnsOf(commentTable()),
      columnsOf(systemSettingsTable()),
  };
}

}  // namespace

base::Result<std::vector<missingColumn>> missingStoreColumns(orm::Handle& h) {
  std::vector<missingColumn> missing;
  std::set<std::pair<std::string, std::string>> named;  // a table read by two rows is named once
  for (const tableColumns& t : storeTables()) {
    // Names are compared with case, although SQLite itself ignores case in column names: a column
    // created as "Name" would count as missing for "name".
    std::set<std::string, std::less<>> present;
    auto read = h.Scan("SELECT name FROM pragma_table_info(?)", {orm::Value(t.table)},
                       [&](const orm::Cursor& c) -> base::Result<void> {
                         present.emplace(c.Text(0));
                         return {};
                       });
    if (!read) return std::move(read).Err();
    for (const std::string& column : t.columns) {
      // The pair is recorded only when the column is absent; emplace gives false for a pair
      // already there, which drops the repeat.
      if (!present.contains(column) && named.emplace(t.table, column).second) {
        missing.push_back({.table = t.table, .column = column});
      }
    }
  }
  return missing;
}

// Fails in two ways: with the read's own error if the schema could not be read, or with the list
// of gaps.
base::Result<void> checkStoreColumns(orm::Handle& h) {
  auto missing = missingStoreColumns(h);
  if (!missing) return std::move(missing).Err();
  if (missing->empty()) return {};
  std::string named;
  for (const missingColumn& m : *missing) {
    // The separator goes before each entry but the first, giving "the column a of the table t, the
    // column b of the table u".
    if (!named.empty()) named += ", ";
    named += fmt::format("the column {} of the table {}", m.column, m.table);
  }
  return base::Errorf(
      "the database lacks {}, which the server reads and writes; a migration that makes {} is missing from the "
      "migration folder",
      named, missing->size() == 1 ? "it" : "them");
}

}  // namespace vnx::store
