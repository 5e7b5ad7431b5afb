#pragma once

// The roles of a project ("project_roles"), each a name and the sixteen
// permission flags. Saving compares the role map with the stored rows by
// name and writes every column of the roles that stay, so a flag turned off
// is stored off; a removed or renamed role loses its row. Every function runs
// on the caller's handle.

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "domain/project/role.h"
#include "platform/base/result.h"
#include "platform/orm/engine.h"
#include "platform/orm/table.h"

namespace vnx::store {

namespace base = vnx::platform::base;
namespace orm = vnx::platform::orm;

// A row of "project_roles": the role's id, project and name, then one
// column per permission flag, named and ordered as kPermissionFlags. The
// flags are the row's own fields by inheritance, so that the table's
// columns are bound straight to them.
struct projectRoleRow : domain::project::Permissions {
  int64_t ID = 0;
  int64_t ProjectID = 0;
  std::string Name;
};
const orm::Table<projectRoleRow>& projectRoleTable();

projectRoleRow rowFromProjectRole(const domain::project::Role& role);
domain::project::Role projectRoleFromRow(const projectRoleRow& row);

base::Result<void> saveProjectRoles(orm::Handle& h, int64_t projectID,
                                    const std::map<domain::project::RoleName, domain::project::Role>& roles);
base::Result<std::map<domain::project::RoleName, domain::project::Role>> listProjectRoles(orm::Handle& h,
                                                                                          int64_t projectID);
// The first role of the project with exactly that name, or none.
base::Result<std::optional<projectRoleRow>> getRoleRowByNameForProject(orm::Handle& h, const std::string& name,
                                                                       int64_t projectID);
base::Result<std::optional<projectRoleRow>> getProjectRoleRowByID(orm::Handle& h, int64_t id);
base::Result<std::optional<domain::project::Role>> getProjectRoleByID(orm::Handle& h, int64_t id);

}  // namespace vnx::store
