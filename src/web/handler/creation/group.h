#pragma once

// Creation of a group by a signed-in user with the form values
// "inputGroupName", "inputGroupDesc" and "inputGroupVisibility" ("public",
// "internal" or "private"). A group owns projects like a user and shares the
// users' name space; it records neither its creator nor members. Success is
// 200 with an empty body and the header "newName" (the trimmed name,
// URL-encoded).

#include "web/handler/creation/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::creation {

inline constexpr const char* kGroupNameKey = "inputGroupName";
inline constexpr const char* kGroupDescriptionKey = "inputGroupDesc";
inline constexpr const char* kGroupVisibilityKey = "inputGroupVisibility";

// The handler of group creation. Checks, in this order: the visibility (400
// "Invalid visibility"), the name (400 "Invalid name": borne by a user or a
// group, breaking a rule of domain::id::validateName, or a first path segment
// of the site's own pages), then stores the group (500 "Group couldn't be
// created." when that fails).
Body GroupPost(const Stores& stores);  // groups, actorNames, reservedNames

}  // namespace vnx::web::handler::creation
