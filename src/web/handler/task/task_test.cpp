// The task list pages and marking items done over the real server, route
// table and stores.

#include "web/handler/task/task.h"

#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/task_sql.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::task {
namespace {

using routing::testing::kAda;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kPublic;
using ::testing::HasSubstr;
using ::testing::Not;

// Adds a direct read of the stored list, so that the tests can check the done flag without relying
// on what the pages show.
class TaskListTest : public routing::testing::AppTest {
 protected:
  static domain::task::List Tasks(const char* user) {
    auto l = store::taskSQL(Engine()).Get(user);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a missing list is recorded
    // as a failure and an empty one is returned.
    EXPECT_TRUE(l.Ok() && l->has_value());
    return l.Ok() && l->has_value() ? **l : domain::task::List{};
  }
  // A null user sends the request without a sign-in.
  static routing::testing::Answer Done(const std::string& body, const char* user) {
    return SendJson("PUT", "/dashboard/tasks/opened", body, user);
  }
};

TEST_F(TaskListTest, AVisitorWhoIsNotSignedInGets400OnEveryRoute) {
  // The four paths pair the open and the done list with the full page and the fragment.
  for (const char* path : {"/dashboard/tasks/opened", "/dashboard/tasks/closed", "/dashboard/tasks/opened/async",
                           "/dashboard/tasks/closed/async"}) {
    auto a = Get(path);
    EXPECT_EQ(a.status, 400) << path;
    EXPECT_THAT(a.body, HasSubstr("You have to be signed-in to see your Tasks")) << path;
  }
  // The body is a well-formed index, so the 400 can only come from the missing sign-in; the title
  // checked below tells it from the answer to a bad body.
  auto put = Done("0", nullptr);
  EXPECT_EQ(put.status, 400);
  EXPECT_THAT(put.body, HasSubstr("No signed-in user"));
}

// A bookmarked list opened after the session ended leads on: the page
// comes inside the frame and offers the sign-in, and so does the dialog of
// a tab.
TEST_F(TaskListTest, AVisitorIsOfferedTheSignIn) {
  auto page = Get("/dashboard/tasks/opened");
  EXPECT_THAT(page.body, HasSubstr("vnx-navbar"));
  EXPECT_THAT(page.body, HasSubstr("id=\"vnx-sign-in\""));
  EXPECT_THAT(page.body, HasSubstr("data-vnx-sign-in-offer"));
  EXPECT_THAT(Get("/dashboard/tasks/closed/async").body, HasSubstr("data-vnx-sign-in-offer"));
}

TEST_F(TaskListTest, AUserWithoutItemsSeesEmptyTabs) {
  auto opened = Get("/dashboard/tasks/opened", kAda);
  ASSERT_EQ(opened.status, 200) << opened.body;
  // The doctype tells a full page from a fragment: it has to be present here and absent from the
  // async answer below.
  EXPECT_THAT(opened.body, HasSubstr("<!DOCTYPE html>"));
  EXPECT_THAT(opened.body, HasSubstr("No open tasks."));
  auto closed = Get("/dashboard/tasks/closed/async", kAda);
  ASSERT_EQ(closed.status, 200);
  EXPECT_THAT(closed.body, Not(HasSubstr("<!DOCTYPE html>")));
  EXPECT_THAT(closed.body, HasSubstr("No done tasks yet."));
  // Marking an index no item bears changes nothing.
  EXPECT_EQ(Done("3", kAda).status, 200);
}

TEST_F(TaskListTest, AnAssignedItemIsOpenUntilMarkedDone) {
  AddCase(kPublic, "Task case");
  ASSERT_EQ(
      SendForm("PUT", Path(kPublic, "testcases/Task case/tester"), {{"newtesters", R"(["bob builder"])"}}, kAnn).status,
      200);
  // The index is read back from the store, so the test does not depend on how items are numbered.
  const int32_t index = Tasks(kBob).Tasks.front().Index;

  auto opened = Get("/dashboard/tasks/opened/async", kBob);
  ASSERT_EQ(opened.status, 200);
  // The link is percent-encoded, so the spaces in the owner, project and case names appear as %20.
  EXPECT_THAT(opened.body, HasSubstr("/ann%20lee/Public%20tests/testcases/Task%20case/"));
  EXPECT_THAT(opened.body, HasSubstr("data-vnx-task-done=\"" + std::to_string(index) + "\""));
  EXPECT_THAT(Get("/dashboard/tasks/closed", kBob).body, Not(HasSubstr("Task%20case")));

  // In turn: no JSON value at all, a string, a fraction, an array and text that is not JSON.
  for (const char* bad : {"", "\"1\"", "1.5", "[1]", "x"}) {
    auto a = Done(bad, kBob);
    EXPECT_EQ(a.status, 400) << bad;
    EXPECT_THAT(a.body, HasSubstr("Could not update asks")) << bad;
  }
  // Checked after the whole loop: none of the refused bodies may have changed the stored item.
  EXPECT_FALSE(Tasks(kBob).Tasks.front().Done);

  // Only the first JSON value of the body is read, so text after the number does not spoil the
  // request.
  ASSERT_EQ(Done(std::to_string(index) + " trailing", kBob).status, 200);
  EXPECT_TRUE(Tasks(kBob).Tasks.front().Done);
  EXPECT_THAT(Get("/dashboard/tasks/closed", kBob).body, HasSubstr("Task%20case"));
  EXPECT_THAT(Get("/dashboard/tasks/opened", kBob).body, Not(HasSubstr("Task%20case")));
  // Once more leaves it done.
  ASSERT_EQ(Done(std::to_string(index), kBob).status, 200);
  EXPECT_TRUE(Tasks(kBob).Tasks.front().Done);
}

// A tester taken off a private project no longer sees its tasks, which
// would lead to a refusal; those of projects still open to them stay.
TEST_F(TaskListTest, TheItemsOfAProjectTheUserMayNoLongerSeeAreLeftOut) {
  const std::string leaving = "Leaving tests";
  AddProject(leaving, domain::visibility::Visibility::Private);
  // Both projects get a case of the same name, so the links differ in the project alone. The
  // public one is the control: without it, a page that lost every item would pass too.
  for (const std::string& project : {leaving, std::string(kPublic)}) {
    AddCase(project, "Left case");
    ASSERT_EQ(SendForm("PUT", Path(project, "testcases/Left case/tester"), {{"newtesters", R"(["bob builder"])"}}, kAnn)
                  .status,
              200);
  }
  const std::string leavingLink = "/ann%20lee/Leaving%20tests/testcases/Left%20case/";
  const std::string publicLink = "/ann%20lee/Public%20tests/testcases/Left%20case/";
  // Shows that the item is listed while bob is still a member, so its absence later is due to the
  // lost membership.
  EXPECT_THAT(Get("/dashboard/tasks/opened", kBob).body, HasSubstr(leavingLink));

  domain::project::Project p = StoredProject(leaving);
  // Only the membership is removed; the item stays in bob's stored list, so hiding it is left to
  // the filter applied when the list is read.
  p.UserMembers.erase(domain::id::ActorID(kBob));
  ASSERT_TRUE(projects_->Add(p).Ok());
  // Confirms that the project is really closed to bob before the task pages are checked.
  ASSERT_EQ(Get(Path(leaving, "testcases/Left case/"), kBob).status, 403);

  for (const char* path : {"/dashboard/tasks/opened", "/dashboard/tasks/opened/async"}) {
    auto a = Get(path, kBob);
    ASSERT_EQ(a.status, 200) << path;
    EXPECT_THAT(a.body, Not(HasSubstr(leavingLink))) << path;
    EXPECT_THAT(a.body, HasSubstr(publicLink)) << path;
  }
  // The done tab leaves them out too.
  for (const domain::task::Item& item : Tasks(kBob).Tasks) {
    // Marks the hidden item done as well, which works because the update searches the unfiltered
    // list. Were it still open, the done tab would lack its link for that reason alone and the
    // check below would prove nothing.
    ASSERT_EQ(Done(std::to_string(item.Index), kBob).status, 200);
  }
  EXPECT_THAT(Get("/dashboard/tasks/closed/async", kBob).body, Not(HasSubstr(leavingLink)));
  EXPECT_THAT(Get("/dashboard/tasks/closed/async", kBob).body, HasSubstr(publicLink));
}

}  // namespace
}  // namespace vnx::web::handler::task
