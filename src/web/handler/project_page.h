#pragma once

// The pages below a project (a case, a sequence, their editors and
// histories, the lists, the dashboard, the settings, the runs, the print
// views) are shown whole or, for a fragment request, as their files alone.
// Which tree and entry that takes is decided here, for all of them.

#include <source_location>
#include <string_view>

#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/context/context.h"
#include "web/templates/templates.h"

namespace vnx::web::handler {

// What frames a page shown whole: the side-bar-less frame with the
// project's tabs before the page's files (entry "header"), or the print
// frame (entry "header-print").
enum class FullPage { ProjectTabs, Print };

// A tree to render and the entry to render it from.
struct PageTree {
  templates::LoadedTemplate tree;
  std::string_view entry;
};

// The tree that shows the files (the page's "tab-content" and the dialogs
// it opens) to the request: for a fragment request the files alone on the
// base tree, entry "tab-content"; otherwise the full page of that frame.
// One list serves both, so that a dialog added to a page is there in
// either view.
PageTree ProjectPageTree(const platform::http::Request& r, const templates::Names& pageFiles,
                         FullPage full = FullPage::ProjectTabs);

// Renders the page of ProjectPageTree (PrintTmpl, its failure logged as
// made where RenderProjectPage was called).
void RenderProjectPage(const context::Context& data, const templates::Names& pageFiles,
                       platform::http::ResponseWriter& w, const platform::http::Request& r,
                       FullPage full = FullPage::ProjectTabs,
                       std::source_location where = std::source_location::current());

}  // namespace vnx::web::handler
