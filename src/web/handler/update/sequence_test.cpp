// Editing a test sequence over the real server, route table and stores.

#include "web/handler/update/sequence.h"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/base/log.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::update {
namespace {

using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kMia;
using routing::testing::kPublic;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using Values = std::vector<std::pair<std::string, std::string>>;

// Keeps the order of the version's list, so comparing the result checks the order of the cases as
// well as their names.
std::vector<std::string> CaseNames(const domain::test::SequenceVersion& v) {
  std::vector<std::string> names;
  for (const auto& c : v.Cases) names.push_back(c.Name);
  return names;
}

// Sends edit forms for sequences in one shared project. The three cases are stored once before the
// first test, and each test adds sequences under names of its own so that version counts don't
// mix. A test usually takes the form from Unchanged, alters single fields with Set or Drop, sends
// it with Put and reads the outcome back with Stored.
class SequencePutTest : public routing::testing::AppTest {
 protected:
  static void SetUpTestSuite() {
    // This function hides the base class's one of the same name, and GoogleTest calls only this
    // one, so the base set-up has to be called here.
    AppTest::SetUpTestSuite();
    AddCase(kPublic, "Alpha case");
    AddCase(kPublic, "Beta case");
    AddCase(kPublic, "Gamma case");
  }

  // The form of the sequence's newest version as it is: nothing changed.
  static Values Unchanged(const std::string& name) {
    auto s = StoredSequence(kPublic, name);
    EXPECT_TRUE(s.has_value()) << name;
    // Versions are kept newest first, so front() is the one an edit is compared with.
    const domain::test::SequenceVersion& v = s->SequenceVersions.front();
    std::string cases;
    // The form sends the cases as one text of names parted by slashes, such as "Alpha case/Beta
    // case"; a version without cases gives an empty text.
    for (const auto& c : v.Cases) cases += (cases.empty() ? "" : "/") + c.Name;
    std::string preconditions = "[";
    // A size above 1 means that an entry already follows the bracket, so a comma is due: one entry
    // gives ["a"], two give ["a","b"].
    for (const auto& p : v.Preconditions) preconditions += (preconditions.size() > 1 ? ",\"" : "\"") + p.Content + "\"";
    preconditions += "]";
    // The labels go along even when empty, as a form without them is refused. Minor flag, commit
    // message and edited version are left out; a test that needs them adds them.
    return {{"inputTestSequenceName", s->Name},
            {"inputTestSequenceDescription", v.Description},
            {"inputTestSequencePreconditions", preconditions},
            {"inputTestSequenceTestCase", cases},
            {"inputTestSequenceLabels", "[]"}};
  }

  // Overwrites the field when the form has it and appends it otherwise, so a key isn't sent twice.
  static void Set(Values& values, const std::string& key, const std::string& value) {
    for (auto& [k, v] : values) {
      if (k == key) {
        v = value;
        return;
      }
    }
    values.emplace_back(key, value);
  }
  // Takes the field out altogether, which is a different input from sending it with an empty
  // value.
  static void Drop(Values& values, const std::string& key) {
    std::erase_if(values, [&](const auto& kv) { return kv.first == key; });
  }

  // The name is the one the sequence bears before the edit; a new name travels in the values. The
  // query is appended as it stands and so has to bring its own "?".
  static routing::testing::Answer Put(const std::string& name, const Values& values, const char* user = kAnn,
                                      const std::string& query = "") {
    return SendForm("PUT", Path(kPublic, "testsequences/" + name + "/update") + query, values, user);
  }

