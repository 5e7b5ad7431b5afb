// Assigning testers over the real server, route table and stores.

#include "web/handler/assignment/assignment.h"

#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "store/task_sql.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::assignment {
namespace {

using routing::testing::kAda;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using routing::testing::kPublic;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// Tasks and Indexes read the store directly while Assign goes through the server, so a test
// compares what was answered with what was really saved.
class AssignmentTest : public routing::testing::AppTest {
 protected:
  // A missing or unreadable list fails the test but still returns an empty list, so the caller
  // runs on. Check the size before taking an item from the result.
  static domain::task::List Tasks(const char* user) {
    auto l = store::taskSQL(Engine()).Get(user);
    EXPECT_TRUE(l.Ok() && l->has_value());
    return l.Ok() && l->has_value() ? **l : domain::task::List{};
  }
  // Keeps list order and duplicates, so a caller can find an index that was given twice.
  static std::vector<int32_t> Indexes(const char* user) {
    std::vector<int32_t> out;
    for (const auto& item : Tasks(user).Tasks) out.push_back(item.Index);
    return out;
  }
  // The test is the path below the project, such as "testcases/Checked case". The testers go out
  // as they are, so a caller can send broken JSON; a null user sends the request signed out.
  static routing::testing::Answer Assign(const std::string& test, const std::string& testers, const char* user = kMia) {
    return SendForm("PUT", Path(kPublic, test + "/tester"), {{"newtesters", testers}}, user);
  }
};

TEST_F(AssignmentTest, EachTesterGetsOneItemAndTheTestStaysUnchanged) {
  AddCase(kPublic, "Assigned case");
  // Ada's list may already hold items, so only its growth is checked. Eve's list is expected to
  // start empty, as the exact counts below show.
  const std::size_t adaBefore = Tasks(kAda).Tasks.size();
  // Eve is no member; Ada named twice gets one open item: a second
  // assignment of a tester adds none.
  auto a = Assign("testcases/Assigned case", R"(["eve nobody", "ada admin", "ada admin"])");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, "");
  const auto eve = Tasks(kEve);
  // Stops the test here on a wrong count, since front() of an empty vector is undefined.
  ASSERT_EQ(eve.Tasks.size(), 1u);
  const domain::task::Item& item = eve.Tasks.front();
  EXPECT_EQ(item.Author.Actor(), kMia);
  EXPECT_EQ(item.ProjectID, ProjectOf(kPublic));
  EXPECT_EQ(item.Reference.ID, "Assigned case");
  EXPECT_EQ(item.Reference.Type, domain::task::ReferenceType::Case);
  EXPECT_TRUE(item.Deadline.IsZero());
  EXPECT_FALSE(item.Done);
  // The handler does not merge repeated names: it passes AddAll two one-item lists for Ada. The
  // growth by one therefore depends on how AddAll stores them.
  EXPECT_EQ(Tasks(kAda).Tasks.size(), adaBefore + 1);
  // Read back from the store, because the handler does set the testers on the record of its own
  // request.
  EXPECT_TRUE(StoredCase(kPublic, "Assigned case")->TestCaseVersions.front().Tester.empty());

  AddSequence(kPublic, "Assigned run", {"Assigned case"});
  ASSERT_EQ(Assign("testsequences/Assigned run", R"(["eve nobody"])").status, 200);
  const auto after = Tasks(kEve);
  ASSERT_EQ(after.Tasks.size(), 2u);
  // The handler sends each item with Index -1, so the 1 read back was given on saving. The newer
  // item, the one about the sequence, stands first.
  EXPECT_EQ(after.Tasks.front().Index, 1);
  EXPECT_EQ(after.Tasks.front().Reference.Type, domain::task::ReferenceType::Sequence);
}

// The assignment is kept as task items only: the Details of the test name
// whoever has an open one, so the page agrees with the notice of the
// assignment; a tester whose tasks are all done is named as done, on the
// page and in its print view alike.
TEST_F(AssignmentTest, TheTestsDetailsNameTheTestersWithTheirTasksOpenOrDone) {
  AddCase(kPublic, "Shown case");
  AddSequence(kPublic, "Shown run", {"Shown case"});
  // Cuts the page from the testers marker to the next closing dd. Without the marker the result is
  // empty, which satisfies any Not(HasSubstr(...)), so each negative check below needs a positive
  // one on the same page beside it.
  const auto details = [](const std::string& page) {
    auto a = Get(Path(kPublic, page), kMia);
    EXPECT_EQ(a.status, 200) << a.body;
    const std::size_t at = a.body.find("data-vnx-testers");
    return at == std::string::npos ? std::string() : a.body.substr(at, a.body.find("</dd>", at) - at);
  };
  for (const char* page : {"testcases/Shown case/", "testsequences/Shown run/"}) {
    EXPECT_THAT(details(page), HasSubstr("Nobody assigned")) << page;
  }
  // The case and the sequence containing it get different testers, so a name leaking from one page
  // to the other would show.
  ASSERT_EQ(Assign("testcases/Shown case", R"(["eve nobody", "ann lee"])").status, 200);
  ASSERT_EQ(Assign("testsequences/Shown run", R"(["bob builder"])").status, 200);
  EXPECT_THAT(details("testcases/Shown case/"), HasSubstr(kEve));
  EXPECT_THAT(details("testcases/Shown case/"), HasSubstr(kAnn));
  EXPECT_THAT(details("testcases/Shown case/"), Not(HasSubstr("Nobody assigned")));
  EXPECT_THAT(details("testsequences/Shown run/"), HasSubstr(kBob));
  EXPECT_THAT(details("testsequences/Shown run/"), Not(HasSubstr(kEve)));

  // Marks all of Eve's items done, so no open one is left to name her as open. The list is saved
  // through the store with the indexes it was read with.
  domain::task::List eve = Tasks(kEve);
  for (auto& item : eve.Tasks) item.Done = true;
  ASSERT_TRUE(store::taskSQL(Engine()).Add(eve).Ok());
  for (const char* page : {"testcases/Shown case/", "testcases/Shown case/print"}) {
    const std::string shown = details(page);
    EXPECT_THAT(shown, HasSubstr(fmt::format(R"(data-vnx-tester="{}" data-vnx-tester-done)", kEve))) << page;
    // The closing bracket right after the name matters: it matches only a tester without the done
    // attribute, so Ann must still count as open.
    EXPECT_THAT(shown, HasSubstr(fmt::format(R"(data-vnx-tester="{}">)", kAnn))) << page;
    EXPECT_THAT(shown, Not(HasSubstr("Nobody assigned"))) << page;
  }
  EXPECT_THAT(details("testsequences/Shown run/print"), HasSubstr(fmt::format(R"(data-vnx-tester="{}">)", kBob)));
  EXPECT_THAT(details("testsequences/Shown run/print"), Not(HasSubstr(kEve)));
}

