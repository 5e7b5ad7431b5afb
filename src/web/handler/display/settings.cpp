#include "web/handler/display/settings.h"

#include <initializer_list>
#include <string>

#include "domain/modal/modal.h"
#include "web/context/context.h"
#include "web/handler/page_tree.h"
#include "web/handler/project_page.h"
#include "web/handler/ready_errors.h"
#include "web/handler/test_records.h"

namespace vnx::web::handler::display {

namespace base = platform::base;
namespace http = platform::http;

namespace {

constexpr const char* kProjectKey = "Project";
constexpr const char* kDeleteProjectKey = "DeleteProject";

const templates::Names kTemplatesSettingsAll{"modal/error", "tab-project/settings/settings", "modal/wrong-file",
                                             "modal/delete-role", "modal/delete-pop-up"};
const templates::Names kTemplatesSettingsProject{"tab-project/settings/settings-nav-projects",
                                                 "tab-project/settings/settings-tab-projects"};
const templates::Names kTemplatesSettingsPermissions{"tab-project/settings/settings-nav-permissions",
                                                     "tab-project/settings/settings-tab-permissions"};

templates::Names joined(std::initializer_list<const templates::Names*> lists) {
  templates::Names out;
  for (const templates::Names* l : lists) out.insert(out.end(), l->begin(), l->end());
  return out;
}

// What every settings answer holds: the project, the deletion dialog when
// the answer shows the project tab's content, and the tab to mark.
context::Context settingsData(const http::Request& r, const Entities& e, bool withDeletion, const char* identifier) {
  context::Context data = context::New();
  data.WithUserInformation(r).With(kProjectKey, e.Shared().Project);
  if (withDeletion) {
    domain::modal::DeleteMessage deletion = domain::modal::ProjectDeleteMessage;
    deletion.Item = e.Project().Name;
    data.With(kDeleteProjectKey, std::move(deletion));
  }
  data.With(kSettingsIdentifierKey, std::string(identifier));
  return data;
}

// A settings page: the whole page in the project's frame, or its
// "tab-content" for a fragment request.
Outcome settingsPage(const Entities& e, http::ResponseWriter& w, http::Request& r, const templates::Names& tabFiles,
                     const char* identifier) {
  RenderProjectPage(settingsData(r, e, true, identifier), joined({&kTemplatesSettingsAll, &tabFiles}), w, r);
  return Answered();
}

// One part of a tab for the page script, whatever `fragment` says.
Outcome settingsPart(const Entities& e, http::ResponseWriter& w, http::Request& r, const templates::Names& files,
                     const char* entry, bool withDeletion, const char* identifier) {
  PrintTmpl(settingsData(r, e, withDeletion, identifier), GetBaseTree().Append(files), entry, w, r);
  return Answered();
}

}  // namespace

Outcome GetSettingsProjects(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  return settingsPage(e, w, r, kTemplatesSettingsProject, kSettingsProject);
}

Outcome GetSettingsPermissions(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  return settingsPage(e, w, r, kTemplatesSettingsPermissions, kSettingsPermission);
}

Outcome GetAsyncSettingsProjectsNav(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  return settingsPart(e, w, r, {"tab-project/settings/settings-nav-projects"}, "settings-nav", false, kSettingsProject);
}

// The project tab's content is marked "Project" as well: marking it
// "Permission" would light up the other tab once the content is shown.
Outcome GetAsyncSettingsProjectsTab(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  return settingsPart(e, w, r,
                      {"tab-project/settings/settings-tab-projects", "modal/wrong-file", "modal/delete-pop-up"},
                      "settings-tab", true, kSettingsProject);
}

Outcome GetAsyncSettingsPermissionsNav(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  return settingsPart(e, w, r, {"tab-project/settings/settings-nav-permissions"}, "settings-nav", false,
                      kSettingsPermission);
}

Outcome GetAsyncSettingsPermissionsTab(const Entities& e, http::ResponseWriter& w, http::Request& r) {
  return settingsPart(e, w, r, {"tab-project/settings/settings-tab-permissions", "modal/delete-role"}, "settings-tab",
                      false, kSettingsPermission);
}

}  // namespace vnx::web::handler::display
