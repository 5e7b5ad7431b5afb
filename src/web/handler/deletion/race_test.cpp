// Deletions of cases and sequences at the same moment as writes to them,
// over the real server, route table and stores: a deleted test stays
// deleted, a write that finds it gone changes nothing and is answered as
// for a test that does not exist, and no row is left that refers to it.

#include <latch>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/json.h"
#include "store/comment_store.h"
#include "store/database.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::deletion {
namespace {

using domain::id::TestKind;
using platform::base::Json;
using routing::testing::Answer;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kMia;
using routing::testing::kPublic;
using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;
using ::testing::Not;

// Which side wins a race is left to the scheduler, so one round proves little; repeating it gives
// both orders a chance to occur.
constexpr int kRaceRounds = 30;

// Tests here start a write and a deletion together, then accept the answers of either order but
// only one final state. The fixture holds what they share: the race itself, the requests in the
// shape the pages send, and queries that look past the stores into the tables for rows left
// behind. Its members are static and work on the suite's one server and database, so each round
// uses names of its own.
class DeletionRaceTest : public routing::testing::AppTest {
 protected:
  // The base set-up has to run first, since adding a case needs what it creates. "Listed case"
  // serves as the content of the sequences in several tests and is not deleted by them.
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    AddCase(kPublic, "Listed case");
  }

  // Runs the write and the deletion at the same moment, each on a thread
  // of its own; their answers.
  template <class Write, class Remove>
  static std::pair<Answer, Answer> Race(Write write, Remove remove) {
    // Each thread counts the latch down and waits, so neither sends its request before both have
    // been started. Without it the first thread could be done before the second one exists.
    std::latch start(2);
    // Each answer is written by one thread and read only after both joins, so no lock is needed.
    Answer written;
    Answer removed;
    std::thread a([&] {
      start.arrive_and_wait();
      written = write();
    });
    std::thread b([&] {
      start.arrive_and_wait();
      removed = remove();
    });
    // Both threads hold references to the locals above and must have ended before the function
    // returns.
    a.join();
    b.join();
    return {written, removed};
  }

  // Sent by the owner, so a permission cannot fail; only a deletion that came first can turn the
  // 303 into a 404.
  static Answer DeleteCase(const std::string& name) {
    return Request("DELETE", Path(kPublic, "testcases/" + name + "/"), kAnn);
  }
  static Answer DeleteSequence(const std::string& name) {
    return Request("DELETE", Path(kPublic, "testsequences/" + name + "/"), kAnn);
  }

  // The first column of the first row, as text.
  static std::string Scalar(const std::string& sql, const std::vector<platform::orm::Value>& args = {}) {
    // Kept when the query gives no row, or a value that is neither NULL, an integer nor a text. It
    // differs from "0" and "ok", so such a result fails the comparisons instead of passing as a
    // count.
    std::string out = "<no row>";
    bool first = true;
    auto r = Engine()->Query(sql, args, [&](const platform::orm::Record& rec) -> platform::base::Result<void> {
      // Further rows are skipped with a success, because an error returned here would count as a
      // failure of the query.
      if (!first) return {};
      first = false;
      const auto& v = rec.values.at(0);
      if (platform::orm::IsNull(v))
        out = "NULL";
      else if (auto* n = std::get_if<int64_t>(&v))
        out = std::to_string(*n);
      else if (auto* s = std::get_if<std::string>(&v))
        out = *s;
      return {};
    });
    // The error is asked for its message only when there is one.
    EXPECT_TRUE(r.Ok()) << (r.Ok() ? std::string() : r.Err().Message());
    return out;
  }

