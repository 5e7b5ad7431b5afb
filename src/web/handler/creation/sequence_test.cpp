// Test sequence creation over the real server, route table and stores.

#include "web/handler/creation/sequence.h"

#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "web/routing/testing/app.h"

namespace vnx::web::handler::creation {
namespace {

using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using routing::testing::kPublic;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Values = std::vector<std::pair<std::string, std::string>>;

// Names come back in stored order with repeats kept, so a test can check both. A sequence without
// any version makes at(0) throw, which fails the test rather than reading past the end.
std::vector<std::string> CaseNames(const domain::test::Sequence& s) {
  std::vector<std::string> names;
  for (const auto& c : s.SequenceVersions.at(0).Cases) names.push_back(c.Name);
  return names;
}

class SequencePostTest : public routing::testing::AppTest {
 protected:
  // A static function of this name hides the base's one, so googletest runs only this and the
  // base's set-up has to be called here by hand, before anything is stored.
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    // The two cases are chosen for their sums: 90 and 45 minutes make 135, and under version "1.0"
    // Linux is the one variant they share.
    AddCase(kPublic, "Alpha case", 1, 90, {{"1.0", {"1.0", {{"Linux"}, {"Windows"}}}}});
    AddCase(kPublic, "Beta case", 1, 45, {{"1.0", {"1.0", {{"Linux"}}}}});
    AddCase(kPublic, "Only a case");
  }

