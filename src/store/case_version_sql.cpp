/*
 * Turns the versions of a test case into rows and reads the version rows and steps back. A save
 * enters at saveVersions, which lists the stored rows, lets versionsToAdd compare them with the
 * record and count the new entries, and hands each new one to saveVersion. There the version row
 * goes in before its steps, preconditions and links, which are keyed by its ID. The first error
 * ends a save, so undoing rows already inserted is up to the caller's transaction.
 */
#include "store/case_version_sql.h"

#include <cassert>
#include <algorithm>

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "platform/orm/query.h"
#include "store/case_link_sql.h"
#include "store/conflict_error.h"
#include "store/precondition_sql.h"
#include "store/sql_util.h"
#include "store/version_order_sql.h"

namespace vnx::store {

using base::Result;
using domain::test::CaseVersion;
using domain::test::Precondition;
using domain::test::Step;

// Built on the first call and shared by later ones; the initialisation of a local static is
// thread-safe in C++.
const orm::Table<caseVersionRow>& caseVersionTable() {
  static const orm::Table<caseVersionRow> table("test_case_versions", base::kFieldsOf<caseVersionRow>);
  return table;
}

// TestCaseID and Duration are set by hand, as KeysByHand says; a duration of 2 ms becomes 2000000.
caseVersionRow caseVersionRowOf(const CaseVersion& version, int64_t caseRowID) {
  caseVersionRow row;
  base::CopyFields(version, row);
  row.TestCaseID = caseRowID;
  row.Duration = version.Duration.Nanoseconds();
  return row;
}

// The reverse of caseVersionRowOf for the version's own fields; steps, preconditions and links
// must be filled in separately.
void fillCaseVersion(CaseVersion& version, caseVersionRow&& row) {
  version.Duration = domain::duration::Duration(row.Duration);
  base::MoveFields(std::move(row), version);
}

// The columns are spelled out because stepRow has no FieldsOf to derive them from.
const orm::Table<stepRow>& stepTable() {
  static const orm::Table<stepRow> table("test_steps", {{"ID", &stepRow::ID},
                                                        {"TestCaseVersionID", &stepRow::TestCaseVersionID},
                                                        {"StepIndex", &stepRow::StepIndex},
                                                        {"Action", &stepRow::Action},
                                                        {"ExpectedResult", &stepRow::ExpectedResult}});
  return table;
}

namespace {

base::Error staleCaseError(const caseRow& testCase, const std::string& what) {
  return conflictError(fmt::format("the test case {} was changed by another save ({}); load it again",
                                   base::Quote(testCase.Name), what));
}

// Works on a copy, so the caller's list keeps its order: indexes 2, 0, 1 come back as 0, 1, 2, and
// steps with equal indexes stay in list order.
std::vector<Step> byIndex(std::vector<Step> steps) {
  std::stable_sort(steps.begin(), steps.end(), [](const Step& a, const Step& b) { return a.Index < b.Index; });
  return steps;
}

// Whether the record's version is the stored one of its row: what a save
// writes once and never changes (texts, flag, duration, creation time,
// steps, preconditions). Links are left out: they follow rows of the project
// that may change after the record was loaded.
Result<bool> sameAsStored(orm::Handle& h, const caseVersionRow& row, const CaseVersion& v) {
  // These checks need no query, so a difference found here spares the two reads below.
  if (!sameStoredHead(row, v) || v.Duration.Nanoseconds() != row.Duration) return false;
  auto steps = listSteps(h, row.ID);
  if (!steps) return std::move(steps).Err();
  // listSteps returns the steps by index, so the record's are sorted too; otherwise a mere
  // difference in list order would count as a conflict.
  if (*steps != byIndex(v.Steps)) return false;
  auto preconditions = getPreconditionsCase(h, row.ID);
  if (!preconditions) return std::move(preconditions).Err();
  return samePreconditionTexts(*preconditions, v.Preconditions);
}

}  // namespace

Result<void> saveVersions(orm::Handle& h, const caseRow& testCase, const std::vector<CaseVersion>& versions) {
  assert(h.InWriteTransaction() && "the stored versions are compared and the new ones added in one write");
  assert(testCase.Id > 0 && "the versions of a stored case");
  auto stored = listCaseVersionRows(h, testCase.Id);
  if (!stored) return std::move(stored).Err();
  // With versions 2, 1 stored and 4, 3, 2, 1 in the record, the count is 2 and versions[0] and
  // versions[1] are inserted.
  auto fresh = versionsToAdd(
      *stored, versions, [&](const caseVersionRow& row, const CaseVersion& v) { return sameAsStored(h, row, v); },
      [&](const std::string& what) { return staleCaseError(testCase, what); });
  if (!fresh) return std::move(fresh).Err();
  // Version 4 is inserted before version 3 here, so readers must order by version_nr and not by
  // row ID. A count of 0 writes nothing and succeeds.
  for (std::size_t i = 0; i < *fresh; ++i) {
    if (auto r = saveVersion(h, testCase, versions[i]); !r) return r;
  }
  return {};
}

Result<void> saveVersion(orm::Handle& h, const caseRow& testCase, const CaseVersion& version) {
  assert(version.VersionNr >= 1 && "versions are numbered from 1");
  caseVersionRow row = caseVersionRowOf(version, testCase.Id);
  // Must come first: the calls below use row.ID as their key.
  if (auto r = orm::Insert(h, caseVersionTable(), row); !r) return r;
  if (auto r = saveSteps(h, row.ID, version.Steps); !r) return r;
  if (auto r = savePreconditionsCase(h, row.ID, version.Preconditions); !r) return r;
  if (auto r = saveSUTVersionsForCaseVersion(h, testCase.ProjectID, row.ID, version.Versions); !r) return r;
  return saveTestersForCaseVersion(h, row.ID, version.Tester);
}

Result<std::vector<caseVersionRow>> listCaseVersionRows(orm::Handle& h, int64_t caseRowID) {
  return orm::Select(h, caseVersionTable(), orm::Where().Eq("test_case_id", caseRowID),
                     orm::OrderBy("version_nr", true));
}

Result<void> deleteCaseVersionRows(orm::Handle& h, int64_t caseRowID) {
  assert(h.InWriteTransaction() && "a case loses its versions in the write that deletes it");
  assert(caseRowID > 0 && "the versions of a stored case");
  // The number of deleted rows is not checked, so a case without version rows is no error.
  auto n = orm::Delete(h, caseVersionTable(), orm::Where().Eq("test_case_id", caseRowID));
  if (!n) return std::move(n).Err();
  return {};
}

Result<void> saveSteps(orm::Handle& h, int64_t versionRowID, const std::vector<Step>& steps) {
  assert(versionRowID > 0 && "the steps of a stored version");
  std::vector<stepRow> rows;
  rows.reserve(steps.size());
  // The values follow the field order of stepRow; swapping the two texts would still compile.
  for (const auto& s : steps) rows.push_back({0, versionRowID, s.Index, s.Action, s.ExpectedResult});
  return orm::InsertMany(h, stepTable(), rows);
}

// A version without steps gives an empty list, not an error.
Result<std::vector<Step>> listSteps(orm::Handle& h, int64_t versionRowID) {
  auto rows =
      orm::Select(h, stepTable(), orm::Where().Eq("test_case_version_id", versionRowID), orm::OrderBy("step_index"));
  if (!rows) return std::move(rows).Err();
  std::vector<Step> steps;
  steps.reserve(rows->size());
  for (const auto& row : *rows) steps.push_back(Step{row.Action, row.ExpectedResult, row.StepIndex});
  return steps;
}

}  // namespace vnx::store
