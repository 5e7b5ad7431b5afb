// Writes that name a case at the same moment as its rename, over the real
// server, route table and stores: each write applies to the case it loaded,
// whatever it is named by then, or is answered as for a case that is not
// there (404), or (a sequence that chose the case by its name) as a choice
// to be made again (409); none blames the server, and nothing is left half
// written.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/json.h"
#include "store/task_sql.h"
#include "web/routing/testing/app.h"
#include "web/routing/testing/race.h"

namespace vnx::web::handler::update {
namespace {

using platform::base::Json;
using routing::testing::Answer;
using routing::testing::AtOnce;
using routing::testing::ExpectIntactDatabase;
using routing::testing::ExpectNoServerFault;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kPublic;
using routing::testing::QueryText;
using routing::testing::ServerFaultWatch;
using ::testing::AnyOf;
using ::testing::Eq;

// Which request wins is up to the scheduler, so each race is repeated, with a new case per round,
// to meet different orders.
constexpr int kRounds = 30;

// Fixture for races between a rename and another write to the same case. The tests note the row id
// of the case first, because the name may change during the race while the row stays, then run
// both requests through AtOnce and compare the answers with what the database holds for that row.
class RenameRaceTest : public routing::testing::AppTest {
 protected:
  // The edit of the case as AddCase stored it, under the name `to`: a
  // rename alone.
  static Answer RenameCase(const std::string& from, const std::string& to) {
    // These steps, like the other fields below, have to match what AddCase stores. A difference
    // would turn the rename into an edit of the content as well.
    Json steps = Json::array();
    steps.push_back(Json{{"ID", 1}, {"Actual", "Open the page"}, {"Expected", "It opens"}});
    steps.push_back(Json{{"ID", 2}, {"Actual", "Press the button"}, {"Expected", "It works"}});
    // The description is built from the old name, since that is how the case was stored; using the
    // new name here would change the text too.
    Json data{{"InputTestCaseName", to},
              {"InputTestCaseDescription", "Checks " + from},
              {"InputTestCasePreconditions", Json::array({"Signed in"})},
              {"InputHours", 0},
              {"InputMinutes", 30},
              {"InputTestCaseSUTVersions", Json::object()},
              {"InputSteps", steps}};
    Json edit{{"IsMinor", false}, {"InputCommitMessage", ""}, {"Data", data}};
    return SendJson("PUT", Path(kPublic, "testcases/" + from + "/update"), platform::base::ToJsonText(edit), kAnn);
  }

  // Assigns bob as tester through the name of the case, which is what makes the request sensitive
  // to a rename.
  static Answer AssignBob(const std::string& name) {
    return SendForm("PUT", Path(kPublic, "testcases/" + name + "/tester"), {{"newtesters", R"(["bob builder"])"}},
                    kAnn);
  }

  static domain::task::List Tasks(const char* user) {
    auto l = store::taskSQL(Engine()).Get(user);
    EXPECT_TRUE(l.Ok()) << l.Err().Message();
    // A user without a stored list gets an empty one, so callers can loop over the result without
    // a check. A failed read is reported and gives an empty list as well.
    return l.Ok() && l->has_value() ? **l : domain::task::List{};
  }
  // Returns the number of task items for the case as text. The condition is pasted into the SQL as
  // it stands, and the default "1" is true for each row, so it filters nothing.
  static std::string ItemsOf(int64_t caseRow, const std::string& where = "1") {
    return QueryText("SELECT count(*) FROM todo_items WHERE reference_type = 0 AND reference_id = ? AND " + where,
                     {caseRow});
  }
  // Looks the row up by name and must run before the race, while the name is still valid. A
  // missing case is reported and gives 0.
  static int64_t CaseRow(const std::string& name) {
    auto c = StoredCase(kPublic, name);
    EXPECT_TRUE(c.has_value()) << name;
    return c ? c->Id : 0;
  }