  // The versions stored for the case row of that name, deleted or not.
  static std::string CaseVersionRows(const std::string& name) {
    // Goes through the versions because the case's own row can outlast its deletion: a case
    // without versions is a deleted one. The two question marks take the project's name and the
    // case's name, in this order.
    return Scalar(
        "SELECT count(*) FROM test_case_versions v JOIN test_cases c ON c.id = v.test_case_id "
        "JOIN projects p ON p.id = c.project_id WHERE p.name = ? AND c.name = ?",
        {std::string(kPublic), name});
  }
  // A deleted sequence, unlike a case, loses its own row, so this count must be zero after a
  // deletion.
  static std::string SequenceRows(const std::string& name) {
    return Scalar(
        "SELECT count(*) FROM test_sequences s JOIN projects p ON p.id = s.project_id WHERE p.name = ? AND "
        "s.name = ?",
        {std::string(kPublic), name});
  }

  // The database is sound and no row refers to a deleted case or sequence.
  static void ExpectNoOrphans() {
    EXPECT_EQ(Scalar("PRAGMA integrity_check"), "ok");
    // The check yields one row for each broken reference, so a count of zero means that there is
    // none.
    EXPECT_EQ(Scalar("SELECT count(*) FROM pragma_foreign_key_check"), "0");
    // Each query counts the rows that still refer to something deleted, and each must give zero.
    // They follow the two rules of deletion: a case is gone when it has no row in
    // test_case_versions, a sequence when it has none in test_sequences. So the case ids are
    // compared with the versions and not with test_cases, where a deleted case could still be
    // found.
    const std::vector<std::pair<std::string, std::string>> orphans{
        {"task items of deleted tests",
         "SELECT count(*) FROM todo_items WHERE (reference_type = 0 AND reference_id NOT IN "
         "(SELECT test_case_id FROM test_case_versions)) OR (reference_type = 1 AND reference_id NOT IN "
         "(SELECT id FROM test_sequences))"},
        {"comments of deleted tests",
         "SELECT count(*) FROM comment WHERE (is_case = 1 AND test_id NOT IN (SELECT test_case_id FROM "
         "test_case_versions)) OR (is_case = 0 AND test_id NOT IN (SELECT id FROM test_sequences))"},
        {"label links of deleted cases",
         "SELECT count(*) FROM test_case_labels WHERE test_case NOT IN (SELECT test_case_id FROM "
         "test_case_versions)"},
        {"case protocols tagged with a sequence protocol that is gone",
         "SELECT count(*) FROM test_case_protocols WHERE test_sequence <> 0 AND test_sequence NOT IN "
         "(SELECT id FROM test_sequence_protocols)"},
        {"sequence protocols of deleted sequences",
         "SELECT count(*) FROM test_sequence_protocols WHERE test_sequence NOT IN (SELECT id FROM test_sequences)"},
    };
    // The label tells which kind of row was left behind; the numbers alone would not.
    for (const auto& [what, sql] : orphans) EXPECT_EQ(Scalar(sql), "0") << what;
  }

  // The edit of the case as AddCase stored it, with another description.
  static Json CaseEdit(const std::string& name, int editedVersion) {
    // The same steps as stored, so that the description is what the edit changes.
    Json steps = Json::array();
    steps.push_back(Json{{"ID", 1}, {"Actual", "Open the page"}, {"Expected", "It opens"}});
    steps.push_back(Json{{"ID", 2}, {"Actual", "Press the button"}, {"Expected", "It works"}});
    Json data{{"InputTestCaseName", name},
              {"InputTestCaseDescription", "Edited while it was deleted"},
              {"InputTestCasePreconditions", Json::array({"Signed in"})},
              {"InputHours", 0},
              {"InputMinutes", 30},
              {"InputTestCaseSUTVersions", Json::object()},
              {"InputSteps", steps}};
    Json edit{{"IsMinor", false}, {"InputCommitMessage", "Raced"}, {"Data", data}};
    // Zero stands for an edit that names no version, and the key is then left out. With 1 the
    // server can compare it with the stored version and refuse a stale edit with 409.
    if (editedVersion != 0) edit["EditedVersion"] = editedVersion;
    return edit;
  }

