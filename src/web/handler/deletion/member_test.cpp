// Removing members over the real server, route table and stores.

#include "web/handler/deletion/member.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::deletion {
namespace {

namespace base = platform::base;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using ::testing::HasSubstr;
using ::testing::Not;

class MemberDeleteTest : public routing::testing::AppTest {
 protected:
  // The list is passed as raw text and not as a vector, so that a test can also send values that
  // are no JSON list. The default user is ann, the project's owner.
  static routing::testing::Answer Remove(const std::string& project, const std::string& members,
                                         const char* user = kAnn, const std::string& query = "") {
    return SendForm("DELETE", Path(project, "members/remove") + query, {{"members", members}}, user);
  }
  // Asks the store and not the answer, so a test sees what was really saved.
  static bool IsMember(const std::string& project, const char* name) {
    return StoredProject(project).UserMembers.contains(domain::id::ActorID(name));
  }
};

// The project starts with ann, bob and mia as members. Removing bob and passing over eve leaves
// two, which the last check counts.
TEST_F(MemberDeleteTest, RemovesMembersAndPassesOverOthers) {
  AddProject("Removals", domain::visibility::Visibility::Public);
  // eve exists and is no member: passed over without a message.
  auto a = Remove("Removals", R"(["bob builder","eve nobody"])");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_TRUE(a.body.empty());
  EXPECT_FALSE(IsMember("Removals", kBob));
  EXPECT_TRUE(IsMember("Removals", kMia));
  EXPECT_TRUE(IsMember("Removals", kAnn));
  // An empty list is valid: the loop has nothing to do and the answer is still 200, with both
  // remaining members in place.
  ASSERT_EQ(Remove("Removals", "[]").status, 200);
  EXPECT_EQ(StoredProject("Removals").UserMembers.size(), 2u);
}

// The list runs bob, ann, mia. Bob is removed, ann stops the request as the owner, and mia's turn
// does not come, so she is still a member for the second request.
TEST_F(MemberDeleteTest, TheOwnerStaysAndTheUsersBeforeAreRemoved) {
  AddProject("Owner kept", domain::visibility::Visibility::Public);
  base::ScopedLogCapture log;
  // Even asked for a page, the refusal is the dialog.
  auto a = Remove("Owner kept", R"(["bob builder","ann lee","mia manager"])", kMia);
  EXPECT_EQ(a.status, 400);
  EXPECT_THAT(a.body, HasSubstr("remove owner"));
  EXPECT_THAT(a.body, HasSubstr("The owner is not allowed to remove himself from the project members."));
  // A full page would start with a doctype; its absence shows that only the dialog was sent.
  EXPECT_THAT(a.body, Not(HasSubstr("<!DOCTYPE html>")));
  EXPECT_THAT(log.Text(), HasSubstr("Tried to remove owner from the project members."));
  EXPECT_FALSE(IsMember("Owner kept", kBob));
  EXPECT_TRUE(IsMember("Owner kept", kAnn));
  EXPECT_TRUE(IsMember("Owner kept", kMia));

  // An unknown user is the client's mistake, named in the answer.
  a = Remove("Owner kept", R"(["mia manager","nobody at all"])");
  EXPECT_EQ(a.status, 400);
  // The unknown name stands second, at index 1, so the sentence about the users before it must
  // follow.
  EXPECT_THAT(a.body, HasSubstr("We were unable to remove the requested user as a member from the project. There is "
                                "no user named \"nobody at all\". The users listed before it were removed."));
  EXPECT_THAT(log.Text(), HasSubstr("Unable to get the user with id nobody at all!"));
  // Mia sent in the first request and was kept by it; this second one removed her before it failed
  // on the next name.
  EXPECT_FALSE(IsMember("Owner kept", kMia));
}

// Each row is refused as a whole. The rows without the permission come first, and bob's empty
// value shows the order of the checks: it gets 403 for the missing right, not 400 for the value.
TEST_F(MemberDeleteTest, RefusalsBeforeAnyChange) {
  AddProject("Removal refusals", domain::visibility::Visibility::Public);
  struct Case {
    const char* what;
    const char* user;
    std::string members;
    int status;
    const char* text;
  };
  // In the last row the doubled backslash sends the JSON escape \t, which decodes to a tab inside
  // the name. Bob stands before it in a valid place.
  const Case cases[] = {
      {"anonymous", nullptr, R"(["bob builder"])", 403, "data-vnx-sign-in-offer"},
      {"no EditMembers before the value", kBob, "", 403, "Unauthorized"},
      {"no EditMembers for a stranger", kEve, R"(["bob builder"])", 403, "Unauthorized"},
      {"an empty value", kAnn, "", 400, "Invalid input"},
      {"a bare name", kAnn, "bob builder", 400, "Invalid input"},
      {"a text for a list", kAnn, R"("bob builder")", 400, "Invalid input"},
      {"a control character", kAnn, "[\"bob builder\",\"mia\\tmanager\"]", 400, "Invalid name"},
  };
  base::ScopedLogCapture log;
  for (const Case& c : cases) {
    auto a = Remove("Removal refusals", c.members, c.user);
    EXPECT_EQ(a.status, c.status) << c.what << ": " << a.body;
    if (*c.text != 0) {
      EXPECT_THAT(a.body, HasSubstr(c.text)) << c.what;
    }
  }
  // Bob is named first in the list with the bad name and is still a member, so the whole list is
  // checked before the first removal.
  EXPECT_TRUE(IsMember("Removal refusals", kBob));
  EXPECT_TRUE(IsMember("Removal refusals", kMia));
}

}  // namespace
}  // namespace vnx::web::handler::deletion
