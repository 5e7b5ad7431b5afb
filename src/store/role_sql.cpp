#include "store/role_sql.h"

#include <set>

#include "store/sql_util.h"

namespace vnx::store {

using base::Result;
using domain::project::Permissions;
using domain::project::Role;
using domain::project::RoleName;

const orm::Table<projectRoleRow>& projectRoleTable() {
  using R = projectRoleRow;
  static const orm::Table<R> table("project_roles", {{"ID", &R::ID},
                                                     {"ProjectID", &R::ProjectID},
                                                     {"Name", &R::Name},
                                                     {"DisplayProject", &R::DisplayProject},
                                                     {"Execute", &R::Execute},
                                                     {"CreateCase", &R::CreateCase},
                                                     {"EditCase", &R::EditCase},
                                                     {"DeleteCase", &R::DeleteCase},
                                                     {"DuplicateCase", &R::DuplicateCase},
                                                     {"AssignCase", &R::AssignCase},
                                                     {"CreateSequence", &R::CreateSequence},
                                                     {"EditSequence", &R::EditSequence},
                                                     {"DeleteSequence", &R::DeleteSequence},
                                                     {"DuplicateSequence", &R::DuplicateSequence},
                                                     {"AssignSequence", &R::AssignSequence},
                                                     {"EditMembers", &R::EditMembers},
                                                     {"EditProject", &R::EditProject},
                                                     {"DeleteProject", &R::DeleteProject},
                                                     {"EditPermissions", &R::EditPermissions}});
  return table;
}

projectRoleRow rowFromProjectRole(const Role& role) {
  const Permissions& p = role.Permissions;
  projectRoleRow row;
  row.Name = role.Name;
  row.DisplayProject = p.DisplayProject;
  row.Execute = p.Execute;
  row.CreateCase = p.CreateCase;
  row.EditCase = p.EditCase;
  row.DeleteCase = p.DeleteCase;
  row.DuplicateCase = p.DuplicateCase;
  row.AssignCase = p.AssignCase;
  row.CreateSequence = p.CreateSequence;
  row.EditSequence = p.EditSequence;
  row.DeleteSequence = p.DeleteSequence;
  row.DuplicateSequence = p.DuplicateSequence;
  row.AssignSequence = p.AssignSequence;
  row.EditMembers = p.EditMembers;
  row.EditProject = p.EditProject;
  row.DeleteProject = p.DeleteProject;
  row.EditPermissions = p.EditPermissions;
  return row;
}

Role projectRoleFromRow(const projectRoleRow& row) {
  Role role;
  role.Name = row.Name;
  Permissions& p = role.Permissions;
  p.DisplayProject = row.DisplayProject;
  p.Execute = row.Execute;
  p.CreateCase = row.CreateCase;
  p.EditCase = row.EditCase;
  p.DeleteCase = row.DeleteCase;
  p.DuplicateCase = row.DuplicateCase;
  p.AssignCase = row.AssignCase;
  p.CreateSequence = row.CreateSequence;
  p.EditSequence = row.EditSequence;
  p.DeleteSequence = row.DeleteSequence;
  p.DuplicateSequence = row.DuplicateSequence;
  p.AssignSequence = row.AssignSequence;
  p.EditMembers = row.EditMembers;
  p.EditProject = row.EditProject;
  p.DeleteProject = row.DeleteProject;
  p.EditPermissions = row.EditPermissions;
  return role;
}

Result<void> saveProjectRoles(orm::Handle& h, int64_t projectID, const std::map<RoleName, Role>& roles) {
  auto stored = orm::Select(h, projectRoleTable(), orm::Where().Eq("project_id", projectID), orm::OrderBy("name"));
  if (!stored) return std::move(stored).Err();

  std::vector<projectRoleRow> fresh;
  std::set<std::string> freshNames;
  for (const auto& [key, role] : roles) {
    auto row = rowFromProjectRole(role);
    row.ProjectID = projectID;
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
  if (!row->has_value()) return std::optional<Role>();
  return std::optional<Role>(projectRoleFromRow(**row));
}

}  // namespace vnx::store