  // The edit form of the sequence as AddSequence stored it, with another
  // description.
  static std::vector<std::pair<std::string, std::string>> SequenceEdit(const std::string& name, int editedVersion) {
    std::vector<std::pair<std::string, std::string>> form{
        {"inputTestSequenceName", name},
        {"inputTestSequenceDescription", "Edited while it was deleted"},
        {"inputTestSequencePreconditions", R"(["Fresh data"])"},
        {"inputTestSequenceTestCase", "Listed case"},
        {"inputTestSequenceLabels", "[]"},
        {"inputCommitMessage", "Raced"},
        {"isMinor", "false"}};
    // As in CaseEdit, zero leaves the field out; form values are text, so the number is converted.
    if (editedVersion != 0) form.emplace_back("editedVersion", std::to_string(editedVersion));
    return form;
  }

  // The protocol of a run of version 1 of a case as AddCase stored it (two
  // steps), as the wizard posts it.
  static Json CaseProtocol(const std::string& name) {
    Json steps = Json::array();
    // One entry for each of the two steps of the stored case; they take a minute each.
    for (int i = 0; i < 2; ++i) {
      steps.push_back({{"NeededTime", {{"hours", 0}, {"minutes", 1}, {"seconds", 0}}},
                       {"ObservedBehavior", "As expected"},
                       {"Result", 1},
                       {"Comment", ""},
                       {"Visited", true}});
    }
    // The version and isCase are sent as texts here, while the results and the times are numbers.
    return {{"TestVersion",
             {{"Owner", kAnn}, {"Project", kPublic}, {"Test", name}, {"isCase", "true"}, {"TestVersion", "1"}}},
            {"ProtocolNr", 0},
            {"SUTVersion", ""},
            {"SUTVariant", ""},
            {"ExecutionDate", "0001-01-01T00:00:00Z"},
            {"UserName", ""},
            {"IsAnonymous", false},
            {"PreconditionResults", Json::array()},
            {"StepProtocols", steps},
            {"Result", 1},
            {"Comment", "Done"},
            {"OtherNeededTime", {{"hours", 0}, {"minutes", 0}, {"seconds", 30}}}};
  }

  // The save of a case's run: the wizard's summary page.
  static Answer SaveCaseRun(const std::string& name) {
    // Step 3 is one past the two steps of the case, which makes this the summary and so the
    // request that saves the run.
    return SendForm("POST", Path(kPublic, "testcases/" + name + "/execute"),
                    {{"fragment", "true"},
                     {"step", "3"},
                     {"duration", R"({"hours":0,"minutes":2,"seconds":0})"},
                     {"caseProtocol", platform::base::ToJsonText(CaseProtocol(name))}},
                    kAnn);
  }

  // The sequence protocol the run's start page hands to the client.
  static Json StartSequenceRun(const std::string& name) {
    Answer start = Get(Path(kPublic, "testsequences/" + name + "/execute"), kAnn);
    EXPECT_EQ(start.status, 200) << start.body;
    // The protocol stands as JSON in a script element, whose opening tag ends with this text.
    constexpr std::string_view open = "data-vnx-exec-seq-protocol>";
    const auto from = start.body.find(open);
    // A page without the element gives a JSON null, which the tests check before they go on; text
    // that cannot be parsed ends the same way.
    if (from == std::string::npos) return nullptr;
    const auto begin = from + open.size();
    // Takes what lies between the marker and the next closing tag: from
    // data-vnx-exec-seq-protocol>{"a":1}</script> it cuts out {"a":1}. The search starts at the
    // marker, so script elements before it do not matter.
    auto json = platform::base::ParseJson(start.body.substr(begin, start.body.find("</script>", begin) - begin));
    return json.Ok() ? *json : Json(nullptr);
  }

  // The save of the run's case at that position (from 1): the last one
  // saves the sequence protocol too.
  static Answer SaveSequenceStep(const std::string& sequence, int position, const std::string& caseName,
                                 const Json& seqProtocol) {
    // Carries both protocols: that of the case just run and that of the sequence so far, which the
    // client has to send back at each step. With two cases, position 2 is the last one.
    return SendForm("POST", Path(kPublic, "testsequences/" + sequence + "/execute"),
                    {{"fragment", "true"},
                     {"case", std::to_string(position)},
                     {"step", "3"},
                     {"isInSequenceExecution", "true"},
                     {"duration", R"({"hours":0,"minutes":1,"seconds":0})"},
                     {"seqProtocol", platform::base::ToJsonText(seqProtocol)},
                     {"caseProtocol", platform::base::ToJsonText(CaseProtocol(caseName))}},
                    kAnn);
  }

