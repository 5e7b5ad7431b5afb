#pragma once

// The pages outside any project that show a form or a fixed text, and the
// two previews of the page script. Each page is the frame without side bar
// around its file, entry "header"; none has a fragment form.
//
//   AboutGet            static/about
//   RegisterUserGet     creation/new-account
//   SystemSettingsGet   system/settings
//   CreateProjectGet    creation/new-project
//   ShowGroupGet        creation/new-group, with "Users"
//   ParseMarkdown       the form value "text" as cleaned HTML from Markdown
//   Sanitize            the form value "text" cleaned as HTML
//                       (either: at most 1 MiB, else 413)
//
// The forms' actions are served elsewhere (registration, system settings,
// project and group creation). The pages and previews that can neither be
// refused nor fail are plain handlers.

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
Outcome CreateProjectGet(const Entities& e, http::ResponseWriter& w, http::Request& r);
// The form lists every user account; a failing list is answered as its error.
Body ShowGroupGet(const Stores& stores);  // users

// Status 200 with the HTML as body; an absent text gives an empty body. A
// text of more than 1 MiB is answered 413 with a short message.
void ParseMarkdown(http::ResponseWriter& w, http::Request& r);
void Sanitize(http::ResponseWriter& w, http::Request& r);

}  // namespace vnx::web::handler::display
