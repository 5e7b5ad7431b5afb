// Adding members over the real server, route table and stores.

#include "web/handler/creation/member.h"

#include <string>
#include <vector>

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
using ::testing::Not;

// Sends member lists to the real route and reads the memberships back from the stored project. The
// tests rely on the members AddProject gives a project: Ann as Owner, Mia as Manager and Bob as
// Tester.
class MemberPutTest : public routing::testing::AppTest {
 protected:
  // Both lists are passed on as raw text, so a test can also send broken JSON. A null user sends
  // the request without a sign-in.
  static routing::testing::Answer Add(const std::string& project, const std::string& members, const std::string& roles,
                                      const char* user = kAnn) {
    return SendForm("PUT", Path(project, "members/add"), {{kMembersKey, members}, {kRolesKey, roles}}, user);
  }
  // Loads the project anew on each call, so it sees what was saved and not what the handler held
  // in memory. "(none)" stands for a user who is no member, which lets one comparison cover both
  // cases.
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
  // A member added again gets the new role.
  ASSERT_EQ(Add("New members", R"(["bob builder"])", R"(["Manager"])").status, 200);
  EXPECT_EQ(RoleOf("New members", kBob), "Manager");
  // The empty list changes nothing.
  ASSERT_EQ(Add("New members", "[]", "[]", kEve).status, 200);
  // Ann, Bob and Mia from the start, plus Eve and Ada. Adding Bob again replaced his role and made
  // no second entry.
  EXPECT_EQ(StoredProject("New members").UserMembers.size(), 5u);
}

// A list the project cannot take is the client's mistake: 400, and the
// answer says what is wrong and that the users before it were added.
TEST_F(MemberPutTest, AFailurePartWayKeepsTheUsersBeforeIt) {
  AddProject("Part way", domain::visibility::Visibility::Public);
  base::ScopedLogCapture log;
  // Two users, one role: the check ahead of the saves ends with the shorter list, so it sees only
  // Eve. The saving loop then adds her at position 0 and fails at position 1, where no role is
  // left.
  auto a = Add("Part way", R"(["eve nobody","ada admin"])", R"(["Tester"])");
  EXPECT_EQ(a.status, 400);
  EXPECT_THAT(a.body, HasSubstr("We were unable to add the requested user as a member to the project."));
  EXPECT_THAT(a.body, HasSubstr("The request names 2 users but 1 roles: every new member needs a role."));
  EXPECT_THAT(a.body, HasSubstr("The users listed before it were added."));
  EXPECT_THAT(log.Text(), HasSubstr("amount of sent roles is invalid"));
  EXPECT_EQ(RoleOf("Part way", kEve), "Tester");
  EXPECT_EQ(RoleOf("Part way", kAda), "(none)");

  // The unknown name sits in the middle: Ada before it is added, while Bob behind it is never
  // reached and stays Tester instead of becoming Manager. The name's angle brackets are escaped in
  // the answer but stand as sent in the log.
  a = Add("Part way", R"(["ada admin","nobody <at> all","bob builder"])", R"(["Tester","Tester","Manager"])");
  EXPECT_EQ(a.status, 400);
  EXPECT_THAT(a.body, HasSubstr("failed membership"));
  EXPECT_THAT(a.body, HasSubstr("There is no user named \"nobody &lt;at&gt; all\"."));
  EXPECT_THAT(log.Text(), HasSubstr("Unable to add the user with id nobody <at> all as a member to the project!"));
  EXPECT_EQ(RoleOf("Part way", kAda), "Tester");
  EXPECT_EQ(RoleOf("Part way", kBob), "Tester");

  // Here the first position fails, so nobody was added and the answer must not claim it.
  a = Add("Part way", R"(["bob builder"])", R"(["Janitor"])");
  EXPECT_EQ(a.status, 400);
  EXPECT_THAT(a.body, HasSubstr("The project has no role named \"Janitor\"."));
  EXPECT_THAT(a.body, Not(HasSubstr("were added")));
  EXPECT_THAT(log.Text(), HasSubstr("no role with the name Janitor in project"));
  EXPECT_EQ(RoleOf("Part way", kBob), "Tester");
}

// Both routes that change a membership give the owner's the same answer,
// and leave it as it is.
TEST_F(MemberPutTest, TheOwnersMembershipGetsTheAnswerOfTheRoleChange) {
  AddProject("Owner stays", domain::visibility::Visibility::Private);
  base::ScopedLogCapture log;
  const std::string update = Path("Owner stays", "members/update");
  // Mia, a Manager, may add members but not change roles.
  for (const char* actor : {kAnn, kMia}) {
    // MemberPut looks for the owner in a loop of its own before it saves anyone. In the second
    // request Eve passes at position 0, but Ann at position 1 ends the request while nothing is
    // written yet. Merging that loop into the saving one would leave Eve added.
    std::vector<routing::testing::Answer> answers = {
        Add("Owner stays", R"(["ann lee"])", R"(["Tester"])", actor),
        // Put behind another user, it still changes nothing.
        Add("Owner stays", R"(["eve nobody","ann lee"])", R"(["Tester","Tester"])", actor),
    };
    if (actor == kAnn) {
      // The role change takes one JSON string for each value, not a list.
      answers.push_back(SendForm("PATCH", update, {{"member", R"("ann lee")"}, {"role", R"("Tester")"}}, actor));
    }
    for (const auto& a : answers) {
      EXPECT_EQ(a.status, 400) << actor << ": " << a.body;
      EXPECT_THAT(a.body, HasSubstr("change role of owner")) << actor;
      EXPECT_THAT(a.body, HasSubstr("You are not allowed to change the role of the owner")) << actor;
    }
  }
  EXPECT_EQ(RoleOf("Owner stays", kAnn), "Owner");
  EXPECT_EQ(RoleOf("Owner stays", kEve), "(none)");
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
  // Bob's case sends a list that can't be parsed, yet expects 403: the rights are checked before
  // the values are read. In the last case the raw string holds a backslash and an n, which JSON
  // decodes to a line break, so the list parses and the name itself is refused.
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
  // Running up to and including kMaxNamesPerRequest gives one name more than the limit. The same
  // name is repeated, so it is the length of the list that counts, not the number of different
  // users.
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
  // Several cases name Eve with a valid role, the last one even ahead of the bad name, so this
  // shows that a refused list adds none of its users.
  EXPECT_EQ(RoleOf("Member refusals", kEve), "(none)");
  // A Manager holds EditMembers.
  ASSERT_EQ(Add("Member refusals", R"(["eve nobody"])", R"(["Tester"])", kMia).status, 200);
  EXPECT_EQ(RoleOf("Member refusals", kEve), "Tester");
}

}  // namespace
}  // namespace vnx::web::handler::creation
