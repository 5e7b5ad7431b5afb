#pragma once

// The members of a project ("project_membership_user"): a user, the name of
// a role of the project and the date since when; one row per user and
// project. A membership names its role by name, so removing a role keeps the
// memberships that held it: they count as no membership while the project
// has no role of that name, and a role made again under the name gives them
// back its rights. Saving compares the members with the stored rows by user:
// an unchanged membership keeps its row, a changed one is updated in place,
// only a new or changed one must name a role the project has. Every function
// runs on the caller's handle, the project store's transaction.

#include <cstdint>
#include <map>
#include <vector>

#include "domain/id/id.h"
#include "domain/project/project.h"
#include "platform/base/result.h"
#include "platform/base/time.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

struct projectRow;

struct projectUserMemberShipRow {
  int64_t ID = 0;
  int64_t ProjectID = 0;
  int64_t UserID = 0;
  std::string RoleName;
  base::Time MemberSince;
};
const orm::Table<projectUserMemberShipRow>& projectUserMemberShipTable();

// Brings the project's memberships in line with the map: each key names the
// user (a key naming no account is the error "no user with name %#v"); a
// new or changed membership must name a role the project has after this
// save (otherwise "no role with the name %v"). A membership without a
// member-since time is member since now. Rows of users the map lacks go.
base::Result<void> saveProjectMembers(orm::Handle& h, const projectRow& project,
                                      const std::map<domain::id::ActorID, domain::project::UserMembership>& members);
// The project's members by user name, with the names of their roles (also
// of roles the project no longer has).
base::Result<std::map<domain::id::ActorID, domain::project::UserMembership>> listProjectMemberships(
    orm::Handle& h, int64_t projectRowID);
// The user's membership rows whose role the project has, in the database's
// order.
base::Result<std::vector<projectUserMemberShipRow>> listUserMemberShipsForMember(orm::Handle& h, int64_t userRowID);

}  // namespace vnx::store
