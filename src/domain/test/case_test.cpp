/*
 * Checks how cases and versions are created, numbered, looked up, given testers, compared and
 * converted to JSON. The tests mostly start from NewTestCase and then work on the version list
 * directly, relying on position 0 being the current version. Creation dates come from the clock,
 * so a test that needs an exact one sets it itself.
 */
#include "domain/test/case.h"

#include <gtest/gtest.h>

namespace vnx::domain::test {
namespace {

const id::ProjectID kShop = id::NewProjectID(id::ActorID("alice"), "Shop");

// A case with n versions. NewTestCase supplies version 1, so the loop starts at 2, and any n below
// 2 still gives one version. NextVersionNr is read while the argument is built, before AddVersion
// lengthens the list.
Case WithVersions(int n) {
  Case c = NewTestCase("Login", {}, {}, kShop);
  for (int v = 2; v <= n; ++v) {
    c.AddVersion(NewTestCaseVersion({.Description = "d"}, {.VersionNr = c.NextVersionNr(), .Message = "m"}, c.ID()));
  }
  return c;
}

TEST(NewTestCase, TrimsTheNameAndMakesTheFirstVersion) {
  SUTVersions versions{{"Desktop", project::Version{"Desktop", {{"A"}}}}};
  Case c = NewTestCase("  Login works \t",
                       {.Description = "  Check the login. \n",
                        .Preconditions = {{0, 0, "A user exists"}},
                        .Versions = versions,
                        .Duration = duration::NewDuration(0, 30, 0)},
                       {{"bug", "", "ff0000"}}, kShop);
  EXPECT_EQ(c.Name, "Login works");
  EXPECT_EQ(c.Id, 0);
  EXPECT_EQ(c.ProjectID, 0);
  EXPECT_EQ(c.Project, kShop);
  ASSERT_EQ(c.TestCaseVersions.size(), 1u);
  const CaseVersion& v = c.TestCaseVersions[0];
  EXPECT_EQ(v.VersionNr, 1);
  EXPECT_EQ(v.Message, "Initial test case created");
  EXPECT_FALSE(v.IsMinor);
  EXPECT_EQ(v.Description, "Check the login.");
  EXPECT_EQ(v.Preconditions.size(), 1u);
  EXPECT_EQ(v.Versions, versions);
  EXPECT_EQ(v.Duration, duration::NewDuration(0, 30, 0));
  EXPECT_TRUE(v.Steps.empty());
  EXPECT_TRUE(v.Tester.empty());
  // The id is built from the trimmed name; one made from the text as entered would not match.
  EXPECT_EQ(v.Case, id::NewTestID(kShop, "Login works", id::TestKind::Case));
  EXPECT_EQ(v.CreationDate.Nanosecond(), 0);
  EXPECT_EQ(v.ID(), id::NewTestVersionID(c.ID(), 1));

  // Creation trims the name but renaming does not, so the blanks must still be there.
  c.Rename("  Spaced ");
  EXPECT_EQ(c.Name, "  Spaced ");
  EXPECT_EQ(c.ItemName(), "  Spaced ");
}

TEST(NewTestCaseVersion, TrimsMessageAndDescription) {
  // A message of nothing but white space is accepted and ends up empty.
  CaseVersion v = NewTestCaseVersion({.Description = "  x "}, {.VersionNr = 4, .IsMinor = true, .Message = " \n\t "});
  EXPECT_EQ(v.Message, "");
  EXPECT_EQ(v.Description, "x");
  EXPECT_EQ(v.VersionNr, 4);
  EXPECT_TRUE(v.IsMinor);
}

TEST(CaseVersions, AreHeldNewestFirstAndSelectedByPosition) {
  Case c = WithVersions(3);
  // Three versions are held at this point, so the new one gets number 4 and pushes version 3 to
  // position 1.
  c.AddVersion(NewTestCaseVersion({}, {.VersionNr = c.NextVersionNr()}, c.ID()));
  std::vector<int32_t> numbers;
  for (const auto& v : c.TestCaseVersions) numbers.push_back(v.VersionNr);
  EXPECT_EQ(numbers, (std::vector<int32_t>{4, 3, 2, 1}));
  EXPECT_EQ((*c.CurrentVersion())->VersionNr, 4);
  for (int32_t nr = 1; nr <= 4; ++nr) {
    auto v = c.VersionByNr(nr);
    ASSERT_TRUE(v.Ok());
    EXPECT_EQ((*v)->VersionNr, nr);
    // Comparing addresses proves that the result points into the list and is no copy: version 4 is
    // at position 0, version 1 at position 3.
    EXPECT_EQ(*v, &c.TestCaseVersions[4 - nr]);
  }
  // The numbers just outside the range 1 to 4, a negative one and the largest int32_t. Unchecked,
  // 0 would give position 4, one past the end.
  for (int32_t nr : {0, -1, 5, 2147483647}) EXPECT_FALSE(c.VersionByNr(nr).Ok()) << nr;
}

TEST(CaseVersions, ACaseWithoutVersionsGivesErrors) {
  Case c;
  EXPECT_FALSE(c.CurrentVersion().Ok());
  EXPECT_FALSE(c.VersionByNr(1).Ok());
  // An empty set of testers is refused as well, because the version to hold it is looked up first.
  EXPECT_FALSE(c.SetTestersOfTestCase({}).Ok());
  EXPECT_EQ(c.NextVersionNr(), 1);
}

TEST(SetTestersOfTestCase, ReplacesTheTestersOfTheCurrentVersionOnly) {
  Case c = WithVersions(2);
  // Position 1 is version 1, the older one, whose tester has to stay; position 0 is version 2,
  // whose tester has to go.
  c.TestCaseVersions[1].Tester["old"] = user::User{"Old", "old", "", {}, false};
  c.TestCaseVersions[0].Tester["prev"] = user::User{"Prev", "prev", "", {}, false};
  // Both users are named tom. Testers are keyed by name, so one entry remains, and it is the later
  // user, T2.
  ASSERT_TRUE(
      c.SetTestersOfTestCase({user::User{"T1", "tom", "", {}, false}, user::User{"T2", "tom", "", {}, false}}).Ok());
  ASSERT_EQ(c.TestCaseVersions[0].Tester.size(), 1u);
  EXPECT_EQ(c.TestCaseVersions[0].Tester.at("tom").DisplayName, "T2");
  EXPECT_EQ(c.TestCaseVersions[1].Tester.size(), 1u);
  // An empty list is a replacement like any other: it takes all testers off the current version.
  ASSERT_TRUE(c.SetTestersOfTestCase({}).Ok());
  EXPECT_TRUE(c.TestCaseVersions[0].Tester.empty());
}

TEST(CaseJson, WritesTheFieldsInOrderAndRoundTrips) {
  Case c = NewTestCase("Login",
                       {.Description = "d",
                        .Preconditions = {{1, 2, "pre"}},
                        .Versions = {{"Desktop", project::Version{"Desktop", {{"A"}, {"B"}}}}},
                        .Duration = duration::NewDuration(1, 0, 0)},
                       {{"bug", "b", "ff0000"}}, kShop);
  c.Id = 5;
  c.ProjectID = 9;
  // A fixed date replaces the clock's, so that its JSON text can be compared below.
  c.TestCaseVersions[0].CreationDate = base::Time::Date(2023, 1, 2, 3, 4, 5);
  c.TestCaseVersions[0].Steps = {{"act", "exp", 1}};
  c.TestCaseVersions[0].Tester["tom"] = user::User{"Tom", "tom", "t@x", base::Time::Date(2020, 1, 1, 0, 0, 0), false};
  const id::Json json = ToJson(c);
  // The keys are gathered in the order the JSON holds them and compared as a vector, so a
  // reordered field table fails here as surely as a missing key.
  std::vector<std::string> keys;
  for (const auto& [k, v] : json.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"Id", "ProjectID", "Name", "Project", "Labels", "TestCaseVersions"}));
  EXPECT_EQ(base::ToJsonText(json["Project"]), R"({"ActorID":"alice"})");
  const id::Json& v = json["TestCaseVersions"][0];
  keys.clear();
  for (const auto& [k, val] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"VersionNr", "Message", "IsMinor", "Description", "Preconditions",
                                            "Versions", "Duration", "Steps", "CreationDate", "Case", "Tester"}));
  // The duration is written in nanoseconds: one hour is 3600 seconds of 1,000,000,000 each.
  EXPECT_EQ(base::ToJsonText(v["Duration"]), R"({"Duration":3600000000000})");
  EXPECT_EQ(base::ToJsonText(v["Case"]), R"({"ActorID":"alice"})");
  EXPECT_EQ(v["CreationDate"], "2023-01-02T03:04:05Z");

  // Reading back: the duration is read from hours/minutes/seconds, and the
  // identifiers carry only their owner.
  id::Json editable = json;
  // One hour again, so the value still equals the one in c when the whole case is compared.
  editable["TestCaseVersions"][0]["Duration"] = id::Json::parse(R"({"hours":1})");
  Case back;
  ASSERT_TRUE(FromJson(editable, back).Ok());
  EXPECT_EQ(back.Project.Owner(), "alice");
  // The project's name and the test's name and kind are not in the JSON, so both ids are restored
  // before the comparison.
  back.Project = c.Project;
  back.TestCaseVersions[0].Case = c.TestCaseVersions[0].Case;
  EXPECT_EQ(back, c);
}

