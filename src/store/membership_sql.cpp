#include "store/membership_sql.h"

#include <fmt/format.h>

#include "platform/orm/query.h"
#include "store/project_sql.h"
#include "store/role_sql.h"
#include "store/sql_util.h"
#include "store/user_sql.h"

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
                                                           {"RoleID", &projectUserMemberShipRow::RoleID},
                                                           {"MemberSince", &projectUserMemberShipRow::MemberSince}});
  return table;
}

Result<void> saveProjectMembers(orm::Handle& h, const projectRow& project,
                                const std::map<ActorID, UserMembership>& members) {
  auto d = orm::Delete(h, projectUserMemberShipTable(), orm::Where().Eq("project_id", project.ID));
  if (!d) return std::move(d).Err();

  std::vector<projectUserMemberShipRow> rows;
  rows.reserve(members.size());
  for (const auto& [member, membership] : members) {
    auto role = getRoleRowByNameForProject(h, membership.Role, project.ID);
    if (!role) return std::move(role).Err();
    if (!role->has_value()) return Error(fmt::format("no role with the name {}", membership.Role));
    auto user = lookupUserRowIDForUser(h, member.Actor());
    if (!user) return std::move(user).Err();
    if (*user == 0) return Error(fmt::format("no user with name {}", quoteText(member.Actor())));
    rows.push_back({0, project.ID, *user, (*role)->ID, base::Time::Now().Round()});
  }
  return orm::InsertMany(h, projectUserMemberShipTable(), rows);
}

Result<std::map<ActorID, UserMembership>> listProjectMemberships(orm::Handle& h, int64_t projectRowID) {
  auto rows = orm::Select(h, projectUserMemberShipTable(), orm::Where().Eq("project_id", projectRowID),
                          orm::OrderBy("id"));
  if (!rows) return std::move(rows).Err();
  std::map<ActorID, UserMembership> members;
  for (const auto& row : *rows) {
    auto user = getUserByID(h, row.UserID);
    if (!user) return std::move(user).Err();
    auto role = getProjectRoleByID(h, row.RoleID);
    if (!role) return std::move(role).Err();
    // The schema removes a membership with its user or role; a row without
    // them could only be half of a foreign write and is not shown.
    if (!user->has_value() || !role->has_value()) continue;
    ActorID name((*user)->Name);
    members[name] = UserMembership{name, (*role)->Name, row.MemberSince};
  }
  return members;
}

Result<std::vector<projectUserMemberShipRow>> listUserMemberShipsForMember(orm::Handle& h, int64_t userRowID) {
  return orm::Select(h, projectUserMemberShipTable(), orm::Where().Eq("user_id", userRowID), orm::OrderBy("id"));
}

}  // namespace vnx::store
