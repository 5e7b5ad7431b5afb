#include "store/case_rows.h"
#include "store/case_sql.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "platform/orm/query.h"
#include "store/cached_records.h"
#include "store/case_link_sql.h"
#include "store/case_version_sql.h"
#include "store/comment_rows.h"
#include "store/database.h"
#include "store/conflict_error.h"
#include "store/gone_error.h"
#include "store/project_rows.h"
#include "store/sequence_version_sql.h"
#include "store/sql_util.h"
#include "store/task_rows.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::id::ProjectID;
using domain::id::TestID;
using domain::test::Case;

const orm::Table<caseRow>& caseTable() {
  static const orm::Table<caseRow> table("test_cases", base::kFieldsOf<caseRow>);
  return table;
}

std::shared_ptr<casesSQL> GetCaseStore(std::shared_ptr<orm::Engine> e) {
  return std::make_shared<casesSQL>(std::move(e));
}

Error noCaseError(const std::string& name) {
  return Error(fmt::format("no test case with name {}", base::Quote(name)));
}

namespace {

// The names of the project's cases as a transaction sees them, for the
// rule check of a new name inside that transaction.
class caseNamesInTx final : public domain::id::TestExistenceChecker {
 public:
  explicit caseNamesInTx(orm::Handle& h) : h_(&h) {}
  Result<bool> Exists(const TestID& id) const override {
    auto row = getCaseRowID(*h_, id);
    if (!row) return std::move(row).Err();
    return row->has_value();
  }

 private:
  orm::Handle* h_;
};

}  // namespace

Result<std::optional<caseRow>> getCaseRow(orm::Handle& h, int64_t projectRowID, const std::string& name) {
  return orm::First(h, caseTable(), orm::Where().Eq("project_id", projectRowID).Eq("name", name));
}

Result<std::optional<caseRow>> getCaseRowByTestID(orm::Handle& h, const TestID& id) {
  auto project = lookupProjectRowID(h, id.GetProjectID());
  if (!project) return std::move(project).Err();
  return getCaseRow(h, *project, id.Test());
}

Result<std::optional<int64_t>> getCaseRowID(orm::Handle& h, const TestID& id) {
  auto row = getCaseRowByTestID(h, id);
  if (!row) return std::move(row).Err();
  if (!row->has_value()) return std::optional<int64_t>();
  return std::optional<int64_t>((*row)->Id);
}

Result<bool> caseHasVersions(orm::Handle& h, int64_t caseRowID) {
  bool found = false;
  auto r = h.Scan("SELECT 1 FROM test_case_versions WHERE test_case_id = ? LIMIT 1", {orm::Value(caseRowID)},
                  [&](const orm::Cursor&) -> Result<void> {
                    found = true;
                    return {};
                  });
  if (!r) return std::move(r).Err();
  return found;
}

Error deletedCaseError(const std::string& name) {
  return goneError(fmt::format("the test case {} was deleted", base::Quote(name)), Gone::Case);
}

Result<caseRow> loadedCaseRow(orm::Handle& h, const Case& testCase) {
  std::optional<caseRow> row;
  if (testCase.Id != 0) {
    auto found = getCaseRowByID(h, testCase.Id);
    if (!found) return std::move(found).Err();
    row = std::move(*found);
    if (row && testCase.ProjectID != 0 && row->ProjectID != testCase.ProjectID) row.reset();
  } else {
    // A record never loaded, found by its name: none of that name is a
    // case that never was.
    auto found = getCaseRowByTestID(h, testCase.ID());
    if (!found) return std::move(found).Err();
    if (!found->has_value()) return noCaseError(testCase.Name);
    row = std::move(*found);
  }
  if (!row) return deletedCaseError(testCase.Name);
  auto live = caseHasVersions(h, row->Id);
  if (!live) return std::move(live).Err();
  if (!*live) return deletedCaseError(testCase.Name);
  return std::move(*row);
}

Result<std::optional<Case>> buildCase(orm::Handle& h, const ProjectID& project, const caseRow& row) {
  auto cases = buildCases(h, project, {row});
  if (!cases) return std::move(cases).Err();
  if (cases->empty()) return std::optional<Case>();
  return std::optional<Case>(std::move(cases->front()));
}

