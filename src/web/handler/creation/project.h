#pragma once

// Creation of a project by the signed-in user: POST /projects/save with the
// form values "inputProjectName", "inputProjectDesc" and
// "optionsProjectVisibility" ("public", "internal" or "private"). The new
// project belongs to the user, who becomes its member with the role
// "Owner"; it starts with the default roles. Success is 200 with an empty
// body and the headers "newName" (the trimmed name) and "signedInUser" (the
// user's name), both URL-encoded.

#include <memory>

#include "domain/id/id.h"
#include "platform/http/handler.h"
#include "web/handler/creation/stores.h"
#include "web/handler/form_input.h"

namespace vnx::web::handler::creation {

// The handler of POST /projects/save. Checks, in this order: the
// visibility (400 "Invalid visibility"), a signed-in user (500, empty
// body), the name (400 "Invalid name": taken by a project of the same
// owner, shorter than four bytes, holding "/", "\", "?", "#" or a control
// character), then stores the project (500 "Couldn't create project." when
// that fails).
platform::http::Handler ProjectPost(const Stores& stores);  // projects, projectNames

}  // namespace vnx::web::handler::creation
