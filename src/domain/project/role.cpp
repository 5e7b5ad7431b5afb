#include "domain/project/role.h"

namespace vnx::domain::project {

namespace {

Permissions allPermissions() {
  Permissions p;
  for (const auto& f : kPermissionFlags) p.*(f.flag) = true;
  return p;
}

std::map<RoleName, Role> buildDefaultRoles() {
  Permissions manager = allPermissions();
  manager.DuplicateSequence = false;
  manager.EditProject = false;
  manager.DeleteProject = false;
  manager.EditPermissions = false;

  Permissions tester;
  tester.DisplayProject = true;
  tester.Execute = true;

  std::map<RoleName, Role> roles;
  for (Role role : {Role{"Owner", allPermissions()}, Role{"Supervisor", allPermissions()}, Role{"Manager", manager},
                    Role{"Tester", tester}}) {
    roles.emplace(role.Name, role);
  }
  return roles;
}

}  // namespace

bool Covers(const Permissions& held, const Permissions& wanted) {
  for (const auto& f : kPermissionFlags) {
    if (wanted.*(f.flag) && !(held.*(f.flag))) return false;
  }
  return true;
}

const Permissions& displayPermissions() {
  static const Permissions display = [] {
    Permissions p;
    p.DisplayProject = true;
    return p;
  }();
  return display;
}

const std::map<RoleName, Role>& defaultRoles() {
  static const std::map<RoleName, Role> roles = buildDefaultRoles();
  return roles;
}

id::Json ToJson(const Permissions& p) {
  id::Json json = id::Json::object();
  for (const auto& f : kPermissionFlags) json[f.name] = p.*(f.flag);
  return json;
}

base::Result<void> FromJson(const id::Json& json, Permissions& p) {
  if (auto r = id::ExpectObject(json, "permissions"); !r.Ok()) return r;
  for (const auto& f : kPermissionFlags) {
    if (auto r = id::ReadField(json, f.name, p.*(f.flag)); !r.Ok()) return r;
  }
  return base::Success();
}

id::Json ToJson(const Role& r) {
  id::Json json = id::Json::object();
  json["Name"] = r.Name;
  json["Permissions"] = ToJson(r.Permissions);
  return json;
}

base::Result<void> FromJson(const id::Json& json, Role& r) {
  if (auto e = id::ExpectObject(json, "a role"); !e.Ok()) return e;
  if (auto e = id::ReadField(json, "Name", r.Name); !e.Ok()) return e;
  return id::ReadField(json, "Permissions", r.Permissions);
}

}  // namespace vnx::domain::project
