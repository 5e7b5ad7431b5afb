#pragma once

// What the store's own sources share of the cases: the case row, its table,
// the row lookups on a caller's handle and the builders of case records from
// rows. Nothing above the store includes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/test/case.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "store/case_store.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

inline constexpr const char* kCaseMoveError =
    "unsupported operation: test cases currently can not be moved between projects";

// The row of a case: the case's own fields Id, ProjectID and Name.
struct caseRow {
  int64_t Id = 0;
  int64_t ProjectID = 0;
  std::string Name;
};
constexpr auto FieldsOf(const caseRow&) {
  using base::Field;
  return base::Fields{Field{"Id", &caseRow::Id}, Field{"ProjectID", &caseRow::ProjectID},
                      Field{"Name", &caseRow::Name}};
}
// Every key of the row names a field of the case.
constexpr auto KeysByHand(const caseRow&) { return base::Keys{}; }
static_assert(base::kFitsIn<caseRow, domain::test::Case>);
const orm::Table<caseRow>& caseTable();

// "no test case with name %#v"
base::Error noCaseError(const std::string& name);

// Row lookups for the other stores, on the caller's handle. A missing owner
// or project is an error ("no owner with name %#v", "no project with name
// %#v"); a missing case is not.

// The first row of the project row id and name, or none.
base::Result<std::optional<caseRow>> getCaseRow(orm::Handle& h, int64_t projectRowID, const std::string& name);
base::Result<std::optional<caseRow>> getCaseRowByTestID(orm::Handle& h, const domain::id::TestID& id);
base::Result<std::optional<int64_t>> getCaseRowID(orm::Handle& h, const domain::id::TestID& id);
// Whether the case row has versions: a row without any is a deleted case.
base::Result<bool> caseHasVersions(orm::Handle& h, int64_t caseRowID);
// The row of the live case the record was loaded from: by its row id, the
// row still of the record's project (when the record knows it) and with
// versions; a record without a row id by its project and name ("no test
// case with name %#v" when there is none). Anything else is the GoneError
// of a deleted case.
base::Result<caseRow> loadedCaseRow(orm::Handle& h, const domain::test::Case& testCase);

// The case rows of the project, by name in byte order (the order List gives
// its cases in); a project that is not stored is an error.
base::Result<std::vector<caseRow>> listCaseRows(orm::Handle& h, const domain::id::ProjectID& project);
// The cases of the rows as ListSummaries gives them, each case once, in the
// order of the rows; rows of cases without versions are left out.
base::Result<std::vector<domain::test::Case>> buildCaseSummaries(orm::Handle& h, const domain::id::ProjectID& project,
                                                                 const std::vector<caseRow>& rows);

// The whole case of the row, under the project it was asked for; none when
// it has no versions.
base::Result<std::optional<domain::test::Case>> buildCase(orm::Handle& h, const domain::id::ProjectID& project,
                                                          const caseRow& row);
// The whole cases of the rows, in the order of the rows, the same as
// buildCase gives for each; cases without versions are left out. A few
// statements read them all, however many rows there are.
base::Result<std::vector<domain::test::Case>> buildCases(orm::Handle& h, const domain::id::ProjectID& project,
                                                         const std::vector<caseRow>& rows);
// The same for rows of distinct ids, into `cases`, whose earlier records
// lend their step lists to the new ones (see TestCaseReader::NextInto).
base::Result<void> buildDistinctCasesInto(orm::Handle& h, const domain::id::ProjectID& project,
                                          const std::vector<caseRow>& rows, std::vector<domain::test::Case>& cases);

}  // namespace vnx::store
