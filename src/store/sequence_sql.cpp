#include "store/sequence_rows.h"
#include "store/sequence_sql.h"

#include <algorithm>

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "store/case_rows.h"
#include "store/comment_rows.h"
#include "store/database.h"
#include "store/conflict_error.h"
#include "store/gone_error.h"
#include "store/project_rows.h"
#include "store/sequence_link_sql.h"
#include "store/sequence_version_sql.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::test::Sequence;
namespace id = domain::id;

const orm::Table<sequenceRow>& sequenceTable() {
  static const orm::Table<sequenceRow> table("test_sequences", base::kFieldsOf<sequenceRow>);
  return table;
}

std::shared_ptr<sequencesSQL> GetSequenceStore(std::shared_ptr<orm::Engine> e) {
  return std::make_shared<sequencesSQL>(std::move(e));
}

Error deletedSequenceError(const std::string& name) {
  return goneError(fmt::format("no test sequence with name {}", base::Quote(name)), Gone::Sequence);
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

Result<sequenceRow> loadedSequenceRow(orm::Handle& h, const Sequence& sequence) {
  std::optional<sequenceRow> row;
  if (sequence.Id != 0) {
    auto found = getSequenceRowByID(h, sequence.Id);
    if (!found) return std::move(found).Err();
    row = std::move(*found);
    if (row && sequence.ProjectId != 0 && row->ProjectID != sequence.ProjectId) row.reset();
  } else {
    auto found = getSequenceRowByTestID(h, sequence.ID());
    if (!found) return std::move(found).Err();
    row = std::move(*found);
  }
  if (!row) return deletedSequenceError(sequence.Name);
  return std::move(*row);
}

Result<Sequence> buildSequence(orm::Handle& h, const id::ProjectID& project, const sequenceRow& row) {
  auto sequences = buildSequences(h, project, {row});
  if (!sequences) return std::move(sequences).Err();
  if (sequences->empty()) return base::Errorf("the test sequence {} was not built", base::Quote(row.Name));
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
// sequence of the name refuses the write instead of being updated. A new
// sequence goes into the project its record names by row: a project
// deleted since, and one created under its name meanwhile, get none.
Result<void> saveSequence(orm::Transaction& tx, const Sequence& sequence, bool insertOnly) {
  auto projectRowID = loadedProjectRowID(tx, sequence.ProjectId, sequence.Project);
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

Result<void> sequencesSQL::RenameAndAdd(const id::TestID& oldID, Sequence& sequence) const {
  const id::TestID newID = sequence.ID();
  if (oldID.GetProjectID() != newID.GetProjectID()) return Error(kSequenceMoveError);
  std::string storedName;
  std::vector<domain::project::Label> storedLabels;
  auto saved = orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    // The record as loaded names its row; the name it had then is oldID's.
    Sequence loaded = sequence;
    loaded.Name = oldID.Test();
    auto row = loadedSequenceRow(tx, loaded);
    if (!row) return std::move(row).Err();
    // A save made on a page that a rename has overtaken would undo it
    // without a word (a rename adds no version for the check of the
    // versions to notice), so it is refused as any stale save is.
    if (row->Name != oldID.Test()) {
      return conflictError(fmt::format("the test sequence {} was renamed to {} by another save; load it again",
                                       oldID.String(), base::Quote(row->Name)));
    }
    if (oldID.Test() != newID.Test()) {
      // Writers take turns, so no other save can take the name between
      // this check and the update below.
      if (auto free = newID.Validate(sequenceNamesInTx(tx)); !free) return free;
      row->Name = newID.Test();
      if (auto r = updateOneByID(tx, sequenceTable(), *row); !r) return r;
    }
    if (auto r = saveSequenceVersions(tx, *row, sequence.Project, sequence.SequenceVersions); !r) return r;
    auto labels = listSequenceLabels(tx, {row->Id});
    if (!labels) return std::move(labels).Err();
    if (auto of = labels->find(row->Id); of != labels->end()) storedLabels = std::move(of->second);
    storedName = row->Name;
    return {};
  });
  if (!saved) return saved;
  if (storedName != sequence.Name) {
    sequence.Rename(storedName);
    for (domain::test::SequenceVersion& v : sequence.SequenceVersions) v.Testsequence = sequence.ID();
  }
  sequence.Labels = std::move(storedLabels);
  return {};
}

Result<void> sequencesSQL::SetLabels(const Sequence& sequence) const {
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    auto row = loadedSequenceRow(tx, sequence);
    if (!row) return std::move(row).Err();
    return saveSequenceLabels(tx, *row, sequence.Labels);
  });
}

Result<std::optional<Sequence>> sequencesSQL::GetByRow(const domain::project::Project& project, int64_t rowID) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::optional<Sequence>> {
    auto row = getSequenceRowByID(tx, rowID);
    if (!row) return std::move(row).Err();
    if (!row->has_value() || (*row)->ProjectID != project.Id) return std::optional<Sequence>();
    auto s = buildSequence(tx, project.ID(), **row);
    if (!s) return std::move(s).Err();
    return std::optional<Sequence>(std::move(*s));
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
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    // None left: another deletion came first.
    auto row = loadedSequenceRow(tx, sequence);
    if (!row) return std::move(row).Err();
    auto n = orm::Delete(tx, sequenceTable(), orm::Where().Eq("id", row->Id));
    if (!n) return std::move(n).Err();
    if (*n != 1) return deletedSequenceError(sequence.Name);
    // Versions, links, labels and protocols go by the cascades, task items
    // by a trigger, and so does the tag of the case protocols of its runs,
    // which stay with their cases; comments hang on no foreign key.
    return deleteCommentsForTestRow(tx, row->Id, id::TestKind::Sequence);
  });
}

Result<bool> sequencesSQL::Exists(const id::TestID& test) const {
  auto row = getSequenceRowByTestID(*e_, test);
  if (!row) return std::move(row).Err();
  return row->has_value();
}

Result<std::vector<std::string>> sequencesSQL::HoldingSequences(const domain::test::Case& testCase) const {
  using Names = std::vector<std::string>;
  if (testCase.Id == 0) return Names();
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<Names> {
    // From the case's own links, so the cost follows the versions that list
    // the case, not the project's sequences.
    Names names;
    auto scanned = tx.Scan(
        "SELECT DISTINCT s.name FROM test_sequence_version_test_cases c "
        "JOIN test_sequence_versions v ON v.id = c.test_sequence_version "
        "JOIN test_sequences s ON s.id = v.test_sequence_id "
        "WHERE c.test_case = ? AND s.project_id = ? "
        "AND v.version_nr = (SELECT max(w.version_nr) FROM test_sequence_versions w WHERE w.test_sequence_id = s.id) "
        "ORDER BY s.name",
        {orm::Value(testCase.Id), orm::Value(testCase.ProjectID)}, [&](const orm::Cursor& c) -> Result<void> {
          names.emplace_back(c.Text(0));
          return {};
        });
    if (!scanned) return std::move(scanned).Err();
    return names;
  });
}

}  // namespace vnx::store
