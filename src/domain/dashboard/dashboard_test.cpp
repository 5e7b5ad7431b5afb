/*
 * Checks the dashboard matrix and the latest-protocol rule on small projects built in memory. The
 * helpers make versions, a project, cases and protocols; the tests feed these to the dashboard
 * builders, or to a single row or cell, and compare results and protocol numbers. Projects, cases
 * and sequences are named locals because the dashboards keep pointers to them, and the builders'
 * overloads for temporaries of them are deleted. Expected result lists follow the columns sorted
 * by name, so Android comes before Desktop whatever order the test lists them in.
 */
#include "domain/dashboard/dashboard.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "domain/dashboard/latest.h"

namespace vnx::domain::dashboard {
namespace {

using test::Result;

// An empty variant list is meaningful: a project whose versions all lack variants still gets one
// element, named "No Variants".
project::Version V(const std::string& name, std::vector<std::string> variants) {
  project::Version v{name, {}};
  for (auto& n : variants) v.Variants.push_back({n});
  return v;
}

// Versions are keyed by their own name, so a repeated name would keep the last one given. The
// order of the argument is not what the dashboard shows, since its columns are sorted.
project::Project ProjectWith(std::vector<project::Version> versions) {
  project::Project p = project::NewProject("Shop", id::ActorID("alice"), "", visibility::Visibility::Public);
  for (auto& v : versions) p.Versions[v.Name] = v;
  return p;
}

// The applies map decides which cells the case has: its key is the SUT version name and the
// variants of its value are the ones covered there. The case takes its identifier from the
// project's, so tests look up protocols with the ID() of the finished case.
test::Case CaseFor(const project::Project& p, const std::string& name, test::SUTVersions applies) {
  return test::NewTestCase(name, {.Versions = std::move(applies)}, {}, p.ID());
}

// Version and variant are plain names here and need not exist in the project or in the case, which
// lets a test build protocols that must be ignored. The number nr plays no part in choosing the
// latest; it shows which protocol was picked.
test::CaseExecutionProtocol Execution(const test::Case& c, const std::string& version, const std::string& variant,
                                      base::Time date, Result result, int32_t nr) {
  test::CaseExecutionProtocol p;
  p.TestVersion = id::NewTestVersionID(c.ID(), 1);
  p.ProtocolNr = nr;
  p.SUTVersion = version;
  p.SUTVariant = variant;
  p.ExecutionDate = date;
  p.Result = result;
  return p;
}

// All times fall on one day, so the hour alone orders them, and the same hour twice gives equal
// dates.
base::Time At(int hour) { return base::Time::Date(2024, 3, 1, hour, 0, 0); }

std::vector<std::string> Names(const std::vector<const project::Version*>& versions) {
  std::vector<std::string> names;
  for (const auto* v : versions) names.push_back(v->Name);
  return names;
}

// No versions means no columns, yet the element and the row for the case remain, with empty result
// and protocol lists.
TEST(Dashboard, WithoutSUTVersionsHasOneEmptyNoVariantsElement) {
  const project::Project p = ProjectWith({});
  const std::vector<test::Case> cases = {CaseFor(p, "Login", {})};
  Dashboard d = NewDashboard(p, cases, {});
  EXPECT_TRUE(d.Versions.empty());
  ASSERT_EQ(d.Variants.size(), 1u);
  EXPECT_EQ(d.Variants[0].Name, "No Variants");
  ASSERT_EQ(d.DashboardElements.size(), 1u);
  ASSERT_EQ(d.DashboardElements[0].Results.size(), 1u);
  EXPECT_TRUE(d.DashboardElements[0].Results[0].Results.empty());
  EXPECT_TRUE(d.DashboardElements[0].Results[0].Protocols.empty());
  // Compares addresses, not contents: the dashboard must point at the caller's own project and
  // case instead of copies.
  EXPECT_EQ(d.Project, &p);
  EXPECT_EQ(d.Cases[0], &cases[0]);
}

// The case lists Desktop, but with no variant, so the placeholder variant "No Variants" matches
// nothing in it. Both columns exist and both cells are NotApplicable, not NotAssessed.
TEST(Dashboard, VersionsWithoutVariantsMakeEveryCellNotApplicable) {
  const project::Project p = ProjectWith({V("Desktop", {}), V("Android", {})});
  const std::vector<test::Case> cases = {CaseFor(p, "Login", {{"Desktop", V("Desktop", {})}})};
  Dashboard d = NewDashboard(p, cases, {});
  ASSERT_EQ(d.DashboardElements.size(), 1u);
  EXPECT_EQ(d.DashboardElements[0].Variant.Name, "No Variants");
  EXPECT_EQ(d.DashboardElements[0].Results[0].Results,
            (std::vector<Result>{Result::NotApplicable, Result::NotApplicable}));
}

// Upper case sorts before lower case byte-wise: B is 66, a is 97 and b is 98. Variant A occurs in
// two versions but yields one element, so five listed variants give four elements.
TEST(Dashboard, SortsColumnsAndVariantsByteWiseAndListsSharedVariantsOnce) {
  const project::Project p = ProjectWith({V("b", {"z", "A"}), V("B", {"A"}), V("a", {"b", "B"})});
  const std::vector<test::Case> cases;
  Dashboard d = NewDashboard(p, cases, {});
  EXPECT_EQ(Names(d.Versions), (std::vector<std::string>{"B", "a", "b"}));
  std::vector<std::string> variants;
  for (const auto& v : d.Variants) variants.push_back(v.Name);
  EXPECT_EQ(variants, (std::vector<std::string>{"A", "B", "b", "z"}));
  ASSERT_EQ(d.DashboardElements.size(), 4u);
  // Elements must follow the order of the variants, and each repeats the full column list, even
  // for versions that lack its variant.
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(d.DashboardElements[i].Variant.Name, variants[i]);
    EXPECT_EQ(Names(d.DashboardElements[i].Versions), Names(d.Versions));
  }
}

// Which protocol a cell shows.
TEST(Dashboard, ACellShowsTheLatestMatchingProtocol) {
  const project::Project p = ProjectWith({V("Desktop", {"A", "B"}), V("Android", {"A"})});
  // The case applies to both versions and both Desktop variants, so the protocols ignored below
  // are ruled out by their version or variant name and not by the case.
  const test::Case login =
      CaseFor(p, "Login", {{"Desktop", V("Desktop", {"A", "B"})}, {"Android", V("Android", {"A"})}});
  struct Row {
    std::string name;
    std::vector<test::CaseExecutionProtocol> protocols;
    Result want;
    int32_t wantNr;  // 0: the empty protocol
  };
  // Each row is read for the cell Desktop with variant A. In the second row protocol 2 stands
  // before protocol 1, so a pick by position would fail; in the third both are dated at hour 10
  // and the one listed first, number 1, stays.
  const std::vector<Row> rows = {
      {"later wins",
       {Execution(login, "Desktop", "A", At(10), Result::Fail, 1),
        Execution(login, "Desktop", "A", At(11), Result::Pass, 2)},
       Result::Pass,
       2},
      {"order does not matter",
       {Execution(login, "Desktop", "A", At(11), Result::Pass, 2),
        Execution(login, "Desktop", "A", At(10), Result::Fail, 1)},
       Result::Pass,
       2},
      {"first of equal dates",
       {Execution(login, "Desktop", "A", At(10), Result::Fail, 1),
        Execution(login, "Desktop", "A", At(10), Result::Pass, 2)},
       Result::Fail,
       1},
      {"other variant or version ignored",
       {Execution(login, "Desktop", "B", At(12), Result::Fail, 3),
        Execution(login, "Android", "A", At(12), Result::Fail, 4),
        Execution(login, "Desktop", "A", At(9), Result::PartiallySuccessful, 5)},
       Result::PartiallySuccessful,
       5},
      {"names compared exactly", {Execution(login, "desktop", "A", At(12), Result::Fail, 3)}, Result::NotAssessed, 0},
      {"zero date never counts",
       {Execution(login, "Desktop", "A", base::Time(), Result::Pass, 6)},
       Result::NotAssessed,
       0},
      {"no protocols", {}, Result::NotAssessed, 0},
  };
  // One column is enough, and it must point into the project because a row reads the version's own
  // variants.
  std::vector<const project::Version*> columns = {&p.Versions.at("Desktop")};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CaseResult r = GetCaseResultForVariant(login, row.protocols, columns, {"A"});
    ASSERT_EQ(r.Results.size(), 1u);
    ASSERT_EQ(r.Protocols.size(), 1u);
    EXPECT_EQ(r.Results[0], row.want);
    EXPECT_EQ(r.Protocols[0].ProtocolNr, row.wantNr);
    // An applicable cell without a match still adds an entry to the protocol list, a
    // default-constructed one, which is why the list has size 1 above.
    if (row.wantNr == 0) {
      EXPECT_EQ(r.Protocols[0], test::CaseExecutionProtocol{});
    }
  }
}

