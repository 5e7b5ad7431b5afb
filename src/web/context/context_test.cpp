/*
 * Tests the template data map mostly by what a template prints from it: Render runs a small text
 * over the map, and the expected string shows both the stored values and the names templates reach
 * them by. The sign-in cases build a request, attach a user and perhaps a project as the
 * middleware would, and then call WithUserInformation. Other tests count keys, or capture the log
 * to check that a fault is reported exactly once. The settings record is process-wide, so a test
 * that sets it changes what later New calls see.
 */
#include "web/context/context.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/contextdomain/contextdomain.h"
#include "domain/project/project.h"
#include "platform/base/abort.h"
#include "platform/base/log.h"
#include "platform/http/testing.h"
#include "platform/template/template.h"
#include "web/middleware/context.h"

namespace vnx::web::context {
namespace {

namespace base = platform::base;
namespace http = platform::http;
namespace project = domain::project;
namespace user = domain::user;
namespace visibility = domain::visibility;
using ::testing::HasSubstr;

user::User MakeUser(std::string name) {
  user::User u;
  u.Name = std::move(name);
  u.DisplayName = "Display " + u.Name;
  u.Email = u.Name + "@example.org";
  return u;
}

project::Project MakeProject(visibility::Visibility v) {
  return project::NewProject("Rocket", domain::id::ActorID("owner"), "The **launch** tests", v);
}

// Renders the text with the map as data.
std::string Render(const Context& c, std::string_view text) {
  // A set of its own for each call, so the name "t" can be used again. A failure is recorded
  // without stopping the test, and the empty text returned then keeps the failed result from being
  // dereferenced.
  platform::tmpl::Set set;
  base::Result<void> parsed = set.Parse("t", text);
  EXPECT_TRUE(parsed.Ok()) << (parsed.Ok() ? "" : parsed.Err().Message());
  base::Result<std::string> out = set.Execute("t", c.Data());
  EXPECT_TRUE(out.Ok()) << (out.Ok() ? "" : out.Err().Message());
  return out.Ok() ? *out : "";
}

// Prints sign-in, user name, membership and three permissions, in the order of the want texts
// below. The with block skips an empty user, so a visitor gives "[]" and .Name is not looked up on
// nothing.
const char* kUserInfo =
    "{{.SignedIn}} [{{with .User}}{{.Name}}{{end}}] {{.Member}} "
    "{{.ProjectPermissions.DisplayProject}} {{.ProjectPermissions.Execute}} {{.ProjectPermissions.EditPermissions}}";

// The map shares the record that was current when New ran. Replacing the global record must not
// change a page that is already being built, while the next New has to see the replacement.
TEST(New, HoldsTheVersionAndTheCurrentSettingsRecord) {
  domain::system::SystemSettings s;
  s.GlobalMessage = "Maintenance on Friday";
  s.IsDisplayGlobalMessage = true;
  auto shared = std::make_shared<const domain::system::SystemSettings>(s);
  domain::contextdomain::SetGlobalSystemSettings(shared);

  Context c = New();
  EXPECT_EQ(c.Size(), 2u);
  // The product version is part of the expected text, so this line has to change along with it.
  EXPECT_EQ(Render(c, "{{.version}}|{{.SystemSettings.GlobalMessage}}|{{.SystemSettings.IsDisplayGlobalMessage}}"),
            "1.6.0-1|Maintenance on Friday|true");

  // A later save replaces the record; the map keeps the one it was made with.
  domain::contextdomain::SetGlobalSystemSettings(domain::system::SystemSettings{});
  EXPECT_EQ(Render(c, "{{.SystemSettings.GlobalMessage}}"), "Maintenance on Friday");
  EXPECT_EQ(Render(New(), "[{{.SystemSettings.GlobalMessage}}]"), "[]");
}

// One row of the permission table. The flags build on each other: member and vis are read only
// when withProject is set, and roleExists only when member is set too.
struct UserInfoCase {
  // Becomes the suffix of the test's name, so it must be unique and made of letters and digits
  // only.
  const char* name;
  bool signedIn;
  bool member;      // the user is in the project's member map
  bool roleExists;  // the member's role exists in the project
  bool withProject;
  visibility::Visibility vis;
  const char* want;
};

class WithUserInformationTest : public ::testing::TestWithParam<UserInfoCase> {};

TEST_P(WithUserInformationTest, AddsSignInMembershipAndPermissions) {
  const UserInfoCase& tc = GetParam();
  http::Request r = http::testing::MakeRequest("GET", "/owner/Rocket/");
  // Without a sign-in an empty user is attached, not nothing. The entry is still there, so the
  // full set of keys is added and not just "SignedIn".
  middleware::AttachUser(r, tc.signedIn ? std::optional(MakeUser("alice")) : std::nullopt);
  if (tc.withProject) {
    project::Project p = MakeProject(tc.vis);
    // The member has the name of the signed-in user, which is how the membership lookup finds it.
    // "Astronaut" is a role the project does not have, so the member exists but no role gives it
    // permissions.
    if (tc.member) p.AddMember(domain::id::ActorID("alice"), tc.roleExists ? "Manager" : "Astronaut");
    middleware::AddToContext(r, middleware::kProjectKey, std::move(p));
  }
  Context c = New();
  c.WithUserInformation(r);
  // Two keys from New and four from WithUserInformation, for visitors and without a project as
  // well.
  EXPECT_EQ(c.Size(), 6u);
  EXPECT_EQ(Render(c, kUserInfo), tc.want);
}

// The rows pair the sources of permission. A Manager on a private project gets display and execute
// from the role: "true [alice] true true true false". With the unknown role the same member falls
// back to the visibility, so display is true on a public project and false on a private one,
// though Member stays true in both.
INSTANTIATE_TEST_SUITE_P(
    Cases, WithUserInformationTest,
    ::testing::Values(UserInfoCase{"AnonymousOutsideProject", false, false, false, false,
                                   visibility::Visibility::Public, "false [] false false false false"},
                      UserInfoCase{"AnonymousOnPublicProject", false, false, false, true,
                                   visibility::Visibility::Public, "false [] false true false false"},
                      UserInfoCase{"AnonymousOnInternalProject", false, false, false, true,
                                   visibility::Visibility::Internal, "false [] false false false false"},
                      UserInfoCase{"SignedInOutsideProject", true, false, false, false, visibility::Visibility::Public,
                                   "true [alice] false false false false"},
                      UserInfoCase{"NonMemberOnInternalProject", true, false, false, true,
                                   visibility::Visibility::Internal, "true [alice] false true false false"},
                      UserInfoCase{"MemberGetsTheRolesFlags", true, true, true, true, visibility::Visibility::Private,
                                   "true [alice] true true true false"},
                      UserInfoCase{"MemberWithoutRoleFollowsVisibility", true, true, false, true,
                                   visibility::Visibility::Public, "true [alice] true true false false"},
                      UserInfoCase{"MemberWithoutRoleOnPrivateProject", true, true, false, true,
                                   visibility::Visibility::Private, "true [alice] true false false false"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WithUserInformation, AnonymousVisitorGetsAnEmptyUserReference) {
  http::Request r = http::testing::MakeRequest("GET", "/explore/projects");
  middleware::AttachUser(r, std::nullopt);
  Context c = New();
  c.WithUserInformation(r);
  ASSERT_TRUE(c.Has(kUserKey));
  // The key is present though its value is null, which a template can test without the key being
  // missing.
  EXPECT_TRUE(c.Get(kUserKey)->IsNull());
}

TEST(WithUserInformation, RequestWithoutUserEntryCountsAsAnonymousAndIsLogged) {
  base::ScopedLogCapture log;
  http::Request r = http::testing::MakeRequest("GET", "/explore/projects?inputPassword=secret");
  Context c = New();
  c.WithUserInformation(r);
  // Version, settings and "SignedIn"; the other three keys are left out.
  EXPECT_EQ(c.Size(), 3u);
  EXPECT_FALSE(c.Has(kUserKey));
  EXPECT_EQ(Render(c, "{{.SignedIn}}"), "false");
  ASSERT_EQ(log.Lines().size(), 1u);
  // The capture holds the message as one line, with its line breaks written as a backslash and an
  // n, hence the doubled backslashes here.
  EXPECT_THAT(log.Text(), HasSubstr("Recieved request with no signed in user attached to it. Assuming user is not "
                                    "signed in.\\nRequest was:\\nGET /explore/projects"));
  // The password in the query of the request must not reach the log through the dumped request.
  EXPECT_THAT(log.Text(), ::testing::Not(HasSubstr("secret")));
}

TEST(With, AddsValuesOfEveryKindAndChains) {
  auto projects = std::make_shared<std::vector<project::Project>>();
  projects->push_back(MakeProject(visibility::Visibility::Public));
  Context c;
  c.With("Title", "Explore").With("Count", 3).With("Flag", true).With("Projects", projects);
  // The visibility prints as its number, 1 for Public, not as a name.
  EXPECT_EQ(Render(c, "{{.Title}} {{.Count}} {{.Flag}} {{range .Projects}}{{.Owner}}/{{.Name}} {{.Visibility}}{{end}}"),
            "Explore 3 true owner/Rocket 1");
}

TEST(With, NoValueAddsNothingAndTheKeyStaysFree) {
  Context c;
  // Three different overloads: the null check on a tmpl::Value, the one for nullptr, and the empty
  // optional that returns early.
  c.With("Hint", platform::tmpl::Value()).With("Other", nullptr).With("Maybe", std::optional<int>());
  EXPECT_EQ(c.Size(), 0u);
  c.With("Hint", "now");
  EXPECT_EQ(Render(c, "{{.Hint}}"), "now");
}

// A literal 0 is a null pointer constant as well; it is the number here.
TEST(With, ALiteralZeroIsTheNumberAndOnlyNullptrIsNoValue) {
  Context c;
  c.With("case", 0).With("step", 0L).With("none", nullptr);
  EXPECT_EQ(c.Size(), 2u);
  EXPECT_EQ(Render(c, "{{.case}} {{.step}}"), "0 0");
}

TEST(With, EmptyRecordReferenceIsAValue) {
  Context c;
  // The shared_ptr overload goes straight to Put, past the null check that would drop it.
  c.With("User", std::shared_ptr<user::User>());
  EXPECT_TRUE(c.Has("User"));
}

TEST(With, DuplicateKeyIsLoggedAndAbortsWithoutOverwriting) {
  http::Request r = http::testing::MakeRequest("GET", "/about");
  middleware::AttachUser(r, MakeUser("alice"));
  Context c = New();
  c.WithUserInformation(r);
  // Starts only after the map is filled, so the single line counted below is that of the
  // duplicate.
  base::ScopedLogCapture log;
  try {
    // A whole user, not a reference, is wrapped in a shared copy and meets the "User" key already
    // there.
    c.With("User", MakeUser("mallory"));
    FAIL() << "no abort";
  } catch (const base::AbortWithValue& abort) {
    EXPECT_THAT(abort.Text(), HasSubstr("Context error: Tried adding a value with key 'User' that already existed: "
                                        "Value {DisplayName:Display alice Name:alice"));
    EXPECT_THAT(abort.Text(), HasSubstr("would be overriden by value {DisplayName:Display mallory"));
  }
  ASSERT_EQ(log.Lines().size(), 1u);
  EXPECT_THAT(log.Lines()[0], HasSubstr("Tried adding a value with key 'User'"));
  EXPECT_EQ(Render(c, "{{.User.Name}}"), "alice");

  // Even a null value is refused for a taken key: With looks the key up before it decides to add
  // nothing.
  EXPECT_THROW(c.With("version", platform::tmpl::Value()), base::Abort);
}

TEST(Records, ProjectShowsItsMembersLabelsAndVersionsByName) {
  project::Project p = MakeProject(visibility::Visibility::Internal);
  p.AddMember(domain::id::ActorID("bob"), "Tester");
  p.Labels.push_back({"smoke", "Quick checks", "ff0000"});
  p.Versions["1.0"] = project::Version{"1.0", {{"linux"}, {"windows"}}};
  Context c;
  // Passed by value, so the map holds its own copy of the project.
  c.With("Project", p);
  // Members and versions are maps, labels and variants are lists, and one template walks them all.
  // Each variant is followed by a comma, which gives "linux,windows," with one at the end. The
  // Tester role is not set up here; it comes with the new project.
  EXPECT_EQ(Render(c,
                   "{{with .Project}}{{range $n, $m := .UserMembers}}{{$n}}={{$m.Role}}{{end}} "
                   "{{range .Labels}}{{.Name}}#{{.Color}}{{end}} "
                   "{{range .Versions}}{{.Name}}:{{range .Variants}}{{.Name}},{{end}}{{end}} "
                   "{{(index .Roles \"Tester\").Permissions.Execute}}{{end}}"),
            "bob=Tester smoke#ff0000 1.0:linux,windows, true");
}

}  // namespace
}  // namespace vnx::web::context
