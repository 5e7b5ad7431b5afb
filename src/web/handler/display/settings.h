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
// All six only read, and share one access check: the project's owner, or a
// user with EditProject (403 "Unauthorized" otherwise). The data holds
// "Project", on the pages and the project tab also "DeleteProject", and
// "SettingsIdentifier", the tab to mark ("Project" or "Permission").

#include "platform/base/result.h"
#include "platform/http/handler.h"
#include "web/handler/context_entities.h"

namespace vnx::web::handler::display {

inline constexpr const char* kSettingsIdentifierKey = "SettingsIdentifier";
inline constexpr const char* kSettingsProject = "Project";
inline constexpr const char* kSettingsPermission = "Permission";

// The request's records when the signed-in user owns the project or holds
// EditProject in it. Without a project or a container name: the records'
// error (500, empty body); otherwise 403 "Unauthorized".
platform::base::Result<ContextEntities> ensureContextAndPermissions(const platform::http::Request& r);

void GetSettingsProjects(platform::http::ResponseWriter& w, platform::http::Request& r);
void GetSettingsPermissions(platform::http::ResponseWriter& w, platform::http::Request& r);
void GetAsyncSettingsProjectsNav(platform::http::ResponseWriter& w, platform::http::Request& r);
void GetAsyncSettingsProjectsTab(platform::http::ResponseWriter& w, platform::http::Request& r);
void GetAsyncSettingsPermissionsNav(platform::http::ResponseWriter& w, platform::http::Request& r);
void GetAsyncSettingsPermissionsTab(platform::http::ResponseWriter& w, platform::http::Request& r);

}  // namespace vnx::web::handler::display
