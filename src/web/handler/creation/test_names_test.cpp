// The names of test cases and sequences through every route that gives
// one, over the real server and route table: the creation, the rename of
// an edit and the duplication trim the name alike, and none of them gives
// a test the name of a fixed page beside the tests.

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "domain/id/id.h"
#include "platform/base/json.h"
#include "platform/base/log.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::creation {
namespace {

namespace base = platform::base;
using base::Json;
using domain::id::TestKind;
using routing::testing::Answer;
using routing::testing::kAnn;
using ::testing::HasSubstr;

constexpr const char* kProject = "Test names";

class TestNamesTest : public routing::testing::AppTest {
 protected:
  // The order is needed: the project must exist before its case, and the case before the sequence
  // that lists it.
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    AddProject(kProject, domain::visibility::Visibility::Public);
    AddCase(kProject, "Base Case");
    AddSequence(kProject, "Base Run", {"Base Case"});
  }

  static Answer CreateCase(const std::string& name) {
    return SendJson("POST", Path(kProject, "testcases/save"), base::ToJsonText(Json{{"InputTestCaseName", name}}),
                    kAnn);
  }
  static Answer CreateSequence(const std::string& name) {
    return SendForm("POST", Path(kProject, "testsequences/save"),
                    {{"inputTestSequenceName", name},
                     {"inputTestSequenceDescription", "Runs"},
                     {"inputTestSequenceTestCase", "Base Case"},
                     {"inputTestSequenceLabels", "[]"}},
                    kAnn);
  }
  // The edit of the case that changes nothing but the name.
  static Answer RenameCase(const std::string& from, const std::string& to) {
    // The case must exist: the optional is dereferenced unchecked. Its content is read back from
    // the store and sent again, so the server finds no difference except in the name.
    const domain::test::Case c = *StoredCase(kProject, from);
    const domain::test::CaseVersion& v = c.TestCaseVersions.front();
    Json preconditions = Json::array();
    for (const auto& p : v.Preconditions) preconditions.push_back(p.Content);
    Json steps = Json::array();
    // The form's keys differ from the fields: the action goes as "Actual" and the expected result
    // as "Expected".
    for (const auto& s : v.Steps)
      steps.push_back(Json{{"ID", s.Index}, {"Actual", s.Action}, {"Expected", s.ExpectedResult}});
    // The form takes hours and minutes apart, so the stored duration is split; its seconds are not
    // sent.
    const domain::duration::HHMMSS d = v.Duration.ConvertToHHMMSS();
    const Json data{{"InputTestCaseName", to},
                    {"InputTestCaseDescription", v.Description},
                    {"InputTestCasePreconditions", preconditions},
                    {"InputHours", d.Hours},
                    {"InputMinutes", d.Minutes},
                    {"InputTestCaseSUTVersions", Json::object()},
                    {"InputSteps", steps}};
    return SendJson("PUT", Path(kProject, "testcases/" + from + "/update"),
                    base::ToJsonText(Json{{"IsMinor", false}, {"InputCommitMessage", ""}, {"Data", data}}), kAnn);
  }
  // The edit of the sequence that changes nothing but the name.
  static Answer RenameSequence(const std::string& from, const std::string& to) {
    // As for cases, the sequence must be stored already, or the dereference is undefined.
    const domain::test::Sequence s = *StoredSequence(kProject, from);
    const domain::test::SequenceVersion& v = s.SequenceVersions.front();
    std::string cases;
    // The separator goes in front of every name but the first, giving "A/B" without an empty name
    // at either end.
    for (const auto& c : v.Cases) cases += (cases.empty() ? "" : "/") + c.Name;
    Json preconditions = Json::array();
    for (const auto& p : v.Preconditions) preconditions.push_back(p.Content);
    // The labels are sent as an empty list instead of being read back, so this changes nothing
    // else only for a sequence without labels.
    return SendForm("PUT", Path(kProject, "testsequences/" + from + "/update"),
                    {{"inputTestSequenceName", to},
                     {"inputTestSequenceDescription", v.Description},
                     {"inputTestSequencePreconditions", base::ToJsonText(preconditions)},
                     {"inputTestSequenceTestCase", cases},
                     {"inputTestSequenceLabels", "[]"}},
                    kAnn);
  }
  // Copies version 1, whatever later versions the case has.
  static Answer DuplicateCase(const std::string& from, const std::string& to) {
    return SendForm("POST", Path(kProject, "testcases/" + from + "/duplicate"),
                    {{"inputTestCaseName", to}, {"version", "1"}}, kAnn);
  }