// Login applies to Desktop alone, so its protocol 2 on Android must not surface. The row then has
// two results but one protocol: a position in Protocols is not a column number.
TEST(Dashboard, ProtocolsAreFoundThroughTheMapAndListedOnlyForApplicableCells) {
  const project::Project p = ProjectWith({V("Desktop", {"A"}), V("Android", {"A"})});
  const std::vector<test::Case> cases = {CaseFor(p, "Login", {{"Desktop", V("Desktop", {"A"})}}),
                                         CaseFor(p, "Logout", {{"Android", V("Android", {"A"})}})};
  CaseProtocolMap protocols;
  protocols[cases[0].ID()] = {Execution(cases[0], "Desktop", "A", At(10), Result::Pass, 1),
                              Execution(cases[0], "Android", "A", At(10), Result::Fail, 2)};
  Dashboard d = NewDashboard(p, cases, protocols);
  EXPECT_EQ(d.ProtocolMap, protocols);
  ASSERT_EQ(d.DashboardElements.size(), 1u);
  const auto& rows = d.DashboardElements[0].Results;
  // Columns: Android, Desktop.
  EXPECT_EQ(rows[0].Results, (std::vector<Result>{Result::NotApplicable, Result::Pass}));
  ASSERT_EQ(rows[0].Protocols.size(), 1u);
  EXPECT_EQ(rows[0].Protocols[0].ProtocolNr, 1);
  // Logout has no entry in the map. Its Android cell applies and is NotAssessed, while Desktop
  // stays NotApplicable.
  EXPECT_EQ(rows[1].Results, (std::vector<Result>{Result::NotAssessed, Result::NotApplicable}));
  EXPECT_EQ(rows[1].TestCase, &cases[1]);
}

