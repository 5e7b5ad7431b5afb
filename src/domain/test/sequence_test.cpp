/*
 * Tests what sequences derive from their cases, how their versions are made and selected, and how
 * they read, write and compare. V and C build the fixtures: a SUT version with named variants, and
 * a case with one version of given duration and step count. Most tests pass such cases to
 * NewTestSequence or NewTestSequenceVersion and check the outcome. Some then alter the cases in
 * place and either read a value that is computed on demand or call UpdateInfo first to refresh the
 * stored info.
 */
#include "domain/test/sequence.h"

#include <limits>

#include <gtest/gtest.h>

namespace vnx::domain::test {
namespace {

const id::ProjectID kShopOfSequences = id::NewProjectID(id::ActorID("alice"), "Shop");

// Variants keep the order given, which the row about the first case's order depends on.
project::Version V(const std::string& name, std::vector<std::string> variants) {
  project::Version v{name, {}};
  for (auto& n : variants) v.Variants.push_back({n});
  return v;
}

// Minutes may exceed 59, and the defaults give a case that adds no time and no steps.
Case C(const std::string& name, SUTVersions versions, int minutes = 0, int steps = 0) {
  Case c = NewTestCase(name, {.Versions = std::move(versions), .Duration = duration::NewDuration(0, minutes, 0)}, {},
                       kShopOfSequences);
  // Steps are added directly to the version NewTestCase made, numbered from 1.
  for (int i = 1; i <= steps; ++i) c.TestCaseVersions[0].Steps.push_back({"a", "e", i});
  return c;
}

TEST(CalculateSUTVariants, KeepsWhatAllCasesShare) {
  struct Row {
    std::string name;
    std::vector<SUTVersions> cases;
    SUTVersions want;
  };
  // An inner list holds the SUT versions of one case. In "variants narrowed", Android goes because
  // the second case lacks it, and Desktop loses A and C. When no variant is shared, Desktop itself
  // stays with an empty list, which differs from the wholly empty result of a case without SUT
  // versions.
  const std::vector<Row> rows = {
      {"no cases", {}, {}},
      {"one case", {{{"Desktop", V("Desktop", {"A", "B"})}}}, {{"Desktop", V("Desktop", {"A", "B"})}}},
      {"variants narrowed",
       {{{"Desktop", V("Desktop", {"A", "B", "C"})}, {"Android", V("Android", {"X"})}},
        {{"Desktop", V("Desktop", {"B"})}}},
       {{"Desktop", V("Desktop", {"B"})}}},
      {"no variant in common keeps the version",
       {{{"Desktop", V("Desktop", {"A", "B"})}}, {{"Desktop", V("Desktop", {"C"})}}},
       {{"Desktop", V("Desktop", {})}}},
      {"a case without SUT versions empties it",
       {{{"Desktop", V("Desktop", {"A"})}}, {}, {{"Desktop", V("Desktop", {"A"})}}},
       {}},
      {"order of the first case kept",
       {{{"Desktop", V("Desktop", {"C", "A", "B"})}}, {{"Desktop", V("Desktop", {"B", "C"})}}},
       {{"Desktop", V("Desktop", {"C", "B"})}}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::vector<Case> cases;
    // The cases can all share one name, since the calculation looks at their versions and not at
    // what they are called.
    for (const auto& v : row.cases) cases.push_back(C("case", v));
    const std::vector<Case> before = cases;
    EXPECT_EQ(CalculateSUTVariants(cases), row.want);
    EXPECT_EQ(cases, before);  // the cases' own lists are unchanged
  }
}

TEST(CalculateSUTVariants, ACaseWithoutVersionsAppliesToNothing) {
  // Case{} has no version at all, unlike the table's case whose version merely lists no SUT
  // versions. Both must empty the result.
  std::vector<Case> cases = {C("a", {{"Desktop", V("Desktop", {"A"})}}), Case{}};
  EXPECT_TRUE(CalculateSUTVariants(cases).empty());
  EXPECT_EQ(CalculateDuration({Case{}}), duration::Duration());
}

TEST(ContainsVariant, ComparesNamesExactly) {
  std::vector<project::Variant> list = {{"A"}, {"b"}};
  EXPECT_TRUE(ContainsVariant(list, {"A"}));
  EXPECT_FALSE(ContainsVariant(list, {"a"}));
  EXPECT_FALSE(ContainsVariant({}, {"A"}));
}

TEST(NewTestSequence, MakesTheFirstVersionWithItsInfo) {
  // 179 and 2 minutes make 181, hence 3 hours and 1 minute below. The spaces around the name and
  // description show that both are trimmed.
  Sequence s = NewTestSequence("  Nightly ", {.Description = " d ", .Cases = {C("a", {}, 179), C("b", {}, 2)}}, {},
                               kShopOfSequences);
  EXPECT_EQ(s.Name, "Nightly");
  EXPECT_EQ(s.ID(), id::NewTestID(kShopOfSequences, "Nightly", id::TestKind::Sequence));
  ASSERT_EQ(s.SequenceVersions.size(), 1u);
  const SequenceVersion& v = s.SequenceVersions[0];
  EXPECT_EQ(v.VersionNr, 1);
  EXPECT_EQ(v.Message, "Initial test sequence created");
  EXPECT_FALSE(v.IsMinor);
  EXPECT_EQ(v.Description, "d");
  EXPECT_TRUE(v.Tester.empty());
  EXPECT_EQ(v.Testsequence, s.ID());
  EXPECT_EQ(v.SequenceInfo.DurationHours, 3);
  EXPECT_EQ(v.SequenceInfo.DurationMin, 1);
  // Rename stores the text as given; trimming happens when the sequence is created.
  s.Rename(" x ");
  EXPECT_EQ(s.Name, " x ");
}

TEST(NewTestSequence, WithoutCasesHasEmptyInfo) {
  Sequence s = NewTestSequence("Empty", {}, {}, kShopOfSequences);
  const SequenceVersion& v = s.SequenceVersions[0];
  EXPECT_TRUE(v.SequenceInfo.Versions.empty());
  EXPECT_EQ(v.SequenceInfo.DurationHours, 0);
  EXPECT_EQ(v.SequenceInfo.DurationMin, 0);
  EXPECT_EQ(v.CountIncludedSteps(), 0);
  // Without cases even position 0 is past the end.
  EXPECT_FALSE(v.CaseAt(0).Ok());
}

TEST(SequenceVersion, CountsStepsUpToACase) {
  SequenceVersion v =
      NewTestSequenceVersion({.Cases = {C("a", {}, 0, 3), C("b", {}, 0, 4), C("c", {}, 0, 5)}}, {.VersionNr = 1});
  EXPECT_EQ(v.CountIncludedSteps(), 12);
  // The running sums are 3, 7 and 12. The inputs cover a position before the first case, each
  // valid position, and one far beyond the end, which counts all cases.
  for (auto [up, want] : std::vector<std::pair<int32_t, int32_t>>{{-1, 0}, {0, 3}, {1, 7}, {2, 12}, {9, 12}}) {
    EXPECT_EQ(v.CountIncludedStepsUpTo(up), want) << up;
  }
  // Positions start at 0, so 2 is the third and last case and 3 is already refused.
  EXPECT_EQ((*v.CaseAt(2))->Name, "c");
  EXPECT_FALSE(v.CaseAt(3).Ok());
  EXPECT_FALSE(v.CaseAt(-1).Ok());
}

TEST(SequenceVersion, EstimatedDurationCarriesMinutesIntoHours) {
  SequenceVersion v = NewTestSequenceVersion({.Cases = {C("a", {}, 40), C("b", {}, 40)}}, {.VersionNr = 1});
  // 80 minutes are 1 hour and 20 minutes, with the minutes first in the pair.
  EXPECT_EQ(v.ItemEstimatedDuration(), std::make_pair(20, 1));
  // A case listed twice counts twice.
  v.Cases.push_back(v.Cases[0]);
  // Three times 40 minutes are exactly 2 hours, so no minutes remain.
  EXPECT_EQ(v.ItemEstimatedDuration(), std::make_pair(0, 2));
}

TEST(SequenceVersion, EstimatedDurationSaturatesInsteadOfWrapping) {
  SequenceVersion v = NewTestSequenceVersion({.Cases = {C("a", {}), C("b", {})}}, {.VersionNr = 1});
  // Two million hours are 7.2e18 nanoseconds, which fits the int64_t maximum of about 9.22e18. Two
  // such cases exceed it, so the sum must stop at the maximum.
  for (Case& c : v.Cases) c.TestCaseVersions[0].Duration = duration::NewDuration(2'000'000, 0, 0);
  EXPECT_EQ(CalculateDuration(v.Cases).Nanoseconds(), std::numeric_limits<int64_t>::max());
  // The maximum is about 2,562,047.79 hours, and the fraction holds 47 whole minutes.
  EXPECT_EQ(v.ItemEstimatedDuration(), std::make_pair(47, 2'562'047));
  // The info was computed when both durations were still zero, whereas ItemEstimatedDuration works
  // from the cases at the time of the call.
  UpdateInfo(v);
  EXPECT_EQ(v.SequenceInfo.DurationHours, 2'562'047);
  EXPECT_EQ(v.SequenceInfo.DurationMin, 47);
  // A negative duration that an older record may hold shows as zero.
  for (Case& c : v.Cases) c.TestCaseVersions[0].Duration = duration::NewDuration(-1, 0, 0);
  EXPECT_EQ(v.ItemEstimatedDuration(), std::make_pair(0, 0));
}

TEST(UpdateInfo, FollowsTheCurrentVersionsOfTheCases) {
  SequenceVersion v =
      NewTestSequenceVersion({.Cases = {C("a", {{"Desktop", V("Desktop", {"A"})}}, 30)}}, {.VersionNr = 1});
  // A reference, so that the new version lands in the sequence's own case and not in a copy.
  Case& c = v.Cases[0];
  c.AddVersion(
      NewTestCaseVersion({.Versions = {{"Android", V("Android", {"X"})}}, .Duration = duration::NewDuration(2, 0, 0)},
                         {.VersionNr = 2}, c.ID()));
  // Until this call the info still says Desktop and 30 minutes. Afterwards the older case version
  // contributes nothing, so the total is 2 hours and not 2 hours 30.
  UpdateInfo(v);
  EXPECT_EQ(v.SequenceInfo.Versions, (SUTVersions{{"Android", V("Android", {"X"})}}));
  EXPECT_EQ(v.SequenceInfo.DurationHours, 2);
  EXPECT_EQ(v.SequenceInfo.DurationMin, 0);
}

TEST(SequenceVersions, AreSelectedByPositionWithBoundsChecked) {
  Sequence s = NewTestSequence("Nightly", {}, {}, kShopOfSequences);
  // NextVersionNr is the version count plus one, evaluated before the insertion, so the two calls
  // give 2 and 3.
  s.AddVersion(NewTestSequenceVersion({}, {.VersionNr = s.NextVersionNr()}, s.ID()));
  s.AddVersion(NewTestSequenceVersion({}, {.VersionNr = s.NextVersionNr()}, s.ID()));
  EXPECT_EQ((*s.CurrentVersion())->VersionNr, 3);
  EXPECT_EQ((*s.VersionByNr(1))->VersionNr, 1);
  // With three versions, number 2 sits at position 3 - 2 = 1.
  EXPECT_EQ(*s.VersionByNr(2), &s.SequenceVersions[1]);
  EXPECT_FALSE(s.VersionByNr(4).Ok());
  EXPECT_FALSE(Sequence{}.CurrentVersion().Ok());
  Sequence none;
  EXPECT_FALSE(none.SetTestersOfTestSequence({}).Ok());
  // The map is keyed by the user's Name, here "tom" and not "T".
  ASSERT_TRUE(s.SetTestersOfTestSequence({user::User{"T", "tom", "", {}, false}}).Ok());
  EXPECT_EQ(s.SequenceVersions[0].Tester.count("tom"), 1u);
  EXPECT_TRUE(s.SequenceVersions[1].Tester.empty());
}

TEST(SequenceJson, UsesItsOwnFieldNames) {
  Sequence s =
      NewTestSequence("Nightly", {.Cases = {C("a", {{"Desktop", V("Desktop", {"A"})}})}}, {}, kShopOfSequences);
  const id::Json json = ToJson(s);
  EXPECT_TRUE(json.contains("ProjectId"));
  const id::Json& v = json["SequenceVersions"][0];
  std::vector<std::string> keys;
  // Collected into a vector so that the comparison covers the order of the keys as well as their
  // names.
  for (const auto& [k, val] : v.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"VersionNr", "Message", "IsMinor", "Description", "Preconditions",
                                            "CreationDate", "Cases", "SequenceInfo", "Tester", "Testsequence"}));
  EXPECT_EQ(
      base::ToJsonText(v["SequenceInfo"]),
      R"({"Versions":{"Desktop":{"Name":"Desktop","Variants":[{"Name":"A"}]}},"DurationHours":0,"DurationMin":0})");
  Sequence back;
  // The edit below needs a copy, as json is const.
  id::Json editable = json;
  // A null duration has to be read without an error. The case was made with 0 minutes, so the
  // expected info stays the same.
  editable["SequenceVersions"][0]["Cases"][0]["TestCaseVersions"][0]["Duration"] = nullptr;
  ASSERT_TRUE(FromJson(editable, back).Ok());
  EXPECT_EQ(back.SequenceVersions[0].SequenceInfo, s.SequenceVersions[0].SequenceInfo);
  EXPECT_EQ(back.SequenceVersions[0].Cases[0].Name, "a");
}

// The cases of an edit compare by their names in order, so that the names
// alone tell whether the list changed.
TEST(SameVersion, ComparesTheCasesOfSequencesByTheirNames) {
  const SequenceVersion current = NewTestSequenceVersion(
      {.Description = "d", .Preconditions = {{4, 2, "pre"}}, .Cases = {C("a", {}), C("b", {})}}, {.VersionNr = 1});
  // Makes cases that hold a name and no versions, which is all the comparison needs.
  auto named = [](std::vector<std::string> names) {
    std::vector<Case> cases;
    for (auto& n : names) cases.emplace_back().Name = n;
    return cases;
  };
  // Equal although the precondition's numbers differ, 4 and 2 against 0 and 0, and although the
  // named cases lack the versions that the current ones have.
  EXPECT_TRUE(SameVersion(
      WithContent(current, {.Description = "d", .Preconditions = {{0, 0, "pre"}}, .Cases = named({"a", "b"})}),
      current));
  // Order and length both count: swapped, shortened and extended lists are all changes.
  for (const auto& cases : {named({"b", "a"}), named({"a"}), named({"a", "b", "c"})}) {
    EXPECT_FALSE(SameVersion(
        WithContent(current, {.Description = "d", .Preconditions = {{0, 0, "pre"}}, .Cases = cases}), current));
  }
  EXPECT_FALSE(SameVersion(
      WithContent(current, {.Description = "d", .Preconditions = {{0, 0, "other"}}, .Cases = named({"a", "b"})}),
      current));
  // Here just the description differs; it is compared exactly, so clearing it counts as a change.
  EXPECT_FALSE(SameVersion(
      WithContent(current, {.Description = "", .Preconditions = {{0, 0, "pre"}}, .Cases = named({"a", "b"})}),
      current));
}

}  // namespace
}  // namespace vnx::domain::test
