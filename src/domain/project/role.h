#pragma once

// Roles and their sixteen permission flags. A project keeps its own roles;
// every new project receives fresh copies of the default roles.

#include <cstddef>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "domain/id/json_fields.h"
#include "platform/base/result.h"

namespace vnx::domain::project {

namespace base = vnx::platform::base;

// The six groups of flags; Permissions includes them all, so the flags are
// its own fields (and its JSON form lists them flat).
struct DisplayPermissions {
  bool DisplayProject = false;
  friend bool operator==(const DisplayPermissions&, const DisplayPermissions&) = default;
};
struct ExecutionPermissions {
  bool Execute = false;
  friend bool operator==(const ExecutionPermissions&, const ExecutionPermissions&) = default;
};
struct CasePermissions {
  bool CreateCase = false;
  bool EditCase = false;
  bool DeleteCase = false;
  bool DuplicateCase = false;
  bool AssignCase = false;
  friend bool operator==(const CasePermissions&, const CasePermissions&) = default;
};
struct SequencePermissions {
  bool CreateSequence = false;
  bool EditSequence = false;
  bool DeleteSequence = false;
  bool DuplicateSequence = false;
  bool AssignSequence = false;
  friend bool operator==(const SequencePermissions&, const SequencePermissions&) = default;
};
struct MemberPermissions {
  bool EditMembers = false;
  friend bool operator==(const MemberPermissions&, const MemberPermissions&) = default;
};
struct SettingsPermissions {
  bool EditProject = false;
  bool DeleteProject = false;
  bool EditPermissions = false;
  friend bool operator==(const SettingsPermissions&, const SettingsPermissions&) = default;
};

// The sixteen flags; the zero record is the empty permission set.
struct Permissions : DisplayPermissions,
                     ExecutionPermissions,
                     CasePermissions,
                     SequencePermissions,
                     MemberPermissions,
                     SettingsPermissions {
  friend bool operator==(const Permissions&, const Permissions&) = default;
};

// The flags in their order (the order of the role table of the store), as
// name and member, for code that walks them all.
struct PermissionFlag {
  const char* name;
  bool Permissions::*flag;
};
inline constexpr PermissionFlag kPermissionFlags[16] = {
    {"DisplayProject", &Permissions::DisplayProject},
    {"Execute", &Permissions::Execute},
    {"CreateCase", &Permissions::CreateCase},
    {"EditCase", &Permissions::EditCase},
    {"DeleteCase", &Permissions::DeleteCase},
    {"DuplicateCase", &Permissions::DuplicateCase},
    {"AssignCase", &Permissions::AssignCase},
    {"CreateSequence", &Permissions::CreateSequence},
    {"EditSequence", &Permissions::EditSequence},
    {"DeleteSequence", &Permissions::DeleteSequence},
    {"DuplicateSequence", &Permissions::DuplicateSequence},
    {"AssignSequence", &Permissions::AssignSequence},
    {"EditMembers", &Permissions::EditMembers},
    {"EditProject", &Permissions::EditProject},
    {"DeleteProject", &Permissions::DeleteProject},
    {"EditPermissions", &Permissions::EditPermissions},
};

// The name of a role, unique within its project.
using RoleName = std::string;

struct Role {
  RoleName Name;
  project::Permissions Permissions;

  friend bool operator==(const Role&, const Role&) = default;
};

// DisplayProject only.
const Permissions& displayPermissions();

// Whether `held` has every flag that `wanted` has.
bool Covers(const Permissions& held, const Permissions& wanted);

// The most roles a project has: the permission settings list them all on
// one page.
inline constexpr std::size_t kMaxRoles = 100;

// "Owner", "Supervisor" (all sixteen flags), "Manager" (all but
// DuplicateSequence, EditProject, DeleteProject, EditPermissions) and
// "Tester" (DisplayProject and Execute), keyed by name. Built once, never
// changed; projects get copies.
const std::map<RoleName, Role>& defaultRoles();

// The sixteen flags, flat, in kPermissionFlags' order.
constexpr auto FieldsOf(const Permissions&) {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return base::Fields{
        base::Field<Permissions, bool Permissions::*>{kPermissionFlags[I].name, kPermissionFlags[I].flag}...};
  }
  (std::make_index_sequence<std::size(kPermissionFlags)>{});
}
id::Json ToJson(const Permissions& p);
base::Result<void> FromJson(const id::Json& json, Permissions& p);
// {"Name","Permissions":{the sixteen flags}}.
constexpr auto FieldsOf(const Role&) {
  return base::Fields{base::Field{"Name", &Role::Name}, base::Field{"Permissions", &Role::Permissions}};
}
id::Json ToJson(const Role& r);
base::Result<void> FromJson(const id::Json& json, Role& r);

}  // namespace vnx::domain::project