  // The sequence protocol a page of the run hands on.
  static Json HandedOn(const Answer& a) {
    // Cut out as in StartSequenceRun, but from an answer already received, whose status is left to
    // the caller. The result goes into the next SaveSequenceStep.
    constexpr std::string_view open = "data-vnx-exec-seq-protocol>";
    const auto from = a.body.find(open);
    if (from == std::string::npos) return nullptr;
    const auto begin = from + open.size();
    auto json = platform::base::ParseJson(a.body.substr(begin, a.body.find("</script>", begin) - begin));
    return json.Ok() ? *json : Json(nullptr);
  }

  // Joined through test_cases and not through the versions, so that the protocols of a deleted
  // case are counted too.
  static std::string CaseProtocolCount(const std::string& name) {
    return Scalar(
        "SELECT count(*) FROM test_case_protocols cp JOIN test_cases c ON c.id = cp.test_case "
        "JOIN projects p ON p.id = c.project_id WHERE p.name = ? AND c.name = ?",
        {std::string(kPublic), name});
  }
};

// Whichever comes first, the case must be gone in the end: an edit before the deletion is deleted
// with it, and an edit after it must not store a new version.
TEST_F(DeletionRaceTest, ACaseEditNeverBringsBackADeletedCase) {
  // Without a named version a lost race is the 404 of a missing case; with
  // one it may also be the stale edit's 409.
  for (int editedVersion : {0, 1}) {
    for (int round = 0; round < kRaceRounds; ++round) {
      const std::string name = fmt::format("Edited case {} {}", editedVersion, round);
      AddCase(kPublic, name);
      // The lambdas refer to the round's name and version, which outlive the race because Race
      // joins its threads before it returns.
      auto [edit, removed] = Race(
          [&] {
            return SendJson("PUT", Path(kPublic, "testcases/" + name + "/update"),
                            platform::base::ToJsonText(CaseEdit(name, editedVersion)), kAnn);
          },
          [&] { return DeleteCase(name); });
      // The deletion succeeds in both orders, since an edit does not take the case away; only the
      // edit's answer depends on the order.
      EXPECT_EQ(removed.status, 303) << removed.body;
      if (editedVersion == 0) {
        // 201 means that the edit was stored before the deletion, 404 that it found no case.
        EXPECT_THAT(edit.status, AnyOf(Eq(201), Eq(404))) << edit.body;
      } else {
        EXPECT_THAT(edit.status, AnyOf(Eq(201), Eq(404), Eq(409))) << edit.body;
      }
      // This text belongs to the server's own faults; losing a race must not be reported as one.
      EXPECT_THAT(edit.body, Not(HasSubstr("This is our fault")));
      EXPECT_FALSE(StoredCase(kPublic, name).has_value()) << name << " came back";
      // Looks into the table itself: a version stored after the deletion would bring the case
      // back.
      EXPECT_EQ(CaseVersionRows(name), "0") << name;
      EXPECT_EQ(Get(Path(kPublic, "testcases/" + name + "/"), kAnn).status, 404) << name;
    }
  }
  ExpectNoOrphans();
}

