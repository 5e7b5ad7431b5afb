// The list pages and the dashboard read lean records (the newest version of
// each test, the latest protocol of each cell): each page is rendered once
// from the lean reads and once from the whole records the pages were built
// from before, over the same stored project with histories, labels, SUT
// versions, a deleted case, sequences of several versions and protocols of
// equal and zero dates, and the two must be the same bytes. The protocol
// list reads names alone; its page is compared the same way.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "platform/http/testing.h"
#include "store/case_sql.h"
#include "store/database.h"
#include "store/project_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/store_test_support.h"
#include "store/user_sql.h"
#include "web/handler/display/dashboard.h"
#include "web/handler/list/protocols.h"
#include "web/handler/list/test_lists.h"
#include "web/handler/route.h"
#include "web/middleware/context.h"

namespace vnx::web::handler::list {
namespace {

namespace fs = std::filesystem;
namespace http = platform::http;
namespace base = platform::base;
namespace test = domain::test;
namespace id = domain::id;

// A page as the route table serves it: under the project, with
// DisplayProject.
http::Handler displayed(Body page) {
  return handler::Serve({.needs = Records::Project, .may = &Permissions::DisplayProject}, std::move(page));
}

// The stores as the pages saw them before: whole records only (the lean
// reads fall back to the whole ones).
class WholeCases final : public store::TestCaseLister {
 public:
  explicit WholeCases(std::shared_ptr<const store::casesSQL> s) : s_(std::move(s)) {}
  base::Result<std::vector<test::Case>> List(const id::ProjectID& p) const override { return s_->List(p); }

 private:
  std::shared_ptr<const store::casesSQL> s_;
};

// Overrides List alone, as WholeCases does. A forwarded ListNames or other lean read would send
// the pages meant as the reference down the path they are compared with.
class WholeSequences final : public store::TestSequenceLister {
 public:
  explicit WholeSequences(std::shared_ptr<const store::sequencesSQL> s) : s_(std::move(s)) {}
  base::Result<std::vector<test::Sequence>> List(const id::ProjectID& p) const override { return s_->List(p); }

 private:
  std::shared_ptr<const store::sequencesSQL> s_;
};

// Implements both protocol interfaces over one SQL store, so that a single object can fill both
// protocol fields of the dashboard's stores.
class AllProtocols final : public store::CaseProtocolLister, public store::SequenceProtocolLister {
 public:
  explicit AllProtocols(std::shared_ptr<const store::protocolsSQL> s) : s_(std::move(s)) {}
  base::Result<test::CaseExecutionProtocol> GetCaseExecutionProtocol(const id::ProtocolID& i) const override {
    return s_->GetCaseExecutionProtocol(i);
  }
  base::Result<std::vector<test::CaseExecutionProtocol>> GetCaseExecutionProtocols(const id::TestID& i) const override {
    return s_->GetCaseExecutionProtocols(i);
  }
  base::Result<std::vector<test::CaseExecutionProtocol>> GetCaseExecutionProtocolsForProject(
      const id::ProjectID& p) const override {
    return s_->GetCaseExecutionProtocolsForProject(p);
  }
  base::Result<std::vector<test::CaseExecutionProtocol>> GetCaseProtocolSummariesForProject(
      const id::ProjectID& p) const override {
    return s_->GetCaseProtocolSummariesForProject(p);
  }
  base::Result<test::SequenceExecutionProtocol> GetSequenceExecutionProtocol(const id::ProtocolID& i) const override {
    return s_->GetSequenceExecutionProtocol(i);
  }
  base::Result<std::vector<test::SequenceExecutionProtocol>> GetSequenceExecutionProtocols(
      const id::TestID& i) const override {
    return s_->GetSequenceExecutionProtocols(i);
  }
  base::Result<std::vector<test::SequenceExecutionProtocol>> GetSequenceExecutionProtocolsForProject(
      const id::ProjectID& p) const override {
    return s_->GetSequenceExecutionProtocolsForProject(p);
  }
  base::Result<std::vector<test::SequenceExecutionProtocol>> GetSequenceProtocolSummariesForProject(
      const id::ProjectID& p) const override {
    return s_->GetSequenceProtocolSummariesForProject(p);
  }