  // Both texts are required, because a 400 alone could come from another check, such as unreadable
  // labels. The body is cut to 300 characters to keep the failure output short.
  static void ExpectRefused(const Answer& a, const std::string& message, const std::string& what) {
    EXPECT_EQ(a.status, 400) << what << ": " << a.body.substr(0, 300);
    EXPECT_THAT(a.body, HasSubstr("Invalid name")) << what;
    EXPECT_THAT(a.body, HasSubstr(message)) << what;
  }
};

TEST_F(TestNamesTest, RenamesAndCopiesTrimTheNameAsTheCreationDoes) {
  base::ScopedLogCapture log;
  // A rename can only collide with the name of another test, so a second case and a second
  // sequence are needed beside the base ones.
  AddCase(kProject, "Other case");
  AddSequence(kProject, "Other Run", {"Base Case"});
  // A name that only blanks set apart from another is that other name.
  const std::string taken = "The given name already exists.";
  // The blanks vary on purpose: on both sides, behind, a tab in front. A route that skipped the
  // trimming would see a new name and accept it.
  ExpectRefused(CreateCase(" Base Case "), taken, "created case");
  ExpectRefused(RenameCase("Other case", "Base Case "), taken, "renamed case");
  ExpectRefused(DuplicateCase("Other case", "\tBase Case"), taken, "duplicated case");
  ExpectRefused(CreateSequence("Base Run "), taken, "created sequence");
  ExpectRefused(RenameSequence("Other Run", " Base Run"), taken, "renamed sequence");
  // A refused rename must leave the test under its old name.
  EXPECT_TRUE(StoredCase(kProject, "Other case").has_value());
  EXPECT_TRUE(StoredSequence(kProject, "Other Run").has_value());

  // The trimmed name is stored and sent back.
  Answer renamed = RenameCase("Other case", "  Renamed case \n");
  ASSERT_EQ(renamed.status, 201) << renamed.body.substr(0, 300);
  EXPECT_EQ(renamed.header.Get("newName"), "Renamed%20case");
  EXPECT_TRUE(StoredCase(kProject, "Renamed case").has_value());
  Answer copied = DuplicateCase("Renamed case", " Copied case ");
  ASSERT_EQ(copied.status, 201) << copied.body.substr(0, 300);
  EXPECT_EQ(copied.header.Get("newName"), "Copied%20case");
  EXPECT_TRUE(StoredCase(kProject, "Copied case").has_value());
  Answer sequence = RenameSequence("Other Run", " Renamed Run ");
  ASSERT_EQ(sequence.status, 201) << sequence.body.substr(0, 300);
  // The rename of a sequence sends the name with its plain blank, whereas the case routes above
  // send %20.
  EXPECT_EQ(sequence.header.Get("newName"), "Renamed Run");
  EXPECT_TRUE(StoredSequence(kProject, "Renamed Run").has_value());

  // A test's own name with blanks around it is no rename.
  Answer same = RenameCase("Base Case", " Base Case ");
  ASSERT_EQ(same.status, 201) << same.body.substr(0, 300);
  EXPECT_EQ(same.header.Get("newName"), "Base%20Case");
  // The answer is 201 even so, but no second version is added, as nothing differs after trimming.
  EXPECT_EQ(StoredCase(kProject, "Base Case")->TestCaseVersions.size(), 1u);
}