// The same race as for cases, with a form instead of JSON and both with and without a named
// version.
TEST_F(DeletionRaceTest, ASequenceEditNeverBringsBackADeletedSequence) {
  for (int editedVersion : {0, 1}) {
    for (int round = 0; round < kRaceRounds; ++round) {
      const std::string name = fmt::format("Edited sequence {} {}", editedVersion, round);
      AddSequence(kPublic, name, {"Listed case"});
      auto [edit, removed] = Race(
          [&] {
            return SendForm("PUT", Path(kPublic, "testsequences/" + name + "/update"),
                            SequenceEdit(name, editedVersion), kAnn);
          },
          [&] { return DeleteSequence(name); });
      EXPECT_EQ(removed.status, 303) << removed.body;
      if (editedVersion == 0) {
        EXPECT_THAT(edit.status, AnyOf(Eq(201), Eq(404))) << edit.body;
      } else {
        EXPECT_THAT(edit.status, AnyOf(Eq(201), Eq(404), Eq(409))) << edit.body;
      }
      EXPECT_FALSE(StoredSequence(kPublic, name).has_value()) << name << " came back";
      // Here the row itself has to be gone, not just its content.
      EXPECT_EQ(SequenceRows(name), "0") << name;
    }
  }
  ExpectNoOrphans();
}

// The save has two correct outcomes, and the stored protocols must match the one that was
// answered: 303 goes with one protocol, 404 with none. A 404 with a stored row, or a 303 without
// one, fails.
TEST_F(DeletionRaceTest, AProtocolSaveOfADeletedCaseStoresNothing) {
  for (int round = 0; round < kRaceRounds; ++round) {
    const std::string name = fmt::format("Executed case {}", round);
    AddCase(kPublic, name);
    auto [saved, removed] = Race([&] { return SaveCaseRun(name); }, [&] { return DeleteCase(name); });
    EXPECT_EQ(removed.status, 303) << removed.body;
    EXPECT_THAT(saved.status, AnyOf(Eq(303), Eq(404))) << saved.body;
    EXPECT_THAT(saved.body, Not(HasSubstr("This is our fault")));
    // A protocol is kept with its deleted case only when its save was
    // acknowledged before the deletion.
    EXPECT_EQ(CaseProtocolCount(name), saved.status == 303 ? "1" : "0") << name;
    // Saving a run must not restore the case it belongs to.
    EXPECT_FALSE(StoredCase(kPublic, name).has_value()) << name << " came back";
  }
  ExpectNoOrphans();
}

TEST_F(DeletionRaceTest, ASequenceRunOfADeletedSequenceStoresNoSequenceProtocol) {
  for (int round = 0; round < kRaceRounds; ++round) {
    const std::string name = fmt::format("Run sequence {}", round);
    AddSequence(kPublic, name, {"Listed case"});
    // The run is started before the race, while the sequence surely exists; only the save competes
    // with the deletion.
    const Json handed = StartSequenceRun(name);
    ASSERT_FALSE(handed.is_null());
    // The sequence has a single case, so position 1 is also the last and this save writes the
    // sequence protocol too. That makes it the step which could leave a protocol for a deleted
    // sequence.
    auto [saved, removed] =
        Race([&] { return SaveSequenceStep(name, 1, "Listed case", handed); }, [&] { return DeleteSequence(name); });
    EXPECT_EQ(removed.status, 303) << removed.body;
    // A save that comes first is answered 200 and not 303, since this is a page of the run.
    EXPECT_THAT(saved.status, AnyOf(Eq(200), Eq(404))) << saved.body;
    EXPECT_THAT(saved.body, Not(HasSubstr("This is our fault")));
    EXPECT_FALSE(StoredSequence(kPublic, name).has_value()) << name << " came back";
  }
  // The case protocols of those runs stay with their case, part of no run.
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_protocols WHERE test_sequence <> 0"), "0");
  ExpectNoOrphans();
}

