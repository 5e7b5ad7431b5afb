#pragma once

// Creation of a project by the signed-in user with the form values
// "inputProjectName", "inputProjectDesc" and "optionsProjectVisibility"
// ("public", "internal" or "private"). The new project belongs to the user,
// who becomes its member with the role "Owner"; it starts with the default
// roles. Success is 200 with an empty body and the headers "newName" (the
// trimmed name) and "signedInUser" (the user's name), both URL-encoded.

#include <memory>

#include "domain/id/id.h"
#include "platform/base/result.h"
#include "platform/http/request.h"
#include "web/handler/creation/stores.h"
#include "web/handler/form_input.h"
#include "web/handler/route.h"

namespace vnx::web::handler::creation {

// The visibility of the form, one of the three words exactly (400 "Invalid
// visibility" otherwise). It is asked before the sign-in: a visitor is told
// of a wrong visibility too.
platform::base::Result<void> ProjectVisibilityGiven(const platform::http::Request& r);

// The handler of project creation, for a signed-in user. Checks the name (400
// "Invalid name": taken by a project of the same owner, shorter than four
// bytes, holding "/", "\", "?", "#" or a control character), then stores the
// project (500 "Couldn't create project." when that fails).
Body ProjectPost(const Stores& stores);  // projects, projectNames

}  // namespace vnx::web::handler::creation