// The fixed pages of the route table take these path segments before any
// test, so a test of such a name could never be opened.
TEST_F(TestNamesTest, NamesOfTheFixedPagesBesideTheTestsAreReserved) {
  // The 301 shows that a fixed route takes the path: a stored case at a path of the same form
  // answers 200, as the end of this test shows for "prints".
  for (const char* page : {"json", "print", "save"}) {
    EXPECT_EQ(Get(Path(kProject, std::string("testcases/") + page + "/")).status, 301) << page;
  }
  for (const char* page : {"json", "print", "save", "info"}) {
    EXPECT_EQ(Get(Path(kProject, std::string("testsequences/") + page + "/")).status, 301) << page;
  }

  base::ScopedLogCapture log;
  struct Route {
    const char* what;
    TestKind kind;
    // Takes only the new name; the renames and copies bind the test they start from in a lambda,
    // so one loop can drive all five routes.
    std::function<Answer(const std::string&)> send;
  };
  // The renames can start from "Base Case" and "Base Run" on every pass only because each attempt
  // is refused and leaves the name alone.
  const Route routes[] = {
      {"created case", TestKind::Case, CreateCase},
      {"renamed case", TestKind::Case, [](const std::string& n) { return RenameCase("Base Case", n); }},
      {"duplicated case", TestKind::Case, [](const std::string& n) { return DuplicateCase("Base Case", n); }},
      {"created sequence", TestKind::Sequence, CreateSequence},
      {"renamed sequence", TestKind::Sequence, [](const std::string& n) { return RenameSequence("Base Run", n); }},
  };
  for (const Route& route : routes) {
    // These names have at least four characters, so the length rule cannot be what refuses them;
    // "new", with three, is left to the unit test below. " json " shows that the name is trimmed
    // before it is compared.
    std::vector<std::string> reserved = {"json", "print", "save", " json "};
    if (route.kind == TestKind::Sequence) reserved.emplace_back("info");
    for (const std::string& name : reserved) {
      const std::string what = std::string(route.what) + " \"" + name + "\"";
      Answer a = route.send(name);
      ExpectRefused(a, "is reserved", what);
      // The text follows the kind of test, which tells a sequence route that checks against the
      // rules for cases apart from a right one.
      EXPECT_THAT(a.body, HasSubstr(route.kind == TestKind::Case ? "a test case of this name could not be opened"
                                                                 : "a test sequence of this name could not be opened"))
          << what;
    }
  }
  // Has to run before the loop at the end, which does create a case named "info".
  for (const char* name : {"json", "print", "save", "info"}) {
    EXPECT_FALSE(StoredCase(kProject, name).has_value()) << name;
    EXPECT_FALSE(StoredSequence(kProject, name).has_value()) << name;
  }
  EXPECT_TRUE(StoredCase(kProject, "Base Case").has_value());
  EXPECT_TRUE(StoredSequence(kProject, "Base Run").has_value());

  // A case has no page "info", and other spellings name no page: such
  // tests are made and open.
  for (const char* name : {"info", "JSON", "prints"}) {
    // The creation must succeed before the page is fetched, or the 200 below would say nothing
    // about the name.
    ASSERT_EQ(CreateCase(name).status, 303) << name;
    EXPECT_EQ(Get(Path(kProject, std::string("testcases/") + name + "/")).status, 200) << name;
  }
}

TEST(IsReservedTestName, NamesTheFixedPagesOfEachKind) {
  for (const char* name : {"json", "new", "print", "save"}) {
    EXPECT_TRUE(domain::id::IsReservedTestName(name, TestKind::Case)) << name;
    EXPECT_TRUE(domain::id::IsReservedTestName(name, TestKind::Sequence)) << name;
  }
  EXPECT_TRUE(domain::id::IsReservedTestName("info", TestKind::Sequence));
  // The comparison is exact: "Json" differs by a capital and "json " by a blank. The function does
  // not trim, so a caller has to do that first, or a padded name would slip past and be stored as
  // the reserved one.
  for (const char* name : {"info", "Json", "json ", "save1", ""}) {
    EXPECT_FALSE(domain::id::IsReservedTestName(name, TestKind::Case)) << name;
  }
}

}  // namespace
}  // namespace vnx::web::handler::creation
