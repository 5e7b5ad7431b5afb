// Changing a member's role over the real server, route table and stores.

#include "web/handler/update/member.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/group/group.h"
#include "platform/base/log.h"
#include "store/group_sql.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::update {
namespace {

namespace base = platform::base;
using routing::testing::Escaped;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using ::testing::HasSubstr;
using ::testing::Not;

// Tests that change roles through the server and read the result from the stored project. Patch
// sends both values exactly as given, so callers write the JSON quotes themselves and can also
// leave them out to provoke a refusal.
class MemberUpdateTest : public routing::testing::AppTest {
 protected:
  static routing::testing::Answer Patch(const std::string& project, const std::string& member, const std::string& role,
                                        const char* user = kAnn) {
    return SendForm("PATCH", Path(project, "members/update"), {{kMemberKey, member}, {kRoleKey, role}}, user);
  }
  // A user who is no member gives "(none)", so a failed comparison shows that instead of an
  // exception from a missing key.
  static std::string RoleOf(const std::string& project, const char* member) {
    auto members = StoredProject(project).UserMembers;
    auto m = members.find(domain::id::ActorID(member));
    return m == members.end() ? "(none)" : m->second.Role;
  }
};

// Covers both ways through the handler's change: UpdateMember succeeds for bob, and fails for eve,
// who is then added with AddMember.
TEST_F(MemberUpdateTest, GivesAMemberAnotherRoleAndMakesANonMemberOne) {
  AddProject("Role change", domain::visibility::Visibility::Public);
  auto a = Patch("Role change", "\"bob builder\"", "\"Manager\"");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(a.body.empty());
  EXPECT_EQ(RoleOf("Role change", kBob), "Manager");

  // The same role again saves the project unchanged.
  ASSERT_EQ(Patch("Role change", "\"bob builder\"", "\"Manager\"").status, 200);
  EXPECT_EQ(RoleOf("Role change", kBob), "Manager");

  // eve exists and is no member: she becomes one, complete.
  ASSERT_EQ(Patch("Role change", "\"eve nobody\"", "\"Tester\"").status, 200);
  const auto members = StoredProject("Role change").UserMembers;
  const auto& eve = members.at(domain::id::ActorID(kEve));
  // The membership has to carry the user as well as the role, which a bare role entry under eve's
  // key would not.
  EXPECT_EQ(eve.User.Actor(), kEve);
  EXPECT_EQ(eve.Role, "Tester");
}

TEST_F(MemberUpdateTest, TheOwnersRoleCannotChangeEvenWithEditPermissions) {
  domain::project::Project p = AddProject("Owner stays", domain::visibility::Visibility::Public);
  // Eve gets a role that lets her edit members, so her request reaches the handler. The 400 then
  // comes from the owner check and not from a missing right, which would be a 403.
  p.AddMember(domain::id::ActorID(kEve), "Supervisor");
  // Adding the project a second time saves it with eve among its members.
  ASSERT_TRUE(projects_->Add(p).Ok());
  // Has to exist before the requests, as it collects what they log.
  base::ScopedLogCapture log;
  for (const char* user : {kAnn, kEve}) {
    auto a = Patch("Owner stays", "\"ann lee\"", "\"Tester\"", user);
    EXPECT_EQ(a.status, 400) << user;
    EXPECT_THAT(a.body, HasSubstr("change role of owner"));
    EXPECT_THAT(a.body, HasSubstr("You are not allowed to change the role of the owner"));
    // Always the dialog, never a page.
    EXPECT_THAT(a.body, Not(HasSubstr("<!DOCTYPE html>")));
  }
  EXPECT_THAT(log.Text(), HasSubstr("Tried to change role of owner."));
  EXPECT_EQ(RoleOf("Owner stays", kAnn), "Owner");
}

// The project's owner here is the group, so IsOwner is false for ann although her role is called
// "Owner". The refusal depends on who owns the project, not on the name of a role, and her role
// changes like any other.
TEST_F(MemberUpdateTest, InAProjectOfAGroupEveryMembersRoleCanChange) {
  const store::groupsSQL groups(Engine());
  ASSERT_TRUE(
      groups.Add(domain::group::NewGroup("testers guild", "", domain::visibility::Visibility::Public, {})).Ok());
  domain::project::Project p = domain::project::NewProject("Guild work", domain::id::ActorID("testers guild"), "",
                                                           domain::visibility::Visibility::Public);
  p.AddMember(domain::id::ActorID(kAnn), "Owner");
  p.AddMember(domain::id::ActorID(kBob), "Tester");
  ASSERT_TRUE(projects_->Add(p).Ok());
  // The project lies below the group's name, and both names contain spaces, so the path is escaped
  // before it is sent.
  const std::string path = Escaped("/testers guild/Guild work/members/update");
  auto a = SendForm("PATCH", path, {{kMemberKey, "\"ann lee\""}, {kRoleKey, "\"Supervisor\""}}, kAnn);
  ASSERT_EQ(a.status, 200) << a.body;
  auto members = projects_->Get(domain::id::NewProjectID(domain::id::ActorID("testers guild"), "Guild work"));
  ASSERT_TRUE(members.Ok() && members->has_value());
  EXPECT_EQ((*members)->UserMembers.at(domain::id::ActorID(kAnn)).Role, "Supervisor");
}

// Each row breaks one step of the handler or the access check before it, and the stored members
// are compared once at the end.
TEST_F(MemberUpdateTest, RefusalsInTheirOrderChangeNothing) {
  AddProject("Role refusals", domain::visibility::Visibility::Public);
  struct Case {
    const char* what;
    const char* user;
    std::string member, role;
    int status;
    const char* text;
  };
  // Mia's row sends a bare name, which alone would give 400; her 403 shows that the right is
  // checked before the values are read. The list is valid JSON but no string, hence "Invalid
  // input". The control characters are written as JSON escapes: \n parses into a real line break,
  // so the value passes as a string and is refused only afterwards, as "Invalid name". The missing
  // role is found inside the change to the stored project, whose error keeps it from being saved.
  const Case cases[] = {
      {"anonymous", nullptr, "\"bob builder\"", "\"Manager\"", 403, "data-vnx-sign-in-offer"},
      {"no EditPermissions before the values", kMia, "bob builder", "\"Manager\"", 403, "Unauthorized"},
      {"a bare name", kAnn, "bob builder", "\"Manager\"", 400, "Invalid input"},
      {"an empty member", kAnn, "", "\"Manager\"", 400, "Invalid input"},
      {"a list for a name", kAnn, "[\"bob builder\"]", "\"Manager\"", 400, "Invalid input"},
      {"a bare role", kAnn, "\"bob builder\"", "Manager", 400, "Invalid input"},
      {"a control character", kAnn, "\"bob\\nbuilder\"", "\"Manager\"", 400, "Invalid name"},
      {"a role name with a control character", kAnn, "\"bob builder\"", "\"Man\\u0007ager\"", 400, "Invalid name"},
      {"no such user", kAnn, "\"nobody at all\"", "\"Manager\"", 400,
       "We were unable to update the role of this user. There is no user named \"nobody at all\"."},
      {"a role the project lacks", kAnn, "\"bob builder\"", "\"Janitor\"", 400,
       "We were unable to update the role of this user. The project has no role named \"Janitor\"."},
  };
  base::ScopedLogCapture log;
  for (const Case& c : cases) {
    auto a = Patch("Role refusals", c.member, c.role, c.user);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    if (*c.text != 0) {
      EXPECT_THAT(a.body, HasSubstr(c.text)) << c.what;
    }
  }
  // The log carries the requested name without the quotes of its JSON form.
  EXPECT_THAT(log.Text(), HasSubstr("Unable to get the user with id nobody at all!"));
  EXPECT_EQ(RoleOf("Role refusals", kBob), "Tester");
  // Still three members: a refused request must not leave a new membership behind, even where
  // bob's own role is untouched.
  EXPECT_EQ(StoredProject("Role refusals").UserMembers.size(), 3u);
}

}  // namespace
}  // namespace vnx::web::handler::update
