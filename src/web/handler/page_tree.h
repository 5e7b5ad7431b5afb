#pragma once

// The template trees pages are built on, and the one way pages are
// rendered. A page takes one of the four base trees, appends its own files
// (whose "tab-content" the frame shows) and renders an entry template:
//
//   auto tree = handler::GetSideBarTree().Append({"explore/list-projects"});
//   handler::PrintTmpl(data, tree, "header", w, r);
//
//   tree                 files appended, in order                        entry
//   GetBaseTree          none (fragments)                                "tab-content"
//   GetNoSideBarTree     static/header, static/navbar, static/footer,    "header"
//                        modal/sign-in, static/content-no-sidebar
//   GetSideBarTree       static/header, static/navbar, static/footer,    "header"
//                        modal/sign-in, static/content-sidebar,
//                        explore/menu-explore
//   GetPrintTree         static/header-print, static/navbar-print,       "header-print"
//                        static/footer-print, static/content-print
//
// The pages below a project get their tree and entry from project_page.h,
// the one place that decides what a fragment request is shown.
//
// Every tree carries the page functions:
//   printMarkdown TEXT     the text rendered from Markdown and cleaned, as trusted HTML
//   printMarkdownExcerpt TEXT
//                          the same of the text's first few kilobytes, for the lists
//                          that show a few lines of it (util::ParseMarkdownExcerpt)
//   provideTimeago TIME    the instant in UTC as 2018-03-07T09:05:00+0000
//
// Each call builds a new tree from the cached files, so a request may
// extend its tree without touching anyone else's. A tree whose files are
// missing, cannot be parsed or cannot be put together keeps that failure
// (see web/templates), and PrintTmpl answers it as a page it could not
// print.

#include <source_location>
#include <string>
#include <string_view>

#include "platform/base/time.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "platform/template/value.h"
#include "web/context/context.h"
#include "web/templates/templates.h"

namespace vnx::web::handler {

// The function map of every tree; built once, shared read-only.
const platform::tmpl::FuncMap& DefaultFuncs();

// The text of provideTimeago: the instant in UTC, "+0000" as offset.
std::string Timeago(const platform::base::Time& t);

templates::LoadedTemplate GetBaseTree();
templates::LoadedTemplate GetNoSideBarTree();
templates::LoadedTemplate GetSideBarTree();
templates::LoadedTemplate GetPrintTree();

// The title of the answer when a page cannot be rendered.
inline constexpr std::string_view kPrintErrorTitle = "We were unable to print the page you requested!";

// Renders the template's main template (a tree from LoadedTemplate::Lookup)
// with the data into memory and, when that worked, writes the whole page to
// the response with the status set before (200 unless set otherwise). When
// it failed, or the tree could not be built, the response gets the 500
// answer "We were unable to print the page you requested!" instead, and
// nothing of the page.
void PrintTmpl(const context::Context& data, const templates::LoadedTemplate& tmpl, platform::http::ResponseWriter& w,
               const platform::http::Request& r, std::source_location where = std::source_location::current());
// The same for the entry template of a tree.
void PrintTmpl(const context::Context& data, const templates::LoadedTemplate& tree, std::string_view entry,
               platform::http::ResponseWriter& w, const platform::http::Request& r,
               std::source_location where = std::source_location::current());
// The same into a text: the page, or, when rendering failed, the error
// answer is logged and its body appended.
void PrintTmpl(const context::Context& data, const templates::LoadedTemplate& tree, std::string_view entry,
               std::string& out, const platform::http::Request& r,
               std::source_location where = std::source_location::current());

}  // namespace vnx::web::handler