// The writes that add rows of their own to a test: comments, a comment's
// edit and tester assignments, on cases and sequences.
TEST_F(DeletionRaceTest, CommentsAndAssignmentsLeaveNothingOfADeletedTest) {
  enum class Write { Comment, CommentEdit, Assignment };
  struct Kind {
    const char* name;
    TestKind test;
    Write write;
  };
  // Three writes, each on both kinds of test, which gives six rows. The name serves in the
  // messages and also as the stem of the test's name, so the rounds of different rows do not
  // collide.
  const std::vector<Kind> kinds{
      {"comment on a case", TestKind::Case, Write::Comment},
      {"comment on a sequence", TestKind::Sequence, Write::Comment},
      {"comment edit on a case", TestKind::Case, Write::CommentEdit},
      {"comment edit on a sequence", TestKind::Sequence, Write::CommentEdit},
      {"assignment of a case", TestKind::Case, Write::Assignment},
      {"assignment of a sequence", TestKind::Sequence, Write::Assignment},
  };
  for (const Kind& k : kinds) {
    for (int round = 0; round < kRaceRounds; ++round) {
      const std::string name = fmt::format("{} {}", k.name, round);
      // Ends in a slash on purpose: the comment goes to this path itself, and the assignment
      // appends "tester" to it, as in testcases/assignment of a case 0/tester.
      const std::string test = std::string(k.test == TestKind::Case ? "testcases/" : "testsequences/") + name + "/";
      std::string commentID;
      if (k.test == TestKind::Case) {
        AddCase(kPublic, name);
      } else {
        AddSequence(kPublic, name, {"Listed case"});
      }
      if (k.write == Write::CommentEdit) {
        // The comment has to exist before the race, because it is its edit that competes with the
        // deletion.
        Answer written = SendForm("PUT", Path(kPublic, test), {{"commentText", "First words"}}, kBob);
        ASSERT_EQ(written.status, 200) << written.body;
        // No other request runs at this point, so the highest id belongs to the comment just
        // written.
        commentID = Scalar("SELECT max(id) FROM comment");
      }
      auto [answer, removed] = Race(
          [&] {
            // The assignment leaves the switch and is sent below it, so that the lambda ends in a
            // return on each path.
            switch (k.write) {
              case Write::Comment:
                return SendForm("PUT", Path(kPublic, test), {{"commentText", "Raced words"}}, kBob);
              case Write::CommentEdit:
                return SendForm("PUT", Path(kPublic, "comment"),
                                {{"commentId", commentID}, {"commentText", "Edited words"}}, kBob);
              case Write::Assignment:
                break;
            }
            // The testers go as a JSON array in a form value; two of them make the server store
            // more than one row for the test.
            return SendForm("PUT", Path(kPublic, test + "tester"),
                            {{"newtesters", fmt::format(R"(["{}","{}"])", kBob, kMia)}}, kAnn);
          },
          [&] { return k.test == TestKind::Case ? DeleteCase(name) : DeleteSequence(name); });
      // None of these writes removes the test, so the deletion finds it in either order.
      EXPECT_EQ(removed.status, 303) << k.name << ": " << removed.body;
      // A comment edit that finds the comment gone with its test reads as
      // the edit of a comment that does not exist.
      if (k.write == Write::CommentEdit) {
        // 403 is accepted for the edit alone: its path names only the comment, not the test, and
        // with the comment gone there is nothing left that bob could own.
        EXPECT_THAT(answer.status, AnyOf(Eq(200), Eq(403), Eq(404))) << k.name << ": " << answer.body;
      } else {
        EXPECT_THAT(answer.status, AnyOf(Eq(200), Eq(404))) << k.name << ": " << answer.body;
      }
    }
    // Checked after the rounds of each row, so a failure points to the kind of write that left
    // something behind.
    ExpectNoOrphans();
  }
}

// Exactly one of the two requests may report success. Two answers of 303 would mean that both
// believed they had deleted the test, two of 404 that neither had.
TEST_F(DeletionRaceTest, TwoDeletionsAtOnceDeleteOnce) {
  // 30 / 3 = 10 rounds, each with one race on a case and one on a sequence.
  for (int round = 0; round < kRaceRounds / 3; ++round) {
    const std::string c = fmt::format("Twice deleted case {}", round);
    const std::string s = fmt::format("Twice deleted sequence {}", round);
    AddCase(kPublic, c);
    AddSequence(kPublic, s, {"Listed case"});
    for (TestKind kind : {TestKind::Case, TestKind::Sequence}) {
      // One function serves both sides, so the two threads send the same request. It only reads
      // the names it refers to.
      const auto remove = [&] { return kind == TestKind::Case ? DeleteCase(c) : DeleteSequence(s); };
      auto [first, second] = Race(remove, remove);
      // A multiset keeps equal values apart: two answers of 303 count as 2 and fail, where a plain
      // set would merge them into one.
      std::multiset<int> statuses{first.status, second.status};
      EXPECT_EQ(statuses.count(303), 1U) << first.body << second.body;
      EXPECT_EQ(statuses.count(404), 1U) << first.body << second.body;
    }
  }
  ExpectNoOrphans();
}

