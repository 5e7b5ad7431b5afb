#pragma once

// The versions of test cases ("test_case_versions") and their steps
// ("test_steps"). Versions are append-only: a save inserts the versions of
// the record beyond those stored and never changes a stored one; the only
// deletion removes all versions of a case. Each version's preconditions and
// its SUT variant and tester links are written with it. The functions run on
// the caller's handle, inside the case store's transaction.

#include <cstdint>
#include <string>
#include <vector>

#include "domain/test/case.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "store/case_rows.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The row of a case version: the version's own fields under their names,
// but for the duration, which is stored as its nanoseconds, and the parts
// of a version that have rows of their own (steps, preconditions, links).
struct caseVersionRow {
  int64_t ID = 0;
  int64_t TestCaseID = 0;
  int32_t VersionNr = 0;
  std::string Description;
  int64_t Duration = 0;  // nanoseconds
  std::string Message;
  bool IsMinor = false;
  base::Time CreationDate;
};
constexpr auto FieldsOf(const caseVersionRow&) {
  using base::Field;
  using R = caseVersionRow;
  return base::Fields{Field{"ID", &R::ID},
                      Field{"TestCaseID", &R::TestCaseID},
                      Field{"VersionNr", &R::VersionNr},
                      Field{"Description", &R::Description},
                      Field{"Duration", &R::Duration},
                      Field{"Message", &R::Message},
                      Field{"IsMinor", &R::IsMinor},
                      Field{"CreationDate", &R::CreationDate}};
}
constexpr auto KeysByHand(const caseVersionRow&) { return base::Keys{"ID", "TestCaseID", "Duration"}; }
static_assert(base::kFitsIn<caseVersionRow, domain::test::CaseVersion>);
const orm::Table<caseVersionRow>& caseVersionTable();
// The row of the version, of the case row id.
caseVersionRow caseVersionRowOf(const domain::test::CaseVersion& version, int64_t caseRowID);
// The version's fields that its row holds, moved out of the row.
void fillCaseVersion(domain::test::CaseVersion& version, caseVersionRow&& row);

struct stepRow {
  int64_t ID = 0;
  int64_t TestCaseVersionID = 0;
  int32_t StepIndex = 0;
  std::string Action;
  std::string ExpectedResult;
};
const orm::Table<stepRow>& stepTable();

// Inserts the versions at the front of the newest-first list beyond those
// stored. With k versions stored (newest number s) and n in the list, the
// first n - k entries must be numbered s + n - k down to s + 1, and the
// list's entry numbered s must be the stored version s (same texts, flag,
// duration, creation time, steps and preconditions). Anything else means
// that another save came first (or the record is older than the stored
// case), and the save fails with a ConflictError before writing anything.
base::Result<void> saveVersions(orm::Handle& h, const caseRow& testCase,
                                const std::vector<domain::test::CaseVersion>& versions);
// Inserts one version with its steps, preconditions, SUT variant links
// (looked up in the case's project) and tester links.
base::Result<void> saveVersion(orm::Handle& h, const caseRow& testCase, const domain::test::CaseVersion& version);

// Ordered by version number, newest first. (Whole versions are read by
// buildCases.)
base::Result<std::vector<caseVersionRow>> listCaseVersionRows(orm::Handle& h, int64_t caseRowID);
// Deletes all version rows of the case (their steps, preconditions and
// links go with them).
base::Result<void> deleteCaseVersionRows(orm::Handle& h, int64_t caseRowID);

// One row per step, in list order, with the step's own Index.
base::Result<void> saveSteps(orm::Handle& h, int64_t versionRowID, const std::vector<domain::test::Step>& steps);
// Ordered by index.
base::Result<std::vector<domain::test::Step>> listSteps(orm::Handle& h, int64_t versionRowID);

}  // namespace vnx::store
