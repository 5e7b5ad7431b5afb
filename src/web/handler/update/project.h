#pragma once

// Saving a project's settings: POST /:container/:project/settings/project
// with the form values "inputProjectDesc" (the description, as entered),
// "optionsProjectVisibility" ("public", "internal" or "private") and
// "inputProjectLogo" (a new image as a data URL, or anything else for none).
// The owner may always save; anybody else needs EditProject. Name, owner,
// labels, SUT versions, members and roles stay as they were. Success is 200
// with an empty body and the header "newName", the project's name as it is
// (not URL-encoded).

#include "platform/http/handler.h"
#include "web/handler/update/stores.h"

namespace vnx::web::handler::update {

inline constexpr const char* kProjectLogoKey = "inputProjectLogo";

// The handler. Checks, in this order: a project (500, empty body), the owner
// or EditProject (403), the visibility (400 "Invalid visibility"), the image
// (400 "Invalid image" for one that cannot be used; the old image stays);
// then saves (500 "Couldn't update project.").
platform::http::Handler ProjectPost(const Stores& stores);  // projectAdder

}  // namespace vnx::web::handler::update