  // A missing sequence fails the test and yields an empty one, so a following check of the version
  // count reads 0 instead of an empty optional.
  static domain::test::Sequence Stored(const std::string& name) {
    auto s = StoredSequence(kPublic, name);
    EXPECT_TRUE(s.has_value()) << name;
    return s.value_or(domain::test::Sequence{});
  }
};

TEST_F(SequencePutTest, UnchangedContentStoresNothingAndNeedsNoMinorFlag) {
  AddSequence(kPublic, "Same run", {"Alpha case", "Beta case"});
  Values values = Unchanged("Same run");
  // No boolean, so reading it would end in a 400. The 201 below shows that the flag is left alone
  // while the content is unchanged.
  Set(values, "isMinor", "perhaps");
  auto a = Put("Same run", values);
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_EQ(a.header.Get("newName"), "Same run");
  EXPECT_THAT(a.body, HasSubstr("Alpha case"));
  EXPECT_EQ(Stored("Same run").SequenceVersions.size(), 1u);
}

// Swapping, adding and removing cases each make a new version, and so does clearing the list; only
// the same names in the same order don't.
TEST_F(SequencePutTest, TheListOfCasesDecidesAsTheDescriptionDoes) {
  struct Edit {
    std::string cases;
    bool added;
    std::vector<std::string> stored;  // the newest version's cases afterwards
  };
  int i = 0;
  for (const Edit& e : std::vector<Edit>{
           {"Alpha case/Beta case", false, {"Alpha case", "Beta case"}},
           {"Beta case/Alpha case", true, {"Beta case", "Alpha case"}},
           {"Alpha case/Beta case/Gamma case", true, {"Alpha case", "Beta case", "Gamma case"}},
           {"Alpha case", true, {"Alpha case"}},
           {"", true, {}},
       }) {
    // A fresh sequence for each row, so that every edit starts from exactly one version with the
    // two cases.
    const std::string name = "Ordered run " + std::to_string(++i);
    AddSequence(kPublic, name, {"Alpha case", "Beta case"});
    Values values = Unchanged(name);
    Set(values, "inputTestSequenceTestCase", e.cases);
    Set(values, "isMinor", "0");
    auto a = Put(name, values);
    ASSERT_EQ(a.status, 201) << e.cases << ": " << a.body;
    const domain::test::Sequence s = Stored(name);
    EXPECT_EQ(s.SequenceVersions.size(), e.added ? 2u : 1u) << e.cases;
    // The row with the empty text expects no cases at all, not one case with an empty name.
    EXPECT_EQ(CaseNames(s.SequenceVersions.front()), e.stored) << e.cases;
  }
}

// An edit that names a case which no case bears (renamed or deleted since
// the page was made) saves nothing and says which one, so the page can
// keep the choice and have it made again.
TEST_F(SequencePutTest, ANameThatFindsNoCaseIsRefusedNamingIt) {
  for (const std::string& cases : {std::string("Alpha case/No such case/Alpha case"), std::string("Nothing here")}) {
    // The length of the text tells the two sequences apart: "Chosen run 34" and "Chosen run 12".
    const std::string name = "Chosen run " + std::to_string(cases.size());
    AddSequence(kPublic, name, {"Alpha case", "Beta case"});
    Values values = Unchanged(name);
    Set(values, "inputTestSequenceTestCase", cases);
    // A valid flag, so that the refusal can only come from the names.
    Set(values, "isMinor", "0");
    auto a = Put(name, values);
    ASSERT_EQ(a.status, 409) << cases << ": " << a.body;
    // In the first list a known name stands on both sides of the unknown one; the message has to
    // pick out the one in the middle.
    const std::string missing = cases.starts_with("Alpha") ? "No such case" : "Nothing here";
    EXPECT_THAT(a.body, HasSubstr("The test case " + missing +
                                  " was renamed or deleted meanwhile; choose the cases "
                                  "again."));
    const domain::test::Sequence s = Stored(name);
    EXPECT_EQ(s.SequenceVersions.size(), 1u) << cases;
    EXPECT_THAT(CaseNames(s.SequenceVersions.front()), ElementsAre("Alpha case", "Beta case")) << cases;
  }
}

// The refused forms can share one sequence because none of them stores anything; the same change
// then goes through once its flag and labels are in order.
TEST_F(SequencePutTest, AChangedVersionNeedsAMinorFlagAndLabels) {
  AddSequence(kPublic, "Flagged run", {"Alpha case"});
  struct Form {
    const char* what;
    // A plain function pointer is enough, as the lambdas below capture nothing.
    void (*change)(Values& v);
    int status;
    const char* message;
  };
  // The expected texts are compared with an HTML page, where an apostrophe appears as &#39;. Rows
  // that aren't about the minor flag set it to "True", so that the flag can't be the reason for
  // their 400.
  for (const Form& f : std::vector<Form>{
           {"no minor flag", [](Values&) {}, 400, "Can&#39;t determine if edit is minor."},
           {"an empty minor flag", [](Values& v) { Set(v, "isMinor", ""); }, 400,
            "Can&#39;t determine if edit is minor."},
           {"a minor flag of yes", [](Values& v) { Set(v, "isMinor", "yes"); }, 400,
            "Can&#39;t determine if edit is minor."},
           {"no labels",
            [](Values& v) {
              Set(v, "isMinor", "True");
              Drop(v, "inputTestSequenceLabels");
            },
            400, "Unable to read labels from request."},
           {"preconditions that are no list",
            [](Values& v) {
              Set(v, "isMinor", "True");
              Set(v, "inputTestSequencePreconditions", "{}");
            },
            400, "Unable to read preconditions from request"},
           {"an edited version that is no number",
            [](Values& v) {
              Set(v, "isMinor", "True");
              Set(v, "editedVersion", "two");
            },
            400, "Couldn&#39;t read your edit."},
       }) {
    Values values = Unchanged("Flagged run");
    // The changed description is what makes the minor flag necessary.
    Set(values, "inputTestSequenceDescription", "A new description");
    f.change(values);
    auto a = Put("Flagged run", values);
    EXPECT_EQ(a.status, f.status) << f.what << ": " << a.body;
    EXPECT_THAT(a.body, HasSubstr(f.message)) << f.what;
  }
  EXPECT_EQ(Stored("Flagged run").SequenceVersions.size(), 1u);

  Values values = Unchanged("Flagged run");
  // The blanks around description and message are expected to be gone in the stored version.
  Set(values, "inputTestSequenceDescription", "  A new description  ");
  Set(values, "inputCommitMessage", " More to say ");
  Set(values, "isMinor", "True");
  ASSERT_EQ(Put("Flagged run", values).status, 201);
  const domain::test::SequenceVersion v = Stored("Flagged run").SequenceVersions.front();
  EXPECT_EQ(v.VersionNr, 2);
  EXPECT_TRUE(v.IsMinor);
  EXPECT_EQ(v.Message, "More to say");
  EXPECT_EQ(v.Description, "A new description");
}

// A rename alone needs no minor flag and adds no version: the form here carries no "isMinor" and
// the count stays at 1.
TEST_F(SequencePutTest, RenamingKeepsTheVersionsAndSendsTheNameAsItIs) {
  AddSequence(kPublic, "Named run", {"Alpha case"});
  Values values = Unchanged("Named run");
  // The comma and the percent sign would show any encoding of the name in the header.
  Set(values, "inputTestSequenceName", "Renamed run, 100%");
  auto a = Put("Named run", values);
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_EQ(a.header.Get("newName"), "Renamed run, 100%");
  EXPECT_EQ(Stored("Renamed run, 100%").SequenceVersions.size(), 1u);
  EXPECT_EQ(Get(Path(kPublic, "testsequences/Named run/")).status, 404);

  AddSequence(kPublic, "Other run", {"Alpha case"});
  Set(values, "inputTestSequenceName", "Other run");
  // Content and flag are valid for a new version, so the unchanged count below shows that a
  // refused name holds back the content too.
  Set(values, "inputTestSequenceDescription", "would be new");
  Set(values, "isMinor", "false");
  auto taken = Put("Renamed run, 100%", values);
  EXPECT_EQ(taken.status, 400);
  EXPECT_THAT(taken.body, HasSubstr("The given name already exists."));
  EXPECT_EQ(Stored("Renamed run, 100%").SequenceVersions.size(), 1u);
}

TEST_F(SequencePutTest, ANewVersionComesFirstAndIsShown) {
  domain::test::Sequence s = AddSequence(kPublic, "Long run", {"Alpha case"});
  for (int v = 2; v <= 3; ++v) {
    // Versions 2 and 3 take over the case list of the version before them, so the edit below
    // differs from version 3 in its cases alone.
    s.AddVersion(domain::test::NewTestSequenceVersion(
        {.Description = "Version " + std::to_string(v), .Cases = s.SequenceVersions.front().Cases},
        {.VersionNr = v, .Message = "v" + std::to_string(v)}, s.ID()));
  }
  ASSERT_TRUE(sequences_->Add(s).Ok());
  Values values = Unchanged("Long run");
  Set(values, "inputTestSequenceTestCase", "Gamma case/Alpha case");
  Set(values, "isMinor", "f");
  // Matches the newest stored version, so the edit passes the check for stale forms.
  Set(values, "editedVersion", "3");
  // The query asks for version 1, yet the answer must show version 4, the one just made; as a
  // fragment it comes without the surrounding document.
  auto a = Put("Long run", values, kMia, "?version=1&fragment=true");
  ASSERT_EQ(a.status, 201) << a.body;
  EXPECT_THAT(a.body, HasSubstr("Version 4"));
  EXPECT_THAT(a.body, Not(HasSubstr("<!DOCTYPE html>")));
  const domain::test::Sequence after = Stored("Long run");
  ASSERT_EQ(after.SequenceVersions.size(), 4u);
  EXPECT_THAT(CaseNames(after.SequenceVersions.front()), ElementsAre("Gamma case", "Alpha case"));
  // The oldest version stays last, with the description it was created with.
  EXPECT_EQ(after.SequenceVersions.back().Description, "Runs Long run");

  // The form of version 3 is stale now.
  Set(values, "inputTestSequenceTestCase", "Beta case");
  auto stale = Put("Long run", values);
  EXPECT_EQ(stale.status, 409) << stale.body;
  EXPECT_THAT(stale.body, HasSubstr("Your edit is based on an old version."));
  EXPECT_EQ(Stored("Long run").SequenceVersions.size(), 4u);
}

TEST_F(SequencePutTest, ChecksTheAccessAndTheNumberOfCases) {
  AddSequence(kPublic, "Guarded run", {"Alpha case"});
  Values values = Unchanged("Guarded run");
  Set(values, "inputTestSequenceTestCase", "Beta case");
  Set(values, "isMinor", "false");
  // The null pointer stands for a request without a user; the cast gives the list's entries one
  // common type.
  for (const char* user : {static_cast<const char*>(nullptr), kEve, kBob}) {
    EXPECT_EQ(Put("Guarded run", values, user).status, 403) << (user ? user : "anonymous");
  }
  // The access comes before the form is read.
  EXPECT_EQ(Put("Guarded run", {{"inputTestSequenceLabels", "broken"}}, kBob).status, 403);
  std::string many;
  // Counting from 0 to 1000 gives 1001 entries. All name an existing case, so the number is at
  // fault and not a missing name.
  for (int i = 0; i <= 1000; ++i) many += "Alpha case/";
  Set(values, "inputTestSequenceTestCase", many);
  auto tooMany = Put("Guarded run", values);
  EXPECT_EQ(tooMany.status, 400);
  EXPECT_THAT(tooMany.body, HasSubstr("Too many test cases"));
  EXPECT_EQ(Stored("Guarded run").SequenceVersions.size(), 1u);
}

TEST_F(SequencePutTest, TheEditFormChecksTheVersion) {
  domain::test::Sequence s = AddSequence(kPublic, "Form run", {"Alpha case"});
  // Version 2 lists no cases, so "Gamma case" on the edit page can't come from the sequence
  // itself.
  s.AddVersion(
      domain::test::NewTestSequenceVersion({.Description = "Second"}, {.VersionNr = 2, .Message = "v2"}, s.ID()));
  ASSERT_TRUE(sequences_->Add(s).Ok());
  for (const char* query : {"", "?version=2"}) {
    auto a = Get(Path(kPublic, "testsequences/Form run/edit") + query, kAnn);
    EXPECT_EQ(a.status, 200) << query;
    // The form carries the number of the version it shows, which the save later compares with the
    // newest one.
    EXPECT_THAT(a.body, HasSubstr("name=\"editedVersion\" value=\"2\"")) << query;
    EXPECT_THAT(a.body, HasSubstr("Gamma case")) << query;  // the project's cases to choose from
  }
  platform::base::ScopedLogCapture log;
  auto old = Get(Path(kPublic, "testsequences/Form run/edit?version=1"), kAnn);
  EXPECT_EQ(old.status, 400);
  EXPECT_THAT(old.body, HasSubstr("Invalid test sequence version."));
  EXPECT_THAT(log.Text(), HasSubstr("Client sent invalid case version number 1 for editing.Should've been 2."));
  EXPECT_EQ(Get(Path(kPublic, "testsequences/Form run/edit"), kBob).status, 403);
}

}  // namespace
}  // namespace vnx::web::handler::update
