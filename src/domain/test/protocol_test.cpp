/*
 * Checks the result texts, the folding of case results into a sequence result, the rules for
 * saving steps and finishing a case, and the JSON form of the protocols. Small helpers build
 * protocols of one shared test case, and an in-memory getter stands in for the store when a
 * sequence result is recomputed. Refused calls are followed by comparisons with the earlier state,
 * since an error must leave a case protocol unchanged. The JSON tests change single values of a
 * valid document and expect reading to fail.
 */
#include "domain/test/protocol.h"

#include <map>

#include <gtest/gtest.h>

#include "config/config.h"
#include "domain/id/bad_request.h"

namespace vnx::domain::test {
namespace {

// Error answers render the dialog template of the repository's base folder.
class BaseFolder : public testing::Environment {
 public:
  // GoogleTest calls this once before the first test runs, so the configuration is in place for
  // all of them.
  void SetUp() override {
    config::Configuration c = config::DefaultConfiguration();
    c.BasePath = VNX_SOURCE_DIR;
    config::SetConfigurationForTesting(c);
  }
};
// Initialising this constant registers the environment before main starts the tests. GoogleTest
// takes ownership of the object, so it must not be deleted here.
const testing::Environment* const kBaseFolder = testing::AddGlobalTestEnvironment(new BaseFolder);

// Shared by the tests below; protocols built from it differ in version, number and result only.
const id::TestID kLogin = id::NewTestID(id::NewProjectID(id::ActorID("alice"), "Shop"), "Login", id::TestKind::Case);

// A precondition result built member by member: GCC 12 takes the string of
// a braced temporary of it for uninitialised in a release build.
PreconditionResult ResultOf(Precondition precondition, std::string result) {
  PreconditionResult r;
  r.Precondition = std::move(precondition);
  r.Result = std::move(result);
  return r;
}

// Everything not passed in keeps its default, so the protocol has no steps and no needed time
// until a test adds them.
CaseExecutionProtocol Protocol(int32_t version, int32_t nr, Result result) {
  CaseExecutionProtocol p;
  p.TestVersion = id::NewTestVersionID(kLogin, version);
  p.ProtocolNr = nr;
  p.Result = result;
  return p;
}

// Case protocols by identifier; an unknown identifier is an error.
class Getter : public CaseProtocolGetter {
 public:
  // The identifier is made of test version and protocol number, so a second protocol with the same
  // pair replaces the first.
  void Put(const CaseExecutionProtocol& p) { stored_[p.ID()] = p; }
  base::Result<CaseExecutionProtocol> GetCaseExecutionProtocol(const id::ProtocolID& id) const override {
    // The error for an unknown identifier is what lets a test provoke a failing load: it lists a
    // protocol that was never put in.
    auto it = stored_.find(id);
    if (it == stored_.end()) return base::Errorf("protocol {} not found", id.String());
    return it->second;
  }

