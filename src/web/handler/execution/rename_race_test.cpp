// Runs of tests that are renamed before, during and at the same moment as
// the run, over the real server, route table and stores: every save is
// stored under the test as it is named at the save, with a number no other
// protocol of the test holds, whatever names the test had before; a run
// whose test is gone is told so and stores nothing.

#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/json.h"
#include "web/routing/testing/app.h"
#include "web/routing/testing/race.h"

namespace vnx::web::handler::execution {
namespace {

using platform::base::Json;
using routing::testing::Answer;
using routing::testing::AtOnce;
using routing::testing::ExpectIntactDatabase;
using routing::testing::ExpectNoServerFault;
constexpr const char* kAnnLee = routing::testing::kAnn;
constexpr const char* kBobBuilder = routing::testing::kBob;
constexpr const char* kPublicTests = routing::testing::kPublic;
using routing::testing::QueryText;
using routing::testing::ServerFaultWatch;
using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;

constexpr int kRounds = 30;

class RunRenameTest : public routing::testing::AppTest {
 protected:
  // The edit of the case as AddCase stored it under another name: a rename
  // alone, no new version.
  static Answer RenameCase(const std::string& from, const std::string& to, const std::string& description) {
    Json steps = Json::array();
    steps.push_back(Json{{"ID", 1}, {"Actual", "Open the page"}, {"Expected", "It opens"}});
    steps.push_back(Json{{"ID", 2}, {"Actual", "Press the button"}, {"Expected", "It works"}});
    Json data{{"InputTestCaseName", to},
              {"InputTestCaseDescription", description},
              {"InputTestCasePreconditions", Json::array({"Signed in"})},
              {"InputHours", 0},
              {"InputMinutes", 30},
              {"InputTestCaseSUTVersions", Json::object()},
              {"InputSteps", steps}};
    Json edit{{"IsMinor", false}, {"InputCommitMessage", ""}, {"Data", data}};
    return SendJson("PUT", Path(kPublicTests, "testcases/" + from + "/update"), platform::base::ToJsonText(edit),
                    kAnnLee);
  }

  // The edit of the sequence as AddSequence stored it under another name.
  static Answer RenameSequence(const std::string& from, const std::string& to, const std::string& description,
                               const std::string& cases) {
    return SendForm("PUT", Path(kPublicTests, "testsequences/" + from + "/update"),
                    {{"inputTestSequenceName", to},
                     {"inputTestSequenceDescription", description},
                     {"inputTestSequencePreconditions", R"(["Fresh data"])"},
                     {"inputTestSequenceTestCase", cases},
                     {"inputTestSequenceLabels", "[]"}},
                    kAnnLee);
  }

