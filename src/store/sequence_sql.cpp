#include "store/sequence_sql.h"

#include <algorithm>

#include <fmt/format.h>

#include "store/case_sql.h"
#include "store/comment_sql.h"
#include "store/database.h"
#include "store/gone_error.h"
#include "store/project_sql.h"
#include "store/sequence_link_sql.h"
#include "store/sequence_version_sql.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::test::Sequence;
namespace id = domain::id;

const orm::Table<sequenceRow>& sequenceTable() {
  static const orm::Table<sequenceRow> table(
      "test_sequences",
      {{"Id", &sequenceRow::Id}, {"ProjectID", &sequenceRow::ProjectID}, {"Name", &sequenceRow::Name}});
  return table;
}

std::shared_ptr<sequencesSQL> GetSequenceStore() { return std::make_shared<sequencesSQL>(engine()); }

Error noSequenceError(const std::string& name) {
  return Error(fmt::format("no test sequence with name {}", quoteText(name)));
}

Error deletedSequenceError(const std::string& name) {
  return goneError(fmt::format("no test sequence with name {}", quoteText(name)));
}

Result<std::optional<sequenceRow>> getSequenceRow(orm::Handle& h, int64_t projectRowID, const std::string& name) {
  return orm::First(h, sequenceTable(), orm::Where().Eq("project_id", projectRowID).Eq("name", name));
}

namespace {

// The names of the project's sequences as a transaction sees them, for the
// rule check of a new name inside that transaction.
class sequenceNamesInTx final : public id::TestExistenceChecker {
 public:
  explicit sequenceNamesInTx(orm::Handle& h) : h_(&h) {}
  Result<bool> Exists(const id::TestID& test) const override {
    auto row = getSequenceRowByTestID(*h_, test);
    if (!row) return std::move(row).Err();
    return row->has_value();
  }

 private:
  orm::Handle* h_;
};

}  // namespace

Result<std::optional<sequenceRow>> getSequenceRowByTestID(orm::Handle& h, const id::TestID& test) {
  auto project = lookupProjectRowID(h, test.GetProjectID());
  if (!project) return std::move(project).Err();
  return getSequenceRow(h, *project, test.Test());
}

Result<int64_t> getSequenceRowID(orm::Handle& h, const id::TestID& test) {
  auto row = getSequenceRowByTestID(h, test);
  if (!row) return std::move(row).Err();
  return row->has_value() ? (*row)->Id : int64_t{0};
}

Result<std::optional<sequenceRow>> getSequenceRowByID(orm::Handle& h, int64_t rowID) {
  return orm::FindByID(h, sequenceTable(), rowID);
}

Result<Sequence> buildSequence(orm::Handle& h, const id::ProjectID& project, const sequenceRow& row) {
  auto sequences = buildSequences(h, project, {row});
  if (!sequences) return std::move(sequences).Err();
  if (sequences->empty()) return base::Errorf("the test sequence {} was not built", quoteText(row.Name));
  return std::move(sequences->front());
}

Result<std::vector<sequenceRow>> listSequenceRows(orm::Handle& h, const id::ProjectID& project) {
  auto projectRowID = lookupProjectRowID(h, project);
  if (!projectRowID) return std::move(projectRowID).Err();
  return orm::Select(h, sequenceTable(), orm::Where().Eq("project_id", *projectRowID), orm::OrderBy("name"));
}

Result<std::vector<Sequence>> sequencesSQL::List(const id::ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<Sequence>> {
    auto rows = listSequenceRows(tx, project);
    if (!rows) return std::move(rows).Err();
    auto sequences = buildSequences(tx, project, *rows);
    if (!sequences) return std::move(sequences).Err();
    std::sort(sequences->begin(), sequences->end(),
              [](const Sequence& a, const Sequence& b) { return a.Name < b.Name; });
    return sequences;
  });
}

namespace {

// Writes the sequence inside the transaction; with `insertOnly` a stored
// sequence of the name refuses the write instead of being updated.
Result<void> saveSequence(orm::Transaction& tx, const Sequence& sequence, bool insertOnly) {
  auto projectRowID = lookupProjectRowID(tx, sequence.Project);
  if (!projectRowID) return std::move(projectRowID).Err();
  auto stored = getSequenceRow(tx, *projectRowID, sequence.Name);
  if (!stored) return std::move(stored).Err();
  if (stored->has_value() && insertOnly) return id::AlreadyExists(sequence.ID());
  // A record loaded from a row names it by id. When that row is gone (or a
  // newer sequence bears the name), the loaded sequence was deleted, and
  // saving the copy would bring it back with all its versions.
  if (!insertOnly && sequence.Id != 0 && (!stored->has_value() || (*stored)->Id != sequence.Id)) {
    return deletedSequenceError(sequence.Name);
  }
  // The row is found by project and name; the record's own Id plays no
  // part, so a new row always gets a fresh id (ids are never reused).
  sequenceRow row{0, *projectRowID, sequence.Name};
  if (stored->has_value()) {
    row.Id = (*stored)->Id;
    if (auto r = updateOneByID(tx, sequenceTable(), row); !r) return r;
  } else if (auto r = orm::Insert(tx, sequenceTable(), row); !r) {
    return r;
  }
  if (auto r = saveSequenceLabels(tx, row, sequence.Labels); !r) return r;
  return saveSequenceVersions(tx, row, sequence.Project, sequence.SequenceVersions);
}

}  // namespace

