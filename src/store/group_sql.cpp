/*
 * Keeps each group as two rows with one id, one in the owners table and one in "groups". Both
 * writes of a save share a write transaction; for a new name the owners row goes first, because
 * its insert yields the id that the groups row takes. Add looks the name up among the groups and
 * becomes an update when it finds it, while Create asks the owners table and refuses a name found
 * there. Reads use the groups table alone.
 */
#include "store/group_rows.h"

#include <cassert>
#include "store/group_sql.h"

#include "store/owner_rows.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Result;
using domain::group::Group;

const orm::Table<groupRow>& groupTable() {
  static const orm::Table<groupRow> table("groups", {{"ID", &groupRow::ID},
                                                     {"Name", &groupRow::Name},
                                                     {"Description", &groupRow::Description},
                                                     {"Visibility", &groupRow::Visibility},
                                                     {"CreationDate", &groupRow::CreationDate}});
  return table;
}

namespace {

// The id stays 0 until insertOwnerForGroup or the stored row supplies it. The group's Members have
// no column and are dropped here.
groupRow groupRowFromGroup(const Group& g) { return {0, g.Name, g.Description, g.Visibility, g.CreationDate}; }

Group groupFromRow(const groupRow& row) {
  Group g;
  g.Name = row.Name;
  g.Description = row.Description;
  g.Visibility = row.Visibility;
  g.CreationDate = row.CreationDate;
  return g;
}

ownerRow ownerRowFromGroupRow(const groupRow& row) { return {row.ID, row.Name}; }

Result<std::optional<groupRow>> getGroupRow(orm::Handle& h, const std::string& name) {
  return orm::First(h, groupTable(), orm::Where().Eq("name", name));
}

}  // namespace

Result<void> insertOwnerForGroup(orm::Handle& h, groupRow& row) {
  assert(h.InWriteTransaction() && "a group and its owners row are stored together");
  ownerRow owner = ownerRowFromGroupRow(row);
  if (auto r = orm::Insert(h, ownerTable(), owner); !r) return r;
  // The insert has put the new id into owner; the caller's row must carry it before it goes into
  // "groups".
  row.ID = owner.ID;
  return {};
}

Result<void> updateOwnerForGroup(orm::Handle& h, const groupRow& row) {
  assert(row.ID > 0 && "the owners row of a stored group");
  return updateOneByID(h, ownerTable(), ownerRowFromGroupRow(row));
}

Result<void> groupsSQL::Add(const Group& group) const {
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    auto stored = getGroupRow(tx, group.Name);
    if (!stored) return std::move(stored).Err();
    groupRow row = groupRowFromGroup(group);
    // Only groups were searched, so a name that belongs to a user also takes this branch, and the
    // save then fails.
    if (!stored->has_value()) {
      if (auto r = insertOwnerForGroup(tx, row); !r) return r;
      return orm::Insert(tx, groupTable(), row);
    }
    row.ID = (*stored)->ID;
    if (auto r = updateOwnerForGroup(tx, row); !r) return r;
    // Without an update mode, empty values leave their columns alone: saving "crew" with
    // description "" keeps the stored "first".
    return updateOneByID(tx, groupTable(), row);
  });
}

Result<void> groupsSQL::Create(const Group& group) const {
  // Writers take turns, so no other write falls between the test for the
  // name and the insert.
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    // Users and groups both have an owners row, so this one lookup covers both kinds of name.
    auto owner = getOwnerRowID(tx, group.Name);
    if (!owner) return std::move(owner).Err();
    if (owner->has_value()) return domain::id::AlreadyExists(domain::id::ActorID(group.Name));
    groupRow row = groupRowFromGroup(group);
    if (auto r = insertOwnerForGroup(tx, row); !r) return r;
    return orm::Insert(tx, groupTable(), row);
  });
}

Result<std::optional<Group>> groupsSQL::Get(const domain::id::ActorID& name) const {
  auto row = getGroupRow(*e_, name.Actor());
  if (!row) return std::move(row).Err();
  // An unknown name is a success with an empty optional; an error means that the read itself
  // failed.
  if (!row->has_value()) return std::optional<Group>();
  return std::optional<Group>(groupFromRow(**row));
}

Result<std::vector<Group>> groupsSQL::List() const {
  auto rows = orm::Select(*e_, groupTable(), orm::Where(), orm::OrderBy("name"));
  if (!rows) return std::move(rows).Err();
  std::vector<Group> groups;
  groups.reserve(rows->size());
  for (const auto& r : *rows) groups.push_back(groupFromRow(r));
  return groups;
}

}  // namespace vnx::store
