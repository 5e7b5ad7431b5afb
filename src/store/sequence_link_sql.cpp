/*
 * Binds the shared link helpers to two tables that have the same row shape, one keyed by sequence
 * version and one by sequence. Each save or list function picks its table and hands back the
 * helper's result unchanged, errors included.
 */
#include "store/sequence_link_sql.h"

#include <cassert>

#include "store/sequence_rows.h"

namespace vnx::store {

using base::Result;
using domain::project::Label;
using domain::user::User;

const orm::Table<linkRow>& sequenceVersionTesterTable() {
  // Built on the first call and kept for the program's life, so callers may hold the reference.
  static const orm::Table<linkRow> table(
      "test_sequence_version_testers",
      {{"ID", &linkRow::ID}, {"TestSequenceVersion", &linkRow::Record}, {"UserID", &linkRow::Target}});
  return table;
}

const orm::Table<linkRow>& sequenceLabelTable() {
  // Record holds the sequence's row id here, not a version's, so all versions of a sequence share
  // one set of labels.
  static const orm::Table<linkRow> table(
      "test_sequence_labels", {{"ID", &linkRow::ID}, {"TestSequence", &linkRow::Record}, {"Label", &linkRow::Target}});
  return table;
}

Result<void> saveTestersForSequenceVersion(orm::Handle& h, int64_t versionRowID,
                                           const std::map<std::string, User>& testers) {
  assert(versionRowID > 0 && "the testers of a stored version");
  return saveTesterLinks(h, sequenceVersionTesterTable(), versionRowID, testers);
}

Result<std::unordered_map<int64_t, std::map<std::string, User>>> listTestersForSequenceVersions(
    orm::Handle& h, const std::vector<int64_t>& versionRowIDs) {
  return listTesterLinks(h, sequenceVersionTesterTable(), versionRowIDs);
}

Result<void> saveSequenceLabels(orm::Handle& h, const sequenceRow& sequence, const std::vector<Label>& labels) {
  assert(h.InWriteTransaction() && "the labels are replaced in the write that addresses the sequence");
  // A new sequence's row starts with Id 0, so it must be inserted before its labels are saved.
  assert(sequence.Id > 0 && "the labels of a stored sequence");
  return replaceLabelLinks(h, sequenceLabelTable(), sequence.Id, sequence.ProjectID, labels);
}

// Keyed by sequence row id; callers look an id up with find and take a missing key as no labels.
Result<std::unordered_map<int64_t, std::vector<Label>>> listSequenceLabels(orm::Handle& h,
                                                                           const std::vector<int64_t>& sequenceRowIDs) {
  return listLabelLinks(h, sequenceLabelTable(), sequenceRowIDs);
}

}  // namespace vnx::store
