#pragma once

// What the store's own sources share of the sequences: the sequence row,
// its table, the row lookups on a caller's handle and the builders of
// sequence records from rows. Nothing above the store includes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/id/id.h"
#include "domain/test/sequence.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"
#include "store/sequence_store.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

inline constexpr const char* kSequenceMoveError =
    "unsupported operation: test sequences currently can not be moved between projects";

// The row of a sequence: the sequence's own Id and Name, and its project's
// row id, which the record calls ProjectId.
struct sequenceRow {
  int64_t Id = 0;
  int64_t ProjectID = 0;
  std::string Name;
};
constexpr auto FieldsOf(const sequenceRow&) {
  using base::Field;
  return base::Fields{Field{"Id", &sequenceRow::Id}, Field{"ProjectID", &sequenceRow::ProjectID},
                      Field{"Name", &sequenceRow::Name}};
}
constexpr auto KeysByHand(const sequenceRow&) { return base::Keys{"ProjectID"}; }
static_assert(base::kFitsIn<sequenceRow, domain::test::Sequence>);
const orm::Table<sequenceRow>& sequenceTable();
// The sequence's fields that its row holds.
inline void fillSequence(domain::test::Sequence& sequence, const sequenceRow& row) {
  base::CopyFields(row, sequence);
  sequence.ProjectId = row.ProjectID;
}

// The refusal of a write to a sequence that was deleted (IsGone): "no
// test sequence with name …".
base::Error deletedSequenceError(const std::string& name);

// Row lookups for the other stores, on the caller's handle.

// The row of the test's project (a missing owner or project is an error)
// and name, or none.
base::Result<std::optional<sequenceRow>> getSequenceRowByTestID(orm::Handle& h, const domain::id::TestID& id);
// The same as a row id, 0 when there is none.
base::Result<int64_t> getSequenceRowID(orm::Handle& h, const domain::id::TestID& id);
base::Result<std::optional<sequenceRow>> getSequenceRowByID(orm::Handle& h, int64_t id);
base::Result<std::optional<sequenceRow>> getSequenceRow(orm::Handle& h, int64_t projectRowID, const std::string& name);
// The row of the stored sequence the record was loaded from: by its row id
// (the row still of the record's project, when the record knows it), a
// record without one by its project and name; the GoneError of a deleted
// sequence when there is none.
base::Result<sequenceRow> loadedSequenceRow(orm::Handle& h, const domain::test::Sequence& sequence);

// The rows of the project's sequences, by name; a project that is not
// stored is an error.
base::Result<std::vector<sequenceRow>> listSequenceRows(orm::Handle& h, const domain::id::ProjectID& project);

// A whole sequence from its row, for the project the caller asked with:
// its versions (newest first) with their preconditions, testers, the listed
// cases whole as they are now and the SequenceInfo computed from them, and
// its labels. Listed cases that are gone, deleted (no versions) or of
// another project are left out.
base::Result<domain::test::Sequence> buildSequence(orm::Handle& h, const domain::id::ProjectID& project,
                                                   const sequenceRow& row);
// The whole sequences of the rows, in the order of the rows, the same as
// buildSequence gives for each. A few statements read them all, and each
// listed case is built once however many versions list it.
base::Result<std::vector<domain::test::Sequence>> buildSequences(orm::Handle& h, const domain::id::ProjectID& project,
                                                                 const std::vector<sequenceRow>& rows);

}  // namespace vnx::store