 private:
  std::map<id::ProtocolID, CaseExecutionProtocol> stored_;
};

TEST(ResultText, NamesAndParsesTheFiveResults) {
  // One table serves both directions, so a name that is written but not read back fails here.
  const std::vector<std::pair<Result, std::string>> names = {{Result::NotAssessed, "NotAssessed"},
                                                             {Result::Pass, "Pass"},
                                                             {Result::PartiallySuccessful, "PartiallySuccessful"},
                                                             {Result::Fail, "Fail"},
                                                             {Result::NotApplicable, "NotApplicable"}};
  for (const auto& [r, name] : names) {
    EXPECT_EQ(String(r), name);
    EXPECT_EQ(*ParseResult(name), r);
  }
  // A value outside the five is written as its number, yet the list below shows that numbers are
  // not read back: "5" and even "0", the number of NotAssessed, are refused.
  EXPECT_EQ(String(static_cast<Result>(5)), "5");
  EXPECT_EQ(String(static_cast<Result>(-1)), "-1");
  for (const char* bad : {"pass", "", "PASS", " Pass", "5", "0"}) {
    auto r = ParseResult(bad);
    // Must be an ASSERT: the next line reads the error, which exists only after a refusal.
    ASSERT_FALSE(r.Ok()) << bad;
    EXPECT_EQ(r.Err().Message(), "Invalid string for result");
  }
}

TEST(ResultText, LabelsAreTheWordsPeopleRead) {
  // Labels differ from the stored names, as in "Partially successful" against
  // "PartiallySuccessful", so the two must not be swapped.
  const std::vector<std::pair<Result, std::string>> labels = {{Result::NotAssessed, "Not assessed"},
                                                              {Result::Pass, "Pass"},
                                                              {Result::PartiallySuccessful, "Partially successful"},
                                                              {Result::Fail, "Fail"},
                                                              {Result::NotApplicable, "Not applicable"}};
  for (const auto& [r, label] : labels) EXPECT_EQ(Label(r), label);
  EXPECT_EQ(Label(static_cast<Result>(7)), "7");
}

// The fold over the case results of a sequence run, in both forms.
TEST(SequenceResult, FoldsCaseResults) {
  using R = Result;
  // Fail wins over the other results it meets here. Two equal results stay as they are for Pass
  // and NotAssessed, but two NotApplicable become PartiallySuccessful, while a single one is kept.
  // In the row Pass, Pass, NotAssessed the fold holds Pass after two cases and PartiallySuccessful
  // after the third.
  const std::vector<std::pair<std::vector<R>, R>> cases = {
      {{}, R::NotAssessed},
      {{R::NotApplicable}, R::NotApplicable},
      {{R::Fail}, R::Fail},
      {{R::Pass, R::Pass}, R::Pass},
      {{R::Pass, R::Pass, R::NotAssessed}, R::PartiallySuccessful},
      {{R::Pass, R::Fail, R::Pass}, R::Fail},
      {{R::NotAssessed, R::NotAssessed}, R::NotAssessed},
      {{R::NotApplicable, R::Pass}, R::PartiallySuccessful},
      {{R::NotApplicable, R::NotApplicable}, R::PartiallySuccessful},
      {{R::NotAssessed, R::Fail}, R::Fail},
      {{R::PartiallySuccessful, R::Pass}, R::PartiallySuccessful},
      {{R::NotAssessed, R::Pass}, R::PartiallySuccessful},
  };
  for (const auto& [results, want] : cases) {
    SCOPED_TRACE(testing::Message() << "case results: " << results.size());
    Getter getter;
    SequenceExecutionProtocol incremental;
    SequenceExecutionProtocol full;
    // Fail survives folding in this table, so an old value leaking into the recomputation would
    // show in the rows that expect something else.
    full.Result = Result::Fail;  // recomputed from scratch
    for (std::size_t i = 0; i < results.size(); ++i) {
      // Numbering from 1 gives each case its own identifier; with equal numbers the getter would
      // keep only the last result.
      CaseExecutionProtocol p = Protocol(1, static_cast<int32_t>(i + 1), results[i]);
      getter.Put(p);
      incremental.AddCaseExecutionProtocol(p);
      full.CaseExecutionProtocols.push_back(p.ID());
    }
    ASSERT_TRUE(full.UpdateResult(getter).Ok());
    EXPECT_EQ(full.Result, want);
    // Without cases nothing was added, so only the recomputation has something to prove.
    if (!results.empty()) {
      EXPECT_EQ(incremental.Result, want);
    }
    EXPECT_EQ(incremental.CaseExecutionProtocols, full.CaseExecutionProtocols);
  }
}

TEST(SequenceResult, StopsAtTheFirstLoadError) {
  Getter getter;
  getter.Put(Protocol(1, 1, Result::Pass));
  SequenceExecutionProtocol s;
  s.Result = Result::NotApplicable;
  // Number 9 was never put into the getter, so the very first load fails and the fold has not
  // begun.
  s.CaseExecutionProtocols = {id::ProtocolID(id::NewTestVersionID(kLogin, 1), 9)};
  EXPECT_FALSE(s.UpdateResult(getter).Ok());
  EXPECT_EQ(s.Result, Result::NotApplicable);  // the old value
  // With a loadable protocol in front, the first pass of the loop sets Pass before the second one
  // fails.
  s.CaseExecutionProtocols.insert(s.CaseExecutionProtocols.begin(), Protocol(1, 1, Result::Pass).ID());
  auto r = s.UpdateResult(getter);
  ASSERT_FALSE(r.Ok());
  EXPECT_NE(r.Err().Message().find("not found"), std::string::npos);
  EXPECT_EQ(s.Result, Result::Pass);  // reached before the failing load
}

TEST(CaseProtocol, SaveStepWritesTheNumberedStepOrRefuses) {
  CaseExecutionProtocol p = Protocol(2, 5, Result::NotAssessed);
  // Adds two default steps, neither of them visited.
  p.StepProtocols.resize(2);
  EXPECT_FALSE(p.IsFinished());
  ASSERT_TRUE(p.SaveStep(1, "seen", Result::Pass, "ok", duration::NewDuration(0, 1, 0)).Ok());
  EXPECT_EQ(p.StepProtocols[0],
            (StepExecutionProtocol{duration::NewDuration(0, 1, 0), "seen", Result::Pass, "ok", true}));
  EXPECT_FALSE(p.IsFinished());
  // A copy of the whole protocol, so that the comparison after the four refusals covers all
  // members, not just the step addressed.
  const CaseExecutionProtocol before = p;
  // Step numbers just outside the valid range 1 to 2, then results just outside 0 to 4. The latter
  // use the valid step 2, so only the result can be the cause.
  EXPECT_FALSE(p.SaveStep(0, "x", Result::Pass, "", {}).Ok());
  EXPECT_FALSE(p.SaveStep(3, "x", Result::Pass, "", {}).Ok());
  EXPECT_FALSE(p.SaveStep(2, "x", static_cast<Result>(5), "", {}).Ok());
  EXPECT_FALSE(p.SaveStep(2, "x", static_cast<Result>(-1), "", {}).Ok());
  EXPECT_EQ(p, before);
  // Empty texts and a Fail still count as a saved step, which makes this the last one missing.
  ASSERT_TRUE(p.SaveStep(2, "", Result::Fail, "", duration::NewDuration(0, 0, 30)).Ok());
  EXPECT_TRUE(p.IsFinished());
  // A protocol without steps has nothing left to visit.
  EXPECT_TRUE(CaseExecutionProtocol{}.IsFinished());
}

TEST(CaseProtocol, FinishAddsTheNeededTime) {
  CaseExecutionProtocol p;
  p.OtherNeededTime = duration::NewDuration(0, 2, 0);
  // Time accumulates over calls while result and comment are replaced: 2 minutes at the start,
  // plus 5, plus 3, makes 10, and only "c2" and Fail remain.
  ASSERT_TRUE(p.Finish(Result::Pass, "c1", duration::NewDuration(0, 5, 0)).Ok());
  ASSERT_TRUE(p.Finish(Result::Fail, "c2", duration::NewDuration(0, 3, 0)).Ok());
  EXPECT_EQ(p.OtherNeededTime, duration::NewDuration(0, 10, 0));
  EXPECT_EQ(p.Result, Result::Fail);
  EXPECT_EQ(p.Comment, "c2");
  // The refused hour must not reach the total, so the next line still expects 10 minutes.
  EXPECT_FALSE(p.Finish(static_cast<Result>(7), "x", duration::NewDuration(1, 0, 0)).Ok());
  EXPECT_EQ(p.OtherNeededTime, duration::NewDuration(0, 10, 0));
}

TEST(CaseProtocol, NeededTimeAddsTheSteps) {
  CaseExecutionProtocol p;
  p.OtherNeededTime = duration::NewDuration(0, 2, 0);
  // The values follow the member order: needed time, observed behaviour, result, comment, visited.
  // Reordering the struct would break these lists.
  p.StepProtocols = {{duration::NewDuration(0, 1, 0), "", Result::Pass, "", true},
                     {duration::NewDuration(0, 0, 30), "", Result::Pass, "", true}};
  // 2:00 outside the steps plus 1:00 and 0:30 within them gives 3:30.
  EXPECT_EQ(p.GetNeededTime(), duration::NewDuration(0, 3, 30));
}

TEST(CaseProtocol, NeededTimesAreNeverNegativeAndTheirSumNeverWraps) {
  // Two million hours are 7.2e18 nanoseconds, which fits below the 64-bit limit of about 9.22e18;
  // twice that does not. One such span is therefore valid and a sum of two overflows.
  const duration::Duration big = duration::NewDuration(2'000'000, 0, 0);
  CaseExecutionProtocol p;
  p.StepProtocols = {{big, "", Result::Pass, "", true}, {big, "", Result::Pass, "", true}};
  // Only shown: saturated at the largest span, 2,562,047:47:16.
  EXPECT_EQ(p.GetNeededTime().ConvertToHHMMSS(), (duration::HHMMSS{2'562'047, 47, 16}));

  // Taken before OtherNeededTime is set below, so the end of the test compares single members with
  // it rather than the whole protocol.
  const CaseExecutionProtocol before = p;
  EXPECT_FALSE(p.SaveStep(1, "x", Result::Pass, "", duration::NewDuration(-1, 0, 0)).Ok());
  EXPECT_FALSE(p.Finish(Result::Pass, "x", duration::NewDuration(0, 0, -1)).Ok());
  p.OtherNeededTime = big;
  // Stored as entered, so a sum beyond the count is refused.
  EXPECT_FALSE(p.Finish(Result::Pass, "x", big).Ok());
  EXPECT_EQ(p.OtherNeededTime, big);
  // Finish was called with Pass, but the result is still the initial NotAssessed, because the sum
  // is checked before anything is assigned.
  EXPECT_EQ(p.Result, before.Result);
  EXPECT_EQ(p.StepProtocols, before.StepProtocols);
}

TEST(CaseProtocol, IdentifierJoinsVersionAndNumber) {
  CaseExecutionProtocol a = Protocol(2, 5, Result::Pass);
  EXPECT_EQ(a.ID(), id::ProtocolID(id::NewTestVersionID(kLogin, 2), 5));
  // The same number under another version is another protocol.
  EXPECT_NE(a.ID(), Protocol(1, 5, Result::Pass).ID());
  EXPECT_TRUE(a.Equals(a));
  // Equality covers the content as well: these two share an identifier and differ in the result
  // alone.
  EXPECT_FALSE(a.Equals(Protocol(2, 5, Result::Fail)));
}

TEST(ProtocolJson, RoundTripsAndRefusesUnknownResults) {
  CaseExecutionProtocol p = Protocol(3, 4, Result::PartiallySuccessful);
  p.SUTVersion = "Desktop";
  p.SUTVariant = "A";
  // The last argument is the offset from UTC in seconds: 7200 is two hours, seen as +02:00 in the
  // text expected below.
  p.ExecutionDate = base::Time::Date(2024, 5, 6, 7, 8, 9, 0, 7200);
  p.UserName = "Tom";
  p.PreconditionResults = {ResultOf({1, 2, "logged out"}, "yes")};
  p.StepProtocols = {{duration::Duration(), "seen", Result::Pass, "c", true}};
  const id::Json json = ToJson(p);
  // Inside the identifier, the version and the case flag are written as strings, not as a number
  // and a boolean.
  EXPECT_EQ(base::ToJsonText(json["TestVersion"]),
            R"({"Owner":"alice","Project":"Shop","Test":"Login","TestVersion":"3","isCase":"true"})");
  EXPECT_EQ(json["ExecutionDate"], "2024-05-06T07:08:09+02:00");
  // The result is stored as its number, 2 for PartiallySuccessful, so renumbering the enumerators
  // would change the meaning of stored protocols.
  EXPECT_EQ(json["Result"], 2);
  CaseExecutionProtocol back;
  // Going through text and parsing again also covers what is lost or altered outside the in-memory
  // JSON value.
  ASSERT_TRUE(FromJson(*base::ParseJson(base::ToJsonText(json)), back).Ok());
  EXPECT_EQ(back, p);

  // Each refusal starts from a fresh copy of the valid document, so exactly one value is wrong at
  // a time. The first one sits inside a step, which shows that nested records are checked too.
  id::Json bad = json;
  bad["StepProtocols"][0]["Result"] = 5;
  EXPECT_FALSE(FromJson(bad, back).Ok());
  bad = json;
  bad["Result"] = -1;
  EXPECT_FALSE(FromJson(bad, back).Ok());
  bad = json;
  bad["TestVersion"]["isCase"] = "maybe";
  EXPECT_FALSE(FromJson(bad, back).Ok());
}

// A needed time out of range is the 400 answer "Invalid Test Duration",
// however deep in the protocol it stands.
TEST(ProtocolJson, RefusesNeededTimesOutOfRangeWithTheAnswer) {
  const id::Json json = ToJson(Protocol(1, 1, Result::Pass));
  // One time below zero and one too large: 3,000,000 hours are 1.08e19 nanoseconds, more than 64
  // signed bits hold.
  const id::Json negative = {{"hours", 0}, {"minutes", -5}, {"seconds", 0}};
  const id::Json tooLong = {{"hours", 3'000'000}, {"minutes", 0}, {"seconds", 0}};
  for (const id::Json& time : {negative, tooLong}) {
    id::Json other = json;
    other["OtherNeededTime"] = time;
    id::Json step = json;
    // The same time is placed one level deeper, in a step whose result 1 is Pass and thus valid.
    step["StepProtocols"] = id::Json::array({{{"NeededTime", time}, {"Result", 1}, {"Visited", true}}});
    for (const id::Json& bad : {other, step}) {
      SCOPED_TRACE(base::ToJsonText(bad));
      CaseExecutionProtocol back;
      auto r = FromJson(bad, back);
      ASSERT_FALSE(r.Ok());
      // The lookup gives null for an error of another type, so a plain reading error would not
      // pass for the expected answer.
      const auto* answer = r.Err().As<id::RuleViolation>();
      ASSERT_NE(answer, nullptr) << r.Err().Message();
      EXPECT_EQ(answer->Kind(), id::RuleKind::BadRequest);
    }
  }
}

TEST(ProtocolJson, SequenceProtocolListsItsCaseProtocols) {
  SequenceExecutionProtocol s;
  s.TestVersion = id::NewTestVersionID(id::NewTestID(kLogin.GetProjectID(), "Nightly", id::TestKind::Sequence), 1);
  s.ProtocolNr = 2;
  // Only the identifier of the case protocol is kept in the list; its result goes into the fold.
  s.AddCaseExecutionProtocol(Protocol(3, 4, Result::Pass));
  const id::Json json = ToJson(s);
  // Collected in the order the JSON value yields them, so the comparison fixes the order of the
  // keys as well as their names.
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"TestVersion", "ProtocolNr", "Result", "SUTVersion", "SUTVariant",
                                            "ExecutionDate", "UserName", "IsAnonymous", "PreconditionResults",
                                            "CaseExecutionProtocols", "OtherNeededTime"}));
  // The list entry carries the protocol number as a string, like the version in the identifier
  // above.
  EXPECT_EQ(json["CaseExecutionProtocols"][0]["Protocol"], "4");
  SequenceExecutionProtocol back;
  ASSERT_TRUE(FromJson(json, back).Ok());
  // Equality covers the folded result too, so it must come back from the JSON without the case
  // protocols being loaded.
  EXPECT_EQ(back, s);
}

}  // namespace
}  // namespace vnx::domain::test