  // No task item refers to a case that is gone.
  static void ExpectNoOrphanItems() {
    // Counts the items that point at a case without versions left.
    EXPECT_EQ(QueryText("SELECT count(*) FROM todo_items WHERE reference_type = 0 AND reference_id NOT IN "
                        "(SELECT test_case_id FROM test_case_versions)"),
              "0");
  }
};

TEST_F(RenameRaceTest, ATesterAssignedWhileTheCaseIsRenamedGetsTheCase) {
  ServerFaultWatch log;
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = fmt::format("Assigned case {}", round);
    AddCase(kPublic, name);
    const int64_t row = CaseRow(name);
    // The answers come back in the order of the jobs: index 0 is the assignment, index 1 the
    // rename.
    const auto answers = AtOnce({[&] { return AssignBob(name); }, [&] { return RenameCase(name, name + " x"); }});
    // An assignment must not get in the way of the rename, so there is one acceptable answer here.
    ASSERT_EQ(answers[1].status, 201) << answers[1].body;
    ExpectNoServerFault(answers[0], name);
    // 200 if the case was found under its old name, 404 if the rename came first.
    EXPECT_THAT(answers[0].status, AnyOf(Eq(200), Eq(404))) << name << ": " << answers[0].body;
    // The answer has to agree with the data: one item after a 200, none after a 404. An item
    // behind a 404 would be a write left half done.
    EXPECT_EQ(ItemsOf(row), answers[0].status == 200 ? "1" : "0") << name;
  }
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

TEST_F(RenameRaceTest, ATaskMarkedDoneWhileItsCaseIsRenamedOrDeletedIsDoneOrGone) {
  ServerFaultWatch log;
  // The same race is run against a rename and against a deletion, which allow different outcomes.
  for (bool deleted : {false, true}) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string name = fmt::format("Task case {} {}", deleted, round);
      AddCase(kPublic, name);
      const int64_t row = CaseRow(name);
      // The task has to exist before the race, as it is what bob marks as done.
      ASSERT_EQ(AssignBob(name).status, 200);
      // Bob's list may still hold tasks of earlier rounds, so the item is found by the name of its
      // case. The -1 remains if there is none, and the check after the loop stops the test.
      int32_t index = -1;
      for (const auto& item : Tasks(kBob).Tasks) {
        if (item.Reference.ID == name) index = item.Index;
      }
      ASSERT_GE(index, 0) << name;
      const auto answers = AtOnce({
          [&] { return SendJson("PUT", "/dashboard/tasks/opened", std::to_string(index), kBob); },
          [&] {
            return deleted ? Request("DELETE", Path(kPublic, "testcases/" + name + "/"), kAnn)
                           : RenameCase(name, name + " x");
          },
      });
      // A deletion is answered with a redirect, 303, and a rename with 201.
      ASSERT_EQ(answers[1].status, deleted ? 303 : 201) << answers[1].body;
      ExpectNoServerFault(answers[0], name);
      if (deleted) {
        EXPECT_THAT(answers[0].status, AnyOf(Eq(200), Eq(404))) << name << ": " << answers[0].body;
        // Whether the task was marked before or after the deletion, its item goes with the case.
        EXPECT_EQ(ItemsOf(row), "0") << name;
      } else {
        // With a rename there is no 404 to accept: the task exists throughout and must end up
        // done.
        EXPECT_EQ(answers[0].status, 200) << name << ": " << answers[0].body;
        EXPECT_EQ(ItemsOf(row, "done = 1"), "1") << name;
      }
    }
  }
  ExpectNoOrphanItems();
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

TEST_F(RenameRaceTest, ASequenceMadeWhileItsCaseIsRenamedListsItOrIsNotMade) {
  ServerFaultWatch log;
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = fmt::format("Sequenced case {}", round);
    const std::string sequence = fmt::format("Made sequence {}", round);
    AddCase(kPublic, name);
    // Kept to recognise the case inside the sequence, whatever its name is by then.
    const int64_t row = CaseRow(name);
    const auto answers = AtOnce({
        [&] {
          return SendForm("POST", Path(kPublic, "testsequences/save"),
                          {{"inputTestSequenceName", sequence},
                           {"inputTestSequenceDescription", "Runs it"},
                           {"inputTestSequenceTestCase", name},
                           {"inputTestSequenceLabels", "[]"}},
                          kAnn);
        },
        [&] { return RenameCase(name, name + " x"); },
    });
    ASSERT_EQ(answers[1].status, 201) << answers[1].body;
    ExpectNoServerFault(answers[0], sequence);
    // Saving a sequence redirects with 303. The 409 means that the chosen name no longer led to a
    // case when the sequence was saved.
    EXPECT_THAT(answers[0].status, AnyOf(Eq(303), Eq(409))) << sequence << ": " << answers[0].body;
    auto made = StoredSequence(kPublic, sequence);
    // The sequence exists exactly when the answer said so; a sequence stored behind a 409 would
    // fail here.
    EXPECT_EQ(made.has_value(), answers[0].status == 303) << sequence;
    // Made before the rename, the sequence lists the case; after it, the
    // name finds no case, and the answer says which.
    if (made) {
      // An ASSERT, because the next line reads the first case and there must be one.
      ASSERT_EQ(made->SequenceVersions.front().Cases.size(), 1u) << sequence;
      // Compared by row and not by name, since the case may have been renamed after the sequence
      // was made.
      EXPECT_EQ(made->SequenceVersions.front().Cases.front().Id, row) << sequence;
    } else {
      EXPECT_THAT(answers[0].body, ::testing::HasSubstr("The test case " + name + " was renamed or deleted"))
          << sequence;
    }
  }
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

TEST_F(RenameRaceTest, ACaseDeletedWhileItIsRenamedIsDeleted) {
  ServerFaultWatch log;
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = fmt::format("Doomed case {}", round);
    AddCase(kPublic, name);
    const int64_t row = CaseRow(name);
    const auto answers = AtOnce({
        [&] { return Request("DELETE", Path(kPublic, "testcases/" + name + "/"), kAnn); },
        [&] { return RenameCase(name, name + " x"); },
    });
    // Either request may lose this race, so both answers are checked for a server fault.
    for (const Answer& a : answers) ExpectNoServerFault(a, name);
    const Answer& removed = answers[0];
    const Answer& renamed = answers[1];
    // Three pairs can come out: 303 with 201 if both applied, 303 with 404 if the deletion came
    // first, and 404 with 201 if the deletion no longer found the old name.
    EXPECT_THAT(removed.status, AnyOf(Eq(303), Eq(404))) << name << ": " << removed.body;
    EXPECT_THAT(renamed.status, AnyOf(Eq(201), Eq(404))) << name << ": " << renamed.body;
    // One of them came first; a deletion that was answered 303 deleted the
    // case, under whichever name it had.
    EXPECT_TRUE(removed.status == 303 || renamed.status == 201) << name;
    // Counts by row, so a case that survived under its new name is found as well. A surviving case
    // has exactly one version, because a rename alone adds none; after a 303 there must be none
    // left.
    const std::string versions = QueryText("SELECT count(*) FROM test_case_versions WHERE test_case_id = ?", {row});
    EXPECT_EQ(versions, removed.status == 303 ? "0" : "1") << name;
  }
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

}  // namespace
}  // namespace vnx::web::handler::update
