#pragma once

// The tab pages below a project (a case, a sequence, their editors and
// histories): the full page is the side-bar-less frame with the project's
// tabs and the page's files; a fragment request gets the page's files alone.

#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/context/context.h"
#include "web/templates/templates.h"

namespace vnx::web::handler {

// The project's tab bar, the first file of every full page below a project.
inline constexpr const char* kProjectTabs = "tab-project/content-project-tabs";

void RenderProjectPage(const context::Context& data, const templates::Names& fullFiles,
                       const templates::Names& fragmentFiles, platform::http::ResponseWriter& w,
                       const platform::http::Request& r);

}  // namespace vnx::web::handler