Result<void> sequencesSQL::Add(const Sequence& sequence) const {
  return orm::InTransaction(*e_, orm::TxKind::kWrite,
                            [&](orm::Transaction& tx) { return saveSequence(tx, sequence, /*insertOnly=*/false); });
}

Result<void> sequencesSQL::Create(const Sequence& sequence) const {
  // Writers take turns, so no other write falls between the test for the
  // name and the insert.
  return orm::InTransaction(*e_, orm::TxKind::kWrite,
                            [&](orm::Transaction& tx) { return saveSequence(tx, sequence, /*insertOnly=*/true); });
}

Result<void> sequencesSQL::Rename(const id::TestID& oldID, const id::TestID& newID) const {
  if (oldID.GetProjectID() != newID.GetProjectID()) return Error(kSequenceMoveError);
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    auto projectRowID = lookupProjectRowID(tx, oldID.GetProjectID());
    if (!projectRowID) return std::move(projectRowID).Err();
    auto stored = getSequenceRow(tx, *projectRowID, oldID.Test());
    if (!stored) return std::move(stored).Err();
    if (!stored->has_value()) return deletedSequenceError(oldID.Test());
    sequenceRow row{(*stored)->Id, *projectRowID, newID.Test()};
    return updateOneByID(tx, sequenceTable(), row);
  });
}

Result<void> sequencesSQL::RenameAndAdd(const id::TestID& oldID, const Sequence& sequence) const {
  const id::TestID newID = sequence.ID();
  if (oldID.GetProjectID() != newID.GetProjectID()) return Error(kSequenceMoveError);
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    if (oldID.Test() != newID.Test()) {
      // Writers take turns, so no other save can take the name between
      // this check and the update below.
      if (auto free = newID.Validate(sequenceNamesInTx(tx)); !free) return free;
      auto projectRowID = lookupProjectRowID(tx, oldID.GetProjectID());
      if (!projectRowID) return std::move(projectRowID).Err();
      auto stored = getSequenceRow(tx, *projectRowID, oldID.Test());
      if (!stored) return std::move(stored).Err();
      if (!stored->has_value() || (sequence.Id != 0 && (*stored)->Id != sequence.Id)) {
        return deletedSequenceError(oldID.Test());
      }
      sequenceRow row{(*stored)->Id, *projectRowID, newID.Test()};
      if (auto r = updateOneByID(tx, sequenceTable(), row); !r) return r;
    }
    return saveSequence(tx, sequence, /*insertOnly=*/false);
  });
}

Result<std::optional<Sequence>> sequencesSQL::Get(const id::TestID& test) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::optional<Sequence>> {
    auto row = getSequenceRowByTestID(tx, test);
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return std::optional<Sequence>();
    auto s = buildSequence(tx, test.GetProjectID(), **row);
    if (!s) return std::move(s).Err();
    return std::optional<Sequence>(std::move(*s));
  });
}

Result<void> sequencesSQL::Delete(const Sequence& sequence) const {
  const id::TestID test = sequence.ID();
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    auto projectRowID = lookupProjectRowID(tx, test.GetProjectID());
    if (!projectRowID) return std::move(projectRowID).Err();
    auto row = getSequenceRow(tx, *projectRowID, test.Test());
    if (!row) return std::move(row).Err();
    // A newer sequence that took the name of the loaded one is not it.
    if (row->has_value() && sequence.Id != 0 && (*row)->Id != sequence.Id) return deletedSequenceError(test.Test());
    auto n = orm::Delete(tx, sequenceTable(), orm::Where().Eq("project_id", *projectRowID).Eq("name", test.Test()));
    if (!n) return std::move(n).Err();
    // None left: another deletion came first.
    if (*n != 1 || !row->has_value()) return deletedSequenceError(test.Test());
    // Versions, links, labels and protocols go by the cascades, task items
    // by a trigger, and so does the tag of the case protocols of its runs,
    // which stay with their cases; comments hang on no foreign key.
    return deleteCommentsForTestRow(tx, (*row)->Id, false);
  });
}

Result<bool> sequencesSQL::Exists(const id::TestID& test) const {
  auto row = getSequenceRowByTestID(*e_, test);
  if (!row) return std::move(row).Err();
  return row->has_value();
}

}  // namespace vnx::store
