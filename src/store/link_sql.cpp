/*
 * Writes and reads the links from records to testers and labels, with the caller's table deciding
 * which kind of record is meant. Saving turns users or labels into row ids and inserts one link
 * per id; listing reads the links of all the records first and then resolves their targets
 * together.
 */
#include "store/link_sql.h"

#include <cassert>

#include "platform/orm/query.h"
#include "store/batch_sql.h"

namespace vnx::store {

using base::Result;
using domain::project::Label;
using domain::user::User;

namespace {

// Relies on every link table listing its columns in the order of linkRow: index 0 is the link's
// own id, index 1 the record's.
const std::string& recordColumn(const orm::Table<linkRow>& table) { return table.Columns()[1].Name(); }

}  // namespace

Result<void> saveTesterLinks(orm::Handle& h, const orm::Table<linkRow>& table, int64_t recordRowID,
                             const std::map<std::string, User>& testers) {
  assert(recordRowID > 0 && "the links of a stored record");
  auto ids = testerRowIDs(h, testers);
  if (!ids) return std::move(ids).Err();
  // Links are only added here; unlike replaceLabelLinks, nothing removes those the record already
  // has.
  return insertLinks(h, table, recordRowID, *ids);
}

Result<std::unordered_map<int64_t, std::map<std::string, User>>> listTesterLinks(
    orm::Handle& h, const orm::Table<linkRow>& table, const std::vector<int64_t>& recordRowIDs) {
  auto links = selectLinks(h, table, recordColumn(table), recordRowIDs);
  if (!links) return std::move(links).Err();
  return usersOfLinks(h, *links);
}

Result<void> replaceLabelLinks(orm::Handle& h, const orm::Table<linkRow>& table, int64_t recordRowID,
                               int64_t projectRowID, const std::vector<Label>& labels) {
  assert(h.InWriteTransaction() && "the links are replaced in one write");
  assert(recordRowID > 0 && "the links of a stored record");
  // The old links are gone before the labels are looked up, so on a later error the caller's
  // transaction must roll back to restore them. An empty label list simply leaves the record
  // without links.
  auto removed = orm::Delete(h, table, orm::Where().Eq(recordColumn(table), recordRowID));
  if (!removed) return std::move(removed).Err();
  auto ids = labelRowIDs(h, projectRowID, labels);
  if (!ids) return std::move(ids).Err();
  return insertLinks(h, table, recordRowID, *ids);
}

Result<std::unordered_map<int64_t, std::vector<Label>>> listLabelLinks(orm::Handle& h, const orm::Table<linkRow>& table,
                                                                       const std::vector<int64_t>& recordRowIDs) {
  auto links = selectLinks(h, table, recordColumn(table), recordRowIDs);
  if (!links) return std::move(links).Err();
  return labelsOfLinks(h, *links);
}

}  // namespace vnx::store