// Runs without a race: a sequence of two cases is run to its end and then deleted. The protocols
// of its cases must stay readable on their own, while that of the sequence must not.
TEST_F(DeletionRaceTest, ADeletedSequenceLeavesTheProtocolsOfItsCasesWorking) {
  AddCase(kPublic, "First run case");
  AddCase(kPublic, "Second run case");
  AddSequence(kPublic, "Deleted run", {"First run case", "Second run case"});
  Json handed = StartSequenceRun("Deleted run");
  ASSERT_FALSE(handed.is_null());
  Answer first = SaveSequenceStep("Deleted run", 1, "First run case", handed);
  ASSERT_EQ(first.status, 200) << first.body;
  // Sends the protocol taken from the first answer and not the one from the start page, as a
  // client going through the run does; the second case is the last one and completes the run.
  Answer last = SaveSequenceStep("Deleted run", 2, "Second run case", HandedOn(first));
  ASSERT_EQ(last.status, 200) << last.body;
  // Shows that both case protocols are tied to the run before the deletion; without this the zero
  // below could be true from the start. The count covers the whole table, so it also relies on no
  // other run being left in it.
  ASSERT_EQ(Scalar("SELECT count(*) FROM test_case_protocols WHERE test_sequence <> 0"), "2");
  ASSERT_EQ(Get(Path(kPublic, "protocols/testsequences/Deleted run/1"), kAnn).status, 200);

  ASSERT_EQ(DeleteSequence("Deleted run").status, 303);

  // The sequence protocol went with its sequence; the case protocols stay
  // with their cases, part of no run.
  EXPECT_EQ(Get(Path(kPublic, "protocols/testsequences/Deleted run/1"), kAnn).status, 404);
  EXPECT_EQ(Scalar("SELECT count(*) FROM test_case_protocols WHERE test_sequence <> 0"), "0");
  // The list holds plain texts, and each becomes a std::string so that the paths below can be
  // joined with +.
  for (const std::string name : {"First run case", "Second run case"}) {
    // One protocol for each case: the deletion of the sequence neither removed nor doubled it.
    EXPECT_EQ(CaseProtocolCount(name), "1") << name;
    Answer page = Get(Path(kPublic, "protocols/testcases/" + name + "/1"), kAnn);
    EXPECT_EQ(page.status, 200) << name << ": " << page.body;
    // Checks the number shown on the page, so that a page with another content does not pass on
    // its status alone.
    EXPECT_THAT(page.body, HasSubstr("data-vnx-protocol-nr>1<")) << name;
    Answer list = Get(Path(kPublic, "protocols/testcases/" + name), kAnn);
    EXPECT_EQ(list.status, 200) << name << ": " << list.body;
    Answer pdf = SendForm("POST", Path(kPublic, "protocols/testcases/" + name + "/1/pdf"),
                          {{"protocolNr", "1"}, {"testVersion", "1"}}, kAnn);
    EXPECT_EQ(pdf.status, 200) << name << ": " << pdf.body.substr(0, 300);
    // A PDF file starts with these five characters; an error page sent with status 200 would not.
    EXPECT_EQ(pdf.body.substr(0, 5), "%PDF-") << name;
  }
  // A new run of a new sequence of the name starts from nothing.
  AddSequence(kPublic, "Deleted run", {"First run case"});
  // The name is in use again, but protocol 1 belonged to the deleted sequence, so the new one must
  // not show it.
  EXPECT_EQ(Get(Path(kPublic, "protocols/testsequences/Deleted run/1"), kAnn).status, 404);
  ExpectNoOrphans();
}

}  // namespace
}  // namespace vnx::web::handler::deletion