  // The protocol of a run of version 1 of a case as AddCase stored it (two
  // steps), as the wizard posts it: named as the case was named when the
  // run began.
  static Json CaseProtocol(const std::string& name) {
    Json steps = Json::array();
    for (int i = 0; i < 2; ++i) {
      steps.push_back({{"NeededTime", {{"hours", 0}, {"minutes", 1}, {"seconds", 0}}},
                       {"ObservedBehavior", "As expected"},
                       {"Result", 1},
                       {"Comment", ""},
                       {"Visited", true}});
    }
    return {{"TestVersion",
             {{"Owner", kAnnLee}, {"Project", kPublicTests}, {"Test", name}, {"isCase", "true"}, {"TestVersion", "1"}}},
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

  // The save on the summary page of a case's run begun on the case of
  // `begun` (its name then), posted to the path of `at`; with the run's
  // test row id when the page had one.
  static Answer SaveCaseRun(const std::string& at, const std::string& begun, const std::string& testId = "") {
    std::vector<std::pair<std::string, std::string>> form{
        {"fragment", "true"},
        {"step", "3"},
        {"duration", R"({"hours":0,"minutes":2,"seconds":0})"},
        {"caseProtocol", platform::base::ToJsonText(CaseProtocol(begun))}};
    if (!testId.empty()) form.emplace_back("testId", testId);
    return SendForm("POST", Path(kPublicTests, "testcases/" + at + "/execute"), form, kBobBuilder);
  }

  // The row id the page of a run names its test by.
  static std::string TestIdOf(const Answer& page) {
    constexpr std::string_view open = "data-vnx-exec-test-id=\"";
    const auto from = page.body.find(open);
    if (from == std::string::npos) return "";
    const auto begin = from + open.size();
    return page.body.substr(begin, page.body.find('"', begin) - begin);
  }
  static std::string CaseRunTestId(const std::string& name) {
    Answer start = Get(Path(kPublicTests, "testcases/" + name + "/execute"), kBobBuilder);
    EXPECT_EQ(start.status, 200) << start.body;
    return TestIdOf(start);
  }

  // The sequence protocol a page of a sequence run hands on.
  static Json HandedOn(const Answer& a) {
    constexpr std::string_view open = "data-vnx-exec-seq-protocol>";
    const auto from = a.body.find(open);
    if (from == std::string::npos) return nullptr;
    const auto begin = from + open.size();
    auto json = platform::base::ParseJson(a.body.substr(begin, a.body.find("</script>", begin) - begin));
    return json.Ok() ? *json : Json(nullptr);
  }

  // The save of the case at that position (from 1) of a sequence run,
  // posted to the sequence path of `at`: the last one saves the sequence
  // protocol too.
  static Answer SaveSequenceStep(const std::string& at, int position, const std::string& caseName,
                                 const Json& seqProtocol, const std::string& testId = "") {
    std::vector<std::pair<std::string, std::string>> form{
        {"fragment", "true"},
        {"case", std::to_string(position)},
        {"step", "3"},
        {"isInSequenceExecution", "true"},
        {"duration", R"({"hours":0,"minutes":1,"seconds":0})"},
        {"seqProtocol", platform::base::ToJsonText(seqProtocol)},
        {"caseProtocol", platform::base::ToJsonText(CaseProtocol(caseName))}};
    if (!testId.empty()) form.emplace_back("testId", testId);
    return SendForm("POST", Path(kPublicTests, "testsequences/" + at + "/execute"), form, kBobBuilder);
  }

  struct SequenceStart {
    Json handed;
    std::string testId;
  };
  static SequenceStart StartSequenceRun(const std::string& name) {
    Answer start = Get(Path(kPublicTests, "testsequences/" + name + "/execute"), kBobBuilder);
    EXPECT_EQ(start.status, 200) << start.body;
    return {HandedOn(start), TestIdOf(start)};
  }

  // A whole run of a sequence of one case.
  static Answer RunOneCaseSequence(const std::string& sequence, const std::string& caseName) {
    const SequenceStart s = StartSequenceRun(sequence);
    return SaveSequenceStep(sequence, 1, caseName, s.handed, s.testId);
  }

  // The numbers of the protocols stored for the test row, in order.
  static std::string CaseNumbers(int64_t caseRow) {
    return QueryText(
        "SELECT group_concat(protocol_nr, ',') FROM (SELECT protocol_nr FROM test_case_protocols WHERE "
        "test_case = ? ORDER BY protocol_nr)",
        {caseRow});
  }
  static std::string SequenceNumbers(int64_t sequenceRow) {
    return QueryText(
        "SELECT group_concat(protocol_nr, ',') FROM (SELECT protocol_nr FROM test_sequence_protocols WHERE "
        "test_sequence = ? ORDER BY protocol_nr)",
        {sequenceRow});
  }
  // The case's protocols that are part of no sequence run.
  static std::string LoneCaseProtocols(int64_t caseRow) {
    return QueryText("SELECT count(*) FROM test_case_protocols WHERE test_case = ? AND test_sequence = 0", {caseRow});
  }
  static int64_t CaseRow(const std::string& name) {
    auto c = StoredCase(kPublicTests, name);
    EXPECT_TRUE(c.has_value()) << name;
    return c ? c->Id : 0;
  }
  static int64_t SequenceRow(const std::string& name) {
    auto s = StoredSequence(kPublicTests, name);
    EXPECT_TRUE(s.has_value()) << name;
    return s ? s->Id : 0;
  }
  static std::string Numbers(int from, int to) {
    std::string out;
    for (int n = from; n <= to; ++n) {
      if (!out.empty()) out += ',';
      out += std::to_string(n);
    }
    return out;
  }

  static void ExpectRenamed(const Answer& a) { ASSERT_EQ(a.status, 201) << a.body; }

  // A case run saved: the answer leads to the case's page under `name`
  // with the number of the new protocol.
  static void ExpectSavedAs(const Answer& a, const std::string& name, int nr) {
    ASSERT_EQ(a.status, 303) << a.body;
    EXPECT_EQ(std::string(a.header.Get("Location")),
              routing::testing::Escaped("/" + std::string(kAnnLee) + "/" + kPublicTests + "/testcases/" + name + "/") +
                  "?fragment=true&saved=" + std::to_string(nr));
  }
};

// Each save numbers on from the numbers the test holds, however often it
// was renamed and whichever names other tests had before: a name is no
// count of its own.
TEST_F(RunRenameTest, NumbersGoOnAfterRenamesAwayAndBack) {
  ServerFaultWatch log;
  AddCase(kPublicTests, "Alpha case");
  const int64_t alpha = CaseRow("Alpha case");
  int nr = 0;
  for (const char* name : {"Alpha case", "Beta case", "Alpha case"}) {
    if (nr > 0) {
      const std::string from = std::string(name) == "Beta case" ? "Alpha case" : "Beta case";
      ASSERT_NO_FATAL_FAILURE(ExpectRenamed(RenameCase(from, name, "Checks Alpha case")));
    }
    for (int i = 0; i < 2; ++i) {
      ExpectSavedAs(SaveCaseRun(name, name), name, ++nr);
      // A run whose page named its test by row, too.
      ExpectSavedAs(SaveCaseRun(name, name, std::to_string(alpha)), name, ++nr);
    }
  }
  EXPECT_EQ(CaseNumbers(alpha), Numbers(1, 12));
  EXPECT_EQ(Get(Path(kPublicTests, "protocols/testcases/Alpha case/12"), kAnnLee).status, 200);
  EXPECT_EQ(Get(Path(kPublicTests, "protocols/testcases/Alpha case/3"), kAnnLee).status, 200);

  // A case given the name of another case that was run before counts on
  // from its own numbers, and the other one from its.
  AddCase(kPublicTests, "Gamma");
  AddCase(kPublicTests, "Delta");
  ExpectSavedAs(SaveCaseRun("Gamma", "Gamma"), "Gamma", 1);
  for (int i = 1; i <= 4; ++i) ExpectSavedAs(SaveCaseRun("Delta", "Delta"), "Delta", i);
  ASSERT_NO_FATAL_FAILURE(ExpectRenamed(RenameCase("Gamma", "Gamma before", "Checks Gamma")));
  ASSERT_NO_FATAL_FAILURE(ExpectRenamed(RenameCase("Delta", "Gamma", "Checks Delta")));
  for (int i = 5; i <= 7; ++i) ExpectSavedAs(SaveCaseRun("Gamma", "Gamma"), "Gamma", i);
  ExpectSavedAs(SaveCaseRun("Gamma before", "Gamma before"), "Gamma before", 2);
  EXPECT_EQ(CaseNumbers(CaseRow("Gamma")), Numbers(1, 7));
  EXPECT_EQ(CaseNumbers(CaseRow("Gamma before")), Numbers(1, 2));

  // Sequences count the same way, and every run is stored whole: the
  // case protocol with its sequence protocol.
  AddCase(kPublicTests, "Sequenced case");
  AddSequence(kPublicTests, "Sigma", {"Sequenced case"});
  AddSequence(kPublicTests, "Psi run", {"Sequenced case"});
  const int64_t sigma = SequenceRow("Sigma");
  EXPECT_EQ(RunOneCaseSequence("Sigma", "Sequenced case").status, 200);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(RunOneCaseSequence("Psi run", "Sequenced case").status, 200);
  ASSERT_NO_FATAL_FAILURE(ExpectRenamed(RenameSequence("Sigma", "Tau run", "Runs Sigma", "Sequenced case")));
  EXPECT_EQ(RunOneCaseSequence("Tau run", "Sequenced case").status, 200);
  ASSERT_NO_FATAL_FAILURE(ExpectRenamed(RenameSequence("Psi run", "Sigma", "Runs Psi run", "Sequenced case")));
  ASSERT_NO_FATAL_FAILURE(ExpectRenamed(RenameSequence("Tau run", "Psi run", "Runs Sigma", "Sequenced case")));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(RunOneCaseSequence("Sigma", "Sequenced case").status, 200);
    EXPECT_EQ(RunOneCaseSequence("Psi run", "Sequenced case").status, 200);
  }
  EXPECT_EQ(SequenceNumbers(sigma), Numbers(1, 4));
  EXPECT_EQ(SequenceNumbers(SequenceRow("Sigma")), Numbers(1, 5));
  EXPECT_EQ(LoneCaseProtocols(CaseRow("Sequenced case")), "0");
  EXPECT_EQ(QueryText("SELECT count(*) FROM test_case_protocols WHERE test_case = ?", {CaseRow("Sequenced case")}),
            "9");
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

// The store checks every number it is given and holds the last word: a
// number it holds that this process never handed out (written by another
// process on the same file) is passed over, and the save succeeds.
TEST_F(RunRenameTest, ASaveDrawsANewNumberWhenTheStoreHoldsItAlready) {
  ServerFaultWatch log;
  AddCase(kPublicTests, "Shared file case");
  ExpectSavedAs(SaveCaseRun("Shared file case", "Shared file case"), "Shared file case", 1);
  const auto loaded = StoredCase(kPublicTests, "Shared file case");
  ASSERT_TRUE(loaded.has_value());
  for (int32_t nr : {2, 3}) {
    domain::test::CaseExecutionProtocol p;
    p.TestVersion = domain::id::NewTestVersionID(loaded->ID(), 1);
    p.ProtocolNr = nr;
    p.UserName = "Another process";
    p.StepProtocols.resize(2);
    for (auto& step : p.StepProtocols) step.Result = domain::test::Result::Pass;
    p.Result = domain::test::Result::Pass;
    auto added = protocols_->AddCaseProtocol(p, loaded->TestCaseVersions.back());
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }
  ExpectSavedAs(SaveCaseRun("Shared file case", "Shared file case"), "Shared file case", 4);
  ExpectSavedAs(SaveCaseRun("Shared file case", "Shared file case"), "Shared file case", 5);
  EXPECT_EQ(CaseNumbers(loaded->Id), Numbers(1, 5));
  log.ExpectNoServerFault();
}

// A run begun before its case was renamed goes on at the new name, which
// every page it is answered with names; its save is stored under the case
// it began on, also when another case has taken the old name since.
TEST_F(RunRenameTest, ACaseRunAcrossARenameIsStoredUnderTheNewName) {
  ServerFaultWatch log;
  AddCase(kPublicTests, "Runner");
  const std::string testId = CaseRunTestId("Runner");
  ASSERT_EQ(testId, std::to_string(CaseRow("Runner")));
  ASSERT_NO_FATAL_FAILURE(ExpectRenamed(RenameCase("Runner", "Runner renamed", "Checks Runner")));

  // The next page of the run, posted where the run began, names the case
  // as it is now named.
  Answer step = SendForm("POST", Path(kPublicTests, "testcases/Runner/execute"),
                         {{"fragment", "true"},
                          {"step", "1"},
                          {"duration", R"({"hours":0,"minutes":1,"seconds":0})"},
                          {"caseProtocol", platform::base::ToJsonText(CaseProtocol("Runner"))},
                          {"testId", testId}},
                         kBobBuilder);
  ASSERT_EQ(step.status, 200) << step.body;
  EXPECT_THAT(step.body, HasSubstr("data-vnx-exec-url=\"" + Path(kPublicTests, "testcases/Runner renamed/execute")));
  EXPECT_THAT(step.body, HasSubstr("data-vnx-exec-test-id=\"" + testId + "\""));

  ExpectSavedAs(SaveCaseRun("Runner", "Runner", testId), "Runner renamed", 1);
  EXPECT_EQ(Get(Path(kPublicTests, "protocols/testcases/Runner renamed/1"), kAnnLee).status, 200);

  // The old name is another case's now: the run still belongs to its own.
  AddCase(kPublicTests, "Runner");
  ExpectSavedAs(SaveCaseRun("Runner", "Runner", testId), "Runner renamed", 2);
  EXPECT_EQ(CaseNumbers(CaseRow("Runner")), "NULL");
  EXPECT_EQ(CaseNumbers(std::stoll(testId)), Numbers(1, 2));

  // Gone for good: said so, and nothing stored.
  ASSERT_EQ(Request("DELETE", Path(kPublicTests, "testcases/Runner renamed/"), kAnnLee).status, 303);
  Answer gone = SaveCaseRun("Runner renamed", "Runner", testId);
  EXPECT_EQ(gone.status, 404);
  EXPECT_THAT(gone.body, HasSubstr("was deleted while the execution was under way"));
  EXPECT_THAT(gone.body, HasSubstr("Your entries are still on this page."));
  EXPECT_EQ(CaseNumbers(std::stoll(testId)), Numbers(1, 2));

  // A row id the project has no case of is a test that is not there; text
  // that is no row id is refused.
  const std::string foreign = std::to_string(CaseRow("Runner") + 1000);
  EXPECT_EQ(SaveCaseRun("Runner", "Runner", foreign).status, 404);
  EXPECT_EQ(SaveCaseRun("Runner", "Runner", "12x").status, 400);
  EXPECT_EQ(CaseNumbers(CaseRow("Runner")), "NULL");
  log.ExpectNoServerFault();
}

// A sequence run across a rename of the sequence and of one of its cases
// completes whole under the new names: each case protocol, and the
// sequence protocol that holds them.
TEST_F(RunRenameTest, ASequenceRunAcrossRenamesCompletesWhole) {
  ServerFaultWatch log;
  AddCase(kPublicTests, "First step case");
  AddCase(kPublicTests, "Second step case");
  AddSequence(kPublicTests, "Long run", {"First step case", "Second step case"});
  const SequenceStart s = StartSequenceRun("Long run");
  ASSERT_FALSE(s.handed.is_null());
  ASSERT_EQ(s.testId, std::to_string(SequenceRow("Long run")));

  Answer first = SaveSequenceStep("Long run", 1, "First step case", s.handed, s.testId);
  ASSERT_EQ(first.status, 200) << first.body;
  ASSERT_NO_FATAL_FAILURE(ExpectRenamed(RenameCase("Second step case", "Second renamed", "Checks Second step case")));
  ASSERT_NO_FATAL_FAILURE(
      ExpectRenamed(RenameSequence("Long run", "Long run renamed", "Runs Long run", "First step case/Second renamed")));

  Answer last = SaveSequenceStep("Long run", 2, "Second step case", HandedOn(first), s.testId);
  ASSERT_EQ(last.status, 200) << last.body;
  EXPECT_THAT(last.body,
              HasSubstr("data-vnx-exec-url=\"" + Path(kPublicTests, "testsequences/Long run renamed/execute")));
  const int64_t row = SequenceRow("Long run renamed");
  EXPECT_EQ(SequenceNumbers(row), "1");
  EXPECT_EQ(QueryText("SELECT count(*) FROM test_case_protocols WHERE test_sequence IN (SELECT id FROM "
                      "test_sequence_protocols WHERE test_sequence = ?)",
                      {row}),
            "2");
  for (const char* c : {"First step case", "Second renamed"}) {
    EXPECT_EQ(LoneCaseProtocols(CaseRow(c)), "0") << c;
  }
  Answer shown = Get(Path(kPublicTests, "protocols/testsequences/Long run renamed/1"), kAnnLee);
  EXPECT_EQ(shown.status, 200) << shown.body;
  EXPECT_THAT(shown.body, HasSubstr("Second renamed"));

  // The end of the run leads to the sequence's page under its new name.
  Answer done = SendForm("POST", Path(kPublicTests, "testsequences/Long run/execute"),
                         {{"fragment", "true"},
                          {"case", "3"},
                          {"step", "0"},
                          {"isInSequenceExecution", "true"},
                          {"duration", R"({"hours":0,"minutes":1,"seconds":0})"},
                          {"seqProtocol", platform::base::ToJsonText(HandedOn(last))},
                          {"testId", s.testId}},
                         kBobBuilder);
  EXPECT_EQ(done.status, 303) << done.body;
  EXPECT_THAT(std::string(done.header.Get("Location")), HasSubstr("/testsequences/Long%20run%20renamed"));

  // Deleted during the run: said so, and the case protocols saved so far
  // stay with their cases, part of no run.
  AddSequence(kPublicTests, "Short-lived run", {"First step case", "Second renamed"});
  const SequenceStart t = StartSequenceRun("Short-lived run");
  Answer saved = SaveSequenceStep("Short-lived run", 1, "First step case", t.handed, t.testId);
  ASSERT_EQ(saved.status, 200) << saved.body;
  ASSERT_EQ(Request("DELETE", Path(kPublicTests, "testsequences/Short-lived run/"), kAnnLee).status, 303);
  Answer gone = SaveSequenceStep("Short-lived run", 2, "Second renamed", HandedOn(saved), t.testId);
  EXPECT_EQ(gone.status, 404);
  EXPECT_THAT(gone.body, HasSubstr("Your entries are still on this page."));
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

// Saves and renames at the same moment: every save of a run that names its
// test by row is stored, and each number once; a save of an older page
// (by name alone) is stored or answered as for a case that is not there.
TEST_F(RunRenameTest, RunsSavedWhileTheirCaseIsRenamedAreAllStored) {
  ServerFaultWatch log;
  AddCase(kPublicTests, "Busy case");
  const std::string testId = CaseRunTestId("Busy case");
  const int64_t row = std::stoll(testId);
  int stored = 0;
  std::string name = "Busy case";
  for (int round = 0; round < kRounds; ++round) {
    const std::string next = round % 2 == 0 ? "Busy case renamed" : "Busy case";
    const auto answers = AtOnce({
        [&] { return RenameCase(name, next, "Checks Busy case"); },
        [&] { return SaveCaseRun(name, "Busy case", testId); },
        [&] { return SaveCaseRun(name, name, testId); },
        [&] { return SaveCaseRun(name, name); },
    });
    ASSERT_EQ(answers[0].status, 201) << answers[0].body;
    for (std::size_t i = 1; i < answers.size(); ++i) {
      const Answer& a = answers[i];
      ExpectNoServerFault(a, fmt::format("round {} save {}", round, i));
      if (i < 3) {
        EXPECT_EQ(a.status, 303) << "round " << round << ": " << a.body;
      } else {
        EXPECT_THAT(a.status, AnyOf(Eq(303), Eq(404))) << "round " << round << ": " << a.body;
      }
      if (a.status == 303) ++stored;
    }
    name = next;
  }
  EXPECT_EQ(CaseNumbers(row), Numbers(1, stored));
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

// The last save of sequence runs at the same moment as a rename of the
// sequence or of its case: each run is stored whole.
TEST_F(RunRenameTest, SequenceRunsSavedWhileTheirTestsAreRenamedAreStoredWhole) {
  ServerFaultWatch log;
  AddCase(kPublicTests, "Raced step");
  AddSequence(kPublicTests, "Raced run", {"Raced step"});
  const int64_t row = SequenceRow("Raced run");
  std::string sequence = "Raced run";
  std::string caseName = "Raced step";
  int runs = 0;
  for (int round = 0; round < kRounds; ++round) {
    const SequenceStart a = StartSequenceRun(sequence);
    const SequenceStart b = StartSequenceRun(sequence);
    const bool renameSequence = round % 2 == 0;
    std::string& renamed = renameSequence ? sequence : caseName;
    const std::string target = renamed.ends_with(" x") ? renamed.substr(0, renamed.size() - 2) : renamed + " x";
    const auto answers = AtOnce({
        [&] {
          return renameSequence ? RenameSequence(sequence, target, "Runs Raced run", caseName)
                                : RenameCase(caseName, target, "Checks Raced step");
        },
        [&] { return SaveSequenceStep(sequence, 1, caseName, a.handed, a.testId); },
        [&] { return SaveSequenceStep(sequence, 1, caseName, b.handed, b.testId); },
    });
    ASSERT_EQ(answers[0].status, 201) << answers[0].body;
    for (std::size_t i = 1; i < answers.size(); ++i) {
      EXPECT_EQ(answers[i].status, 200) << "round " << round << ": " << answers[i].body;
      ExpectNoServerFault(answers[i], fmt::format("round {} run {}", round, i));
      if (answers[i].status == 200) ++runs;
    }
    renamed = target;
  }
  EXPECT_EQ(SequenceNumbers(row), Numbers(1, runs));
  const int64_t caseRow = CaseRow(caseName);
  EXPECT_EQ(LoneCaseProtocols(caseRow), "0");
  EXPECT_EQ(QueryText("SELECT count(*) FROM test_case_protocols WHERE test_case = ?", {caseRow}), std::to_string(runs));
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

}  // namespace
}  // namespace vnx::web::handler::execution
