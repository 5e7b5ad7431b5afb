// The test case pages and the dashboard over the real server and stores.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "web/handler/display/case_pages.h"
#include "web/routing/testing/app.h"

namespace vnx::web::handler::display {
namespace {

using routing::testing::Escaped;
using routing::testing::kAnn;
using routing::testing::kBob;
using routing::testing::kEve;
using routing::testing::kPrivate;
using routing::testing::kPublic;
using ::testing::HasSubstr;
using ::testing::Not;

using routing::testing::kXss;

// Adds its cases once for the whole suite. The tests share these stores, so one that changes a
// stored record other tests read has to put it back.
class CasePagesTest : public routing::testing::AppTest {
 protected:
  // Hides the base's setup of the same name, so it has to call that one first: AddCase needs the
  // projects and the store it prepares.
  static void SetUpTestSuite() {
    AppTest::SetUpTestSuite();
    AddCase(kPublic, "Three times", 3);
    AddCase(kPrivate, "Secret case");
    AddCase(kPublic, kXss);
  }
  // A case of two steps with a description in Markdown, no preconditions
  // and no duration, which the page tests read back.
  static void AddCase(const std::string& project, const std::string& name, int versions = 1) {
    domain::test::Case c =
        domain::test::NewTestCase(name, {.Description = "Checks **" + name + "**"}, {}, ProjectOf(project));
    c.TestCaseVersions.front().Steps = {{"Open the page", "It opens", 1}, {"Press the button", "It works", 2}};
    // The further versions are copies of a version already there, so they keep its two steps. Only
    // number, message and description differ: with versions = 3 the last one reads "Change 3" and
    // "Version 3 of Three times", while version 1 keeps its "Checks" text.
    for (int v = 2; v <= versions; ++v) {
      domain::test::CaseVersion next = c.TestCaseVersions.front();
      next.VersionNr = v;
      next.Message = "Change " + std::to_string(v);
      next.Description = "Version " + std::to_string(v) + " of " + name;
      c.AddVersion(next);
    }
    // A failed ASSERT leaves only this helper, not its caller. It also needs a function returning
    // void, which is why nothing is returned here.
    auto added = cases_->Add(c);
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }
  // The rest is joined on before escaping, so spaces or markup in a name are covered too. Without
  // a rest the path ends in "/", the page of the case itself.
  static std::string CasePath(const std::string& project, const std::string& name, const std::string& rest = "") {
    return Escaped("/" + std::string(kAnn) + "/" + project + "/testcases/" + name + "/" + rest);
  }
};

// A page below the project names its files once: the full page and the
// fragment that the page script loads in its place carry the same dialogs.
TEST_F(CasePagesTest, TheFullPageAndItsFragmentCarryTheSameDialogs) {
  // The targets carry no query of their own, since the loop appends "?fragment=true" to each.
  const struct {
    std::string target;
    std::vector<std::string> dialogs;
  } pages[] = {
      {CasePath(kPublic, "Three times"), {"id=\"tester-assignment\"", "id=\"duplicate-case\""}},
      {CasePath(kPublic, "Three times", "edit"), {"id=\"teststep-edit\"", "id=\"manage-versions\""}},
      {Escaped("/ann lee/Public tests/testcases/new"), {"id=\"teststep-edit\"", "id=\"manage-versions\""}},
      {Escaped("/ann lee/Public tests/testsequences/new"), {"id=\"testcase-selection\"", "id=\"manage-versions\""}},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.target);
    auto full = Get(page.target, kAnn);
    auto fragment = Get(page.target + "?fragment=true", kAnn);
    ASSERT_EQ(full.status, 200) << full.body;
    ASSERT_EQ(fragment.status, 200) << fragment.body;
    // The fragment has to be smaller than the full page; otherwise the dialogs could be found in
    // both simply because the form value was ignored.
    EXPECT_LT(fragment.body.size(), full.body.size());
    for (const std::string& dialog : page.dialogs) {
      EXPECT_THAT(full.body, HasSubstr(dialog));
      EXPECT_THAT(fragment.body, HasSubstr(dialog));
    }
  }
}

TEST_F(CasePagesTest, ShowsTheNewestVersionOrTheChosenOne) {
  auto newest = Get(CasePath(kPublic, "Three times"));
  ASSERT_EQ(newest.status, 200) << newest.body;
  EXPECT_THAT(newest.body, HasSubstr("<!DOCTYPE html>"));
  EXPECT_THAT(newest.body, HasSubstr("Version 3 of Three times"));
  EXPECT_THAT(newest.body, HasSubstr("Open the page"));

  // "%2B1" is an escaped "+1", as a bare plus in a query stands for a space. Both spellings have
  // to lead to version 1, whose Markdown description "Checks **Three times**" arrives as a strong
  // element.
  for (const char* v : {"1", "%2B1"}) {
    auto oldest = Get(CasePath(kPublic, "Three times") + "?version=" + v);
    ASSERT_EQ(oldest.status, 200) << v;
    EXPECT_THAT(oldest.body, HasSubstr("Checks <strong>Three times</strong>")) << v;
    EXPECT_THAT(oldest.body, Not(HasSubstr("Version 3 of Three times"))) << v;
  }
  // One past the newest, zero, a negative number, no number at all, and one too large for 32 bits.
  // Each has to be refused, not answered with the newest version in its place.
  for (const char* v : {"4", "0", "-2", "abc", "99999999999"}) {
    auto bad = Get(CasePath(kPublic, "Three times") + "?version=" + v);
    EXPECT_EQ(bad.status, 400) << v;
    EXPECT_THAT(bad.body, HasSubstr("Invalid testcase version.")) << v;
  }
}

TEST_F(CasePagesTest, AFragmentIsOnlyTheTabContent) {
  // Several spellings of true are accepted. "yes" is not among them and gives the full page, as
  // the last request of this test checks.
  for (const char* f : {"true", "1", "T"}) {
    auto a = Get(CasePath(kPublic, "Three times") + "?fragment=" + f);
    ASSERT_EQ(a.status, 200) << f;
    EXPECT_THAT(a.body, Not(HasSubstr("<!DOCTYPE html>"))) << f;
    EXPECT_THAT(a.body, HasSubstr("Three times")) << f;
  }
  auto full = Get(CasePath(kPublic, "Three times") + "?fragment=yes");
  EXPECT_THAT(full.body, HasSubstr("<!DOCTYPE html>"));
}

TEST_F(CasePagesTest, ChecksTheAccessOfEveryPage) {
  // A null user stands for a visitor who is not signed in.
  struct Case {
    std::string target;
    const char* user;
    int status;
  };
  const std::string newCase = Escaped("/ann lee/Public tests/testcases/new");
  const std::string newPrivate = Escaped("/ann lee/Private tests/testcases/new");
  // The rows pair reading with writing. Anyone may read the public case, but its edit page and the
  // new form are closed to visitors and the new form to Eve. In the private project Bob may read
  // but neither edit nor create, and Eve may not even read.
  for (const Case& c : std::vector<Case>{
           {CasePath(kPublic, "Three times"), nullptr, 200},
           {CasePath(kPublic, "Three times", "history"), nullptr, 200},
           {CasePath(kPublic, "Three times", "edit"), nullptr, 403},
           {newCase, nullptr, 403},
           {newCase, kEve, 403},
           {newCase, kAnn, 200},
           {CasePath(kPublic, "Three times", "edit"), kAnn, 200},
           {CasePath(kPrivate, "Secret case"), kEve, 403},
           {CasePath(kPrivate, "Secret case"), nullptr, 403},
           {CasePath(kPrivate, "Secret case", "history"), kEve, 403},
           {CasePath(kPrivate, "Secret case"), kBob, 200},
           {CasePath(kPrivate, "Secret case", "edit"), kBob, 403},
           {newPrivate, kBob, 403},
       }) {
    auto a = Get(c.target, c.user);
    EXPECT_EQ(a.status, c.status) << c.target << " " << (c.user ? c.user : "anonymous") << "\n" << a.body;
    if (c.status == 403) {
      EXPECT_THAT(a.body, HasSubstr("Unauthorized")) << c.target;
    }
  }
}

TEST_F(CasePagesTest, AKeptCaseShowsEveryVisitorOnlyWhatTheyMaySee) {
  // The records are kept between requests; what a visitor may see is
  // decided anew from them for every request.
  const std::string secret = CasePath(kPrivate, "Secret case");
  // Bob asks first, so the case has been loaded by the time Eve and the anonymous visitor are
  // refused. The second round repeats this with records that were already used, where a decision
  // kept along with them would show.
  for (int round = 0; round < 2; ++round) {
    auto bob = Get(secret, kBob);
    ASSERT_EQ(bob.status, 200) << bob.body;
    EXPECT_THAT(bob.body, HasSubstr("Press the button"));
    // The cast gives both entries the same type; a braced list of a char pointer and a plain
    // nullptr would not compile in this loop.
    for (const char* other : {kEve, static_cast<const char*>(nullptr)}) {
      auto a = Get(secret, other);
      EXPECT_EQ(a.status, 403) << (other ? other : "anonymous");
      EXPECT_THAT(a.body, Not(HasSubstr("Press the button")));
    }
  }
  // The closing quote is part of the text, so only a link that ends in /edit matches. Ann sees it
  // on the public case and Eve does not, in whichever round they ask.
  const std::string edit = "href=\"" + Escaped("/ann lee/Public tests/testcases/Three times") + "/edit\"";
  for (int round = 0; round < 2; ++round) {
    EXPECT_THAT(Get(CasePath(kPublic, "Three times"), kAnn).body, HasSubstr(edit));
    EXPECT_THAT(Get(CasePath(kPublic, "Three times"), kEve).body, Not(HasSubstr(edit)));
  }

  // A membership taken away is seen by the next request, and given back.
  const domain::id::ProjectID pid = domain::id::NewProjectID(domain::id::ActorID(kAnn), kPrivate);
  // Changes a copy, so that the project as it was read is still at hand to be saved again below.
  auto project = projects_->Get(pid);
  ASSERT_TRUE(project.Ok() && project->has_value());
  domain::project::Project without = **project;
  without.UserMembers.erase(domain::id::ActorID(kBob));
  ASSERT_TRUE(projects_->Add(without).Ok());
  EXPECT_EQ(Get(secret, kBob).status, 403);
  // Puts Bob back for the other tests too: the access table expects him to open the secret case.
  ASSERT_TRUE(projects_->Add(**project).Ok());
  EXPECT_EQ(Get(secret, kBob).status, 200);
}

// The deletion dialog names the sequences whose newest version runs the
// case, in byte order, since they lose it with it; a sequence that ran it
// in an older version only is not named, and who may not delete sees no
// dialog at all.
TEST_F(CasePagesTest, TheDeletionDialogNamesTheSequencesThatRunTheCase) {
  AddCase(kPublic, "Held case");
  AddCase(kPublic, "Other case");
  // Added with zeta first, so the expected order, Alpha before zeta, cannot come from the order of
  // adding.
  AddSequence(kPublic, "zeta run", {"Held case"});
  AddSequence(kPublic, "Alpha run", {"Other case", "Held case"});
  AddSequence(kPublic, "Unrelated run", {"Other case"});
  AddSequence(kPublic, "Moved run", {"Held case"});
  // Version 2 of "Moved run" swaps the held case for the other one. The newest versions then give
  // "Held case" two sequences (Alpha, zeta) and "Other case" three (Alpha, Unrelated, Moved).
  domain::test::Sequence moved = *StoredSequence(kPublic, "Moved run");
  domain::test::SequenceVersion next = moved.SequenceVersions.front();
  next.VersionNr = 2;
  next.Cases = {*StoredCase(kPublic, "Other case")};
  moved.AddVersion(next);
  ASSERT_TRUE(sequences_->Add(moved).Ok());

  auto ann = Get(CasePath(kPublic, "Held case"), kAnn);
  ASSERT_EQ(ann.status, 200) << ann.body;
  EXPECT_THAT(ann.body, HasSubstr("It is part of these 2 test sequences, which will no longer run it:"));
  // The closing list tag belongs to the expected text, so no further name may follow zeta run.
  EXPECT_THAT(ann.body, HasSubstr("<li><bdi>Alpha run</bdi></li><li><bdi>zeta run</bdi></li></ul>"));
  EXPECT_THAT(ann.body, Not(HasSubstr("<bdi>Moved run</bdi>")));
  EXPECT_THAT(ann.body, Not(HasSubstr("<bdi>Unrelated run</bdi>")));

  auto other = Get(CasePath(kPublic, "Other case"), kAnn);
  EXPECT_THAT(other.body, HasSubstr("these 3 test sequences"));
  // No sequence runs this case: the dialog is still there for Ann, but without the part that lists
  // sequences.
  auto none = Get(CasePath(kPublic, "Three times"), kAnn);
  EXPECT_THAT(none.body, HasSubstr("data-vnx-delete-item"));
  EXPECT_THAT(none.body, Not(HasSubstr("data-vnx-delete-held-by")));
  // Bob, a Tester, may not delete: no dialog names anything.
  auto bob = Get(CasePath(kPublic, "Held case"), kBob);
  ASSERT_EQ(bob.status, 200);
  EXPECT_THAT(bob.body, Not(HasSubstr("data-vnx-delete-held-by")));
}

TEST_F(CasePagesTest, TheEditFormTakesOnlyTheNewestVersion) {
  // Naming the newest version is the same as naming none. Version 2 exists and can be viewed, yet
  // the editor refuses it.
  EXPECT_EQ(Get(CasePath(kPublic, "Three times", "edit?version=3"), kAnn).status, 200);
  auto old = Get(CasePath(kPublic, "Three times", "edit?version=2"), kAnn);
  EXPECT_EQ(old.status, 400);
  EXPECT_THAT(old.body, HasSubstr("Invalid testcase version."));
}

TEST_F(CasePagesTest, TheHistoryListsEveryVersion) {
  auto a = Get(CasePath(kPublic, "Three times", "history"));
  ASSERT_EQ(a.status, 200);
  // One message for each version: the two changes come from AddCase, the initial one from creating
  // the case.
  for (const char* v : {"Change 3", "Change 2", "Initial test case created"}) EXPECT_THAT(a.body, HasSubstr(v));
}

TEST_F(CasePagesTest, AMarkupNameShowsAsText) {
  // Covers the three pages of the case and the list of cases. The escaped form is checked as well,
  // because a page that left the name out would pass the first check alone.
  for (const std::string& target : {CasePath(kPublic, kXss), CasePath(kPublic, kXss, "history"),
                                    CasePath(kPublic, kXss, "edit"), Escaped("/ann lee/Public tests/testcases/")}) {
    auto a = Get(target, kAnn);
    ASSERT_EQ(a.status, 200) << target << "\n" << a.body;
    EXPECT_THAT(a.body, Not(HasSubstr(kXss))) << target;
    EXPECT_THAT(a.body, HasSubstr("&lt;img src=x onerror=alert(1)&gt;")) << target;
  }
}

TEST(SplitDuration, KeepsWholeHoursAndTheRest) {
  namespace base = platform::base;
  // Returns the three parts as a vector, so one comparison checks them together and a failure
  // prints them all.
  auto split = [](int64_t ns) {
    DurationSplit d = SplitDuration(domain::duration::Duration(ns));
    return std::vector<int64_t>{d.Hours, d.Minutes, d.Seconds};
  };
  EXPECT_EQ(split(base::kHour + 30 * base::kMinute + 15 * base::kSecond), (std::vector<int64_t>{1, 30, 15}));
  // Hours are not carried over into days: 26 hours and 5 minutes stay 26, 5, 0.
  EXPECT_EQ(split(26 * base::kHour + 5 * base::kMinute), (std::vector<int64_t>{26, 5, 0}));
  EXPECT_EQ(split(0), (std::vector<int64_t>{0, 0, 0}));
}

// Adds no cases to the public project, which the test of the empty dashboard relies on.
class DashboardTest : public routing::testing::AppTest {};

TEST_F(DashboardTest, ShowsTheLatestResultPerVersionAndVariant) {
  // A project with one SUT version and variant and a case run twice on it.
  domain::project::Project p = AddProject("Dashboard tests", domain::visibility::Visibility::Public);
  p.Versions["1.0"] = domain::project::Version{"1.0", {{"Windows"}}};
  ASSERT_TRUE(projects_->Add(p).Ok());
  AddCase("Dashboard tests", "Ran twice");
  auto c = cases_->Get(domain::id::NewTestID(p.ID(), "Ran twice", domain::id::TestKind::Case));
  ASSERT_TRUE(c.Ok() && c->has_value());
  domain::test::Case testCase = **c;
  // Set before the second version is made, since that one is copied from this and so gets the SUT
  // version as well.
  testCase.TestCaseVersions.front().Versions["1.0"] = p.Versions["1.0"];
  // The lambda runs at once and returns a finished copy, so the version is read before AddVersion
  // changes the list.
  testCase.AddVersion([&] {
    domain::test::CaseVersion v = testCase.TestCaseVersions.front();
    v.VersionNr = 2;
    return v;
  }());
  ASSERT_TRUE(cases_->Add(testCase).Ok());
  // Both runs are of case version 2 on the same SUT version and variant. Run 1 fails on day 1 and
  // run 2 passes on day 2, a day being 86400 seconds, so number and date agree on which is the
  // latest.
  for (auto [nr, result, day] : std::vector<std::tuple<int, domain::test::Result, int>>{
           {1, domain::test::Result::Fail, 1}, {2, domain::test::Result::Pass, 2}}) {
    domain::test::CaseExecutionProtocol protocol;
    protocol.TestVersion = domain::id::NewTestVersionID(testCase.ID(), 2);
    protocol.ProtocolNr = nr;
    protocol.SUTVersion = "1.0";
    protocol.SUTVariant = "Windows";
    protocol.ExecutionDate = platform::base::Time::FromUnix(1700000000 + day * 86400);
    protocol.Result = result;
    protocol.StepProtocols.resize(2);
    auto added = protocols_->AddCaseProtocol(protocol, testCase.TestCaseVersions.front());
    ASSERT_TRUE(added.Ok()) << added.Err().Message();
  }

  auto a = Get(Escaped("/ann lee/Dashboard tests/dashboard/"));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_THAT(a.body, HasSubstr("Windows"));
  EXPECT_THAT(a.body, HasSubstr("Ran twice"));
  EXPECT_THAT(a.body, HasSubstr("vnx-result-pass"));
  // The failed run is stored too, so its absence shows that the later pass took its place.
  EXPECT_THAT(a.body, Not(HasSubstr("vnx-result-fail")));

  auto fragment = Get(Escaped("/ann lee/Dashboard tests/dashboard/?fragment=true"));
  ASSERT_EQ(fragment.status, 200);
  EXPECT_THAT(fragment.body, Not(HasSubstr("<!DOCTYPE html>")));
  EXPECT_THAT(fragment.body, HasSubstr("vnx-result-pass"));
}

// The empty project still answers 200, with a hint in place of results. The private dashboard
// opens for Bob but not for Eve or an anonymous visitor.
TEST_F(DashboardTest, AnEmptyProjectRendersAndAPrivateOneIsClosed) {
  auto a = Get(Escaped("/ann lee/Public tests/dashboard/"));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_THAT(a.body, HasSubstr("There are no test cases yet."));
  EXPECT_EQ(Get(Escaped("/ann lee/Private tests/dashboard/"), kEve).status, 403);
  EXPECT_EQ(Get(Escaped("/ann lee/Private tests/dashboard/")).status, 403);
  EXPECT_EQ(Get(Escaped("/ann lee/Private tests/dashboard/"), kBob).status, 200);
}

}  // namespace
}  // namespace vnx::web::handler::display
