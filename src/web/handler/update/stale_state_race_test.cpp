// Saves made at the same moment from one state of a page, over the real
// server, route table and stores: of renames from one version exactly one
// is acknowledged; a sequence edit that names a case being renamed stores
// every case it names, or nothing and says which case is gone.

#include <functional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/json.h"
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
using routing::testing::kPublic;
using routing::testing::ServerFaultWatch;
using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;

// Each round sends kRenamers requests at once; a few rounds find most
// interleavings on two cores without making the suite slow.
constexpr int kStaleRounds = 6;
constexpr int kRenamers = 8;

class StaleStateRaceTest : public routing::testing::AppTest {
 protected:
  // The edit page's save of the case as AddCase stored it, made on version
  // 1, under the name `to`: a rename alone.
  static Answer RenameCaseFromVersion1(const std::string& from, const std::string& to, int64_t row) {
    Json steps = Json::array();
    steps.push_back(Json{{"ID", 1}, {"Actual", "Open the page"}, {"Expected", "It opens"}});
    steps.push_back(Json{{"ID", 2}, {"Actual", "Press the button"}, {"Expected", "It works"}});
    Json data{{"InputTestCaseName", to},
              {"InputTestCaseDescription", "Checks " + from},
              {"InputTestCasePreconditions", Json::array({"Signed in"})},
              {"InputHours", 0},
              {"InputMinutes", 30},
              {"InputTestCaseSUTVersions", Json::object()},
              {"InputSteps", steps}};
    Json edit{{"IsMinor", false}, {"InputCommitMessage", ""}, {"EditedVersion", 1}, {"Data", data}};
    return SendJson("PUT", Path(kPublic, "testcases/" + from + "/update") + fmt::format("?testId={}", row),
                    platform::base::ToJsonText(edit), kAnn);
  }

  // The sequence edit page's save of version 1 of a sequence that AddSequence
  // stored, under the name `to` and naming the cases `cases`.
  static Answer SaveSequenceFromVersion1(const std::string& from, const std::string& to, const std::string& cases,
                                         int64_t row) {
    return SendForm("PUT", Path(kPublic, "testsequences/" + from + "/update") + fmt::format("?testId={}", row),
                    {{"inputTestSequenceName", to},
                     {"inputTestSequenceDescription", "Runs " + from},
                     {"inputTestSequencePreconditions", R"(["Fresh data"])"},
                     {"inputTestSequenceTestCase", cases},
                     {"inputTestSequenceLabels", "[]"},
                     {"isMinor", "false"},
                     {"editedVersion", "1"}},
                    kAnn);
  }

  // Of the answers to renames from one state, exactly one is 201 and each
  // other one 409 as a stale edit, also one that came after the winner was
  // saved, when no test bears the old name any more: the page names its
  // test by row. Gives the acknowledged one's name.
  static std::string ExpectOneAcknowledged(const std::vector<Answer>& answers, const std::string& what,
                                           const std::vector<std::string>& targets) {
    std::string won;
    int acknowledged = 0;
    for (std::size_t i = 0; i < answers.size(); ++i) {
      const Answer& a = answers[i];
      ExpectNoServerFault(a, what);
      EXPECT_THAT(a.status, AnyOf(Eq(201), Eq(409))) << what << ": " << a.body;
      if (a.status == 201) {
        ++acknowledged;
        won = targets[i];
      }
      if (a.status == 409) {
        EXPECT_THAT(a.body, HasSubstr("Your edit is based on an old version.")) << what;
      }
    }
    EXPECT_EQ(acknowledged, 1) << what;
    return won;
  }
};

