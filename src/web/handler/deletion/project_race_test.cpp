// Writes into a project at the same moment as its deletion, over the real
// server, route table and stores: a write applies to the project it loaded
// or, that one gone, is answered as for a project that does not exist
// (404); it never lands in a project made under the same name since, and
// no answer blames the server.

#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/json.h"
#include "web/routing/testing/app.h"
#include "web/routing/testing/race.h"

namespace vnx::web::handler::deletion {
namespace {

using domain::visibility::Visibility;
using platform::base::Json;
using routing::testing::Answer;
using routing::testing::AtOnce;
using routing::testing::ExpectIntactDatabase;
using routing::testing::ExpectNoServerFault;
using routing::testing::kAda;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::QueryText;
using routing::testing::ServerFaultWatch;
using ::testing::AnyOf;
using ::testing::Eq;
using ::testing::HasSubstr;

constexpr int kRounds = 20;

// Blanks that a JSON reader walks through before it reaches the value: a
// body that takes the server a while to read after the project was loaded.
std::string Padded(const std::string& json) { return std::string(1024 * 1024, ' ') + json; }

class ProjectRaceTest : public routing::testing::AppTest {
 protected:
  static Answer DeleteProject(const std::string& project) {
    return Request("DELETE", Path(project, "settings/project"), kAnn);
  }
  // A private project of ann's of that name, as the page makes it: nobody
  // else is a member.
  static Answer MakeProject(const std::string& project) {
    return SendForm(
        "POST", "/projects/save",
        {{"inputProjectName", project}, {"inputProjectDesc", "Made again"}, {"optionsProjectVisibility", "private"}},
        kAnn);
  }
  static std::optional<domain::project::Project> Stored(const std::string& project) {
    auto p = projects_->Get(ProjectOf(project));
    EXPECT_TRUE(p.Ok());
    return p.Ok() ? *p : std::nullopt;
  }
  // A project of ann's as AddProject makes it, with eve as a member who
  // may change all of it.
  static void AddSupervisedProject(const std::string& project) {
    domain::project::Project p = AddProject(project, Visibility::Public);
    p.AddMember(domain::id::ActorID(kEve), "Supervisor");
    auto added = projects_->Add(p);
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }
  static Json Flags() {
    Json flags = Json::array();
    for (int i = 0; i < 16; ++i) flags.push_back(i == 0 || i == 15);
    return flags;
  }
  static Json CaseProtocol(const std::string& project, const std::string& name) {
    Json steps = Json::array();
    for (int i = 0; i < 2; ++i) {
      steps.push_back({{"NeededTime", {{"hours", 0}, {"minutes", 1}, {"seconds", 0}}},
                       {"ObservedBehavior", "As expected"},
                       {"Result", 1},
                       {"Comment", ""},
                       {"Visited", true}});
    }
    return {{"TestVersion",
             {{"Owner", kAnn}, {"Project", project}, {"Test", name}, {"isCase", "true"}, {"TestVersion", "1"}}},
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
};

// A member's change on its way while the owner deletes the project and
// makes a private one of the same name: it lands in the deleted project or
// nowhere, never in the new one, where the member has no access at all
// (a change that comes after the new project is refused as such, 403).
TEST_F(ProjectRaceTest, ADelayedChangeNeverLandsInAProjectMadeUnderTheNameSince) {
  ServerFaultWatch log;
  struct Write {
    const char* what;
    std::function<Answer(const std::string&)> send;
  };
  const std::vector<Write> writes{
      {"labels",
       [](const std::string& p) {
         return SendJson("POST", Path(p, "labels"), Padded(R"([{"Name":"late","Description":"","Color":""}])"), kEve);
       }},
      {"versions",
       [](const std::string& p) {
         return SendJson("POST", Path(p, "versions"), Padded(R"({"7.0":{"Name":"7.0"}})"), kEve);
       }},
      {"settings",
       [](const std::string& p) {
         return SendForm("POST", Path(p, "settings/project"),
                         {{"padding", std::string(1024 * 1024, 'p')},
                          {"inputProjectDesc", "A late description"},
                          {"optionsProjectVisibility", "public"},
                          {"inputProjectLogo", ""}},
                         kEve);
       }},
      {"roles",
       [](const std::string& p) {
         return SendJson("PUT", Path(p, "settings/permission/roles"),
                         Padded(platform::base::ToJsonText(
                             Json{{"Names", Json::array({"Late role"})}, {"Permissions", Json::array({Flags()})}})),
                         kEve);
       }},
      {"members",
       [](const std::string& p) {
         return SendForm("PUT", Path(p, "members/add"),
                         {{"padding", std::string(1024 * 1024, 'p')},
                          {"members", platform::base::ToJsonText(Json::array({kAda}))},
                          {"roles", platform::base::ToJsonText(Json::array({"Tester"}))}},
                         kEve);
       }},
  };
  for (const Write& write : writes) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string project = fmt::format("Made again {} {}", write.what, round);
      AddSupervisedProject(project);
      Answer made;
      const auto answers = AtOnce({
          [&] { return write.send(project); },
          [&] {
            Answer deleted = DeleteProject(project);
            made = MakeProject(project);
            return deleted;
          },
      });
      ASSERT_EQ(answers[1].status, 200) << answers[1].body;
      ASSERT_EQ(made.status, 200) << made.body;
      const Answer& late = answers[0];
      ExpectNoServerFault(late, project);
      EXPECT_THAT(late.status, AnyOf(Eq(200), Eq(403), Eq(404))) << project << ": " << late.body;
      if (late.status == 404) {
        EXPECT_THAT(late.body, HasSubstr("doesn&#39;t exist")) << project;
      }

      const auto again = Stored(project);
      ASSERT_TRUE(again.has_value()) << project;
      EXPECT_TRUE(again->Labels.empty()) << project;
      EXPECT_TRUE(again->Versions.empty()) << project;
      EXPECT_EQ(again->Description, "Made again") << project;
      EXPECT_EQ(again->Visibility, Visibility::Private) << project;
      EXPECT_FALSE(again->Roles.contains("Late role")) << project;
      ASSERT_EQ(again->UserMembers.size(), 1U) << project;
      EXPECT_EQ(again->UserMembers.begin()->first, domain::id::ActorID(kAnn)) << project;
    }
  }
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

// The writes of tests into a project deleted at the same moment: each is
// stored before the deletion (and goes with it) or answered 404.
TEST_F(ProjectRaceTest, TestWritesIntoAProjectBeingDeletedAreStoredOrGone) {
  ServerFaultWatch log;
  struct Write {
    const char* what;
    int stored;  // the status of the write that came first
    std::function<Answer(const std::string&)> send;
  };
  const std::vector<Write> writes{
      {"case creation", 303,
       [](const std::string& p) {
         return SendJson("POST", Path(p, "testcases/save"), R"({"InputTestCaseName": "Raced new case"})", kAnn);
       }},
      {"case edit", 201,
       [](const std::string& p) {
         Json data{{"InputTestCaseName", "Raced case"},
                   {"InputTestCaseDescription", "Edited while the project went"},
                   {"InputTestCasePreconditions", Json::array({"Signed in"})},
                   {"InputHours", 0},
                   {"InputMinutes", 30},
                   {"InputTestCaseSUTVersions", Json::object()},
                   {"InputSteps", Json::array({Json{{"ID", 1}, {"Actual", "Open"}, {"Expected", "Opens"}}})}};
         Json edit{{"IsMinor", false}, {"InputCommitMessage", "Raced"}, {"Data", data}};
         return SendJson("PUT", Path(p, "testcases/Raced case/update"), platform::base::ToJsonText(edit), kAnn);
       }},
      {"sequence creation", 303,
       [](const std::string& p) {
         return SendForm("POST", Path(p, "testsequences/save"),
                         {{"inputTestSequenceName", "Raced sequence"},
                          {"inputTestSequenceDescription", "Runs it"},
                          {"inputTestSequenceTestCase", "Raced case"},
                          {"inputTestSequenceLabels", "[]"}},
                         kAnn);
       }},
      {"protocol save", 303,
       [](const std::string& p) {
         return SendForm("POST", Path(p, "testcases/Raced case/execute"),
                         {{"fragment", "true"},
                          {"step", "3"},
                          {"duration", R"({"hours":0,"minutes":2,"seconds":0})"},
                          {"caseProtocol", platform::base::ToJsonText(CaseProtocol(p, "Raced case"))}},
                         kBob);
       }},
      {"tester assignment", 200,
       [](const std::string& p) {
         return SendForm("PUT", Path(p, "testcases/Raced case/tester"), {{"newtesters", R"(["bob builder"])"}}, kAnn);
       }},
  };
  for (const Write& write : writes) {
    for (int round = 0; round < kRounds; ++round) {
      const std::string project = fmt::format("Deleted under {} {}", write.what, round);
      AddProject(project, Visibility::Public);
      AddCase(project, "Raced case");
      const auto answers = AtOnce({[&] { return write.send(project); }, [&] { return DeleteProject(project); }});
      ASSERT_EQ(answers[1].status, 200) << answers[1].body;
      ExpectNoServerFault(answers[0], project);
      EXPECT_THAT(answers[0].status, AnyOf(Eq(write.stored), Eq(404))) << project << ": " << answers[0].body;
      EXPECT_FALSE(Stored(project).has_value()) << project;
    }
  }
  // Nothing stays of the deleted projects.
  for (const auto& [table, column] :
       std::vector<std::pair<std::string, std::string>>{{"test_cases", "project_id"},
                                                        {"test_sequences", "project_id"},
                                                        {"test_case_protocols", "project_row_id"},
                                                        {"todo_items", "project_id"}}) {
    EXPECT_EQ(
        QueryText(fmt::format("SELECT count(*) FROM {} WHERE {} NOT IN (SELECT id FROM projects)", table, column)), "0")
        << table;
  }
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

TEST_F(ProjectRaceTest, TwoDeletionsOfAProjectAtOnceDeleteItOnce) {
  ServerFaultWatch log;
  for (int round = 0; round < kRounds; ++round) {
    const std::string project = fmt::format("Twice deleted project {}", round);
    AddProject(project, Visibility::Public);
    const auto answers = AtOnce({[&] { return DeleteProject(project); }, [&] { return DeleteProject(project); }});
    std::multiset<int> statuses{answers[0].status, answers[1].status};
    EXPECT_EQ(statuses.count(200), 1U) << answers[0].body << answers[1].body;
    EXPECT_EQ(statuses.count(404), 1U) << answers[0].body << answers[1].body;
    for (const Answer& a : answers) ExpectNoServerFault(a, project);
    EXPECT_FALSE(Stored(project).has_value()) << project;
  }
  log.ExpectNoServerFault();
  ExpectIntactDatabase();
}

}  // namespace
}  // namespace vnx::web::handler::deletion
