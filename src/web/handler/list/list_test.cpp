/*
 * Tests the explore handlers in-process, with fake stores in place of a database. Each test fills
 * a fake, wraps the handler with Explore, sends one request through Serve as a named user or as a
 * visitor, and checks the recorded status and body. The project fake also notes which list was
 * asked for, so the choice between the public and the user's own list is checked directly and not
 * only through the page.
 */
#include "web/handler/list/list.h"

#include <cstdlib>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "config/config.h"
#include "config/test_configuration.h"
#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "web/middleware/context.h"

namespace vnx::web::handler::list {
namespace {

namespace base = platform::base;
namespace project = domain::project;
using ::testing::HasSubstr;
using ::testing::Not;
using Projects = std::vector<project::Project>;

class ExploreTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { config::UseSourceTree(); }

  // A list as the route table serves it: outside any project.
  static http::Handler Explore(Body list) { return handler::Serve({.needs = Records::None}, std::move(list)); }

  // Runs one request through the handler and returns what it wrote. A null user leaves the
  // optional empty, which is how a visitor is attached; otherwise the name serves as display name
  // too. The user must be attached before the handler runs, since the handler picks its list by
  // it.
  static http::testing::RecordingResponse Serve(const http::Handler& h, std::string target, const char* user) {
    http::Request r = http::testing::MakeRequest("GET", std::move(target));
    std::optional<domain::user::User> u;
    if (user != nullptr) {
      u.emplace();
      u->Name = user;
      u->DisplayName = user;
    }
    middleware::AttachUser(r, u);
    http::testing::RecordingResponse w;
    h(w, r);
    return w;
  }
};

// Answers the two lists the page uses and records how it was asked.
class FakeProjects final : public handler::ProjectLister {
 public:
  // Both lists start as good, empty results, so a test sets only the one it is about.
  base::Result<Projects> publicList = Projects{};
  base::Result<Projects> actorList = Projects{};
  // Mutable because the lister methods that record their calls are const.
  mutable std::vector<std::string> calls;

  base::Result<Projects> ListPublic() const override {
    calls.push_back("public");
    return publicList;
  }
  base::Result<Projects> ListForActor(const domain::id::ActorID& actor) const override {
    calls.push_back("actor " + actor.Actor());
    return actorList;
  }
  // The page has no use for the remaining lists. Asking for one leaves its name in calls and fails
  // the request, so a wrong choice shows up twice.
  base::Result<Projects> ListAll() const override { return unexpected("all"); }
  base::Result<Projects> ListForMember(const domain::id::ActorID&) const override { return unexpected("member"); }
  base::Result<Projects> ListForOwner(const domain::id::ActorID&) const override { return unexpected("owner"); }
  base::Result<Projects> ListInternal() const override { return unexpected("internal"); }
  base::Result<Projects> ListPrivate(const domain::id::ActorID&) const override { return unexpected("private"); }

