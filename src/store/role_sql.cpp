/*
 * Turns project roles into table rows and back, and brings the stored roles of a project in line
 * with a role map. One table description serves all the statements, and the converters copy the
 * flags as a whole through the Permissions base, so they need no line per flag. saveProjectRoles
 * reads first, then deletes, updates and inserts; it stops at the first error and does not undo
 * earlier writes itself, so a caller that needs all or nothing has to provide the transaction.
 */
#include "store/role_sql.h"

#include <cassert>
#include <set>
#include <utility>
#include <vector>

#include "store/sql_util.h"

namespace vnx::store {

using base::Result;
using domain::project::Permissions;
using domain::project::Role;
using domain::project::RoleName;

const orm::Table<projectRoleRow>& projectRoleTable() {
  using R = projectRoleRow;
  // Built on the first call and kept for the rest of the program, so the returned reference stays
  // valid.
  static const orm::Table<R> table = [] {
    std::vector<orm::Column<R>> columns{{"ID", &R::ID}, {"ProjectID", &R::ProjectID}, {"Name", &R::Name}};
    for (const domain::project::PermissionFlag& f : domain::project::kPermissionFlags) {
      // The flag points to a member of Permissions; the cast makes it a member of the derived row,
      // so that it fits in one list with the row's own fields.
      columns.emplace_back(f.name, static_cast<bool R::*>(f.flag));
    }
    return orm::Table<R>("project_roles", std::move(columns));
  }();
  return table;
}

// ID and ProjectID stay 0 here; saveProjectRoles fills them in.
projectRoleRow rowFromProjectRole(const Role& role) {
  projectRoleRow row;
  static_cast<Permissions&>(row) = role.Permissions;
  row.Name = role.Name;
  return row;
}

Role projectRoleFromRow(const projectRoleRow& row) {
  return Role{.Name = row.Name, .Permissions = static_cast<const Permissions&>(row)};
}

// With A and B stored and B and C given, A is deleted, B is updated under its old row id and C is
// inserted. An empty map removes all roles of the project.
Result<void> saveProjectRoles(orm::Handle& h, int64_t projectID, const std::map<RoleName, Role>& roles) {
  assert(projectID > 0 && "the roles of a stored project");
  auto stored = orm::Select(h, projectRoleTable(), orm::Where().Eq("project_id", projectID), orm::OrderBy("name"));
  if (!stored) return std::move(stored).Err();

  std::vector<projectRoleRow> fresh;
  std::set<std::string> freshNames;
  for (const auto& [key, role] : roles) {
    auto row = rowFromProjectRole(role);
    row.ProjectID = projectID;
    // Roles are matched by their Name field; the map's key is not looked at.
    freshNames.insert(row.Name);
    fresh.push_back(std::move(row));
  }
  std::set<std::string> storedNames;
  std::vector<int64_t> gone;
  for (const auto& row : *stored) {
    storedNames.insert(row.Name);
    if (!freshNames.contains(row.Name)) gone.push_back(row.ID);
  }
  if (auto d = orm::Delete(h, projectRoleTable(), orm::Where().In("id", gone)); !d) return std::move(d).Err();

  std::vector<projectRoleRow> added;
  for (auto& row : fresh) {
    if (!storedNames.contains(row.Name)) {
      added.push_back(row);
      continue;
    }
    // The loop does not stop at the first match: if several stored rows share the name, each is
    // updated.
    for (const auto& s : *stored) {
      if (s.Name != row.Name) continue;
      row.ID = s.ID;
      if (auto r = updateOneByID(h, projectRoleTable(), row, orm::UpdateMode::kAll); !r) return r;
    }
  }
  return orm::InsertMany(h, projectRoleTable(), added);
}

Result<std::map<RoleName, Role>> listProjectRoles(orm::Handle& h, int64_t projectID) {
  auto rows = orm::Select(h, projectRoleTable(), orm::Where().Eq("project_id", projectID), orm::OrderBy("name"));
  if (!rows) return std::move(rows).Err();
  std::map<RoleName, Role> roles;
  // Keyed by name, so of several rows with one name the last one read wins.
  for (const auto& row : *rows) roles[row.Name] = projectRoleFromRow(row);
  return roles;
}

Result<std::optional<projectRoleRow>> getRoleRowByNameForProject(orm::Handle& h, const std::string& name,
                                                                 int64_t projectID) {
  return orm::First(h, projectRoleTable(), orm::Where().Eq("project_id", projectID).Eq("name", name));
}

Result<std::optional<projectRoleRow>> getProjectRoleRowByID(orm::Handle& h, int64_t id) {
  return orm::FindByID(h, projectRoleTable(), id);
}

Result<std::optional<Role>> getProjectRoleByID(orm::Handle& h, int64_t id) {
  auto row = getProjectRoleRowByID(h, id);
  if (!row) return std::move(row).Err();
  // No such row is a success with an empty optional, distinct from a failed read.
  if (!row->has_value()) return std::optional<Role>();
  return std::optional<Role>(projectRoleFromRow(**row));
}

}  // namespace vnx::store
