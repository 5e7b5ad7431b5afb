#pragma once

// The fragment of one comment, the answer to writing a comment and to
// editing one, which the page script puts into the comment list.

#include "domain/comment/comment.h"
#include "platform/base/result.h"
#include "platform/http/response.h"

namespace vnx::web::handler {

// Renders the comment's fragment (the template "comment" of
// "tab-project/comment", with the comment itself as data) into memory and
// writes it whole with status 200. A failure of the rendering is the error
// returned, and nothing is written.
platform::base::Result<void> WriteComment(const domain::comment::Comment& comment, platform::http::ResponseWriter& w);

}  // namespace vnx::web::handler