 private:
  base::Result<Projects> unexpected(const char* which) const {
    calls.push_back(which);
    return base::Error("unexpected list");
  }
};

// The name is put between asterisks in the description, so a page that renders Markdown shows it
// inside an em element, as the first test expects.
project::Project MakeProject(std::string owner, std::string name, domain::visibility::Visibility v) {
  return project::NewProject(name, domain::id::ActorID(std::move(owner)), "About *" + name + "*", v);
}

TEST_F(ExploreTest, AnonymousVisitorsGetThePublicProjects) {
  auto store = std::make_shared<FakeProjects>();
  store->publicList = Projects{MakeProject("alice", "Rocket launch", domain::visibility::Visibility::Public)};
  http::testing::RecordingResponse w = Serve(Explore(ProjectsGet({.projects = store})), "/explore/projects", nullptr);
  // Comparing the whole vector also proves that the store was asked exactly once and for nothing
  // else.
  EXPECT_EQ(store->calls, std::vector<std::string>{"public"});
  EXPECT_EQ(w.Status(), 200);
  // The space in the project name has to be escaped in the link.
  EXPECT_THAT(w.Body(), HasSubstr("href=\"/alice/Rocket%20launch/\""));
  EXPECT_THAT(w.Body(), HasSubstr("<em>Rocket launch</em>"));
  EXPECT_THAT(w.Body(), HasSubstr("aria-label=\"Explore\""));  // the side bar
}

TEST_F(ExploreTest, SignedInUsersGetTheListForTheirName) {
  auto store = std::make_shared<FakeProjects>();
  // The internal and the private project come from the fake as they are: the handler does no
  // filtering of its own and relies on the store to return what the user may see.
  store->actorList = Projects{MakeProject("bob", "Internal", domain::visibility::Visibility::Internal),
                              MakeProject("bob", "Secret", domain::visibility::Visibility::Private)};
  http::testing::RecordingResponse w = Serve(Explore(ProjectsGet({.projects = store})), "/explore/projects", "bob");
  EXPECT_EQ(store->calls, std::vector<std::string>{"actor bob"});
  EXPECT_THAT(w.Body(), HasSubstr("<bdi>bob</bdi> /</span> <bdi>Internal</bdi>"));
  EXPECT_THAT(w.Body(), HasSubstr("vnx-badge-private"));
}

TEST_F(ExploreTest, EmptyListInvitesToCreateOrSignIn) {
  auto store = std::make_shared<FakeProjects>();
  // The same empty store gives two different invitations, depending only on whether a user is
  // attached.
  EXPECT_THAT(Serve(Explore(ProjectsGet({.projects = store})), "/explore/projects", nullptr).Body(),
              HasSubstr("Sign in to see more"));
  EXPECT_THAT(Serve(Explore(ProjectsGet({.projects = store})), "/explore/projects", "bob").Body(),
              HasSubstr("Create the first project"));
}

TEST_F(ExploreTest, FragmentRequestStillGetsTheFullPage) {
  auto store = std::make_shared<FakeProjects>();
  EXPECT_THAT(Serve(Explore(ProjectsGet({.projects = store})), "/explore/projects?fragment=true", nullptr).Body(),
              HasSubstr("<!DOCTYPE html>"));
}

TEST_F(ExploreTest, FailingStoreIsAnsweredAsItsError) {
  // Captures the log, because the cause of the failure is checked there while the body is checked
  // for a general message.
  base::ScopedLogCapture log;
  auto store = std::make_shared<FakeProjects>();
  store->publicList = base::Error("no database");
  http::testing::RecordingResponse w = Serve(Explore(ProjectsGet({.projects = store})), "/explore/projects", nullptr);
  EXPECT_EQ(w.Status(), 500);
  EXPECT_THAT(w.Body(), HasSubstr("Not yet recognized error!"));
  EXPECT_THAT(log.Text(), HasSubstr("no database"));
}

// Returns the configured result for each call, so the same fake serves the good and the failing
// case.
class FakeUsers final : public handler::UserLister {
 public:
  base::Result<std::vector<domain::user::User>> users = std::vector<domain::user::User>{};
  base::Result<std::vector<domain::user::User>> List() const override { return users; }
};

class FakeGroups final : public handler::GroupLister {
 public:
  base::Result<std::vector<domain::group::Group>> groups = std::vector<domain::group::Group>{};
  base::Result<std::vector<domain::group::Group>> List() const override { return groups; }
};

TEST_F(ExploreTest, UsersAndGroupsAreListedToAnyone) {
  auto users = std::make_shared<FakeUsers>();
  domain::user::User admin;
  admin.Name = "root";
  admin.DisplayName = "The Admin";
  // Set only so that the test can prove it is missing from the page.
  admin.Email = "root@example.org";
  admin.IsAdmin = true;
  users->users = std::vector{admin};
  auto groups = std::make_shared<FakeGroups>();
  domain::group::Group g;
  g.Name = "testers";
  // An internal group, to show that the group list is not narrowed for visitors: the loop below
  // expects it for both of them.
  g.Visibility = domain::visibility::Visibility::Internal;
  groups->groups = std::vector{g};

  // The cast gives both elements the type const char*. A bare nullptr next to a string literal
  // would leave the element type of the list undeducible.
  for (const char* who : {static_cast<const char*>(nullptr), "bob"}) {
    http::testing::RecordingResponse u = Serve(Explore(UsersGet({.users = users})), "/explore/users", who);
    EXPECT_EQ(u.Status(), 200);
    EXPECT_THAT(u.Body(), HasSubstr("The Admin"));
    EXPECT_THAT(u.Body(), HasSubstr("Administrator"));
    EXPECT_THAT(u.Body(), Not(HasSubstr("root@example.org")));  // addresses are not shown around
    http::testing::RecordingResponse gr = Serve(Explore(GroupsGet({.groups = groups})), "/explore/groups", who);
    EXPECT_EQ(gr.Status(), 200);
    EXPECT_THAT(gr.Body(), HasSubstr("testers"));
    EXPECT_THAT(gr.Body(), HasSubstr("vnx-badge-internal"));
  }
}

TEST_F(ExploreTest, FailingUserOrGroupListIsAnsweredAsItsError) {
  base::ScopedLogCapture log;
  auto users = std::make_shared<FakeUsers>();
  // The error replaces the good empty list, so List() itself fails and renderList returns before
  // it prints.
  users->users = base::Error("users gone");
  auto groups = std::make_shared<FakeGroups>();
  groups->groups = base::Error("groups gone");
  EXPECT_EQ(Serve(Explore(UsersGet({.users = users})), "/explore/users", nullptr).Status(), 500);
  EXPECT_EQ(Serve(Explore(GroupsGet({.groups = groups})), "/explore/groups", nullptr).Status(), 500);
}

}  // namespace
}  // namespace vnx::web::handler::list
