/*
 * Writes the versions of a stored sequence that the database lacks and reads version rows and case
 * links back. A save runs on the caller's write transaction: the stored rows are compared with the
 * newest-first list, then each missing version gets its row, and after it the preconditions, case
 * links and testers that refer to that row's id. An error part way leaves the earlier inserts in
 * the open transaction, so the caller must roll it back. Reading goes the other way, from version
 * row ids through the links to the case rows.
 */
#include "store/sequence_version_sql.h"

#include <cassert>
#include <algorithm>
#include <tuple>

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "platform/orm/query.h"
#include "store/batch_sql.h"
#include "store/conflict_error.h"
#include "store/gone_error.h"
#include "store/precondition_sql.h"
#include "store/sequence_link_sql.h"
#include "store/sql_util.h"
#include "store/version_order_sql.h"

namespace vnx::store {

using base::Result;
using domain::test::Case;
using domain::test::Precondition;
using domain::test::SequenceVersion;

// The table description is built on the first call and shared by all later ones, so the reference
// stays valid for callers to keep.
const orm::Table<sequenceVersionRow>& sequenceVersionTable() {
  static const orm::Table<sequenceVersionRow> table("test_sequence_versions", base::kFieldsOf<sequenceVersionRow>);
  return table;
}

const orm::Table<sequenceVersionCaseRow>& sequenceVersionCaseTable() {
  static const orm::Table<sequenceVersionCaseRow> table(
      "test_sequence_version_test_cases", {{"Id", &sequenceVersionCaseRow::Id},
                                           {"TestSequenceVersion", &sequenceVersionCaseRow::TestSequenceVersion},
                                           {"TestCase", &sequenceVersionCaseRow::TestCase},
                                           {"CaseIndex", &sequenceVersionCaseRow::CaseIndex}});
  return table;
}

namespace {

// `what` says which mismatch was found and ends up in parentheses in the message.
base::Error staleSequenceError(const sequenceRow& sequence, const std::string& what) {
  return conflictError(fmt::format("the test sequence {} was changed by another save ({}); load it again",
                                   base::Quote(sequence.Name), what));
}

// Whether the record's version is the stored one of its row: what a save
// writes once and never changes (texts, flag, creation time,
// preconditions). The case list is left out: it follows case rows that may
// change, or go, after the record was loaded.
Result<bool> sameAsStored(orm::Handle& h, const sequenceVersionRow& row, const SequenceVersion& v) {
  // The head is compared first because it needs no query; the preconditions are read only when it
  // matches.
  if (!sameStoredHead(row, v)) return false;
  auto preconditions = getPreconditionsSequence(h, row.ID);
  if (!preconditions) return std::move(preconditions).Err();
  return samePreconditionTexts(*preconditions, v.Preconditions);
}

}  // namespace

Result<void> saveSequenceVersions(orm::Handle& h, const sequenceRow& sequence, const domain::id::ProjectID& project,
                                  const std::vector<SequenceVersion>& versions) {
  assert(h.InWriteTransaction() && "the stored versions are compared and the new ones added in one write");
  assert(sequence.Id > 0 && "the versions of a stored sequence");
  // Read inside the write transaction, so the comparison and the inserts below see the same stored
  // versions.
  auto stored = listSequenceVersionRows(h, sequence.Id);
  if (!stored) return std::move(stored).Err();
  auto fresh = versionsToAdd(
      *stored, versions,
      [&](const sequenceVersionRow& row, const SequenceVersion& v) { return sameAsStored(h, row, v); },
      [&](const std::string& what) { return staleSequenceError(sequence, what); });
  if (!fresh) return std::move(fresh).Err();
  // The new versions stand at the front, so they are inserted newest first: with 3 stored and 5
  // listed, `*fresh` is 2, and versions[0] (number 5) is written before versions[1] (number 4).
  // With nothing new the loop does not run and the save succeeds.
  for (std::size_t i = 0; i < *fresh; ++i) {
    if (auto r = saveSequenceVersion(h, sequence, project, versions[i]); !r) return r;
  }
  return {};
}

Result<void> saveSequenceVersion(orm::Handle& h, const sequenceRow& sequence, const domain::id::ProjectID& project,
                                 const SequenceVersion& version) {
  assert(version.VersionNr >= 1 && "versions are numbered from 1");
  sequenceVersionRow row;
  base::CopyFields(version, row);
  // The version itself does not know its sequence, so this key is set by hand after the fields are
  // copied by name.
  row.TestSequenceID = sequence.Id;
  // The insert comes first because it fills in row.ID, which the three saves below store as their
  // reference.
  if (auto r = orm::Insert(h, sequenceVersionTable(), row); !r) return r;
  if (auto r = savePreconditionsSequence(h, row.ID, version.Preconditions); !r) return r;
  if (auto r = saveSequenceVersionTestCases(h, row.ID, sequence, project, version.Cases); !r) return r;
  return saveTestersForSequenceVersion(h, row.ID, version.Tester);
}

Result<std::vector<sequenceVersionRow>> listSequenceVersionRows(orm::Handle& h, int64_t sequenceRowID) {
  // `true` asks for descending order, which puts the newest version first, as in the list the rows
  // are compared with.
  return orm::Select(h, sequenceVersionTable(), orm::Where().Eq("test_sequence_id", sequenceRowID),
                     orm::OrderBy("version_nr", true));
}

Result<void> saveSequenceVersionTestCases(orm::Handle& h, int64_t versionRowID, const sequenceRow& sequence,
                                          const domain::id::ProjectID& project, const std::vector<Case>& cases) {
  assert(versionRowID > 0 && "the cases of a stored version");
  // The links are collected and written together at the end, so a refused case returns before any
  // link of this version is inserted.
  std::vector<sequenceVersionCaseRow> rows;
  rows.reserve(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A sequence runs cases of its own project only.
    if (c.Project != project) return noCaseError(c.Name);
    // The row is looked up by name and not by an id in the record, so the link points to whichever
    // case bears that name now.
    auto row = getCaseRow(h, sequence.ProjectID, c.Name);
    if (!row) return std::move(row).Err();
    // A case the caller loaded and another request renamed or deleted
    // since: the version is not saved, rather than saved without it, so
    // that no save of a sequence leaves out a case it names.
    if (!row->has_value()) {
      return chosenCaseGone(
          fmt::format("no test case with name {} (renamed since it was chosen?)", base::Quote(c.Name)), c.Name);
    }
    // A case row can outlast its versions; one without any counts as deleted and is refused like a
    // missing row.
    auto live = caseHasVersions(h, (*row)->Id);
    if (!live) return std::move(live).Err();
    if (!*live) {
      return chosenCaseGone(fmt::format("the test case {} was deleted since it was chosen", base::Quote(c.Name)),
                            c.Name);
    }
    // The size is taken before the push, so the indexes run 0, 1, 2 in list order. A case listed
    // twice gets two links, each with its own index.
    rows.push_back({0, versionRowID, (*row)->Id, static_cast<int32_t>(rows.size())});
  }
  return orm::InsertMany(h, sequenceVersionCaseTable(), rows);
}

Result<std::optional<caseRow>> getCaseRowByID(orm::Handle& h, int64_t id) { return orm::FindByID(h, caseTable(), id); }

base::Result<linkedCaseRows> readLinkedCaseRows(orm::Handle& h, const std::vector<int64_t>& versionRowIDs,
                                                const std::function<bool(int64_t projectRowID)>& keep) {
  auto links = selectRowsByIDRanges(h, sequenceVersionCaseTable(), "test_sequence_version", versionRowIDs);
  if (!links) return std::move(links).Err();
  // The sort runs across all versions, so their links interleave: versions with two cases and one
  // case give index 0 of both, then index 1 of the first. Within one version the links are in list
  // order, and a caller groups them by TestSequenceVersion.
  std::sort(links->begin(), links->end(), [](const sequenceVersionCaseRow& a, const sequenceVersionCaseRow& b) {
    return std::tie(a.CaseIndex, a.Id) < std::tie(b.CaseIndex, b.Id);
  });
  std::vector<int64_t> linkedIDs;
  linkedIDs.reserve(links->size());
  for (const auto& l : *links) linkedIDs.push_back(l.TestCase);
  auto cases = selectRowsByIDRanges(h, caseTable(), "id", linkedIDs);
  if (!cases) return std::move(cases).Err();
  // Only case rows are dropped here, not their links, so a link may name a case that is absent
  // from `cases`, and callers must allow for that.
  std::erase_if(*cases, [&](const caseRow& row) { return !keep(row.ProjectID); });
  return linkedCaseRows{.links = std::move(*links), .cases = std::move(*cases)};
}

}  // namespace vnx::store
