#pragma once

// The two tabs of a project's settings: the project tab (description,
// visibility, image, export, deletion) and the permission tab (the roles and
// their sixteen flags). Each tab is a page, and, for the page script, its
// navigation and its content come as fragments of their own:
//
//   GET …/settings/project                 GetSettingsProjects             "header" / "tab-content"
//   GET …/settings/permission              GetSettingsPermissions          "header" / "tab-content"
//   GET …/settings/project/async/nav       GetAsyncSettingsProjectsNav     "settings-nav"
//   GET …/settings/project/async/tab       GetAsyncSettingsProjectsTab     "settings-tab"
//   GET …/settings/permission/async/nav    GetAsyncSettingsPermissionsNav  "settings-nav"
//   GET …/settings/permission/async/tab    GetAsyncSettingsPermissionsTab  "settings-tab"
//
// All six only read, under Records::Project, and share one access check of
// their own: the project's owner, or a user with EditProject (403
// "Unauthorized" otherwise); an owner needs no flag, which a route's
// declared permission cannot say. The data holds "Project", on the pages
// and the project tab also "DeleteProject", and "SettingsIdentifier", the
// tab to mark ("Project" or "Permission").

#include "platform/base/result.h"
#include "platform/http/request.h"
#include "platform/http/response.h"
#include "web/handler/route.h"

namespace vnx::web::handler::display {

inline constexpr const char* kSettingsIdentifierKey = "SettingsIdentifier";
inline constexpr const char* kSettingsProject = "Project";
inline constexpr const char* kSettingsPermission = "Permission";

// Success when the signed-in user owns the project or holds EditProject in
// it. Without a container name: the records' error (500, empty body);
// otherwise 403 "Unauthorized".
platform::base::Result<void> ensureContextAndPermissions(const Entities& e, const platform::http::Request& r);

Outcome GetSettingsProjects(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome GetSettingsPermissions(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome GetAsyncSettingsProjectsNav(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome GetAsyncSettingsProjectsTab(const Entities& e, platform::http::ResponseWriter& w, platform::http::Request& r);
Outcome GetAsyncSettingsPermissionsNav(const Entities& e, platform::http::ResponseWriter& w,
                                       platform::http::Request& r);
Outcome GetAsyncSettingsPermissionsTab(const Entities& e, platform::http::ResponseWriter& w,
                                       platform::http::Request& r);

}  // namespace vnx::web::handler::display
