#include "web/handler/display/settings.h"

#include <initializer_list>
#include <string>

#include "domain/modal/modal.h"
#include "web/context/context.h"
#include "web/errors/errors.h"
#include "web/handler/page_tree.h"
#include "web/handler/ready_errors.h"
#include "web/handler/test_records.h"
#include "web/httputil/httputil.h"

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
context::Context settingsData(const http::Request& r, const ContextEntities& c, bool withDeletion,
                              const char* identifier) {
  context::Context data = context::New();
  data.WithUserInformation(r).With(kProjectKey, c.Project);
  if (withDeletion) {
    domain::modal::DeleteMessage deletion = domain::modal::ProjectDeleteMessage;
    deletion.Item = c.Project->Name;
    data.With(kDeleteProjectKey, std::move(deletion));
  }
  data.With(kSettingsIdentifierKey, std::string(identifier));
  return data;
}

// A settings page: the whole page in the project's frame, or its
// "tab-content" for a fragment request.
void settingsPage(http::ResponseWriter& w, http::Request& r, const templates::Names& tabFiles, const char* identifier) {
  auto c = ensureContextAndPermissions(r);
  if (!c.Ok()) return errors::Handle(c.Err(), w, r);
  const context::Context data = settingsData(r, *c, true, identifier);
  if (httputil::IsFragmentRequest(r)) {
    PrintTmpl(data, GetBaseTree().Append(joined({&kTemplatesSettingsAll, &tabFiles})), "tab-content", w, r);
    return;
  }
  const templates::Names frame{"tab-project/content-project-tabs"};
  PrintTmpl(data, GetNoSideBarTree().Append(joined({&frame, &kTemplatesSettingsAll, &tabFiles})), "header", w, r);
}

// One part of a tab for the page script, whatever `fragment` says.
void settingsPart(http::ResponseWriter& w, http::Request& r, const templates::Names& files, const char* entry,
                  bool withDeletion, const char* identifier) {
  auto c = ensureContextAndPermissions(r);
  if (!c.Ok()) return errors::Handle(c.Err(), w, r);
  PrintTmpl(settingsData(r, *c, withDeletion, identifier), GetBaseTree().Append(files), entry, w, r);
}

}  // namespace

base::Result<ContextEntities> ensureContextAndPermissions(const http::Request& r) {
  ContextEntities c = GetContextEntities(r);
  if (c.Project == nullptr || c.ContainerID.Actor().empty()) return c.Err.AsError();
  if (c.Project->IsOwner(c.User.get())) return c;
  if (c.Project->GetPermissions(c.User.get()).EditProject) return c;
  return UnauthorizedAccess(r).AsError();
}

void GetSettingsProjects(http::ResponseWriter& w, http::Request& r) {
  settingsPage(w, r, kTemplatesSettingsProject, kSettingsProject);
}

void GetSettingsPermissions(http::ResponseWriter& w, http::Request& r) {
  settingsPage(w, r, kTemplatesSettingsPermissions, kSettingsPermission);
}

void GetAsyncSettingsProjectsNav(http::ResponseWriter& w, http::Request& r) {
  settingsPart(w, r, {"tab-project/settings/settings-nav-projects"}, "settings-nav", false, kSettingsProject);
}

// The project tab's content is marked "Project" as well: marking it
// "Permission" would light up the other tab once the content is shown.
void GetAsyncSettingsProjectsTab(http::ResponseWriter& w, http::Request& r) {
  settingsPart(w, r, {"tab-project/settings/settings-tab-projects", "modal/wrong-file", "modal/delete-pop-up"},
               "settings-tab", true, kSettingsProject);
}

void GetAsyncSettingsPermissionsNav(http::ResponseWriter& w, http::Request& r) {
  settingsPart(w, r, {"tab-project/settings/settings-nav-permissions"}, "settings-nav", false, kSettingsPermission);
}

void GetAsyncSettingsPermissionsTab(http::ResponseWriter& w, http::Request& r) {
  settingsPart(w, r, {"tab-project/settings/settings-tab-permissions", "modal/delete-role"}, "settings-tab", false,
               kSettingsPermission);
}

}  // namespace vnx::web::handler::display
