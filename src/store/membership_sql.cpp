/*
 * Keeps the memberships of a project in step with a map of members, and reads them by project or
 * by user. A save loads the stored rows, walks the map to skip, update or collect each membership,
 * then deletes the rows of users not met on the way and inserts the collected ones. Errors can
 * come after some rows have been updated, so the caller's transaction has to roll back. Roles are
 * checked in the database, so the project's roles must be saved before its members.
 */
#include "store/membership_sql.h"

#include <cassert>
#include <set>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/base/strconv.h"
#include "platform/orm/query.h"
#include "store/project_rows.h"
#include "store/role_sql.h"
#include "store/sql_util.h"
#include "store/user_rows.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::id::ActorID;
using domain::project::UserMembership;

const orm::Table<projectUserMemberShipRow>& projectUserMemberShipTable() {
  static const orm::Table<projectUserMemberShipRow> table("project_membership_user",
                                                          {{"ID", &projectUserMemberShipRow::ID},
                                                           {"ProjectID", &projectUserMemberShipRow::ProjectID},
                                                           {"UserID", &projectUserMemberShipRow::UserID},
                                                           {"RoleName", &projectUserMemberShipRow::RoleName},
                                                           {"MemberSince", &projectUserMemberShipRow::MemberSince}});
  return table;
}

Result<void> saveProjectMembers(orm::Handle& h, const projectRow& project,
                                const std::map<ActorID, UserMembership>& members) {
  assert(project.ID > 0 && "the members of a stored project");
  auto stored = orm::Select(h, projectUserMemberShipTable(), orm::Where().Eq("project_id", project.ID));
  if (!stored) return std::move(stored).Err();
  // The pointers lead into *stored, which must not be changed while byUser is in use.
  std::unordered_map<int64_t, const projectUserMemberShipRow*> byUser;
  for (const auto& row : *stored) byUser[row.UserID] = &row;

  std::set<int64_t> wanted;
  std::vector<projectUserMemberShipRow> added;
  for (const auto& [member, membership] : members) {
    auto user = lookupUserRowIDForUser(h, member.Actor());
    if (!user) return std::move(user).Err();
    // A row id of 0 stands for a name without an account.
    if (*user == 0) return Error(fmt::format("no user with name {}", base::Quote(member.Actor())));
    // Noted before the unchanged case is skipped; otherwise the row of an unchanged member would
    // be deleted below.
    wanted.insert(*user);
    auto old = byUser.find(*user);
    const bool sameRole = old != byUser.end() && old->second->RoleName == membership.Role;
    base::Time since = membership.MemberSince;
    // With no date given, a member whose role stays keeps the stored date, while a new member or
    // one moved from role "A" to "B" starts now. A given date wins in both cases.
    if (since.IsZero()) since = sameRole ? old->second->MemberSince : base::Time::Now().Round();
    if (sameRole && old->second->MemberSince == since) continue;
    // Only a membership that this save gives a role must name a role that
    // exists; one whose role stays may name a removed role.
    if (!sameRole) {
      auto role = getRoleRowByNameForProject(h, membership.Role, project.ID);
      if (!role) return std::move(role).Err();
      if (!role->has_value()) return Error(fmt::format("no role with the name {}", membership.Role));
    }
    projectUserMemberShipRow row{0, project.ID, *user, membership.Role, since};
    if (old == byUser.end()) {
      added.push_back(std::move(row));
      continue;
    }
    // Reusing the stored id turns a new role or date into an update in place, so the user keeps
    // one row in the project.
    row.ID = old->second->ID;
    if (auto r = updateOneByID(h, projectUserMemberShipTable(), row, orm::UpdateMode::kAll); !r) return r;
  }
  std::vector<int64_t> gone;
  // Compared by user id, not by name, as the stored rows hold no names.
  for (const auto& row : *stored) {
    if (!wanted.contains(row.UserID)) gone.push_back(row.ID);
  }
  if (auto d = orm::Delete(h, projectUserMemberShipTable(), orm::Where().In("id", gone)); !d) {
    return std::move(d).Err();
  }
  return orm::InsertMany(h, projectUserMemberShipTable(), added);
}

Result<std::map<ActorID, UserMembership>> listProjectMemberships(orm::Handle& h, int64_t projectRowID) {
  auto rows =
      orm::Select(h, projectUserMemberShipTable(), orm::Where().Eq("project_id", projectRowID), orm::OrderBy("id"));
  if (!rows) return std::move(rows).Err();
  std::map<ActorID, UserMembership> members;
  for (const auto& row : *rows) {
    auto user = getUserByID(h, row.UserID);
    if (!user) return std::move(user).Err();
    // The schema removes a membership with its user; a row without one
    // could only be half of a foreign write and is not shown.
    if (!user->has_value()) continue;
    ActorID name((*user)->Name);
    // The role name is copied without a check, so a member whose role was removed is still listed,
    // unlike in listUserMemberShipsForMember.
    members[name] = UserMembership{name, row.RoleName, row.MemberSince};
  }
  return members;
}

Result<std::vector<projectUserMemberShipRow>> listUserMemberShipsForMember(orm::Handle& h, int64_t userRowID) {
  // EXISTS drops a membership whose role name matches no role of the same project; a role of that
  // name in another project does not count. It also yields each membership at most once, which a
  // join would not ensure by itself.
  return orm::Query(h, projectUserMemberShipTable(),
                    "SELECT m.id, m.project_id, m.user_id, m.role_name, m.member_since "
                    "FROM project_membership_user m WHERE m.user_id = ? AND EXISTS "
                    "(SELECT 1 FROM project_roles r WHERE r.project_id = m.project_id AND r.name = m.role_name) "
                    "ORDER BY m.id",
                    {orm::Value(userRowID)});
}

}  // namespace vnx::store
