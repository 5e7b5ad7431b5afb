#pragma once

// The members of a project ("project_membership_user"): a user, a role of
// the project and the date since when. Unlike the project's other parts,
// memberships are not compared with the stored rows: every save of the
// project deletes them all and writes them anew, member since the time of
// that save. Every function runs on the caller's handle, the project store's
// transaction.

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
  int64_t RoleID = 0;
  base::Time MemberSince;
};
const orm::Table<projectUserMemberShipRow>& projectUserMemberShipTable();

// Replaces the project's memberships by the map: each key names the user,
// each membership's Role a role the project has after this save (otherwise
// "no role with the name %v"); a key naming no account is the error
// "no user with name %#v".
base::Result<void> saveProjectMembers(orm::Handle& h, const projectRow& project,
                                      const std::map<domain::id::ActorID, domain::project::UserMembership>& members);
// The project's members by user name, with the names of their roles.
base::Result<std::map<domain::id::ActorID, domain::project::UserMembership>> listProjectMemberships(
    orm::Handle& h, int64_t projectRowID);
// All membership rows of the user, in the database's order.
base::Result<std::vector<projectUserMemberShipRow>> listUserMemberShipsForMember(orm::Handle& h, int64_t userRowID);

}  // namespace vnx::store
