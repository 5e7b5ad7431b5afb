/*
 * Checks that the JSON of a protocol empties the tester's name just when the run is anonymous, and
 * that the streamed text equals the text of the tree. The second test fills one case and one
 * sequence protocol with values that are hard to write, then compares both forms for an empty and
 * a filled record, each with the anonymous flag off and on.
 */
#include "web/handler/protocol_json.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace vnx::web::handler {
namespace {

namespace base = platform::base;
namespace id = domain::id;
namespace test = domain::test;

// A precondition result built member by member: GCC 12 takes the text of a
// braced temporary of it for uninitialised in a release build.
test::PreconditionResult noted(test::Precondition precondition, std::string result) {
  test::PreconditionResult r;
  r.Precondition = std::move(precondition);
  r.Result = std::move(result);
  return r;
}

TEST(ProtocolJson, NamesNoTesterOfAnAnonymousRun) {
  for (bool anonymous : {false, true}) {
    domain::test::CaseExecutionProtocol c;
    c.UserName = "admin";
    c.IsAnonymous = anonymous;
    domain::test::SequenceExecutionProtocol s;
    s.UserName = "admin";
    s.IsAnonymous = anonymous;
    for (const platform::base::Json& json : {ProtocolJson(c), ProtocolJson(s)}) {
      EXPECT_EQ(json.at("UserName"), anonymous ? "" : "admin");
      EXPECT_EQ(json.at("IsAnonymous"), anonymous);
    }
  }
}

// Works for both protocol types, as overload resolution on p picks the matching WriteProtocolJson.
template <class Protocol>
std::string streamed(const Protocol& p) {
  std::string out;
  base::JsonWriter w(out);
  WriteProtocolJson(w, p);
  return out;
}

// The streamed text is the text of the tree, byte for byte: empty records,
// texts that need escaping, every kind of nested value, anonymous runs.
TEST(ProtocolJson, StreamsTheTextOfTheTree) {
  // Holds quotes, a backslash, markup, control characters, the line separator U+2028 and the byte
  // 0xff, which is never valid in UTF-8.
  const std::string awkward = "a \"quote\" \\ <b>&amp;</b>\n\t\x01 \xe2\x80\xa8 \xff end";
  const auto version = id::NewTestVersionID(
      id::NewTestID(id::NewProjectID(id::ActorID("owner <x>"), "Pro\"ject"), awkward, id::TestKind::Case), 12);

  test::CaseExecutionProtocol full;
  full.TestVersion = version;
  full.ProtocolNr = 2147483647;
  full.SUTVersion = awkward;
  full.SUTVariant = "Linux";
  full.ExecutionDate = base::Time::Date(2024, 2, 29, 23, 59, 58);
  full.UserName = "Bob";
  full.PreconditionResults = {noted({7, 9, awkward}, "ok"), test::PreconditionResult{}};
  // A negative duration in the first step; the empty braces add a second step with default values
  // only.
  full.StepProtocols = {{domain::duration::Duration(-5), awkward, test::Result::Fail, "c", true}, {}};
  full.Result = test::Result::PartiallySuccessful;
  full.Comment = awkward;
  // The cast to int64_t comes before the shift, since shifting a 32-bit int by 62 would be
  // undefined.
  full.OtherNeededTime = domain::duration::Duration(int64_t{1} << 62);

  test::SequenceExecutionProtocol run;
  run.TestVersion = id::NewTestVersionID(id::NewTestID(version.GetProjectID(), "S", id::TestKind::Sequence), 1);
  run.ProtocolNr = 3;
  run.Result = test::Result::Pass;
  run.UserName = awkward;
  run.PreconditionResults = full.PreconditionResults;
  // The second entry names version 0 and protocol -1, so numbers below the usual range are
  // compared too.
  run.CaseExecutionProtocols = {full.ID(), id::ProtocolID(id::NewTestVersionID(version.GetTestID(), 0), -1)};

  for (bool anonymous : {false, true}) {
    // The loop variable is a copy, so setting the flag leaves the filled record as it was for the
    // next round.
    for (test::CaseExecutionProtocol c : {test::CaseExecutionProtocol{}, full}) {
      c.IsAnonymous = anonymous;
      EXPECT_EQ(streamed(c), base::ToJsonText(ProtocolJson(c)));
    }
    for (test::SequenceExecutionProtocol s : {test::SequenceExecutionProtocol{}, run}) {
      s.IsAnonymous = anonymous;
      EXPECT_EQ(streamed(s), base::ToJsonText(ProtocolJson(s)));
    }
  }
}

}  // namespace
}  // namespace vnx::web::handler
