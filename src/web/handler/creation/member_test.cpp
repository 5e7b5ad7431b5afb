// Adding members over the real server, route table and stores.

#include "web/handler/creation/member.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::creation {
namespace {

namespace base = platform::base;
using routing::testing::kAda;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using ::testing::HasSubstr;

class MemberPutTest : public routing::testing::AppTest {
 protected:
  static routing::testing::Answer Add(const std::string& project, const std::string& members, const std::string& roles,
                                      const char* user = kAnn) {
    return SendForm("PUT", Path(project, "members/add"), {{kMembersKey, members}, {kRolesKey, roles}}, user);
  }
  static std::string RoleOf(const std::string& project, const char* member) {
    auto members = StoredProject(project).UserMembers;
    auto m = members.find(domain::id::ActorID(member));
    return m == members.end() ? "(none)" : m->second.Role;
  }
};

TEST_F(MemberPutTest, AddsEachUserWithTheRoleAtItsPosition) {
  AddProject("New members", domain::visibility::Visibility::Private);
  // The extra role is not looked at.
  auto a = Add("New members", R"(["eve nobody","ada admin"])", R"(["Supervisor","Tester","No such role"])");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(a.body.empty());
  EXPECT_EQ(RoleOf("New members", kEve), "Supervisor");
  EXPECT_EQ(RoleOf("New members", kAda), "Tester");
  // A member added again gets the new role; the owner's membership is
  // not this route's to change.
  ASSERT_EQ(Add("New members", R"(["bob builder"])", R"(["Manager"])").status, 200);
  EXPECT_EQ(RoleOf("New members", kBob), "Manager");
  EXPECT_EQ(Add("New members", R"(["ann lee"])", R"(["Tester"])").status, 403);
  EXPECT_EQ(RoleOf("New members", kAnn), "Owner");
  // The empty list changes nothing.
  ASSERT_EQ(Add("New members", "[]", "[]", kEve).status, 200);
  EXPECT_EQ(StoredProject("New members").UserMembers.size(), 5u);
}

TEST_F(MemberPutTest, AFailurePartWayKeepsTheUsersBeforeIt) {
  AddProject("Part way", domain::visibility::Visibility::Public);
  base::ScopedLogCapture log;
  auto a = Add("Part way", R"(["eve nobody","ada admin"])", R"(["Tester"])");
  EXPECT_EQ(a.status, 500);
  EXPECT_THAT(a.body, HasSubstr("We were unable to add the requested user as a member to the project."));
  EXPECT_THAT(log.Text(), HasSubstr("amount of sent roles is invalid"));
  EXPECT_EQ(RoleOf("Part way", kEve), "Tester");
  EXPECT_EQ(RoleOf("Part way", kAda), "(none)");

  a = Add("Part way", R"(["ada admin","nobody at all","bob builder"])", R"(["Tester","Tester","Manager"])");
  EXPECT_EQ(a.status, 500);
  EXPECT_THAT(a.body, HasSubstr("failed membership"));
  EXPECT_THAT(log.Text(), HasSubstr("Unable to add the user with id nobody at all as a member to the project!"));
  EXPECT_EQ(RoleOf("Part way", kAda), "Tester");
  EXPECT_EQ(RoleOf("Part way", kBob), "Tester");

  a = Add("Part way", R"(["bob builder"])", R"(["Janitor"])");
  EXPECT_EQ(a.status, 500);
  EXPECT_THAT(log.Text(), HasSubstr("no role with the name Janitor in project"));
  EXPECT_EQ(RoleOf("Part way", kBob), "Tester");
}

TEST_F(MemberPutTest, RefusalsBeforeAnyChange) {
  AddProject("Member refusals", domain::visibility::Visibility::Public);
  struct Case {
    const char* what;
    const char* user;
    std::string members, roles;
    int status;
    const char* text;
  };
  const Case cases[] = {
      {"anonymous", nullptr, R"(["eve nobody"])", R"(["Tester"])", 403, "data-vnx-sign-in-offer"},
      {"no EditMembers before the values", kBob, "no json", R"(["Tester"])", 403, "Unauthorized"},
      {"an empty value", kAnn, "", R"(["Tester"])", 400, "Invalid input"},
      {"a bare name", kAnn, "eve nobody", R"(["Tester"])", 400, "Invalid input"},
      {"a list of numbers", kAnn, "[1]", R"(["Tester"])", 400, "Invalid input"},
      {"an object", kAnn, R"({"eve nobody":"Tester"})", R"(["Tester"])", 400, "Invalid input"},
      {"no roles", kAnn, R"(["eve nobody"])", "", 400, "Invalid input"},
      {"a control character", kAnn, R"(["eve nobody","eve\nnobody"])", R"(["Tester","Tester"])", 400, "Invalid name"},
  };
  std::string tooMany = "[";
  for (std::size_t i = 0; i <= kMaxNamesPerRequest; ++i) tooMany += i == 0 ? "\"eve nobody\"" : ",\"eve nobody\"";
  tooMany += "]";
  base::ScopedLogCapture log;
  {
    auto a = Add("Member refusals", tooMany, tooMany);
    EXPECT_EQ(a.status, 400) << a.body;
    EXPECT_THAT(a.body, HasSubstr("Invalid input"));
  }
  for (const Case& c : cases) {
    auto a = Add("Member refusals", c.members, c.roles, c.user);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    if (*c.text != 0) {
      EXPECT_THAT(a.body, HasSubstr(c.text)) << c.what;
    }
  }
  EXPECT_EQ(RoleOf("Member refusals", kEve), "(none)");
  // A Manager holds EditMembers.
  ASSERT_EQ(Add("Member refusals", R"(["eve nobody"])", R"(["Tester"])", kMia).status, 200);
  EXPECT_EQ(RoleOf("Member refusals", kEve), "Tester");
}

}  // namespace
}  // namespace vnx::web::handler::creation