Result<std::vector<caseRow>> listCaseRows(orm::Handle& h, const ProjectID& project) {
  auto projectRowID = lookupProjectRowID(h, project);
  if (!projectRowID) return std::move(projectRowID).Err();
  auto rows = orm::Select(h, caseTable(), orm::Where().Eq("project_id", *projectRowID), orm::OrderBy("name"));
  if (!rows) return std::move(rows).Err();
  // Rows read in the database's byte order by name come sorted already.
  auto byName = [](const caseRow& a, const caseRow& b) { return a.Name < b.Name; };
  if (!std::is_sorted(rows->begin(), rows->end(), byName)) std::stable_sort(rows->begin(), rows->end(), byName);
  return rows;
}

Result<std::vector<Case>> casesSQL::List(const ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<Case>> {
    auto rows = listCaseRows(tx, project);
    if (!rows) return std::move(rows).Err();
    // The cases come in the order of their rows.
    return buildCases(tx, project, *rows);
  });
}

namespace {

// Writes the case inside the transaction; with `insertOnly` a stored case
// row of the name refuses the write instead of being updated. A new case
// goes into the project its record names by row: a project deleted since,
// and one created under its name meanwhile, get none.
Result<void> saveCase(orm::Transaction& tx, const Case& testCase, bool insertOnly) {
  auto projectRowID = loadedProjectRowID(tx, testCase.ProjectID, testCase.Project);
  if (!projectRowID) return std::move(projectRowID).Err();
  auto stored = getCaseRow(tx, *projectRowID, testCase.Name);
  if (!stored) return std::move(stored).Err();
  if (stored->has_value() && insertOnly) return domain::id::AlreadyExists(testCase.ID());
  if (!insertOnly) {
    // A record loaded from a row names it by id; a row that is not that one
    // (or none at all) means the loaded case is gone, and saving the copy
    // would bring it back. A row without versions is a deleted case, which
    // stays deleted, whoever saves onto it.
    if (testCase.Id != 0 && (!stored->has_value() || (*stored)->Id != testCase.Id)) {
      return deletedCaseError(testCase.Name);
    }
    if (stored->has_value()) {
      auto live = caseHasVersions(tx, (*stored)->Id);
      if (!live) return std::move(live).Err();
      if (!*live) return deletedCaseError(testCase.Name);
    }
  }
  caseRow row{0, *projectRowID, testCase.Name};
  if (stored->has_value()) {
    row.Id = (*stored)->Id;
    if (auto r = updateOneByID(tx, caseTable(), row); !r) return r;
  } else if (auto r = orm::Insert(tx, caseTable(), row); !r) {
    return r;
  }
  if (auto r = saveCaseLabels(tx, row, testCase.Labels); !r) return r;
  return saveVersions(tx, row, testCase.TestCaseVersions);
}

}  // namespace

Result<void> casesSQL::Add(const Case& testCase) const {
  return orm::InTransaction(*e_, orm::TxKind::kWrite,
                            [&](orm::Transaction& tx) { return saveCase(tx, testCase, /*insertOnly=*/false); });
}

Result<void> casesSQL::Create(const Case& testCase) const {
  // Writers take turns, so no other write falls between the test for the
  // name and the insert.
  return orm::InTransaction(*e_, orm::TxKind::kWrite,
                            [&](orm::Transaction& tx) { return saveCase(tx, testCase, /*insertOnly=*/true); });
}

Result<void> casesSQL::Rename(const TestID& oldID, const TestID& newID) const {
  if (oldID.Owner() != newID.Owner() || oldID.Project() != newID.Project()) return Error(kCaseMoveError);
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    auto row = getCaseRowByTestID(tx, oldID);
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return noCaseError(oldID.Test());
    // A deleted case keeps its name, so that no later case takes over its
    // protocols.
    auto live = caseHasVersions(tx, (*row)->Id);
    if (!live) return std::move(live).Err();
    if (!*live) return deletedCaseError(oldID.Test());
    caseRow renamed = **row;
    renamed.Name = newID.Test();
    return updateOneByID(tx, caseTable(), renamed);
  });
}

