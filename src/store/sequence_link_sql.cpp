#include "store/sequence_link_sql.h"

#include "store/sequence_sql.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Result;
using domain::project::Label;
using domain::user::User;

const orm::Table<sequenceVersionTesterRow>& sequenceVersionTesterTable() {
  static const orm::Table<sequenceVersionTesterRow> table(
      "test_sequence_version_testers", {{"ID", &sequenceVersionTesterRow::ID},
                                        {"TestSequenceVersion", &sequenceVersionTesterRow::TestSequenceVersion},
                                        {"UserID", &sequenceVersionTesterRow::UserID}});
  return table;
}

const orm::Table<sequenceLabelRow>& sequenceLabelTable() {
  static const orm::Table<sequenceLabelRow> table("test_sequence_labels",
                                                  {{"ID", &sequenceLabelRow::ID},
                                                   {"TestSequence", &sequenceLabelRow::TestSequence},
                                                   {"Label", &sequenceLabelRow::Label}});
  return table;
}

Result<void> saveTestersForSequenceVersion(orm::Handle& h, int64_t versionRowID,
                                           const std::map<std::string, User>& testers) {
  std::vector<std::string> names;
  names.reserve(testers.size());
  for (const auto& [key, user] : testers) names.push_back(user.Name);
  auto ids = lookupUserRowIDs(h, names);
  if (!ids) return std::move(ids).Err();
  std::vector<sequenceVersionTesterRow> rows;
  rows.reserve(ids->size());
  for (int64_t id : *ids) rows.push_back({0, versionRowID, id});
  return orm::InsertMany(h, sequenceVersionTesterTable(), rows);
}

Result<std::vector<userRow>> listUserRowsForSequenceVersion(orm::Handle& h, int64_t versionRowID) {
  auto ids = orm::SelectDistinctIntegers(h, sequenceVersionTesterTable(), "user_id",
                                         orm::Where().Eq("test_sequence_version", versionRowID));
  if (!ids) return std::move(ids).Err();
  return orm::Select(h, userTable(), orm::Where().In("id", *ids));
}

Result<std::map<std::string, User>> listTestersForSequenceVersion(orm::Handle& h, int64_t versionRowID) {
  auto rows = listUserRowsForSequenceVersion(h, versionRowID);
  if (!rows) return std::move(rows).Err();
  std::map<std::string, User> testers;
  for (const auto& row : *rows) testers.emplace(row.Name, userFromRow(row));
  return testers;
}

Result<void> saveSequenceLabels(orm::Handle& h, const sequenceRow& sequence, const std::vector<Label>& labels) {
  auto removed = orm::Delete(h, sequenceLabelTable(), orm::Where().Eq("test_sequence", sequence.Id));
  if (!removed) return std::move(removed).Err();
  std::vector<std::string> names;
  names.reserve(labels.size());
  for (const auto& l : labels) names.push_back(l.Name);
  auto ids = lookupProjectLabelRowIDs(h, sequence.ProjectID, names);
  if (!ids) return std::move(ids).Err();
  std::vector<sequenceLabelRow> rows;
  rows.reserve(ids->size());
  for (int64_t id : *ids) rows.push_back({0, sequence.Id, id});
  return orm::InsertMany(h, sequenceLabelTable(), rows);
}

Result<std::vector<projectLabelRow>> listLabelRowsForSequence(orm::Handle& h, int64_t sequenceRowID) {
  auto ids = orm::SelectDistinctIntegers(h, sequenceLabelTable(), "label",
                                         orm::Where().Eq("test_sequence", sequenceRowID));
  if (!ids) return std::move(ids).Err();
  return orm::Select(h, projectLabelTable(), orm::Where().In("id", *ids), orm::OrderBy("name"));
}

Result<std::vector<Label>> listSequenceLabels(orm::Handle& h, int64_t sequenceRowID) {
  auto rows = listLabelRowsForSequence(h, sequenceRowID);
  if (!rows) return std::move(rows).Err();
  std::vector<Label> labels;
  labels.reserve(rows->size());
  for (const auto& row : *rows) labels.push_back(labelFromRow(row));
  return labels;
}

}  // namespace vnx::store