TEST_F(StaleStateRaceTest, OfRenamesOfACaseFromOneVersionExactlyOneIsAcknowledged) {
  ServerFaultWatch log;
  for (int round = 0; round < kStaleRounds; ++round) {
    const std::string name = fmt::format("Contested case {}", round);
    AddCase(kPublic, name);
    const int64_t row = StoredCase(kPublic, name)->Id;
    std::vector<std::string> targets;
    std::vector<std::function<Answer()>> renames;
    for (int i = 0; i < kRenamers; ++i) {
      targets.push_back(fmt::format("{} by {}", name, i));
      renames.push_back([&, i] { return RenameCaseFromVersion1(name, targets[i], row); });
    }
    const std::string won = ExpectOneAcknowledged(AtOnce(renames), name, targets);
    for (const std::string& target : targets) {
      EXPECT_EQ(StoredCase(kPublic, target).has_value(), target == won) << target;
    }
    EXPECT_FALSE(StoredCase(kPublic, name).has_value()) << name;
  }
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

TEST_F(StaleStateRaceTest, OfRenamesOfASequenceFromOneVersionExactlyOneIsAcknowledged) {
  AddCase(kPublic, "Contested step");
  ServerFaultWatch log;
  for (int round = 0; round < kStaleRounds; ++round) {
    const std::string name = fmt::format("Contested run {}", round);
    AddSequence(kPublic, name, {"Contested step"});
    const int64_t row = StoredSequence(kPublic, name)->Id;
    std::vector<std::string> targets;
    std::vector<std::function<Answer()>> renames;
    for (int i = 0; i < kRenamers; ++i) {
      targets.push_back(fmt::format("{} by {}", name, i));
      renames.push_back([&, i] { return SaveSequenceFromVersion1(name, targets[i], "Contested step", row); });
    }
    const std::string won = ExpectOneAcknowledged(AtOnce(renames), name, targets);
    for (const std::string& target : targets) {
      EXPECT_EQ(StoredSequence(kPublic, target).has_value(), target == won) << target;
    }
  }
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

// One at a time too: a save from a page that a rename overtook is refused,
// and the old name is not taken back.
TEST_F(StaleStateRaceTest, ASaveFromAPageThatARenameOvertookIsRefused) {
  AddCase(kPublic, "Overtaken case");
  const int64_t row = StoredCase(kPublic, "Overtaken case")->Id;
  ASSERT_EQ(RenameCaseFromVersion1("Overtaken case", "Overtaken case 2", row).status, 201);
  for (const char* to : {"Overtaken case 3", "Overtaken case"}) {
    auto stale = RenameCaseFromVersion1("Overtaken case", to, row);
    EXPECT_EQ(stale.status, 409) << to << ": " << stale.body;
    EXPECT_THAT(stale.body, HasSubstr("renamed this test case to Overtaken case 2")) << to;
  }
  EXPECT_TRUE(StoredCase(kPublic, "Overtaken case 2").has_value());
  EXPECT_FALSE(StoredCase(kPublic, "Overtaken case").has_value());
  EXPECT_FALSE(StoredCase(kPublic, "Overtaken case 3").has_value());
}

TEST_F(StaleStateRaceTest, ASequenceEditRacingARenameOfItsCaseStoresEveryCaseOrNamesIt) {
  AddCase(kPublic, "Steady step");
  ServerFaultWatch log;
  int stored = 0;
  int refused = 0;
  for (int round = 0; round < 3 * kStaleRounds; ++round) {
    const std::string moving = fmt::format("Moving step {}", round);
    const std::string sequence = fmt::format("Racing run {}", round);
    AddCase(kPublic, moving);
    AddSequence(kPublic, sequence, {"Steady step"});
    const int64_t caseRow = StoredCase(kPublic, moving)->Id;
    const int64_t sequenceRow = StoredSequence(kPublic, sequence)->Id;
    const auto answers = AtOnce({
        [&] { return SaveSequenceFromVersion1(sequence, sequence, "Steady step/" + moving, sequenceRow); },
        [&] { return RenameCaseFromVersion1(moving, moving + " x", caseRow); },
    });
    ASSERT_EQ(answers[1].status, 201) << answers[1].body;
    const Answer& edit = answers[0];
    ExpectNoServerFault(edit, sequence);
    ASSERT_THAT(edit.status, AnyOf(Eq(201), Eq(409))) << sequence << ": " << edit.body;
    auto s = StoredSequence(kPublic, sequence);
    ASSERT_TRUE(s.has_value()) << sequence;
    if (edit.status == 201) {
      ++stored;
      ASSERT_EQ(s->SequenceVersions.size(), 2u) << sequence;
      const auto& cases = s->SequenceVersions.front().Cases;
      ASSERT_EQ(cases.size(), 2u) << sequence;
      EXPECT_EQ(cases[1].Id, StoredCase(kPublic, moving + " x")->Id) << sequence;
    } else {
      ++refused;
      EXPECT_THAT(edit.body,
                  HasSubstr("The test case " + moving + " was renamed or deleted meanwhile; choose the cases again."))
          << sequence;
      EXPECT_EQ(s->SequenceVersions.size(), 1u) << sequence;
    }
  }
  EXPECT_EQ(stored + refused, 3 * kStaleRounds);
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

}  // namespace
}  // namespace vnx::web::handler::update
