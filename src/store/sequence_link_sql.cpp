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
  auto ids = testerRowIDs(h, testers);
  if (!ids) return std::move(ids).Err();
  return insertLinks(h, sequenceVersionTesterTable(), versionRowID, *ids);
}

Result<std::unordered_map<int64_t, std::map<std::string, User>>> listTestersForSequenceVersions(
    orm::Handle& h, const std::vector<int64_t>& versionRowIDs) {
  auto links = selectLinks(h, sequenceVersionTesterTable(), "test_sequence_version", versionRowIDs);
  if (!links) return std::move(links).Err();
  return usersOfLinks(h, *links);
}

Result<void> saveSequenceLabels(orm::Handle& h, const sequenceRow& sequence, const std::vector<Label>& labels) {
  auto removed = orm::Delete(h, sequenceLabelTable(), orm::Where().Eq("test_sequence", sequence.Id));
  if (!removed) return std::move(removed).Err();
  auto ids = labelRowIDs(h, sequence.ProjectID, labels);
  if (!ids) return std::move(ids).Err();
  return insertLinks(h, sequenceLabelTable(), sequence.Id, *ids);
}

Result<std::unordered_map<int64_t, std::vector<Label>>> listSequenceLabels(
    orm::Handle& h, const std::vector<int64_t>& sequenceRowIDs) {
  auto links = selectLinks(h, sequenceLabelTable(), "test_sequence", sequenceRowIDs);
  if (!links) return std::move(links).Err();
  return labelsOfLinks(h, *links);
}

}  // namespace vnx::store
