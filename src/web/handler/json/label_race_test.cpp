// Label saves of a test at the same moment as an edit or a rename of it,
// over the real server, route table and stores: each write changes only
// what it is about, so a label save that was answered 200 stands beside
// the edit.

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/json.h"
#include "web/routing/testing/app.h"
#include "web/routing/testing/race.h"

namespace vnx::web::handler::json {
namespace {

using domain::id::TestKind;
using platform::base::Json;
using routing::testing::Answer;
using routing::testing::AtOnce;
using routing::testing::ExpectIntactDatabase;
using routing::testing::ExpectNoServerFault;
using routing::testing::kAnn;
using routing::testing::kMia;
using routing::testing::kPublic;
using routing::testing::ServerFaultWatch;

constexpr int kRounds = 25;

std::vector<std::string> LabelNames(const std::vector<domain::project::Label>& labels) {
  std::vector<std::string> names;
  for (const auto& l : labels) names.push_back(l.Name);
  return names;
}

class LabelRaceTest : public routing::testing::AppTest {
 protected:
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    AddCase(kPublic, "Listed case");
  }

  // The edit of the case as AddCase stored it: named `to`, with the
  // description given (another one than stored makes a new version).
  static Answer EditCase(const std::string& name, const std::string& to, const std::string& description) {
    Json steps = Json::array();
    steps.push_back(Json{{"ID", 1}, {"Actual", "Open the page"}, {"Expected", "It opens"}});
    steps.push_back(Json{{"ID", 2}, {"Actual", "Press the button"}, {"Expected", "It works"}});
    Json data{{"InputTestCaseName", to},
              {"InputTestCaseDescription", description},
              {"InputTestCasePreconditions", Json::array({"Signed in"})},
              {"InputHours", 0},
              {"InputMinutes", 30},
              {"InputTestCaseSUTVersions", Json::object()},
              {"InputTestCaseLabels", Json::array()},
              {"InputSteps", steps}};
    Json edit{{"IsMinor", false}, {"InputCommitMessage", "Raced"}, {"Data", data}};
    return SendJson("PUT", Path(kPublic, "testcases/" + name + "/update"), platform::base::ToJsonText(edit), kAnn);
  }

  // The edit of the sequence as AddSequence stored it (listing "Listed
  // case"), named `to`, with the description given; its form sends the
  // labels the page showed, none.
  static Answer EditSequence(const std::string& name, const std::string& to, const std::string& description) {
    return SendForm("PUT", Path(kPublic, "testsequences/" + name + "/update"),
                    {{"inputTestSequenceName", to},
                     {"inputTestSequenceDescription", description},
                     {"inputTestSequencePreconditions", R"(["Fresh data"])"},
                     {"inputTestSequenceTestCase", "Listed case"},
                     {"inputTestSequenceLabels", "[]"},
                     {"inputCommitMessage", "Raced"},
                     {"isMinor", "false"}},
                    kAnn);
  }

  static Answer SaveLabels(TestKind kind, const std::string& name) {
    return SendJson(
        "POST", Path(kPublic, std::string(kind == TestKind::Case ? "testcases/" : "testsequences/") + name + "/labels"),
        R"([{"Name": "urgent"}])", kMia);
  }
};

TEST_F(LabelRaceTest, ALabelSaveStandsBesideAnEditOrARenameAtTheSameMoment) {
  ServerFaultWatch log;
  struct Kind {
    const char* what;
    TestKind test;
    bool rename;
  };
  for (const Kind& k : std::vector<Kind>{{"case edit", TestKind::Case, false},
                                         {"case rename", TestKind::Case, true},
                                         {"sequence edit", TestKind::Sequence, false},
                                         {"sequence rename", TestKind::Sequence, true}}) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string name = fmt::format("{} {}", k.what, round);
      const std::string after = k.rename ? name + " renamed" : name;
      const std::string original = (k.test == TestKind::Case ? "Checks " : "Runs ") + name;
      // A rename alone keeps the content; an edit changes the description.
      const std::string description = k.rename ? original : "Edited beside a label save";
      if (k.test == TestKind::Case) {
        AddCase(kPublic, name);
      } else {
        AddSequence(kPublic, name, {"Listed case"});
      }
      const auto answers = AtOnce({
          [&] { return SaveLabels(k.test, name); },
          [&] {
            return k.test == TestKind::Case ? EditCase(name, after, description)
                                            : EditSequence(name, after, description);
          },
      });
      const Answer& labelled = answers[0];
      const Answer& edited = answers[1];
      ExpectNoServerFault(labelled, fmt::format("{} labels", name));
      ExpectNoServerFault(edited, fmt::format("{} edit", name));
      ASSERT_EQ(edited.status, 201) << name << ": " << edited.body;
      // The label save finds the test under its old name or, renamed
      // first, finds no test of that name.
      if (k.rename) {
        EXPECT_THAT(labelled.status, ::testing::AnyOf(200, 404)) << name << ": " << labelled.body;
      } else {
        EXPECT_EQ(labelled.status, 200) << name << ": " << labelled.body;
      }

      std::vector<domain::project::Label> labels;
      std::size_t versions = 0;
      if (k.test == TestKind::Case) {
        auto c = StoredCase(kPublic, after);
        ASSERT_TRUE(c.has_value()) << after;
        labels = c->Labels;
        versions = c->TestCaseVersions.size();
      } else {
        auto s = StoredSequence(kPublic, after);
        ASSERT_TRUE(s.has_value()) << after;
        labels = s->Labels;
        versions = s->SequenceVersions.size();
      }
      EXPECT_EQ(versions, k.rename ? 1U : 2U) << name;
      if (labelled.status == 200) {
        EXPECT_THAT(LabelNames(labels), ::testing::ElementsAre("urgent")) << name << " lost its label";
      } else {
        EXPECT_TRUE(labels.empty()) << name;
      }
    }
  }
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

}  // namespace
}  // namespace vnx::web::handler::json
