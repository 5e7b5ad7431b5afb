#include "store/sequence_link_sql.h"

#include "platform/orm/query.h"
#include "store/label_sql.h"
#include "store/batch_sql.h"
#include "store/sequence_sql.h"
#include "store/user_sql.h"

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

Result<std::unordered_map<int64_t, std::map<std::string, User>>> listTestersForSequenceVersions(
    orm::Handle& h, const std::vector<int64_t>& versionRowIDs) {
  auto links = orm::Select(h, sequenceVersionTesterTable(), idIn("test_sequence_version", versionRowIDs));
  if (!links) return std::move(links).Err();
  std::vector<rowLink> users;
  users.reserve(links->size());
  for (const auto& l : *links) users.push_back({l.TestSequenceVersion, l.UserID});
  return usersOfLinks(h, users);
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

Result<std::unordered_map<int64_t, std::vector<Label>>> listSequenceLabels(
    orm::Handle& h, const std::vector<int64_t>& sequenceRowIDs) {
  auto links = orm::Select(h, sequenceLabelTable(), idIn("test_sequence", sequenceRowIDs));
  if (!links) return std::move(links).Err();
  std::vector<rowLink> labels;
  labels.reserve(links->size());
  for (const auto& l : *links) labels.push_back({l.TestSequence, l.Label});
  return labelsOfLinks(h, labels);
}

}  // namespace vnx::store