// Builds the same matrix in both modes and compares it cell by cell. Variants A and B give two
// elements, so the comparison covers an element where Logout has no applicable cell.
TEST(Dashboard, TheResultsAloneAreTheSameResultsWithoutTheProtocols) {
  const project::Project p = ProjectWith({V("Desktop", {"A", "B"}), V("Android", {"A"})});
  const std::vector<test::Case> cases = {CaseFor(p, "Login", {{"Desktop", V("Desktop", {"A", "B"})}}),
                                         CaseFor(p, "Logout", {{"Android", V("Android", {"A"})}})};
  CaseProtocolMap protocols;
  protocols[cases[0].ID()] = {Execution(cases[0], "Desktop", "A", At(10), Result::Pass, 1),
                              Execution(cases[0], "Desktop", "B", At(11), Result::Fail, 2)};
  const Dashboard whole = NewDashboard(p, cases, protocols);
  const Dashboard lean = NewDashboard(p, cases, protocols, Cells::kResultsOnly);
  EXPECT_TRUE(lean.ProtocolMap.empty());
  ASSERT_EQ(lean.DashboardElements.size(), whole.DashboardElements.size());
  for (std::size_t e = 0; e < whole.DashboardElements.size(); ++e) {
    const auto& w = whole.DashboardElements[e];
    const auto& l = lean.DashboardElements[e];
    EXPECT_EQ(l.Variant.Name, w.Variant.Name);
    EXPECT_EQ(Names(l.Versions), Names(w.Versions));
    ASSERT_EQ(l.Results.size(), w.Results.size());
    for (std::size_t r = 0; r < w.Results.size(); ++r) {
      EXPECT_EQ(l.Results[r].TestCase, w.Results[r].TestCase);
      EXPECT_EQ(l.Results[r].Results, w.Results[r].Results);
      EXPECT_TRUE(l.Results[r].Protocols.empty());
    }
  }
  // The two cases share no SUT version, yet there are still two elements, because elements come
  // from the project's variants and not from what the sequence covers.
  const std::vector<test::Sequence> sequences = {test::NewTestSequence("Nightly", {.Cases = cases}, {}, p.ID())};
  const Dashboard_Sequences s = NewDashboard_Sequences(p, sequences, {}, Cells::kResultsOnly);
  EXPECT_EQ(s.DashboardElements.size(), 2u);
  EXPECT_EQ(s.DashboardElements[0].Results[0].TestSequence, &sequences[0]);
}

// The rule as the store applies it, to rows in any order: the order of
// storing settles equal dates, whichever comes first.
struct hourDate {
  // Hour 0 stands for the zero time, so AfterZero is false for it. These three methods are all
  // that LatestOfCell asks of a date.
  int hour;
  bool After(const hourDate& o) const { return hour > o.hour; }
  bool Equal(const hourDate& o) const { return hour == o.hour; }
  bool AfterZero() const { return hour > 0; }
};

