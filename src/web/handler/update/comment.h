#pragma once

// Editing a comment with the form values "commentId" (the comment's row id)
// and "commentText" (the new text, taken as entered). Only the comment's
// author may change it; the answer is the edited comment's fragment, which
// the page puts in place of the old one.

#include "web/handler/route.h"
#include "web/handler/update/stores.h"

namespace vnx::web::handler::update {

// Checks, in this order: "commentId" (400 "Invalid input" unless a base-10
// 64-bit integer), the comment (403 "Unauthorized" unless the signed-in user
// wrote it and it is on a test of this project; the log carries "You are not
// the Author of that comment"); then stores the text, marked edited.
Body CommentPut(const Stores& stores);  // comments

}  // namespace vnx::web::handler::update