 private:
  std::shared_ptr<const store::protocolsSQL> s_;
};

// A failed ASSERT leaves only this function, so callers wrap the call in ASSERT_NO_FATAL_FAILURE
// to stop as well. The message is read only on failure, when there is an error to read.
void must(const base::Result<void>& r) { ASSERT_TRUE(r.Ok()) << r.Err().Message(); }

// Builds one project named "Shop" in a database of its own and renders pages over it. SetUp stores
// the records in order of dependence: user, project, cases, sequences made of those cases, then
// protocols of both. All stores share one engine, so the lean and the whole reads see the same
// data.
class SummaryPages : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process ID keeps test processes that run at the same time out of each other's directory.
    dir_ = fs::temp_directory_path() / ("vnx-summary-pages-" + std::to_string(::getpid()));
    std::shared_ptr<platform::orm::Engine> engine;
    // Fills in the engine. If that fails, SetUp ends here, before any store is built on a null
    // engine.
    ASSERT_NO_FATAL_FAILURE(store::testing::OpenProcessDatabase(dir_, engine));
    projects_ = std::make_shared<const store::projectsSQL>(engine);
    cases_ = std::make_shared<const store::casesSQL>(engine);
    sequences_ = std::make_shared<const store::sequencesSQL>(engine);
    protocols_ = std::make_shared<const store::protocolsSQL>(engine);

    owner_ = domain::user::New("Ann Lee", "ann", "ann@example.org", false);
    ASSERT_NO_FATAL_FAILURE(must(store::usersSQL(engine).Add({owner_, "correct horse battery"})));
    auto p = domain::project::NewProject("Shop", owner_.ID(), "The **shop**.", domain::visibility::Visibility::Public);
    p.Labels = {{"smoke", "fast", "00ff00"}, {"ui", "pages", "0000ff"}};
    // Version 1.0 comes in two variants and 2.0 in one, so the two versions do not have the same
    // cells.
    p.Versions["1.0"] = {"1.0", {{"Desktop"}, {"Mobile"}}};
    p.Versions["2.0"] = {"2.0", {{"Desktop"}}};
    p.AddMember(owner_.ID(), "Owner");
    ASSERT_NO_FATAL_FAILURE(must(projects_->Add(p)));
    // Render attaches this copy to its requests, so it has to be taken after the last change to p.
    project_ = p;