// An edit compares every field of the version: each content field changed
// alone is a change, and what the editor does not show (row ids, step
// numbers, seconds) is none.
TEST(SameVersion, FindsAChangeOfEachContentFieldAlone) {
  // Row ids 7 and 3, step number 1 and the 30 seconds are there to differ from the entered content
  // below.
  const CaseVersion current =
      NewTestCaseVersion({.Description = "d",
                          .Preconditions = {{7, 3, "pre"}},
                          .Versions = {{"Desktop", project::Version{"Desktop", {{"A"}}}}},
                          .Duration = duration::NewDuration(1, 5, 30),
                          .Steps = {{"act", "see", 1}}},
                         {.VersionNr = 2, .Message = "m"}, id::NewTestID(kShop, "Login", id::TestKind::Case));
  // Differs from the current version only in what must not count: row ids 0, step number 4, and
  // 1:05:00 against 1:05:30, which have the same hours and minutes.
  const CaseContent same{.Description = "d",
                         .Preconditions = {{0, 0, "pre"}},
                         .Versions = current.Versions,
                         .Duration = duration::NewDuration(1, 5, 0),
                         .Steps = {{"act", "see", 4}}};
  // This has to hold first: if the unchanged content already counted as a change, the cases below
  // would prove nothing.
  EXPECT_TRUE(SameVersion(WithContent(current, same), current));

  // A label for the failure message and one edit; lambdas without captures convert to the plain
  // function pointer.
  struct change {
    const char* what;
    void (*apply)(CaseContent&);
  };
  // One edit for each entry. The description gains just a trailing space: the texts are compared
  // untrimmed, so that is a change even though NewVersionFrom would trim it away.
  const change changes[] = {
      {"description", [](CaseContent& c) { c.Description = "d "; }},
      {"precondition text", [](CaseContent& c) { c.Preconditions[0].Content = "other"; }},
      {"one more precondition",
       [](CaseContent& c) {
         // Repeats the text already held, so only the number of preconditions tells the two apart.
         c.Preconditions.push_back({0, 0, "pre"});
       }},
      {"SUT variant", [](CaseContent& c) { c.Versions["Desktop"].Variants[0].Name = "B"; }},
      {"SUT version", [](CaseContent& c) { c.Versions.clear(); }},
      {"minutes", [](CaseContent& c) { c.Duration = duration::NewDuration(1, 6, 0); }},
      {"action", [](CaseContent& c) { c.Steps[0].Action = "acted"; }},
      {"expected result", [](CaseContent& c) { c.Steps[0].ExpectedResult = "saw"; }},
      {"one step fewer", [](CaseContent& c) { c.Steps.clear(); }},
  };
  for (const change& ch : changes) {
    // A fresh copy for each entry. If the edits piled up, an earlier one would hide a later one
    // that the comparison misses.
    CaseContent edited = same;
    ch.apply(edited);
    EXPECT_FALSE(SameVersion(WithContent(current, edited), current)) << ch.what;
  }
}

TEST(NewVersionFrom, KeepsTheContentAndMakesTheRestNew) {
  // Version 1 has a step, and the content laid over it below has none, which shows whether empty
  // fields overwrite.
  Case c = NewTestCase("Login", {.Description = "d", .Steps = {{"act", "see", 1}}}, {}, kShop);
  // Indexing the map creates the entry, giving the version a tester that the next one must not
  // inherit.
  c.TestCaseVersions[0].Tester["ann"].Name = "ann";
  // The version is passed by value, so c keeps its own content while the copy becomes version 2.
  CaseVersion next = NewVersionFrom(WithContent(c.TestCaseVersions[0], {.Description = " e "}),
                                    {.VersionNr = 2, .IsMinor = true, .Message = " fix "}, c.ID());
  EXPECT_EQ(next.Description, "e");
  EXPECT_TRUE(next.Steps.empty()) << "the content is laid over whole";
  EXPECT_EQ(next.Message, "fix");
  EXPECT_TRUE(next.IsMinor);
  EXPECT_EQ(next.VersionNr, 2);
  EXPECT_TRUE(next.Tester.empty());
  EXPECT_EQ(next.Case, c.ID());
}

}  // namespace
}  // namespace vnx::domain::test
