#pragma once

// The two tabs of a project's settings: the project tab (description,
// visibility, image, export, deletion) and the permission tab (the roles and
// their sixteen flags). Each tab is a page, and, for the page script, its
// navigation and its content come as fragments of their own: the pages render
// the entry "header" (or "tab-content" for a fragment request), the
// navigation "settings-nav" and the content "settings-tab". All six only
// read. The data holds "Project", on the pages and the project tab also
// "DeleteProject", and "SettingsIdentifier", the tab to mark ("Project" or
// "Permission").

#include "platform/base/result.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/route.h"

namespace vnx::web::handler::display {

inline constexpr const char* kSettingsIdentifierKey = "SettingsIdentifier";
inline constexpr const char* kSettingsProject = "Project";
inline constexpr const char* kSettingsPermission = "Permission";

Outcome GetSettingsProjects(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome GetSettingsPermissions(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome GetAsyncSettingsProjectsNav(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome GetAsyncSettingsProjectsTab(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome GetAsyncSettingsPermissionsNav(const Entities& e, platform::http::ResponseWriter& w,
                                       platform::http::Request& r);
Outcome GetAsyncSettingsPermissionsTab(const Entities& e, platform::http::ResponseWriter& w,
                                       platform::http::Request& r);

}  // namespace vnx::web::handler::display
