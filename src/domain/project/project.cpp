#include "domain/project/project.h"

#include "platform/base/text.h"

namespace vnx::domain::project {

using id::FromJson;
using id::ToJson;

namespace {

base::Time now() { return base::Time::Now().Round(); }

// The first failed read, or success.
base::Result<void> firstError(std::initializer_list<base::Result<void>> results) {
  for (const auto& r : results) {
    if (!r.Ok()) return r;
  }
  return base::Success();
}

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
  p.Name = std::string(base::TrimSpace(name));
  p.Description = std::string(base::TrimSpace(description));
  p.Visibility = visibility;
  p.CreationDate = now();
  p.Owner = std::move(owner);
  p.Roles = defaultRoles();
  return p;
}

void Project::AddMember(const id::ActorID& member, const RoleName& role) {
  UserMembers.insert_or_assign(member, NewUserMembership(member, role));
}

void Project::RemoveMember(const user::User& member) { UserMembers.erase(member.ID()); }

base::Result<void> Project::UpdateMember(const user::User& member, const RoleName& role) {
  auto it = UserMembers.find(member.ID());
  if (it == UserMembers.end()) {
    return base::Errorf("user {} is not a member of the project", member.Name);
  }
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
  auto role = project->Roles.find(member->second.Role);
  if (role == project->Roles.end()) return nullptr;
  return &role->second;
}

Role* GetRole(Project* project, const user::User* user) {
  return const_cast<Role*>(GetRole(static_cast<const Project*>(project), user));
}

Permissions GetPermissions(const Project* project, const user::User* user) {
  if (project == nullptr) return {};
  using visibility::Visibility;
  const Visibility v = project->Visibility;
  if (v != Visibility::Public && v != Visibility::Internal && v != Visibility::Private) return {};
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

id::Json ToJson(const UserMembership& m) {
  id::Json json = id::Json::object();
  json["User"] = ToJson(m.User);
  json["Role"] = m.Role;
  json["MemberSince"] = ToJson(m.MemberSince);
  return json;
}

base::Result<void> FromJson(const id::Json& json, UserMembership& m) {
  if (auto r = id::ExpectObject(json, "a membership"); !r.Ok()) return r;
  return firstError({id::ReadField(json, "User", m.User), id::ReadField(json, "Role", m.Role),
                     id::ReadField(json, "MemberSince", m.MemberSince)});
}

id::Json ToJson(const Project& p) {
  id::Json json = id::Json::object();
  json["Name"] = p.Name;
  json["Description"] = p.Description;
  json["Image"] = p.Image;
  json["Visibility"] = visibility::ToJson(p.Visibility);
  json["CreationDate"] = ToJson(p.CreationDate);
  json["Owner"] = ToJson(p.Owner);
  json["Versions"] = ToJson(p.Versions);
  json["Labels"] = ToJson(p.Labels);
  json["UserMembers"] = ToJson(p.UserMembers);
  json["Roles"] = ToJson(p.Roles);
  return json;
}

base::Result<void> FromJson(const id::Json& json, Project& p) {
  if (auto r = id::ExpectObject(json, "a project"); !r.Ok()) return r;
  std::map<std::string, UserMembership> members;
  auto r = firstError({id::ReadField(json, "Name", p.Name), id::ReadField(json, "Description", p.Description),
                       id::ReadField(json, "Image", p.Image), id::ReadField(json, "Visibility", p.Visibility),
                       id::ReadField(json, "CreationDate", p.CreationDate), id::ReadField(json, "Owner", p.Owner),
                       id::ReadField(json, "Versions", p.Versions), id::ReadField(json, "Labels", p.Labels),
                       id::ReadField(json, "UserMembers", members), id::ReadField(json, "Roles", p.Roles)});
  if (!r.Ok()) return r;
  if (const id::Json* m = id::FindField(json, "UserMembers"); m != nullptr && !m->is_null()) {
    p.UserMembers.clear();
    for (auto& [name, membership] : members) p.UserMembers.emplace(id::ActorID(name), std::move(membership));
  }
  return base::Success();
}

}  // namespace vnx::domain::project
