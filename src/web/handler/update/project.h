#pragma once

// Saving a project's settings with the form values "inputProjectDesc" (the
// description, as entered), "optionsProjectVisibility" ("public", "internal"
// or "private") and "inputProjectLogo" (a new image as a data URL, or
// anything else for none). Name, owner, labels, SUT versions, members and
// roles stay as they were. Success is 200 with an empty body and the header
// "newName", the project's name as it is (not URL-encoded).

#include "web/handler/route.h"
#include "web/handler/update/stores.h"

namespace vnx::web::handler::update {

inline constexpr const char* kProjectLogoKey = "inputProjectLogo";

// The handler. Checks, in this order: the visibility (400 "Invalid
// visibility"), the image (400 "Invalid image" for one that cannot be used;
// the old image stays); then saves (500 "Couldn't update project.").
Body ProjectPost(const Stores& stores);  // projectAdder

}  // namespace vnx::web::handler::update
