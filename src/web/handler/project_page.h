#pragma once

// The tab pages below a project (a case, a sequence, their editors and
// histories): the full page is the side-bar-less frame with the project's
// tabs and the page's files; a fragment request gets the page's files alone.

#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/context/context.h"
#include "web/templates/templates.h"

namespace vnx::web::handler {

// Renders the page of the files (its "tab-content" and the dialogs it
// opens): for a fragment request the files alone, otherwise the full page,
// the project's tabs followed by the same files. One list serves both, so
// that a dialog added to a page is there in either view.
void RenderProjectPage(const context::Context& data, const templates::Names& pageFiles,
                       platform::http::ResponseWriter& w, const platform::http::Request& r);

}  // namespace vnx::web::handler
