/*
 * Saves and reads the labels of one project. A save first reads the stored rows, deletes those
 * whose names are not in the new list, updates the rows whose names stay and inserts the rest in
 * one go at the end. It opens no transaction of its own, so the caller's has to undo the earlier
 * steps when a later one fails.
 */
#include "store/label_sql.h"

#include <cassert>
#include <set>
#include <unordered_map>

#include "store/sql_util.h"

namespace vnx::store {

using base::Result;
using domain::project::Label;

const orm::Table<projectLabelRow>& projectLabelTable() {
  static const orm::Table<projectLabelRow> table("project_labels", base::kFieldsOf<projectLabelRow>);
  return table;
}

Label labelFromRow(const projectLabelRow& row) {
  Label l;
  base::CopyFields(row, l);
  return l;
}

Result<void> saveProjectLabels(orm::Handle& h, int64_t projectID, const std::vector<Label>& labels) {
  assert(projectID > 0 && "the labels of a stored project");
  auto stored = orm::Select(h, projectLabelTable(), orm::Where().Eq("project_id", projectID), orm::OrderBy("name"));
  if (!stored) return std::move(stored).Err();

  // The stored rows by name, so that a long list is matched in linear time.
  std::unordered_map<std::string, std::vector<int64_t>> storedByName;
  // A name maps to a list of ids, so if several stored rows share a name, each of them is updated
  // below.
  for (const auto& row : *stored) storedByName[row.Name].push_back(row.ID);
  std::set<std::string> freshNames;
  for (const auto& l : labels) freshNames.insert(l.Name);
  std::vector<int64_t> gone;
  for (const auto& row : *stored) {
    if (!freshNames.contains(row.Name)) gone.push_back(row.ID);
  }
  // When no label was dropped, gone is empty, and the code relies on In matching no row then.
  if (auto d = orm::Delete(h, projectLabelTable(), orm::Where().In("id", gone)); !d) return std::move(d).Err();

  std::vector<projectLabelRow> added;
  for (const auto& l : labels) {
    projectLabelRow row;
    base::CopyFields(l, row);
    // A label knows nothing of its project or row, so both ids are set by hand; ID stays 0 for a
    // new row.
    row.ProjectID = projectID;
    auto same = storedByName.find(l.Name);
    if (same == storedByName.end()) {
      added.push_back(std::move(row));
      continue;
    }
    for (int64_t id : same->second) {
      row.ID = id;
      // kAll also writes empty values, so a description cleared to "" is really cleared.
      if (auto r = updateOneByID(h, projectLabelTable(), row, orm::UpdateMode::kAll); !r) return r;
    }
  }
  return orm::InsertMany(h, projectLabelTable(), added);
}

Result<std::vector<Label>> listProjectLabels(orm::Handle& h, int64_t projectID) {
  auto rows = orm::Select(h, projectLabelTable(), orm::Where().Eq("project_id", projectID), orm::OrderBy("name"));
  if (!rows) return std::move(rows).Err();
  std::vector<Label> labels;
  labels.reserve(rows->size());
  for (const auto& row : *rows) labels.push_back(labelFromRow(row));
  return labels;
}

Result<std::vector<int64_t>> lookupProjectLabelRowIDs(orm::Handle& h, int64_t projectID,
                                                      const std::vector<std::string>& names) {
  return orm::SelectDistinctIntegers(h, projectLabelTable(), "id",
                                     orm::Where().Eq("project_id", projectID).In("name", names));
}

}  // namespace vnx::store