    // Two choices of applicable versions: everything the project has, or only the Mobile variant
    // of 1.0.
    const test::SUTVersions both{{"1.0", p.Versions["1.0"]}, {"2.0", p.Versions["2.0"]}};
    const test::SUTVersions mobile{{"1.0", {"1.0", {{"Mobile"}}}}};
    std::vector<test::Case> stored;
    // Makes cases 0 to 5, whose number sets their size. Case i starts with i steps and ends with i
    // versions, except that case 0 has one version as well. Odd cases apply to both system
    // versions, even ones to Mobile only.
    for (int i = 0; i < 6; ++i) {
      auto c = test::NewTestCase("Case " + std::to_string(i),
                                 {.Description = "About *case* " + std::to_string(i),
                                  .Preconditions = {{0, 0, "ready"}},
                                  .Versions = i % 2 ? both : mobile,
                                  .Duration = domain::duration::NewDuration(i, 5 * i, 0)},
                                 {}, p.ID());
      for (int s = 1; s <= i; ++s) c.TestCaseVersions.front().Steps.push_back({"act", "see", s});
      // Labels cases 0 and 3 with "smoke"; the next line gives case 4 two labels, with "smoke"
      // second. The pages filtered by label thus have both matching and other cases to deal with.
      if (i % 3 == 0) c.Labels = {{"smoke", "", ""}};
      if (i == 4) c.Labels = {{"ui", "", ""}, {"smoke", "", ""}};
      // Puts each new version in front, so the newest is first and the oldest last. Each starts as
      // a copy of the one before and gains a step: case 4 begins with 4 steps and its versions 2,
      // 3 and 4 have 5, 6 and 7. A page that read the wrong version would show another step count.
      for (int v = 2; v <= i; ++v) {
        test::CaseVersion next = c.TestCaseVersions.front();
        next.VersionNr = v;
        // Even versions have a text and odd ones none, so the newest version of case 4 reads
        // "Version 4" while that of case 5 is empty.
        next.Description = v % 2 ? "" : "Version " + std::to_string(v);
        next.Steps.push_back({"more", "more", v + 10});
        // Holds only for version 5 of case 5: its newest version applies to Mobile alone, although
        // its older ones apply to both system versions. Elsewhere the copied versions stay.
        next.Versions = v == i && i == 5 ? mobile : next.Versions;
        next.Duration = domain::duration::NewDuration(0, v, 0);
        c.TestCaseVersions.insert(c.TestCaseVersions.begin(), next);
      }
      ASSERT_NO_FATAL_FAILURE(must(cases_->Add(c)));
      // The case is read back, so the sequences and protocols below are built from what the store
      // returns and not from the record handed to it.
      auto loaded = cases_->Get(c.ID());
      ASSERT_TRUE(loaded.Ok() && loaded->has_value());
      stored.push_back(**loaded);
    }
    // The deleted case stays in the vector, so an index into it still equals the case number.
    ASSERT_NO_FATAL_FAILURE(must(cases_->Delete(stored[2])));

    // Case 1 appears twice, so a sequence that repeats a case is covered too.
    auto s1 = test::NewTestSequence(
        "All", {.Description = "Runs *all*", .Cases = {stored[1], stored[3], stored[5], stored[1]}},
        {{"smoke", "", ""}}, p.ID());
    ASSERT_NO_FATAL_FAILURE(must(sequences_->Add(s1)));
    auto s2 = test::NewTestSequence("One", {.Cases = {stored[4]}}, {}, p.ID());
    ASSERT_NO_FATAL_FAILURE(must(sequences_->Add(s2)));
    auto s2loaded = sequences_->Get(s2.ID());
    ASSERT_TRUE(s2loaded.Ok() && s2loaded->has_value());
    // The second version is put on the loaded record, in front of the first, and the whole
    // sequence is stored again under the same ID. Its case count thereby goes from one to two.
    test::Sequence s2v2 = **s2loaded;
    test::SequenceVersion next = s2v2.SequenceVersions.front();
    next.VersionNr = 2;
    next.Description = "Now **two**";
    next.Cases = {stored[3], stored[4]};
    // Has to follow the new Cases, because next began as a copy of version 1 with its single case.
    test::UpdateInfo(next);
    s2v2.SequenceVersions.insert(s2v2.SequenceVersions.begin(), next);
    ASSERT_NO_FATAL_FAILURE(must(sequences_->Add(s2v2)));
    // A sequence without any case, to cover the empty end of the lists.
    ASSERT_NO_FATAL_FAILURE(must(sequences_->Add(test::NewTestSequence("Zero", {}, {}, p.ID()))));

