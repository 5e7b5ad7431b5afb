/*
 * Stores and reads preconditions in two tables of the same shape, one for test cases and one for
 * test sequences. File-local helpers do the work and take the table as a parameter; the exported
 * functions only choose the table. The order of a version's list is kept by the row ids alone:
 * rows are inserted in list order and read back sorted by id, so both sides have to hold to that.
 */
#include "store/precondition_sql.h"

#include <cassert>
#include <algorithm>

#include "platform/orm/query.h"
#include "store/batch_sql.h"

namespace vnx::store {

using base::Result;
using domain::test::Precondition;

namespace {

// The fields are listed in the members' spelling, while conditions and orderings use the
// database's: "TestVersion" here is "test_version" in the queries below.
orm::Table<Precondition> preconditionTable(const char* name) {
  return orm::Table<Precondition>(
      name,
      {{"Id", &Precondition::Id}, {"TestVersion", &Precondition::TestVersion}, {"Content", &Precondition::Content}});
}

Result<void> savePreconditions(orm::Handle& h, const orm::Table<Precondition>& t, int64_t versionRowID,
                               const std::vector<Precondition>& preconditions) {
  assert(versionRowID > 0 && "the preconditions of a stored version");
  for (const auto& p : preconditions) {
    // The copy starts with Id 0 instead of p.Id, so a precondition carried over from an earlier
    // version becomes a new row: one loaded with Id 7 and TestVersion 3 is written for version 4
    // as {0, 4, Content}.
    Precondition row{0, versionRowID, p.Content};
    // The first failing insert ends the loop; undoing the rows before it is up to the caller's
    // transaction.
    if (auto r = orm::Insert(h, t, row); !r) return r;
  }
  return {};
}

Result<std::vector<Precondition>> getPreconditions(orm::Handle& h, const orm::Table<Precondition>& t,
                                                   int64_t versionRowID) {
  return orm::Select(h, t, orm::Where().Eq("test_version", versionRowID), orm::OrderBy("id"));
}

Result<std::vector<Precondition>> getPreconditionsForVersions(orm::Handle& h, const orm::Table<Precondition>& t,
                                                              const std::vector<int64_t>& versionRowIDs) {
  auto rows = selectRowsByIDRanges(h, t, "test_version", versionRowIDs);
  if (!rows) return std::move(rows).Err();
  // Sorting by row id restores the order of saving across all the versions, so rows of different
  // versions can be interleaved; a caller groups them by TestVersion.
  std::sort(rows->begin(), rows->end(), [](const Precondition& a, const Precondition& b) { return a.Id < b.Id; });
  return rows;
}

Result<Precondition> getPreconditionById(orm::Handle& h, const orm::Table<Precondition>& t, int64_t id) {
  auto row = orm::FindByID(h, t, id);
  if (!row) return std::move(row).Err();
  // An unknown id is not an error here, so the caller has to check for Id 0.
  return row->value_or(Precondition{});
}

}  // namespace

const orm::Table<Precondition>& casePreconditionTable() {
  static const orm::Table<Precondition> table = preconditionTable("test_case_preconditions");
  return table;
}

const orm::Table<Precondition>& sequencePreconditionTable() {
  static const orm::Table<Precondition> table = preconditionTable("test_sequence_preconditions");
  return table;
}

Result<void> savePreconditionsCase(orm::Handle& h, int64_t versionRowID,
                                   const std::vector<Precondition>& preconditions) {
  return savePreconditions(h, casePreconditionTable(), versionRowID, preconditions);
}

Result<void> savePreconditionsSequence(orm::Handle& h, int64_t versionRowID,
                                       const std::vector<Precondition>& preconditions) {
  return savePreconditions(h, sequencePreconditionTable(), versionRowID, preconditions);
}

Result<std::vector<Precondition>> getPreconditionsCase(orm::Handle& h, int64_t versionRowID) {
  return getPreconditions(h, casePreconditionTable(), versionRowID);
}

Result<std::vector<Precondition>> getPreconditionsSequence(orm::Handle& h, int64_t versionRowID) {
  return getPreconditions(h, sequencePreconditionTable(), versionRowID);
}

Result<std::vector<Precondition>> getPreconditionsCaseForVersions(orm::Handle& h,
                                                                  const std::vector<int64_t>& versionRowIDs) {
  return getPreconditionsForVersions(h, casePreconditionTable(), versionRowIDs);
}

Result<std::vector<Precondition>> getPreconditionsSequenceForVersions(orm::Handle& h,
                                                                      const std::vector<int64_t>& versionRowIDs) {
  return getPreconditionsForVersions(h, sequencePreconditionTable(), versionRowIDs);
}

Result<Precondition> getPreconditionCaseById(orm::Handle& h, int64_t id) {
  return getPreconditionById(h, casePreconditionTable(), id);
}

}  // namespace vnx::store
