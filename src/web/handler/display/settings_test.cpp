// The settings pages of a project over the real server, route table and
// templates.

#include "web/handler/display/settings.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::display {
namespace {

namespace base = platform::base;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using routing::testing::kPublic;
using routing::testing::kXss;
using ::testing::HasSubstr;
using ::testing::Not;

// One row per settings route, with what its answer must look like; the tests below run over all
// rows.
struct Route {
  const char* path;
  bool page;               // the page (else one part for the script)
  const char* identifier;  // the tab it marks
  const char* marker;      // what only its own template writes
};
// The two navigation parts share a marker, so only the identifier tells them apart; the content
// markers differ between the tabs.
const Route kRoutes[] = {
    {"settings/project", true, "Project", "data-vnx-project-settings"},
    {"settings/permission", true, "Permission", "data-vnx-roles-form"},
    {"settings/project/async/nav", false, "Project", "data-vnx-settings-nav"},
    {"settings/project/async/tab", false, "Project", "data-vnx-project-settings"},
    {"settings/permission/async/nav", false, "Permission", "data-vnx-settings-nav"},
    {"settings/permission/async/tab", false, "Permission", "data-vnx-roles-form"},
};

class SettingsPagesTest : public routing::testing::AppTest {};

TEST_F(SettingsPagesTest, TheOwnerGetsAllSixAlsoWithoutEditProject) {
  domain::project::Project p = AddProject("Owner settings", domain::visibility::Visibility::Private);
  // With the flag taken from the Owner role, the 200s below can only come from ownership itself.
  p.Roles.at("Owner").Permissions.EditProject = false;
  // Markup in the description lets the loop check that no answer repeats it raw.
  p.Description = kXss;
  ASSERT_TRUE(projects_->Add(p).Ok());
  for (const Route& route : kRoutes) {
    for (const char* query : {"", "?fragment=true"}) {
      auto a = Get(Path("Owner settings", route.path) + query, kAnn);
      ASSERT_EQ(a.status, 200) << route.path << query << ": " << a.body;
      // Only a page asked for without the fragment query is a whole document. So settings/project
      // is full with "" and not with "?fragment=true", while the async parts are never full.
      const bool full = route.page && *query == 0;
      EXPECT_EQ(a.body.find("<!DOCTYPE html>") != std::string::npos, full) << route.path << query;
      EXPECT_THAT(a.body, HasSubstr(route.marker)) << route.path << query;
      EXPECT_THAT(a.body, Not(HasSubstr(kXss))) << route.path << query;
      if (std::string(route.path).ends_with("nav")) {
        // The second letter picks the link: 'r' in "Project" gives settings/project, and 'e' in
        // "Permission" gives settings/permission. The link of the marked tab must be the active
        // one.
        EXPECT_THAT(a.body, HasSubstr(fmt::format("active\" aria-current=\"page\" href=\"/ann%20lee/Owner%20settings/"
                                                  "settings/{}",
                                                  route.identifier[1] == 'r' ? "project" : "permission")))
            << route.path;
        EXPECT_THAT(a.body, Not(HasSubstr("data-vnx-settings-tab"))) << route.path;
      } else {
        // The content says which tab it belongs to, so the script marks that one.
        EXPECT_THAT(a.body, HasSubstr(fmt::format("data-vnx-settings-tab=\"{}\"", route.identifier))) << route.path;
      }
    }
  }
  // The project tab shows the deletion dialog, the permission tab the roles.
  auto tab = Get(Path("Owner settings", "settings/project/async/tab"), kAnn);
  // The dialogs are part of the tab's own answer, so they have to be there even when the content
  // is loaded without its page.
  EXPECT_THAT(tab.body, HasSubstr("Do you really want to delete the project? This is irreversible!"));
  EXPECT_THAT(tab.body, HasSubstr("id=\"wrong-file\""));
  auto roles = Get(Path("Owner settings", "settings/permission/async/tab"), kAnn);
  EXPECT_THAT(roles.body, HasSubstr("data-vnx-role=\"Supervisor\" data-vnx-role-kind=\"existing\""));
  EXPECT_THAT(roles.body, HasSubstr("id=\"delete-role\""));
}

TEST_F(SettingsPagesTest, WithoutOwnershipOrEditProjectAllSixAre403) {
  // The project is public, so the refusals below are about the settings and not about seeing the
  // project.
  domain::project::Project p = AddProject("Closed settings", domain::visibility::Visibility::Public);
  // The membership is added to a local object and takes effect only once the project is stored
  // again by the Add below.
  p.AddMember(domain::id::ActorID(kEve), "Supervisor");
  ASSERT_TRUE(projects_->Add(p).Ok());
  base::ScopedLogCapture log;
  for (const Route& route : kRoutes) {
    // The cast gives the null entry the type of the names; a list mixing const char* and a bare
    // nullptr would not compile here. Null stands for an anonymous request.
    for (const char* user : {kMia, kBob, static_cast<const char*>(nullptr)}) {
      auto a = Get(Path("Closed settings", route.path), user);
      EXPECT_EQ(a.status, 403) << route.path << " as " << (user ? user : "anonymous");
      EXPECT_THAT(a.body, HasSubstr("Unauthorized"));
      // The refusal must not carry the content along, so the route's marker has to be absent too.
      EXPECT_THAT(a.body, Not(HasSubstr(route.marker))) << route.path;
    }
    // A Supervisor holds EditProject.
    EXPECT_EQ(Get(Path("Closed settings", route.path), kEve).status, 200) << route.path;
  }
}

TEST_F(SettingsPagesTest, AnUnknownProjectIsNoSettingsPage) {
  base::ScopedLogCapture log;
  // Asked as kAnn, the owner in the paths of these tests, so the 404 comes from the missing
  // project and not from missing rights.
  auto a = Get(Path("No such project", "settings/project"), kAnn);
  EXPECT_EQ(a.status, 404);
  EXPECT_THAT(a.body, Not(HasSubstr("data-vnx-project-settings")));
}

}  // namespace
}  // namespace vnx::web::handler::display