    // Stepping through three versions and four variants gives combinations that repeat every 12
    // protocols. One of them is 2.0 with Mobile, at n = 1, 13, 25 and 37, a variant the project
    // does not list for 2.0. All four belong to case 1.
    const char* versions[] = {"1.0", "2.0", "1.0"};
    const char* variants[] = {"Desktop", "Mobile", "Desktop", "Desktop"};
    // Spreads the protocols over the cases in turn. Of the 40 rounds, the 7 that fall on case 2
    // are skipped, which leaves 33.
    for (int n = 0; n < 40; ++n) {
      const test::Case& c = stored[static_cast<std::size_t>(n % 6)];
      // Case 2 was deleted above, so no protocol is stored for it.
      if (n % 6 == 2) continue;
      test::CaseExecutionProtocol protocol;
      // The last element is the oldest version. The protocols therefore belong to it, while the
      // lists show the newest version of the same case.
      protocol.TestVersion = id::NewTestVersionID(c.ID(), c.TestCaseVersions.back().VersionNr);
      // Counts from 1 within each case: case 1 comes up at n = 1, 7 and 13 and gets the numbers 1,
      // 2 and 3.
      protocol.ProtocolNr = n / 6 + 1;
      protocol.SUTVersion = versions[n % 3];
      protocol.SUTVariant = variants[n % 4];
      // Equal dates in pairs, some at the zero time.
      protocol.ExecutionDate = n % 7 == 0 ? base::Time() : base::Time::FromUnix(1700000000 + n / 2);
      // Runs through the enum values 1 to 4.
      protocol.Result = static_cast<test::Result>(1 + n % 4);
      // One empty step protocol for each step of the version that was run; case 0 has no steps and
      // gets none.
      protocol.StepProtocols.resize(c.TestCaseVersions.back().Steps.size());
      ASSERT_NO_FATAL_FAILURE(must(protocols_->AddCaseProtocol(protocol, {})));
    }
    for (int n = 0; n < 6; ++n) {
      test::SequenceExecutionProtocol protocol;
      // Odd rounds go to "All" and even ones to "One", both at version 1. For "One" that is no
      // longer the newest version.
      protocol.TestVersion = id::NewTestVersionID(n % 2 ? s1.ID() : s2.ID(), 1);
      // Numbered 1 to 6 across both sequences, so no number occurs twice within one of them.
      protocol.ProtocolNr = n + 1;
      protocol.SUTVersion = versions[n % 3];
      protocol.SUTVariant = variants[n % 4];
      protocol.ExecutionDate = base::Time::FromUnix(1700000000 + n / 2);
      protocol.Result = static_cast<test::Result>(1 + n % 3);
      ASSERT_NO_FATAL_FAILURE(must(protocols_->AddSequenceProtocol(protocol, {})));
    }
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The page's body as the owner (or an anonymous visitor) sees it.
  std::string Render(const http::Handler& h, const std::string& target, bool signedIn, bool fragment = false) {
    // Joins the parameter with an ampersand when the target already has a query, as the pages
    // filtered by label do, and with a question mark otherwise.
    http::Request r = http::testing::MakeRequest(
        "GET", fragment ? target + (target.find('?') == std::string::npos ? "?" : "&") + "fragment=true" : target);
    // As the session step attaches them: the user, or none for a visitor.
    middleware::AddToContext(
        r, middleware::kUserKey,
        signedIn ? std::make_shared<domain::user::User>(owner_) : std::shared_ptr<domain::user::User>());
    // The handler is called directly, without the routing, so the project it needs is attached
    // here.
    middleware::AddToContext(r, middleware::kProjectKey, std::make_shared<domain::project::Project>(project_));
    http::testing::RecordingResponse w;
    h(w, r);
    EXPECT_EQ(w.Status(), 200) << target;
    return w.Body();
  }