Result<void> casesSQL::RenameAndAdd(const TestID& oldID, Case& testCase) const {
  const TestID newID = testCase.ID();
  if (oldID.Owner() != newID.Owner() || oldID.Project() != newID.Project()) return Error(kCaseMoveError);
  std::string storedName;
  std::vector<domain::project::Label> storedLabels;
  auto saved = orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    // The record as loaded names its row; the name it had then is oldID's.
    Case loaded = testCase;
    loaded.Name = oldID.Test();
    auto row = loadedCaseRow(tx, loaded);
    if (!row) return std::move(row).Err();
    // A save made on a page that a rename has overtaken would undo it
    // without a word (a rename adds no version for the check of the
    // versions to notice), so it is refused as any stale save is.
    if (row->Name != oldID.Test()) {
      return conflictError(fmt::format("the test case {} was renamed to {} by another save; load it again",
                                       oldID.String(), base::Quote(row->Name)));
    }
    if (oldID.Test() != newID.Test()) {
      // Writers take turns, so no other save can take the name between
      // this check and the update below.
      if (auto free = newID.Validate(caseNamesInTx(tx)); !free) return free;
      row->Name = newID.Test();
      if (auto r = updateOneByID(tx, caseTable(), *row); !r) return r;
    }
    if (auto r = saveVersions(tx, *row, testCase.TestCaseVersions); !r) return r;
    auto labels = listCaseLabels(tx, {row->Id});
    if (!labels) return std::move(labels).Err();
    if (auto of = labels->find(row->Id); of != labels->end()) storedLabels = std::move(of->second);
    storedName = row->Name;
    return {};
  });
  if (!saved) return saved;
  if (storedName != testCase.Name) {
    testCase.Rename(storedName);
    for (domain::test::CaseVersion& v : testCase.TestCaseVersions) v.Case = testCase.ID();
  }
  testCase.Labels = std::move(storedLabels);
  return {};
}

Result<void> casesSQL::SetLabels(const Case& testCase) const {
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    auto row = loadedCaseRow(tx, testCase);
    if (!row) return std::move(row).Err();
    return saveCaseLabels(tx, *row, testCase.Labels);
  });
}

Result<std::optional<Case>> casesSQL::GetByRow(const domain::project::Project& project, int64_t rowID) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::optional<Case>> {
    auto row = getCaseRowByID(tx, rowID);
    if (!row) return std::move(row).Err();
    if (!row->has_value() || (*row)->ProjectID != project.Id) return std::optional<Case>();
    return buildCase(tx, project.ID(), **row);
  });
}

Result<std::optional<Case>> casesSQL::Get(const TestID& id) const {
  return cachedRead<Case>(*e_, recordKey("case", {id.Owner(), id.Project(), id.Test()}), [&] {
    return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::optional<Case>> {
      auto row = getCaseRowByTestID(tx, id);
      if (!row) return std::move(row).Err();
      if (!row->has_value()) return std::optional<Case>();
      return buildCase(tx, id.GetProjectID(), **row);
    });
  });
}

Result<void> casesSQL::Delete(const Case& testCase) const {
  // The row stays, so the name stays taken and no later case can take
  // over what is kept of this one (its protocols).
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    // A second deletion (two requests at once) finds nothing left to delete.
    auto row = loadedCaseRow(tx, testCase);
    if (!row) return std::move(row).Err();
    const int64_t found = row->Id;
    // The protocols stay; the preconditions they name go with the
    // versions, so their texts are kept beside the results first.
    if (auto r = tx.Exec("UPDATE test_case_protocols_precondition_results SET precondition_content = "
                         "coalesce((SELECT content FROM test_case_preconditions p WHERE p.id = precondition_id), "
                         "precondition_content) "
                         "WHERE protocol_id IN (SELECT id FROM test_case_protocols WHERE test_case = ?)",
                         {orm::Value(found)});
        !r) {
      return std::move(r).Err();
    }
    if (auto r = deleteCaseVersionRows(tx, found); !r) return r;
    if (auto r = tx.Exec("DELETE FROM test_case_labels WHERE test_case = ?", {orm::Value(found)}); !r) {
      return std::move(r).Err();
    }
    if (auto r = deleteTaskItemsForTestRow(tx, found, domain::id::TestKind::Case); !r) return r;
    return deleteCommentsForTestRow(tx, found, domain::id::TestKind::Case);
  });
}

Result<bool> casesSQL::Exists(const TestID& id) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<bool> {
    auto row = getCaseRowID(tx, id);
    if (!row) return std::move(row).Err();
    return row->has_value();
  });
}

}  // namespace vnx::store
