/*
 * Creates projects and memberships, changes the member map and works out which permissions a user
 * holds. That lookup goes from the user's ID to a membership, and from its role name to an entry
 * in the project's own role map; when either step finds nothing, the project's visibility decides.
 * The member functions of the same names only forward to the free functions, which accept null
 * pointers as well.
 */
#include "domain/project/project.h"

#include "platform/base/text.h"
#include "platform/base/unicode.h"

namespace vnx::domain::project {

using id::FromJson;
using id::ToJson;

namespace {

// Rounding keeps the rule that MemberSince and CreationDate hold whole seconds.
base::Time now() { return base::Time::Now().Round(); }

}  // namespace

UserMembership UserMembership::UpdateRole(const RoleName& role) const {
  UserMembership copy = *this;
  copy.Role = role;
  return copy;
}

UserMembership NewUserMembership(id::ActorID user, RoleName role) {
  return UserMembership{.User = std::move(user), .Role = std::move(role), .MemberSince = now()};
}

Project NewProject(std::string_view name, id::ActorID owner, std::string_view description,
                   visibility::Visibility visibility) {
  Project p;
  p.Name = base::NormalName(name);
  p.Description = std::string(base::TrimSpace(description));
  p.Visibility = visibility;
  p.CreationDate = now();
  p.Owner = std::move(owner);
  // Copies the shared map, so later edits to this project's roles leave the defaults and other
  // projects alone.
  p.Roles = defaultRoles();
  return p;
}

void Project::AddMember(const id::ActorID& member, const RoleName& role) {
  // A plain insert would keep an existing entry, and with it the old role and date.
  UserMembers.insert_or_assign(member, NewUserMembership(member, role));
}

void Project::RemoveMember(const user::User& member) { UserMembers.erase(member.ID()); }

base::Result<void> Project::UpdateMember(const user::User& member, const RoleName& role) {
  auto it = UserMembers.find(member.ID());
  if (it == UserMembers.end()) {
    return base::Errorf("user {} is not a member of the project", member.Name);
  }
  // Assigns a changed copy over the entry, so MemberSince survives; AddMember would reset it.
  it->second = it->second.UpdateRole(role);
  return base::Success();
}

base::Result<Label> Project::GetLabelByName(std::string_view name) const {
  if (Labels.empty()) return base::Error("Project contains no labels");
  for (const Label& label : Labels) {
    if (label.Name == name) return label;
  }
  return base::Error("Label doesn't exist in project");
}

bool IsOwner(const Project* project, const user::User* user) {
  return project != nullptr && user != nullptr && project->Owner.Actor() == user->Name;
}

const Role* GetRole(const Project* project, const user::User* user) {
  if (project == nullptr || user == nullptr) return nullptr;
  auto member = project->UserMembers.find(user->ID());
  if (member == project->UserMembers.end()) return nullptr;
  // The membership holds just a role name, which may match no role; GetPermissions then treats the
  // user as a non-member.
  auto role = project->Roles.find(member->second.Role);
  if (role == project->Roles.end()) return nullptr;
  return &role->second;
}

Role* GetRole(Project* project, const user::User* user) {
  // The static_cast picks the const overload, without which this would call itself; casting const
  // away is sound because the project came in mutable.
  return const_cast<Role*>(GetRole(static_cast<const Project*>(project), user));
}

Permissions GetPermissions(const Project* project, const user::User* user) {
  if (project == nullptr) return {};
  using visibility::Visibility;
  const Visibility v = project->Visibility;
  // Tested before the role, so that an invalid visibility shuts out members too.
  if (v != Visibility::Public && v != Visibility::Internal && v != Visibility::Private) return {};
  // An existing role decides alone: a member whose role has no flags gets nothing, even on a
  // public project.
  if (const Role* role = GetRole(project, user)) return role->Permissions;
  if (v == Visibility::Public) return displayPermissions();
  if (v == Visibility::Internal && user != nullptr) return displayPermissions();
  return {};
}

Permissions Project::GetPermissions(const user::User* user) const { return project::GetPermissions(this, user); }
const Role* Project::GetRole(const user::User* user) const { return project::GetRole(this, user); }
Role* Project::GetRole(const user::User* user) { return project::GetRole(this, user); }
bool Project::IsOwner(const user::User* user) const { return project::IsOwner(this, user); }

// --- JSON ---

id::Json ToJson(const Label& l) { return id::FieldsToJson(l); }

base::Result<void> FromJson(const id::Json& json, Label& l) { return id::FieldsFromJson(json, l, "a label"); }

id::Json ToJson(const Variant& v) { return id::FieldsToJson(v); }

base::Result<void> FromJson(const id::Json& json, Variant& v) { return id::FieldsFromJson(json, v, "a variant"); }

id::Json ToJson(const Version& v) { return id::FieldsToJson(v); }

base::Result<void> FromJson(const id::Json& json, Version& v) { return id::FieldsFromJson(json, v, "a version"); }

id::Json ToJson(const UserMembership& m) { return id::FieldsToJson(m); }

base::Result<void> FromJson(const id::Json& json, UserMembership& m) {
  return id::FieldsFromJson(json, m, "a membership");
}

id::Json ToJson(const Project& p) { return id::FieldsToJson(p); }

base::Result<void> FromJson(const id::Json& json, Project& p) { return id::FieldsFromJson(json, p, "a project"); }

}  // namespace vnx::domain::project