// Offers are made in turn to one cell, so each expectation depends on those before it. With {10,
// 2} then {10, 1} both are accepted: the dates are equal and order 1 is below the held 2. An offer
// at hour 0 is refused even with the lower order.
TEST(LatestOfCell, TakesTheLatestDateAndTheFirstStoredAmongEqualOnes) {
  struct offer {
    int hour;
    int64_t order;
    bool shown;  // the cell shows it after the offer
  };
  const struct {
    const char* what;
    std::vector<offer> offers;
  } cases[] = {
      {"a later one wins", {{10, 1, true}, {11, 2, true}}},
      {"an earlier one does not", {{11, 1, true}, {10, 2, false}}},
      {"equal dates: the first stored, met first", {{10, 1, true}, {10, 2, false}}},
      {"equal dates: the first stored, met last", {{10, 2, true}, {10, 1, true}}},
      {"the zero time never counts", {{0, 1, false}, {0, 2, false}}},
      {"nor after another", {{5, 2, true}, {0, 1, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LatestOfCell<hourDate> cell;
    for (const offer& o : c.offers) EXPECT_EQ(cell.Offer(hourDate{o.hour}, o.order), o.shown) << o.hour;
    // An accepted offer can be replaced but never withdrawn, so the cell shows something exactly
    // when at least one offer was accepted.
    const bool any = std::any_of(c.offers.begin(), c.offers.end(), [](const offer& o) { return o.shown; });
    EXPECT_EQ(cell.Shown(), any);
  }
}

// The case still lists Desktop with A, so that cell applies, but the project's Desktop no longer
// has the variant. The stored Pass is therefore not used and the cell is NotAssessed with an empty
// protocol. Android keeps A among the project's variants; without it there would be no element for
// A.
TEST(Dashboard, AVariantTheProjectVersionLostMatchesNothing) {
  const project::Project p = ProjectWith({V("Desktop", {}), V("Android", {"A"})});
  const std::vector<test::Case> cases = {CaseFor(p, "Login", {{"Desktop", V("Desktop", {"A"})}})};
  CaseProtocolMap protocols;
  protocols[cases[0].ID()] = {Execution(cases[0], "Desktop", "A", At(10), Result::Pass, 1)};
  Dashboard d = NewDashboard(p, cases, protocols);
  ASSERT_EQ(d.DashboardElements.size(), 1u);
  const CaseResult& row = d.DashboardElements[0].Results[0];
  EXPECT_EQ(row.Results, (std::vector<Result>{Result::NotApplicable, Result::NotAssessed}));
  ASSERT_EQ(row.Protocols.size(), 1u);
  EXPECT_EQ(row.Protocols[0], test::CaseExecutionProtocol{});
}

// A default-constructed case or sequence has no current version to read, and the builders must
// cope with that instead of reaching for one.
TEST(Dashboard, ATestWithoutVersionsIsNotApplicableEverywhere) {
  const project::Project p = ProjectWith({V("Desktop", {"A"})});
  test::Case bare;
  bare.Name = "bare";
  const std::vector<test::Case> cases = {bare};
  Dashboard d = NewDashboard(p, cases, {});
  EXPECT_EQ(d.DashboardElements[0].Results[0].Results, (std::vector<Result>{Result::NotApplicable}));
  const std::vector<test::Sequence> sequences = {test::Sequence{}};
  Dashboard_Sequences s = NewDashboard_Sequences(p, sequences, {});
  EXPECT_EQ(s.DashboardElements[0].Results[0].Results, (std::vector<Result>{Result::NotApplicable}));
}

// Login covers A and B, Logout covers A alone, so the sequence applies to Desktop with A and not
// with B.
TEST(DashboardSequences, UseTheCommonVariantsOfTheCurrentVersion) {
  const project::Project p = ProjectWith({V("Desktop", {"A", "B"})});
  std::vector<test::Case> members = {CaseFor(p, "Login", {{"Desktop", V("Desktop", {"A", "B"})}}),
                                     CaseFor(p, "Logout", {{"Desktop", V("Desktop", {"A"})}})};
  const std::vector<test::Sequence> sequences = {test::NewTestSequence("Nightly", {.Cases = members}, {}, p.ID())};
  test::SequenceExecutionProtocol run;
  run.TestVersion = id::NewTestVersionID(sequences[0].ID(), 1);
  run.ProtocolNr = 3;
  run.SUTVersion = "Desktop";
  run.SUTVariant = "A";
  run.ExecutionDate = At(8);
  run.Result = Result::Fail;
  SequenceProtocolMap protocols;
  // The key is the sequence's own identifier, not that of a member case.
  protocols[sequences[0].ID()] = {run};
  // A case protocol map entry under the same name must not be used.
  Dashboard_Sequences d = NewDashboard_Sequences(p, sequences, protocols);
  ASSERT_EQ(d.DashboardElements.size(), 2u);
  EXPECT_EQ(d.DashboardElements[0].Variant.Name, "A");
  EXPECT_EQ(d.DashboardElements[0].Results[0].Results, (std::vector<Result>{Result::Fail}));
  EXPECT_EQ(d.DashboardElements[0].Results[0].Protocols[0].ProtocolNr, 3);
  // Variant B still gets an element because the project has it, but the sequence's cell there is
  // NotApplicable.
  EXPECT_EQ(d.DashboardElements[1].Results[0].Results, (std::vector<Result>{Result::NotApplicable}));
  EXPECT_EQ(d.DashboardElements[0].Results[0].TestSequence, &sequences[0]);
}

}  // namespace
}  // namespace vnx::domain::dashboard
