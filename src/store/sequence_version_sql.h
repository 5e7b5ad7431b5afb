#pragma once

// The versions of test sequences ("test_sequence_versions") and their
// ordered case lists ("test_sequence_version_test_cases"). Versions are
// written once, when the sequence store first saves a record holding them,
// and never changed. A case list holds case row ids: every load brings each
// listed case whole, as it is now, and computes the version's SequenceInfo
// from them. The functions run on the caller's handle, inside the sequence
// store's transaction.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/test/case.h"
#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "store/case_rows.h"
#include "store/sequence_rows.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// The row of a sequence version: the version's own fields under their
// names, but for the parts that have rows of their own (cases,
// preconditions, testers) and the info, which is computed from the cases.
struct sequenceVersionRow {
  int64_t ID = 0;
  int64_t TestSequenceID = 0;
  int32_t VersionNr = 0;
  std::string Description;
  std::string Message;
  bool IsMinor = false;
  base::Time CreationDate;
};
constexpr auto FieldsOf(const sequenceVersionRow&) {
  using base::Field;
  using R = sequenceVersionRow;
  return base::Fields{Field{"ID", &R::ID},
                      Field{"TestSequenceID", &R::TestSequenceID},
                      Field{"VersionNr", &R::VersionNr},
                      Field{"Description", &R::Description},
                      Field{"Message", &R::Message},
                      Field{"IsMinor", &R::IsMinor},
                      Field{"CreationDate", &R::CreationDate}};
}
constexpr auto KeysByHand(const sequenceVersionRow&) { return base::Keys{"ID", "TestSequenceID"}; }
static_assert(base::kFitsIn<sequenceVersionRow, domain::test::SequenceVersion>);
const orm::Table<sequenceVersionRow>& sequenceVersionTable();
// The version's fields that its row holds, moved out of the row.
inline void fillSequenceVersion(domain::test::SequenceVersion& version, sequenceVersionRow&& row) {
  base::MoveFields(std::move(row), version);
}

struct sequenceVersionCaseRow {
  int64_t Id = 0;
  int64_t TestSequenceVersion = 0;
  int64_t TestCase = 0;
  int32_t CaseIndex = 0;
};
const orm::Table<sequenceVersionCaseRow>& sequenceVersionCaseTable();

// Stores the versions at the front of the newest-first list beyond those
// stored for the sequence. The new ones must be numbered on from the stored
// ones (stored k, list n: the first n - k entries numbered n down to k + 1)
// and the list's entry of the newest stored number must be that stored
// version; otherwise another save came first, and the save fails with a
// conflict error. A list shorter than the stored one is a conflict too.
base::Result<void> saveSequenceVersions(orm::Handle& h, const sequenceRow& sequence,
                                        const domain::id::ProjectID& project,
                                        const std::vector<domain::test::SequenceVersion>& versions);
base::Result<void> saveSequenceVersion(orm::Handle& h, const sequenceRow& sequence,
                                       const domain::id::ProjectID& project,
                                       const domain::test::SequenceVersion& version);
// Newest first. (Whole versions are read by buildSequences.)
base::Result<std::vector<sequenceVersionRow>> listSequenceVersionRows(orm::Handle& h, int64_t sequenceRowID);
// Links the cases in list order, each found by its name in the sequence's
// own project: a case of another project, or one that is not stored, is
// refused with "no test case with name %#v".
base::Result<void> saveSequenceVersionTestCases(orm::Handle& h, int64_t versionRowID, const sequenceRow& sequence,
                                                const domain::id::ProjectID& project,
                                                const std::vector<domain::test::Case>& cases);
// The case lists of many sequence versions: their links in list order (by
// index, then by row), and the rows of the linked cases, each once, of the
// projects `keep` accepts (a sequence runs cases of its own project only).
struct linkedCaseRows {
  std::vector<sequenceVersionCaseRow> links;
  std::vector<caseRow> cases;
};
base::Result<linkedCaseRows> readLinkedCaseRows(orm::Handle& h, const std::vector<int64_t>& versionRowIDs,
                                                const std::function<bool(int64_t projectRowID)>& keep);
// The test_cases row with that id, or none.
base::Result<std::optional<caseRow>> getCaseRowByID(orm::Handle& h, int64_t id);

}  // namespace vnx::store
