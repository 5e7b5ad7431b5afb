#pragma once

// The pages outside any project that show a form or a fixed text, and the
// two previews of the page script. Each page is the frame without side bar
// around its file, entry "header"; none has a fragment form.
//
//   GET  /about         AboutGet            static/about            anyone
//   GET  /register      RegisterUserGet     creation/new-account    anyone
//   GET  /settings      SystemSettingsGet   system/settings         anyone
//   GET  /projects/new  CreateProjectGet    creation/new-project    a signed-in user (Visitor::Refused)
//   GET  /groups/new    ShowGroupGet        creation/new-group      anyone, with "Users" (Records::None)
//   POST /markdown      ParseMarkdown       the form value "text" as cleaned HTML from Markdown
//   POST /sanitize      Sanitize            the form value "text" cleaned as HTML
//                                           (either: at most 1 MiB, else 413)
//
// The forms' actions are served elsewhere (registration, system settings,
// project and group creation). The pages and previews that can neither
// be refused nor fail are plain handlers; the two others are served under
// a declared route (web/handler/route.h).

#include <memory>

#include "platform/http/handler.h"
#include "web/handler/display/stores.h"
#include "web/handler/route.h"

namespace vnx::web::handler::display {

namespace http = vnx::platform::http;

// The form value the previews read.
inline constexpr std::string_view kTextKey = "text";

void AboutGet(http::ResponseWriter& w, http::Request& r);
void RegisterUserGet(http::ResponseWriter& w, http::Request& r);
void SystemSettingsGet(http::ResponseWriter& w, http::Request& r);
// Under Visitor::Refused: nobody signed in is 403 "Unauthorized".
Outcome CreateProjectGet(const Entities& e, http::ResponseWriter& w, http::Request& r);
// The form lists every user account; a failing list is answered as its error.
Body ShowGroupGet(const Stores& stores);  // users

// Status 200 with the HTML as body; an absent text gives an empty body. A
// text of more than 1 MiB is answered 413 with a short message.
void ParseMarkdown(http::ResponseWriter& w, http::Request& r);
void Sanitize(http::ResponseWriter& w, http::Request& r);

}  // namespace vnx::web::handler::display