  fs::path dir_;
  domain::user::User owner_;
  domain::project::Project project_;
  std::shared_ptr<const store::projectsSQL> projects_;
  std::shared_ptr<const store::casesSQL> cases_;
  std::shared_ptr<const store::sequencesSQL> sequences_;
  std::shared_ptr<const store::protocolsSQL> protocols_;
};

TEST_F(SummaryPages, AreTheSameAsFromTheWholeRecords) {
  // Names only the two stores that the case, sequence and protocol lists require; the other fields
  // stay null and are not used by them.
  const Stores lean{.cases = cases_, .sequences = sequences_};
  const Stores whole{.cases = std::make_shared<const WholeCases>(cases_),
                     .sequences = std::make_shared<const WholeSequences>(sequences_)};
  auto all = std::make_shared<const AllProtocols>(protocols_);
  // Both dashboards share the project store, so they differ only in how tests and protocols are
  // read.
  const display::Stores leanDisplay{.projects = projects_,
                                    .cases = cases_,
                                    .sequences = sequences_,
                                    .caseProtocols = protocols_,
                                    .sequenceProtocols = protocols_};
  const display::Stores wholeDisplay{.projects = projects_,
                                     .cases = whole.cases,
                                     .sequences = whole.sequences,
                                     .caseProtocols = all,
                                     .sequenceProtocols = all};
  // One comparison: the same page built over the whole records (before) and over the lean reads
  // (after), with the address requested from both.
  struct Page {
    const char* name;
    http::Handler before, after;
    std::string target;
  };
  const std::string base = "/ann/Shop";
  // The filter parameter is the JSON array ["smoke"], percent-encoded.
  const std::vector<Page> pages = {
      {"dashboard", displayed(display::DashboardGet(wholeDisplay)), displayed(display::DashboardGet(leanDisplay)),
       base + "/dashboard/"},
      {"cases", displayed(CasesGet(whole)), displayed(CasesGet(lean)), base + "/testcases/"},
      {"cases by label", displayed(CasesGet(whole)), displayed(CasesGet(lean)),
       base + "/testcases/?filter=%5B%22smoke%22%5D"},
      {"sequences", displayed(SequencesGet(whole)), displayed(SequencesGet(lean)), base + "/testsequences/"},
      {"sequences by label", displayed(SequencesGet(whole)), displayed(SequencesGet(lean)),
       base + "/testsequences/?filter=%5B%22smoke%22%5D"},
      {"protocols", displayed(ProtocolsGet(whole)), displayed(ProtocolsGet(lean)), base + "/protocols/"},
  };
  // Six pages, each as owner and as visitor, in full and as a fragment, make 24 comparisons.
  for (const Page& page : pages) {
    for (bool signedIn : {true, false}) {
      for (bool fragment : {false, true}) {
        SCOPED_TRACE(std::string(page.name) + (signedIn ? " signed in" : " anonymous") + (fragment ? " fragment" : ""));
        const std::string before = Render(page.before, page.target, signedIn, fragment);
        const std::string after = Render(page.after, page.target, signedIn, fragment);
        // Two empty pages would be equal as well, so the reference must have some substance before
        // the comparison counts.
        EXPECT_GT(before.size(), 1000u);
        EXPECT_EQ(after, before);
      }
    }
  }
  // The fixture shows what the pages compare: a result in the matrix, a
  // newest version's text, a sequence's newest case count.
  const std::string dashboard = Render(displayed(display::DashboardGet(leanDisplay)), base + "/dashboard/", true);
  // Shows that at least one protocol result reached the matrix; two dashboards without results
  // would also be equal.
  EXPECT_NE(dashboard.find("vnx-result-partial"), std::string::npos);
  const std::string cases = Render(displayed(CasesGet(lean)), base + "/testcases/", true);
  // This text comes from case 4. Case 5 has a version 4 too, but its newest version is 5, which
  // has no description.
  EXPECT_NE(cases.find("Version 4"), std::string::npos);
  EXPECT_EQ(cases.find("Case 2"), std::string::npos);
  const std::string sequences = Render(displayed(SequencesGet(lean)), base + "/testsequences/", true);
  // Must come from version 2 of "One", since its first version has one case and "All" has four.
  EXPECT_NE(sequences.find("2 test cases"), std::string::npos);
  // The protocol list reads the names alone: a sequence without cases is
  // listed, a deleted case is not.
  const std::string protocols = Render(displayed(ProtocolsGet(lean)), base + "/protocols/", true);
  EXPECT_NE(protocols.find("data-vnx-select-test=\"Zero\""), std::string::npos);
  EXPECT_NE(protocols.find("data-vnx-select-test=\"Case 5\""), std::string::npos);
  EXPECT_EQ(protocols.find("Case 2"), std::string::npos);
}

}  // namespace
}  // namespace vnx::web::handler::list
