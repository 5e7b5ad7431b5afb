// Deleting cases, sequences, projects and roles over the real server, route
// table and stores.

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/comment_store.h"
#include "web/handler/deletion/project.h"
#include "web/handler/deletion/test.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::deletion {
namespace {

using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using routing::testing::kPublic;
using ::testing::HasSubstr;

// Adds nothing of its own to AppTest; it only gives these tests a suite name.
class DeletionTest : public routing::testing::AppTest {};

// Three refused users come first and the permitted one last, on the same case, so the final
// success also shows that the refusals left the case whole.
TEST_F(DeletionTest, ACaseGoesAndTheAnswerLeadsToTheListFragment) {
  AddCase(kPublic, "Doomed case", 2);
  // The cast gives the list one element type: with a plain nullptr among the names, the type of
  // the braced list could not be deduced.
  for (const char* user : {kBob, kEve, static_cast<const char*>(nullptr)}) {
    auto refused = Request("DELETE", Path(kPublic, "testcases/Doomed case/"), user);
    EXPECT_EQ(refused.status, 403) << (user ? user : "anonymous");
  }
  // Stops the test here if a refused request removed the case after all; the 303 below would then
  // say nothing about mia's right to delete.
  ASSERT_TRUE(StoredCase(kPublic, "Doomed case").has_value());

  auto a = Request("DELETE", Path(kPublic, "testcases/Doomed case/"), kMia);
  ASSERT_EQ(a.status, 303) << a.body;
  // The target is the list of cases and not the deleted page. The blanks in the owner's and the
  // project's name are percent-encoded, so "ann lee" reads "ann%20lee".
  EXPECT_EQ(a.header.Get("Location"), "/ann%20lee/Public%20tests/testcases?fragment=true");
  EXPECT_EQ(a.body, "");
  EXPECT_FALSE(StoredCase(kPublic, "Doomed case").has_value());
  EXPECT_EQ(Get(Path(kPublic, "testcases/Doomed case/"), kAnn).status, 404);
}

// Both refusals are a 403, but only the anonymous one is checked for the offer to sign in. The
// stored sequence is looked up in between, before a permitted user deletes it.
TEST_F(DeletionTest, ASequenceAsksForASignedInUserFirst) {
  AddCase(kPublic, "Kept case");
  AddSequence(kPublic, "Doomed run", {"Kept case"});
  auto anonymous = Request("DELETE", Path(kPublic, "testsequences/Doomed run/"), nullptr);
  EXPECT_EQ(anonymous.status, 403);
  EXPECT_THAT(anonymous.body, ::testing::HasSubstr("data-vnx-sign-in-offer"));
  EXPECT_TRUE(StoredSequence(kPublic, "Doomed run").has_value());
  EXPECT_EQ(Request("DELETE", Path(kPublic, "testsequences/Doomed run/"), kBob).status, 403);

  auto a = Request("DELETE", Path(kPublic, "testsequences/Doomed run/"), kAnn);
  ASSERT_EQ(a.status, 303) << a.body;
  EXPECT_EQ(a.header.Get("Location"), "/ann%20lee/Public%20tests/testsequences?fragment=true");
  EXPECT_FALSE(StoredSequence(kPublic, "Doomed run").has_value());
  // A sequence only lists its cases, so deleting it must leave them stored.
  EXPECT_TRUE(StoredCase(kPublic, "Kept case").has_value());
}

TEST_F(DeletionTest, RolesGoByTheirNameAsAJSONString) {
  AddProject("Role tests", domain::visibility::Visibility::Public);
  const std::string roles = Path("Role tests", "settings/permission/roles/delete");
  EXPECT_EQ(SendJson("DELETE", roles, "\"Tester\"", kMia).status, 403);  // a Manager lacks EditPermissions

  // Two ways to fail in roleName: Tester without quotes is no JSON at all, while 42 is valid JSON
  // but no string. Both end in the same 400, before the project is touched.
  auto bare = SendJson("DELETE", roles, "Tester", kAnn);
  EXPECT_EQ(bare.status, 400);
  EXPECT_THAT(bare.body, HasSubstr("Couldn&#39;t delete role."));
  EXPECT_EQ(SendJson("DELETE", roles, "42", kAnn).status, 400);
  // The project starts with four roles, so an unchanged count shows that neither refused body
  // removed one.
  EXPECT_EQ(StoredProject("Role tests").Roles.size(), 4u);

  // Erasing a name that is not among the roles does nothing, so the request succeeds and the count
  // stays at four.
  auto unknown = SendJson("DELETE", roles, "\"Nobody\"", kAnn);
  EXPECT_EQ(unknown.status, 200);
  EXPECT_EQ(StoredProject("Role tests").Roles.size(), 4u);

  // Only the first JSON value of the body is read, so the words behind "Tester" do not matter.
  auto tester = SendJson("DELETE", roles, "\"Tester\" and more", kAnn);
  ASSERT_EQ(tester.status, 200) << tester.body;
  EXPECT_EQ(tester.body, "");
  EXPECT_FALSE(StoredProject("Role tests").Roles.contains("Tester"));
  // Bob held the role: his membership stays, naming it, and grants nothing.
  EXPECT_EQ(StoredProject("Role tests").UserMembers.at(domain::id::ActorID(kBob)).Role, "Tester");
  EXPECT_TRUE(StoredProject("Role tests").UserMembers.contains(domain::id::ActorID(kMia)));
  EXPECT_EQ(Get(Path("Role tests", "testcases/"), kBob).status, 200);  // public: still readable

  // Not the owner's role: the owner would be locked out.
  auto owner = SendJson("DELETE", roles, "\"Owner\"", kAnn);
  EXPECT_EQ(owner.status, 400);
  EXPECT_THAT(owner.body, HasSubstr("Couldn&#39;t delete role."));
  EXPECT_TRUE(StoredProject("Role tests").Roles.contains("Owner"));
}

TEST_F(DeletionTest, AProjectGoesWithItsCommentsAndIsGoneFromTheLists) {
  AddProject("Doomed project", domain::visibility::Visibility::Public);
  AddCase("Doomed project", "Commented case");
  // The comment goes in through the server, so there is a row with the text 'bye' whose absence
  // can be checked after the deletion.
  ASSERT_EQ(SendForm("PUT", Path("Doomed project", "testcases/Commented case/"), {{"commentText", "bye"}}, kBob).status,
            200);
  const std::string target = Path("Doomed project", "settings/project");
  EXPECT_EQ(Request("DELETE", target, kMia).status, 403);  // a Manager lacks DeleteProject
  EXPECT_EQ(Request("DELETE", target, nullptr).status, 403);

  auto a = Request("DELETE", target, kAnn);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, "");
  EXPECT_EQ(Get(Path("Doomed project", "dashboard/"), kAnn).status, 404);
  EXPECT_THAT(Get("/explore/projects", kAnn).body, ::testing::Not(HasSubstr("Doomed project")));
  // Starts at -1 so that a query which hands over no row cannot pass for a count of zero.
  int64_t comments = -1;
  // Counts by text over the whole table: with the project gone, a join through it would miss a
  // comment left behind.
  auto counted = Engine()->Query("SELECT count(*) FROM comment WHERE text = 'bye'", {},
                                 [&](const platform::orm::Record& rec) -> platform::base::Result<void> {
                                   comments = std::get<int64_t>(rec.values.at(0));
                                   return {};
                                 });
  ASSERT_TRUE(counted.Ok());
  EXPECT_EQ(comments, 0);
  // A second deletion finds no project any more.
  EXPECT_EQ(Request("DELETE", target, kAnn).status, 404);
}

}  // namespace
}  // namespace vnx::web::handler::deletion
