// Group creation over the real server, route table and stores.

#include "web/handler/creation/group.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/database.h"
#include "store/group_sql.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::creation {
namespace {

using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using ::testing::HasSubstr;

// Pairs a request helper with a direct look into the store, so that a test can compare what the
// server answered with what was really saved.
class GroupPostTest : public routing::testing::AppTest {
 protected:
  // Signs in as Eve unless told otherwise; a null user sends the form without a sign-in.
  static routing::testing::Answer Create(const std::string& name, const std::string& visibility, const char* as = kEve,
                                         const std::string& description = "") {
    return SendForm("POST", "/groups/save",
                    {{kGroupNameKey, name}, {kGroupDescriptionKey, description}, {kGroupVisibilityKey, visibility}},
                    as);
  }
  // Reads through a store of its own on the test's engine, past the handlers. A failed read fails
  // the test before it turns into nullopt, so a broken store can't pass for a group that was never
  // saved.
  static std::optional<domain::group::Group> Stored(const std::string& name) {
    store::groupsSQL groups(Engine());
    auto g = groups.Get(domain::id::ActorID(name));
    EXPECT_TRUE(g.Ok());
    return g.Ok() ? *g : std::nullopt;
  }
};

TEST_F(GroupPostTest, StoresTheTrimmedGroupAndSendsItsNameBack) {
  auto a = Create("  Quality crew ", "internal", kBob, "  We **test**. ");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, "");
  // The outer blanks are gone and the inner one arrives as %20, while the stored name below keeps
  // a plain space.
  EXPECT_EQ(a.header.Get("newName"), "Quality%20crew");
  auto g = Stored("Quality crew");
  ASSERT_TRUE(g.has_value());
  EXPECT_EQ(g->Description, "We **test**.");
  EXPECT_EQ(g->Visibility, domain::visibility::Visibility::Internal);

  // The group is listed and is an owner like a user.
  auto list = Get("/explore/groups", kEve);
  EXPECT_EQ(list.status, 200);
  EXPECT_THAT(list.body, HasSubstr("Quality crew"));
}

TEST_F(GroupPostTest, ChecksTheSignInThenTheVisibilityThenTheName) {
  // Name and visibility are both valid here, so the 403 can come only from the missing sign-in.
  auto anonymous = Create("Nice group", "public", nullptr);
  EXPECT_EQ(anonymous.status, 403);
  EXPECT_THAT(anonymous.body, HasSubstr("Unauthorized"));

  // The visibility is refused before the name is looked at.
  for (const char* v : {"", "Public", "secret", "1"}) {
    // "ab" is too short for a name and would be refused for that as well; getting the visibility's
    // answer instead proves the order. "Public" among the values shows that letter case counts.
    auto a = Create("ab", v);
    EXPECT_EQ(a.status, 400) << v;
    EXPECT_THAT(a.body, HasSubstr("Invalid visibility")) << v;
  }
  EXPECT_FALSE(Stored("Nice group").has_value());
}

TEST_F(GroupPostTest, RefusesNamesOfUsersAndGroupsAndNamesThatBreakTheRules) {
  // Takes the name that the third case below sends again.
  ASSERT_EQ(Create("Existing group", "public").status, 200);
  struct Case {
    std::string name;
    const char* message;
  };
  // The blanks matter in two cases: Bob's name with one in front is still his, and "  ab  " has
  // six characters as sent but two once trimmed.
  for (const Case& c : std::vector<Case>{
           {kAnn, "The given name already exists."},
           {std::string(" ") + kBob, "The given name already exists."},
           {"Existing group", "The given name already exists."},
           {"abc", "at least four characters"},
           {"  ab  ", "at least four characters"},
           {"a/bcd", "forbidden character '/'"},
           {"ab\\cd", "forbidden character '\\'"},
           {"abc?d", "forbidden character '?'"},
           {"ab#cd", "forbidden character '#'"},
           {"ab\ncd", "control character"},
       }) {
    auto a = Create(c.name, "private");
    EXPECT_EQ(a.status, 400) << c.name;
    EXPECT_THAT(a.body, HasSubstr("Invalid name")) << c.name;
    EXPECT_THAT(a.body, HasSubstr(c.message)) << c.name << "\n" << a.body;
  }
  EXPECT_FALSE(Stored("a/bcd").has_value());
}

TEST_F(GroupPostTest, OfConcurrentCreationsOfOneNameExactlyOneIsStored) {
  constexpr int kRequests = 8;
  std::atomic<int> created = 0;
  std::atomic<int> refused = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < kRequests; ++i) {
    // The index is captured by value because the loop goes on changing it while the threads run.
    // The counters are shared by reference and have to be atomic.
    threads.emplace_back([&, i] {
      auto a = Create("Race group", "public", kEve, "by " + std::to_string(i));
      if (a.status == 200) ++created;
      // The text is checked too, since a 400 alone could also be some other refusal.
      if (a.status == 400 && a.body.find("already exists") != std::string::npos) ++refused;
    });
  }
  for (auto& t : threads) t.join();
  // Each request must land in one of the two counters: 1 + 7 = 8. A request that lost the race but
  // got a 500 would leave the second one short.
  EXPECT_EQ(created.load(), 1);
  EXPECT_EQ(refused.load(), kRequests - 1);
}

TEST_F(GroupPostTest, RefusesTheFirstPathSegmentsOfTheSitesOwnPages) {
  // Even the shortest, "data", has the four characters a name needs, so the length rule doesn't
  // get in before the reserved names.
  for (const char* name : {"explore", "static", "data", "settings", "projects", "groups", "register", "about",
                           "dashboard", "markdown", "sanitize", "signin", "signout"}) {
    auto a = Create(name, "public");
    EXPECT_EQ(a.status, 400) << name;
    EXPECT_THAT(a.body, HasSubstr("is used by the pages of this site")) << name;
    EXPECT_FALSE(Stored(name).has_value()) << name;
  }
  // Only the whole segment in its exact letter case is reserved: "Settings" differs in case, and
  // "explorers" merely starts with "explore".
  EXPECT_EQ(Create("Settings", "public").status, 200);
  EXPECT_EQ(Create("explorers", "public").status, 200);
}

}  // namespace
}  // namespace vnx::web::handler::creation
