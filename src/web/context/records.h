#pragma once

// How the templates see the records of the system: each record kind is a
// template record whose fields (and a few methods) are reached by the names
// of the record's members, `.Project.Name`, `.User.IsAdmin`,
// `.SystemSettings.GetExpirationDateForDatePicker`; a record with a field
// table (users, projects and their parts) has the fields of its table
// (tmpl::RecordType::TableFields). The values point into the record they
// were made from, which they keep alive; nothing is copied but the final
// scalars and texts.
//
// The conversions are found by tmpl::ValueOf (and so by Context::With)
// through the functions ToTemplateValue below, which live in the records'
// own namespaces for that reason.
//
//   .User            DisplayName Name Email RegistrationDate IsAdmin
//   .Group           Name Description Visibility CreationDate
//   .Project         Name Description Image Visibility CreationDate Owner
//                    Versions (by name) Labels UserMembers (by name) Roles (by name)
//   Version          Name Variants;  Variant Name;  Label Name Description Color
//   UserMembership   User Role MemberSince;  Role Name Permissions
//   Permissions      the sixteen flags, DisplayProject … EditPermissions
//   SystemSettings   every field, GetExpirationDateForDatePicker
//
// Identifiers (ActorID) are their text and visibilities their number
// (1 public, 2 internal, 3 private).

#include <memory>

#include "domain/group/group.h"
#include "domain/id/id.h"
#include "domain/project/project.h"
#include "domain/project/role.h"
#include "domain/system/system.h"
#include "domain/user/user.h"
#include "platform/template/value.h"

namespace vnx::domain::id {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const ActorID>& id);
}  // namespace vnx::domain::id

namespace vnx::domain::user {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const User>& user);
}  // namespace vnx::domain::user

namespace vnx::domain::group {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Group>& group);
}  // namespace vnx::domain::group

namespace vnx::domain::project {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Permissions>& permissions);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Role>& role);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Label>& label);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Variant>& variant);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Version>& version);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const UserMembership>& membership);
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const Project>& project);
}  // namespace vnx::domain::project

namespace vnx::domain::system {
platform::tmpl::Value ToTemplateValue(const std::shared_ptr<const SystemSettings>& settings);
}  // namespace vnx::domain::system
