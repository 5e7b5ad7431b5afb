#pragma once

// Saving the roles table of a project: PUT
// /:container/:project/settings/permission/roles with one JSON object,
// roleInput: "Names", the role names as sent, and "Permissions", for each
// name a list of sixteen flags (keys matched without regard to case). A
// named role the project has gets the flags; a name it lacks becomes a new
// role; roles not named stay. Needs EditPermissions. Success is 200 with an
// empty body.
//
// The flags of a list name the permissions in an order that differs for
// existing and new roles at positions 4/5 and 9/10 (the tables below); the
// page script sends each role's list in the order its kind expects.

#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "domain/id/json_fields.h"
#include "domain/project/project.h"
#include "domain/project/role.h"
#include "platform/base/result.h"
#include "web/handler/route.h"
#include "web/handler/update/stores.h"

namespace vnx::web::handler::update {

inline constexpr std::size_t kRoleFlags = 16;

struct roleInput {
  std::vector<std::string> Names;
  std::vector<std::vector<bool>> Permissions;
};

// The first JSON value of the text as a roleInput; null lists are empty.
platform::base::Result<roleInput> DecodeRoleInput(std::string_view body);

// The flags by position, for a role the project has and for a new one.
using FlagOrder = std::array<bool domain::project::Permissions::*, kRoleFlags>;
const FlagOrder& existingRoleOrder();
const FlagOrder& newRoleOrder();

// The permissions set from the first sixteen flags of the list in the order.
// The list must hold sixteen flags at least.
void SetFlags(domain::project::Permissions& p, const std::vector<bool>& flags, const FlagOrder& order);

// Applies the input to the project's roles, in the order of the names: an
// existing role (also one the same input made before) by the existing-role
// order, a new one by the new-role order. An input with fewer lists than
// names, or a list of fewer than sixteen flags, or a name with a control
// character, or new names that would give the project more than kMaxRoles
// roles, or flags that would take DisplayProject or EditPermissions from
// the role the owner's membership names, changes nothing and is an error.
platform::base::Result<void> ApplyRoles(domain::project::Project& project, const roleInput& input);

// The handler. Checks, in this order: the body (400 "Couldn't save roles.";
// also for too few lists or flags), names with control characters (400
// "Invalid name"), the number of roles, the owner's role keeping
// DisplayProject and EditPermissions (both 400 "Couldn't save roles."); then
// saves. The names apply to the roles as stored at the moment of the save; a
// project deleted meanwhile is answered 404.
Body ProjectRolesPut(const Stores& stores);  // projectAdder

}  // namespace vnx::web::handler::update
