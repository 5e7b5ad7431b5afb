/*
 * Builds the default roles and the display-only set, each once on first use, and tests whether one
 * flag set contains another. Full sets and Covers both walk kPermissionFlags, so a flag absent
 * from that table would stay false in the former and go unchecked in the latter.
 */
#include "domain/project/role.h"

namespace vnx::domain::project {

namespace {

Permissions allPermissions() {
  Permissions p;
  for (const auto& f : kPermissionFlags) p.*(f.flag) = true;
  return p;
}

std::map<RoleName, Role> buildDefaultRoles() {
  // Starts from the full set and takes four flags away, so a flag added to the table later would
  // reach Manager too.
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
    // One wanted flag that is not held decides; an empty wanted set is always covered.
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

id::Json ToJson(const Permissions& p) { return id::FieldsToJson(p); }

base::Result<void> FromJson(const id::Json& json, Permissions& p) { return id::FieldsFromJson(json, p, "permissions"); }

id::Json ToJson(const Role& r) { return id::FieldsToJson(r); }

base::Result<void> FromJson(const id::Json& json, Role& r) { return id::FieldsFromJson(json, r, "a role"); }

}  // namespace vnx::domain::project