  // The order of the fields matters: tests overwrite the description as values[1] and the labels
  // as values[3]. A field put in before these would silently redirect those changes. Preconditions
  // are left out, so a test that wants them appends them.
  static Values Form(const std::string& name, const std::string& cases) {
    return {{"inputTestSequenceName", name},
            {"inputTestSequenceDescription", "Runs it all"},
            {"inputTestSequenceTestCase", cases},
            {"inputTestSequenceLabels", "[]"}};
  }
  // A null user sends the request as an anonymous visitor.
  static routing::testing::Answer Post(const Values& values, const char* user = kAnn) {
    return SendForm("POST", Path(kPublic, "testsequences/save"), values, user);
  }
  // ASSERT_TRUE cannot be used in a function that returns a value, so a missing sequence is noted
  // as a failure and an empty one is returned for the caller to go on with.
  static domain::test::Sequence Stored(const std::string& name) {
    auto s = StoredSequence(kPublic, name);
    EXPECT_TRUE(s.has_value()) << name;
    return s.value_or(domain::test::Sequence{});
  }
};

TEST_F(SequencePostTest, StoresTheFirstVersionAndLeadsToTheListFragment) {
  Values values = Form("  Nightly run  ", "Alpha case/Beta case");
  values[1].second = "  Every **night**  ";
  values.emplace_back("inputTestSequencePreconditions", R"(["Fresh data", "A browser"])");
  // Replaces the "[]" from Form. Appending would send the labels field twice.
  values[3].second = R"([{"name": "urgent", "description": "now", "color": "ff0000"}])";
  auto a = Post(values);
  ASSERT_EQ(a.status, 303) << a.body;
  EXPECT_EQ(a.header.Get("Location"), "/ann%20lee/Public%20tests/testsequences?fragment=true");
  // The blank inside the name is sent as %20, while the blanks around it are gone before the name
  // is encoded.
  EXPECT_EQ(a.header.Get("newName"), "Nightly%20run");
  EXPECT_EQ(a.body, "");

  const domain::test::Sequence s = Stored("Nightly run");
  ASSERT_EQ(s.SequenceVersions.size(), 1u);
  const domain::test::SequenceVersion& v = s.SequenceVersions.front();
  EXPECT_EQ(v.VersionNr, 1);
  EXPECT_EQ(v.Message, "Initial test sequence created");
  // Only the outer blanks are trimmed; the Markdown inside stays as typed.
  EXPECT_EQ(v.Description, "Every **night**");
  ASSERT_EQ(v.Preconditions.size(), 2u);
  EXPECT_EQ(v.Preconditions[1].Content, "A browser");
  EXPECT_THAT(CaseNames(s), ElementsAre("Alpha case", "Beta case"));
  // 90 + 45 = 135 minutes, carried over into 2 hours and 15 minutes.
  EXPECT_EQ(v.SequenceInfo.DurationHours, 2);
  EXPECT_EQ(v.SequenceInfo.DurationMin, 15);
  ASSERT_EQ(v.SequenceInfo.Versions.size(), 1u);
  // A sequence can run only where all its cases can: {Linux, Windows} and {Linux} leave Linux.
  EXPECT_EQ(v.SequenceInfo.Versions.at("1.0").Variants, (std::vector<domain::project::Variant>{{"Linux"}}));
  ASSERT_EQ(s.Labels.size(), 1u);
  EXPECT_EQ(s.Labels[0].Name, "urgent");
}

// A sequence is made with every case it names, or not at all: a name that
// finds no case (renamed or deleted since it was chosen) is answered 409
// naming it. Empty names name nothing.
TEST_F(SequencePostTest, NamesThatFindNoCaseAreRefusedNamingTheCase) {
  struct Case {
    std::string cases;
    int status;
    std::vector<std::string> stored;
    std::string missing;  // the name the 409 names
  };
  int i = 0;
  // No names at all still make a sequence, and the empty name after a trailing "/" is skipped.
  // Repeats stay in their order. Names of cases are not trimmed, so " Alpha case" finds nothing.
  // With two unknown names the answer holds the first.
  for (const Case& c : std::vector<Case>{
           {"", 303, {}, ""},
           {"No such case/Nor this", 409, {}, "No such case"},
           {"Alpha case/", 303, {"Alpha case"}, ""},
           {"Beta case/Alpha case/Beta case", 303, {"Beta case", "Alpha case", "Beta case"}, ""},
           {"Alpha case/Beta case/Nor this", 409, {}, "Nor this"},
           {" Alpha case/Beta case", 409, {}, " Alpha case"},
       }) {
    // Each row gets a name of its own, "Choosing run 1" to "Choosing run 6", so no row can be
    // refused because an earlier one took the name.
    const std::string name = "Choosing run " + std::to_string(++i);
    auto a = Post(Form(name, c.cases));
    ASSERT_EQ(a.status, c.status) << c.cases << ": " << a.body;
    if (c.status == 409) {
      EXPECT_THAT(a.body, HasSubstr("The test case " + c.missing +
                                    " was renamed or deleted meanwhile; choose the cases again."))
          << c.cases;
      // Holds also for the row whose first two cases exist: a partly matched list leaves no
      // shortened sequence behind.
      EXPECT_FALSE(StoredSequence(kPublic, name).has_value()) << c.cases;
      continue;
    }
    std::vector<std::string> stored = CaseNames(Stored(name));
    EXPECT_EQ(stored, c.stored) << c.cases;
  }
}

TEST_F(SequencePostTest, RefusesUnreadableLabelsAndPreconditionsAndKeepsNothing) {
  struct Bad {
    const char* what;
    std::string labels;  // "-": absent
    std::string preconditions;
    const char* message;
  };
  // Labels are required, so an absent field and an empty one fail alike, while absent
  // preconditions are accepted. The last row fixes the order: with both unreadable, the labels are
  // reported.
  for (const Bad& f : std::vector<Bad>{
           {"no labels", "-", "-", "Unable to read labels from request."},
           {"empty labels", "", "-", "Unable to read labels from request."},
           {"labels that are no list", R"({"Name": "x"})", "-", "Unable to read labels from request."},
           {"preconditions that are no texts", "[]", "[1, 2]", "Unable to read preconditions from request"},
           {"both broken", "nope", "nope", "Unable to read labels from request."},
       }) {
    // Built without Form, which would put in a readable "[]" for the labels.
    Values values = {{"inputTestSequenceName", "Broken run"}, {"inputTestSequenceTestCase", "Alpha case"}};
    if (f.labels != "-") values.emplace_back("inputTestSequenceLabels", f.labels);
    if (f.preconditions != "-") values.emplace_back("inputTestSequencePreconditions", f.preconditions);
    auto a = Post(values);
    EXPECT_EQ(a.status, 400) << f.what;
    EXPECT_THAT(a.body, HasSubstr(f.message)) << f.what;
  }
  // All rows use the name "Broken run", so one lookup covers them. Ok() is tested first, or a
  // failed lookup could pass for a missing sequence.
  auto broken =
      sequences_->Exists(domain::id::NewTestID(ProjectOf(kPublic), "Broken run", domain::id::TestKind::Sequence));
  EXPECT_TRUE(broken.Ok() && !*broken);

  // A JSON null counts as an empty list of preconditions, unlike the broken texts above.
  Values nullPreconditions = Form("Null preconditions", "Alpha case");
  nullPreconditions.emplace_back("inputTestSequencePreconditions", "null");
  ASSERT_EQ(Post(nullPreconditions).status, 303);
  EXPECT_TRUE(Stored("Null preconditions").SequenceVersions.front().Preconditions.empty());
}

TEST_F(SequencePostTest, ChecksTheNameAndTheAccess) {
  ASSERT_EQ(Post(Form("Taken run", "Alpha case")).status, 303);
  struct Refused {
    std::string name;
    int status;
    const char* message;
  };
  // " abc " has five characters but three once trimmed, so the length is measured after trimming.
  // The tab within "Tab\there" is not at an end, so it survives the trimming and is refused as a
  // control character.
  for (const Refused& r : std::vector<Refused>{
           {"Taken run", 400, "The given name already exists."},
           {" abc ", 400, "The name should contain at least four characters."},
           {"a#b c", 400, "forbidden character '#'"},
           {"Tab\there", 400, "control character"},
       }) {
    auto a = Post(Form(r.name, "Alpha case"));
    EXPECT_EQ(a.status, r.status) << r.name;
    EXPECT_THAT(a.body, HasSubstr(r.message)) << r.name;
  }
  // Cases and sequences have names of their own.
  EXPECT_EQ(Post(Form("Only a case", "Alpha case")).status, 303);

  // The cast gives the list one element type; a bare nullptr beside the const char* names would
  // not compile.
  for (const char* user : {static_cast<const char*>(nullptr), kEve, kBob}) {
    EXPECT_EQ(Post(Form("Not allowed run", "Alpha case"), user).status, 403) << (user ? user : "anonymous");
  }
  EXPECT_EQ(Post(Form("Manager run", "Alpha case"), kMia).status, 303);

  std::string many;
  // Counting from 0 to 1000 inclusive gives 1001 names.
  for (int i = 0; i <= 1000; ++i) many += "Alpha case/";
  auto tooMany = Post(Form("Huge run", many));
  EXPECT_EQ(tooMany.status, 400);
  EXPECT_THAT(tooMany.body, HasSubstr("Too many test cases"));
}

TEST_F(SequencePostTest, OfConcurrentCreationsOfOneNameExactlyOneIsStored) {
  // The losers must neither overwrite the winner nor add a version to it.
  constexpr int kRacers = 8;
  // Sized before the threads start, so each racer writes its own element without a lock and
  // nothing is reallocated meanwhile.
  std::vector<routing::testing::Answer> answers(kRacers);
  std::vector<std::thread> racers;
  for (int i = 0; i < kRacers; ++i) {
    // The index is captured by value because the loop changes it while the threads run.
    racers.emplace_back([&, i] {
      // Even racers list one case and odd ones the other, and the description carries the number,
      // so the stored sequence shows whose request made it.
      Values values = Form("Raced run", i % 2 == 0 ? "Alpha case" : "Beta case");
      values[1].second = "racer " + std::to_string(i);
      answers[i] = Post(values);
    });
  }
  for (auto& t : racers) t.join();
  int winner = -1;
  for (int i = 0; i < kRacers; ++i) {
    if (answers[i].status == 303) {
      EXPECT_EQ(winner, -1) << "two creations of one name succeeded";
      winner = i;
      continue;
    }
    EXPECT_EQ(answers[i].status, 400) << answers[i].body;
    EXPECT_THAT(answers[i].body, HasSubstr("The given name already exists."));
  }
  // Stops here without a winner, since the checks below compute the expected content from its
  // number.
  ASSERT_NE(winner, -1);
  const domain::test::Sequence s = Stored("Raced run");
  ASSERT_EQ(s.SequenceVersions.size(), 1u) << "a loser's version was stored";
  EXPECT_EQ(s.SequenceVersions.front().Description, "racer " + std::to_string(winner));
  EXPECT_THAT(CaseNames(s), ElementsAre(winner % 2 == 0 ? "Alpha case" : "Beta case"));
}

}  // namespace
}  // namespace vnx::web::handler::creation