TEST_F(AssignmentTest, EveryNameIsCheckedBeforeAnyItemIsAdded) {
  AddCase(kPublic, "Checked case");
  // Eve is a valid first name in several rows, so an item stored before the later names were
  // checked would show in her count.
  const std::size_t before = Tasks(kEve).Tasks.size();
  struct Try {
    const char* what;
    std::string testers;
    const char* user;
    int status;
    const char* message;
  };
  // The first two rows send a good list, so their 403 depends on who asks. The next three are
  // readable arrays with a name that has no account, refused by getTesters. The last five fail
  // earlier, in testerNames, and so answer "Invalid input".
  for (const Try& t : {
           Try{"a tester without AssignCase", R"(["eve nobody"])", kBob, 403, "Unauthorized"},
           Try{"an anonymous visitor", R"(["eve nobody"])", nullptr, 403, "Unauthorized"},
           Try{"a name of nobody second", R"(["eve nobody", "ghost"])", kMia, 400, "named “<bdi>ghost</bdi>”"},
           Try{"an empty name", R"(["eve nobody", ""])", kMia, 400, "named “<bdi></bdi>”"},
           Try{"a NUL", R"(["\u0000"])", kMia, 400, "assignment failed"},
           Try{"no JSON", "eve nobody", kMia, 400, "Invalid input"},
           Try{"an empty value", "", kMia, 400, "Invalid input"},
           Try{"no array of strings", R"([1, 2])", kMia, 400, "Invalid input"},
           Try{"no array", R"({"eve nobody": true})", kMia, 400, "Invalid input"},
           Try{"broken JSON", R"(["eve nobody")", kMia, 400, "Invalid input"},
       }) {
    auto a = Assign("testcases/Checked case", t.testers, t.user);
    EXPECT_EQ(a.status, t.status) << t.what << ": " << a.body;
    EXPECT_THAT(a.body, HasSubstr(t.message)) << t.what;
  }
  // One check after the loop covers all ten rows, since an item saved by any of them would still
  // be there.
  EXPECT_EQ(Tasks(kEve).Tasks.size(), before);
  // The answer says which name it could not find, escaped, in one dialog
  // when the page asks for the fragment.
  auto unknown = SendForm("PUT", Path(kPublic, "testcases/Checked case/tester"),
                          {{"newtesters", R"(["eve nobody", "<b>ghost</b>"])"}, {"fragment", "true"}}, kMia);
  EXPECT_EQ(unknown.status, 400);
  EXPECT_THAT(unknown.body, HasSubstr("modal-body"));
  EXPECT_THAT(unknown.body, Not(HasSubstr("<!DOCTYPE html>")));
  // Only the typed name is escaped, before it is put into the message: its b tags arrive as text
  // while the surrounding bdi stays markup.
  EXPECT_THAT(unknown.body, HasSubstr("We were unable to assign the requested user as tester. There is no account "
                                      "named “<bdi>&lt;b&gt;ghost&lt;/b&gt;</bdi>”."));
  EXPECT_EQ(Tasks(kEve).Tasks.size(), before);
  // An empty array is valid input: no name is looked up, no list is built, and the answer is still
  // 200.
  auto none = Assign("testcases/Checked case", "[]");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(Tasks(kEve).Tasks.size(), before);
}

// Assignments of one tester at once leave one open task: each sees the
// one saved before it.
TEST_F(AssignmentTest, ConcurrentAssignmentsOfOneTesterLeaveOneOpenTask) {
  AddCase(kPublic, "Raced case");
  const std::size_t before = Tasks(kAnn).Tasks.size();
  constexpr int kRacers = 6;
  // Sized before the threads start, so each one writes its own element and no lock is needed. The
  // statuses are read only after every join.
  std::vector<int> statuses(kRacers);
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    // The loop variable is captured by value; by reference, a thread could read it after it had
    // moved on and write to the wrong element.
    racers.emplace_back([&, i] { statuses[i] = Assign("testcases/Raced case", R"(["ann lee"])").status; });
  }
  for (auto& t : racers) t.join();
  EXPECT_THAT(statuses, ::testing::Each(200));
  const auto indexes = Indexes(kAnn);
  EXPECT_EQ(indexes.size(), before + 1);
  // A set drops duplicates, so equal sizes mean that no two items of Ann share an index.
  EXPECT_EQ(std::set<int32_t>(indexes.begin(), indexes.end()).size(), indexes.size());
}

}  // namespace
}  // namespace vnx::web::handler::assignment
