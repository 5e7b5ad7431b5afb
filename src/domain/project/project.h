#pragma once

// Projects: the containers of test cases and sequences, owned by a user or
// a group, with their labels, the versions and variants of the system under
// test (SUT), their members and their own roles.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "domain/id/id.h"
#include "domain/id/json_fields.h"
#include "domain/project/role.h"
#include "domain/user/user.h"
#include "domain/visibility/visibility.h"
#include "platform/base/result.h"
#include "platform/base/time.h"

namespace vnx::domain::project {

namespace base = vnx::platform::base;

struct Label {
  std::string Name;
  std::string Description;
  std::string Color;  // rrggbb, lower-case hex, not checked

  friend bool operator==(const Label&, const Label&) = default;
};

struct Variant {
  std::string Name;

  friend bool operator==(const Variant&, const Variant&) = default;
};

// A version of the system under test with the variants it comes in.
struct Version {
  std::string Name;  // also its key in Project::Versions
  std::vector<Variant> Variants;

  friend bool operator==(const Version&, const Version&) = default;
};

struct UserMembership {
  id::ActorID User;
  RoleName Role;
  base::Time MemberSince;  // UTC, whole seconds

  // A copy with the other role; User and MemberSince are kept.
  UserMembership UpdateRole(const RoleName& role) const;

  friend bool operator==(const UserMembership&, const UserMembership&) = default;
};

// The membership of the user with the role, member since now.
UserMembership NewUserMembership(id::ActorID user, RoleName role);

struct Project {
  std::string Name;  // unique per owner
  std::string Description;
  std::string Image;  // path of the image file; empty for a new project
  visibility::Visibility Visibility = visibility::Visibility::Invalid;
  base::Time CreationDate;  // UTC, whole seconds
  id::ActorID Owner;
  std::map<std::string, Version> Versions;  // SUT versions by name
  std::vector<Label> Labels;
  std::map<id::ActorID, UserMembership> UserMembers;
  std::map<RoleName, Role> Roles;
  // The row id in the store, 0 until stored: the key of the project's
  // folder of files, which no other project ever has. Not part of JSON.
  int64_t Id = 0;

  id::ProjectID ID() const { return id::NewProjectID(Owner, Name); }
  const std::string& ItemName() const { return Name; }
  visibility::Visibility ItemVisibility() const { return Visibility; }

  // Files a membership of the member with the role, member since now; an
  // existing membership is replaced. Neither member nor role is checked.
  void AddMember(const id::ActorID& member, const RoleName& role);
  // Removes the user's membership; nothing happens for a non-member.
  void RemoveMember(const user::User& member);
  // Gives a member another role, keeping User and MemberSince. A user who is
  // not a member is refused with an error and the project is unchanged.
  base::Result<void> UpdateMember(const user::User& member, const RoleName& role);

  // The first label of exactly that name; "Project contains no labels" for
  // a project without labels, "Label doesn't exist in project" when none
  // matches.
  base::Result<Label> GetLabelByName(std::string_view name) const;

  // The free functions below, for a project at hand.
  project::Permissions GetPermissions(const user::User* user) const;
  const project::Role* GetRole(const user::User* user) const;
  project::Role* GetRole(const user::User* user);
  bool IsOwner(const user::User* user) const;

  friend bool operator==(const Project&, const Project&) = default;
};

// A new project: name and description trimmed, created now, no image, no
// SUT versions, labels or members, and its own copies of the default roles.
// Nothing is checked.
Project NewProject(std::string_view name, id::ActorID owner, std::string_view description,
                   visibility::Visibility visibility);

// Whether the user is the project's owner (exact comparison of the names);
// false without project or user.
bool IsOwner(const Project* project, const user::User* user);

// The project's role of the user's membership, or nullptr when there is no
// project, no user, no membership, or the membership names a role the
// project does not have. The result is the project's own record.
Role* GetRole(Project* project, const user::User* user);
const Role* GetRole(const Project* project, const user::User* user);

// The permissions of a user (nullptr: an anonymous visitor) in a project
// (nullptr: none). A member whose role exists gets that role's flags;
// anyone else gets DisplayProject on a public project, signed-in users also
// on an internal one, and nothing on a private one. A project of any other
// visibility grants nobody anything, members included.
Permissions GetPermissions(const Project* project, const user::User* user);

constexpr auto FieldsOf(const Label&) {
  using base::Field;
  return base::Fields{Field{"Name", &Label::Name}, Field{"Description", &Label::Description},
                      Field{"Color", &Label::Color}};
}
constexpr auto FieldsOf(const Variant&) { return base::Fields{base::Field{"Name", &Variant::Name}}; }
constexpr auto FieldsOf(const Version&) {
  return base::Fields{base::Field{"Name", &Version::Name}, base::Field{"Variants", &Version::Variants}};
}
id::Json ToJson(const Label& l);
base::Result<void> FromJson(const id::Json& json, Label& l);
id::Json ToJson(const Variant& v);
base::Result<void> FromJson(const id::Json& json, Variant& v);
id::Json ToJson(const Version& v);
base::Result<void> FromJson(const id::Json& json, Version& v);
constexpr auto FieldsOf(const UserMembership&) {
  using base::Field;
  using M = UserMembership;
  return base::Fields{Field{"User", &M::User}, Field{"Role", &M::Role}, Field{"MemberSince", &M::MemberSince}};
}
id::Json ToJson(const UserMembership& m);
base::Result<void> FromJson(const id::Json& json, UserMembership& m);
// Without the row id, which names the project's folder of files.
constexpr auto FieldsOf(const Project&) {
  using base::Field;
  using P = Project;
  return base::Fields{Field{"Name", &P::Name},
                      Field{"Description", &P::Description},
                      Field{"Image", &P::Image},
                      Field{"Visibility", &P::Visibility},
                      Field{"CreationDate", &P::CreationDate},
                      Field{"Owner", &P::Owner},
                      Field{"Versions", &P::Versions},
                      Field{"Labels", &P::Labels},
                      Field{"UserMembers", &P::UserMembers},
                      Field{"Roles", &P::Roles}};
}
id::Json ToJson(const Project& p);
base::Result<void> FromJson(const id::Json& json, Project& p);

}  // namespace vnx::domain::project
