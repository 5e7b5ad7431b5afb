// The lean readers of the list pages and the dashboard: the summaries of
// cases and sequences, one protocol by its number, the latest protocol of
// each cell. Each is compared with what the whole reads give, on records
// with histories, labels, SUT versions, deleted cases and equal dates.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <fmt/format.h>

#include "domain/dashboard/dashboard.h"
#include "store/case_rows.h"
#include "store/case_sql.h"
#include "store/project_rows.h"
#include "store/project_sql.h"
#include "store/protocol_rows.h"
#include "store/protocol_sql.h"
#include "store/sequence_rows.h"
#include "store/sequence_sql.h"
#include "store/test_records_support.h"

namespace vnx::store {
namespace {

using domain::test::Case;
using domain::test::CaseExecutionProtocol;
using domain::test::Result;
using domain::test::Sequence;
using domain::test::SequenceExecutionProtocol;
namespace id = domain::id;
namespace base = platform::base;

// The fixture fills the demo project anew before a test: cases Alpha, beta and Gamma, one deleted
// case, and the sequences Run all, Short and Empty. Protocols are not stored here; a test adds the
// ones it needs through CaseProtocol and SequenceProtocol.
class SummaryTest : public testing::StoredRecordsTest {
 protected:
  void SetUp() override {
    StoredRecordsTest::SetUp();
    // A fatal failure in the base SetUp leaves just that function, so without this check the
    // stores below would be built on an engine that may not be there.
    if (HasFatalFailure()) return;
    cases_ = std::make_shared<casesSQL>(engine_);
    sequences_ = std::make_shared<sequencesSQL>(engine_);
    protocols_ = std::make_shared<protocolsSQL>(engine_);
    // The two sets overlap in 1.0/Mobile alone, which lets the tests tell a common variant from
    // one that a single case has.
    domain::test::SUTVersions both{{"1.0", Version("1.0", {"Desktop", "Mobile"})},
                                   {"2.0", Version("2.0", {"Desktop"})}};
    domain::test::SUTVersions one{{"1.0", Version("1.0", {"Mobile"})}};
    a_ = AddCase(demo_, "Alpha", 3, both, 30, {"logged in"});
    b_ = AddCase(demo_, "beta", 0, one, 0);
    // Gamma lists no SUT versions at all, the edge case for the infos of the sequences that hold
    // it.
    c_ = AddCase(demo_, "Gamma", 2, {}, 95);
    // A history: newer versions with other steps, texts and SUT versions.
    for (int v = 2; v <= 4; ++v) {
      // Since new versions go in at the front, this copies the version made in the previous round,
      // and whatever is not overwritten below carries over.
      domain::test::CaseVersion next = a_.TestCaseVersions.front();
      next.VersionNr = v;
      next.Description = "version " + std::to_string(v) + " of **Alpha**";
      // The number of steps equals the version number, so version 4 has 4 steps and a count taken
      // from an older version shows up as wrong.
      next.Steps.resize(static_cast<std::size_t>(v));
      for (int s = 0; s < v; ++s) next.Steps[static_cast<std::size_t>(s)] = {"act", "see", s + 1};
      // Version 4 alone narrows the SUT versions to 1.0/Mobile. A reader that took them from an
      // older version would still report Desktop and 2.0.
      next.Versions = v == 4 ? one : both;
      next.Duration = domain::duration::NewDuration(1, v, 0);
      // The newest version has to stand first, because the tests and helpers take front() as the
      // current one.
      a_.TestCaseVersions.insert(a_.TestCaseVersions.begin(), next);
    }
    a_.Labels = {{"ui", "", ""}, {"smoke", "", ""}};
    ASSERT_TRUE(cases_->Add(a_).Ok());
    // Read back so that a_ is what the store returns. The sequences and protocols made later refer
    // to its front version, number 4.
    a_ = LoadCase(demo_, "Alpha");
    // A deleted case keeps its row, without versions.
    auto gone = AddCase(demo_, "Deleted", 1, both);
    ASSERT_TRUE(cases_->Delete(gone).Ok());

    // Alpha is listed twice, so the sequence has four entries from three cases. A reader that
    // counted distinct cases would give 3.
    auto s1 = domain::test::NewTestSequence(
        "Run all", {.Description = "all of them", .Preconditions = {{0, 0, "fresh"}}, .Cases = {a_, b_, c_, a_}},
        {{"smoke", "", ""}}, demo_);
    ASSERT_TRUE(sequences_->Add(s1).Ok());
    auto s2 = domain::test::NewTestSequence("Short", {.Description = "one", .Cases = {c_}}, {}, demo_);
    ASSERT_TRUE(sequences_->Add(s2).Ok());
    auto loaded = sequences_->Get(s2.ID());
    ASSERT_TRUE(loaded.Ok() && loaded->has_value());
    // The second version is put on the stored sequence as read back, so the Add below saves a
    // changed sequence and not a new one.
    Sequence s2v2 = **loaded;
    domain::test::SequenceVersion next = s2v2.SequenceVersions.front();
    next.VersionNr = 2;
    next.Description = "now two";
    next.Cases = {b_, c_};
    // The copy still carries the info of version 1, which held Gamma alone, so this has to come
    // after the new cases are set.
    domain::test::UpdateInfo(next);
    s2v2.SequenceVersions.insert(s2v2.SequenceVersions.begin(), next);
    ASSERT_TRUE(sequences_->Add(s2v2).Ok());
    // A sequence without cases checks that a reader which counts or joins cases does not lose the
    // sequence itself.
    auto empty = domain::test::NewTestSequence("Empty", {}, {}, demo_);
    ASSERT_TRUE(sequences_->Add(empty).Ok());
  }

  // Stores a protocol for the newest version of the case as the caller holds it, under the number
  // the caller picks. A failed store is reported without ending the test, and the protocol is
  // returned as built, not as read back.
  CaseExecutionProtocol CaseProtocol(const Case& c, int32_t nr, const char* version, const char* variant,
                                     base::Time date, Result result) {
    CaseExecutionProtocol p;
    p.TestVersion = id::NewTestVersionID(c.ID(), c.TestCaseVersions.front().VersionNr);
    p.ProtocolNr = nr;
    p.SUTVersion = version;
    p.SUTVariant = variant;
    p.ExecutionDate = date;
    p.UserName = "User alice";
    p.Result = result;
    p.Comment = "nr " + std::to_string(nr);
    // One step protocol for each step of the tested version, so four for a_ after SetUp.
    p.StepProtocols.resize(c.TestCaseVersions.front().Steps.size());
    auto r = protocols_->AddCaseProtocol(p, {});
    EXPECT_TRUE(r.Ok()) << r.Err().Message();
    return p;
  }

  // A protocol of the second version of the sequence, stored.
  void SequenceProtocol(const id::TestID& sequence, int32_t nr, const char* version, const char* variant,
                        base::Time date, Result result) {
    SequenceExecutionProtocol p;
    // The version is fixed at 2, which of the sequences made in SetUp only Short has.
    p.TestVersion = id::NewTestVersionID(sequence, 2);
    p.ProtocolNr = nr;
    p.SUTVersion = version;
    p.SUTVariant = variant;
    p.ExecutionDate = date;
    p.Result = result;
    auto r = protocols_->AddSequenceProtocol(p, {});
    EXPECT_TRUE(r.Ok()) << r.Err().Message();
  }

  // Alpha is held as read back with its added versions, beta and Gamma as AddCase returned them.
  Case a_, b_, c_;
  std::shared_ptr<casesSQL> cases_;
  std::shared_ptr<sequencesSQL> sequences_;
  std::shared_ptr<protocolsSQL> protocols_;
};

// The whole read is the measure here. Fields are compared one by one because a summary differs
// from a whole case on purpose: it has a single version, step entries that are checked by number
// only, and no preconditions.
TEST_F(SummaryTest, CaseSummariesHoldTheNewestVersionOfTheWholeList) {
  auto whole = cases_->List(demo_);
  auto lean = cases_->ListSummaries(demo_);
  ASSERT_TRUE(whole.Ok() && lean.Ok());
  ASSERT_EQ(lean->size(), whole->size());
  // The fixed count catches what the comparison cannot: both reads listing the deleted case alike.
  // The size checks also keep the indexing below within both lists.
  ASSERT_EQ(lean->size(), 3u);
  for (std::size_t i = 0; i < lean->size(); ++i) {
    const Case& w = (*whole)[i];
    const Case& l = (*lean)[i];
    SCOPED_TRACE(w.Name);
    EXPECT_EQ(l.Name, w.Name);
    EXPECT_EQ(l.Id, w.Id);
    EXPECT_EQ(l.ProjectID, w.ProjectID);
    EXPECT_EQ(l.Project, w.Project);
    EXPECT_EQ(l.Labels, w.Labels);
    ASSERT_EQ(l.TestCaseVersions.size(), 1u);
    const auto& wv = w.TestCaseVersions.front();
    const auto& lv = l.TestCaseVersions.front();
    EXPECT_EQ(lv.VersionNr, wv.VersionNr);
    EXPECT_EQ(lv.Message, wv.Message);
    EXPECT_EQ(lv.IsMinor, wv.IsMinor);
    EXPECT_EQ(lv.Description, wv.Description);
    EXPECT_EQ(lv.Duration, wv.Duration);
    EXPECT_EQ(lv.CreationDate, wv.CreationDate);
    EXPECT_EQ(lv.Versions, wv.Versions);
    EXPECT_EQ(lv.Case, wv.Case);
    // The contents of the steps are not compared, just how many there are.
    EXPECT_EQ(lv.Steps.size(), wv.Steps.size());
    EXPECT_TRUE(lv.Preconditions.empty());
  }
  // Alpha is expected first, with the numbers set in SetUp, so the test does not rest on the two
  // reads agreeing with each other.
  EXPECT_EQ((*lean)[0].TestCaseVersions.front().VersionNr, 4);
  EXPECT_EQ((*lean)[0].TestCaseVersions.front().Steps.size(), 4u);
}

TEST_F(SummaryTest, SequenceSummariesHoldTheNewestVersionWithItsInfoAndCaseCount) {
  auto whole = sequences_->List(demo_);
  auto lean = sequences_->ListSummaries(demo_);
  ASSERT_TRUE(whole.Ok() && lean.Ok());
  ASSERT_EQ(lean->size(), whole->size());
  ASSERT_EQ(lean->size(), 3u);
  for (std::size_t i = 0; i < lean->size(); ++i) {
    const Sequence& w = (*whole)[i];
    const Sequence& l = (*lean)[i];
    SCOPED_TRACE(w.Name);
    EXPECT_EQ(l.Name, w.Name);
    EXPECT_EQ(l.Id, w.Id);
    EXPECT_EQ(l.Labels, w.Labels);
    // A sequence with two versions, such as Short, must give one, and a sequence without versions
    // must give none.
    ASSERT_EQ(l.SequenceVersions.size(), std::min<std::size_t>(1, w.SequenceVersions.size()));
    if (w.SequenceVersions.empty()) continue;
    const auto& wv = w.SequenceVersions.front();
    const auto& lv = l.SequenceVersions.front();
    EXPECT_EQ(lv.VersionNr, wv.VersionNr);
    EXPECT_EQ(lv.Description, wv.Description);
    EXPECT_EQ(lv.Message, wv.Message);
    EXPECT_EQ(lv.CreationDate, wv.CreationDate);
    EXPECT_EQ(lv.SequenceInfo, wv.SequenceInfo);
    ASSERT_EQ(lv.Cases.size(), wv.Cases.size());
    // The names are compared by position, so for Run all the summary has to keep both the order
    // and the repeated Alpha.
    for (std::size_t k = 0; k < lv.Cases.size(); ++k) EXPECT_EQ(lv.Cases[k].Name, wv.Cases[k].Name);
  }
}

// The info of a summary is the one the whole read computes from the cases
// for every mix of their SUT versions: all in common, some, none, in
// either order, a case listed twice, a case without any.
TEST_F(SummaryTest, SequenceSummariesGiveTheInfoOfTheWholeCasesForEveryMix) {
  // Delta names the variants of 1.0 in the opposite order to the set Alpha was first stored with,
  // and it has 2.0 as well. It shares 1.0/Mobile with beta and 2.0/Desktop with Epsilon.
  auto d = AddCase(demo_, "Delta", 1,
                   {{"1.0", Version("1.0", {"Mobile", "Desktop"})}, {"2.0", Version("2.0", {"Desktop"})}}, 20);
  auto e = AddCase(demo_, "Epsilon", 1, {{"2.0", Version("2.0", {"Desktop"})}}, 7);
  // Alpha counts with its newest version, 1.0/Mobile. So {a_, b_} has everything in common, {d,
  // b_} only a part, and {a_, e} nothing, since Epsilon has 2.0 alone. The swapped pairs check
  // that the order of the cases is handled as in the whole read.
  const std::vector<std::vector<Case>> lists = {{a_, b_},  {b_, a_}, {d, b_}, {b_, d}, {d, d},          {d, e},
                                                {e, d, e}, {d, c_},  {c_, d}, {d},     {a_, b_, d, a_}, {a_, e}};
  for (std::size_t i = 0; i < lists.size(); ++i) {
    // Starting at 10 gives the names two digits, from Mix 10 to Mix 21, and the list at index i is
    // found under 10 + i.
    auto s = domain::test::NewTestSequence("Mix " + std::to_string(10 + i), {.Cases = lists[i]}, {}, demo_);
    ASSERT_TRUE(sequences_->Add(s).Ok());
  }
  auto whole = sequences_->List(demo_);
  ASSERT_TRUE(whole.Ok()) << whole.Err().Message();
  std::map<std::string, domain::test::SequenceInfo> infos;
  for (const Sequence& s : *whole) infos[s.Name] = s.SequenceVersions.front().SequenceInfo;
  // Mix 12 is {d, b_}, which share 1.0/Mobile. Without this check, infos that were empty
  // throughout would compare equal and prove nothing.
  EXPECT_FALSE(infos.at("Mix 12").Versions.empty());
  // Both lean readers have to give the same infos, so they go through one loop and are matched to
  // the whole read by sequence name.
  for (auto lean : {sequences_->ListSummaries(demo_), sequences_->ListForDashboard(demo_)}) {
    ASSERT_TRUE(lean.Ok()) << lean.Err().Message();
    ASSERT_EQ(lean->size(), whole->size());
    for (const Sequence& s : *lean) {
      if (s.SequenceVersions.empty()) continue;
      SCOPED_TRACE(s.Name);
      EXPECT_EQ(s.SequenceVersions.front().SequenceInfo, infos.at(s.Name));
    }
  }
}

TEST_F(SummaryTest, OneProtocolIsFoundByItsNumberAsTheListFindsIt) {
  CaseProtocol(a_, 1, "1.0", "Desktop", base::Time::Date(2024, 1, 1, 0, 0, 1), Result::Pass);
  CaseProtocol(a_, 2, "2.0", "Desktop", base::Time::Date(2024, 1, 1, 0, 0, 2), Result::Fail);
  // This shares number 1 with Alpha's first protocol, so a lookup by number alone could return the
  // wrong case's protocol.
  CaseProtocol(b_, 1, "1.0", "Mobile", base::Time::Date(2024, 1, 1, 0, 0, 3), Result::Pass);
  auto list = protocols_->GetCaseExecutionProtocols(a_.ID());
  ASSERT_TRUE(list.Ok());
  for (const auto& p : *list) {
    auto found = protocols_->FindCaseExecutionProtocol(a_.ID(), p.ProtocolNr);
    ASSERT_TRUE(found.Ok() && found->has_value());
    EXPECT_EQ(**found, p);
  }
  // Three misses: a number past Alpha's two protocols, number zero, and a case that was not
  // stored. Each must come back as a success without a value, not as an error.
  for (auto [test, nr] : {std::pair{a_.ID(), 3}, std::pair{a_.ID(), 0},
                          std::pair{id::NewTestID(demo_, "Nobody", id::TestKind::Case), 1}}) {
    auto none = protocols_->FindCaseExecutionProtocol(test, nr);
    ASSERT_TRUE(none.Ok());
    EXPECT_FALSE(none->has_value()) << test.Test() << " " << nr;
  }

  // A sequence's protocols alike.
  auto seq = sequences_->Get(id::NewTestID(demo_, "Short", id::TestKind::Sequence));
  ASSERT_TRUE(seq.Ok() && seq->has_value());
  SequenceExecutionProtocol sp;
  sp.TestVersion = id::NewTestVersionID((*seq)->ID(), 2);
  sp.ProtocolNr = 1;
  sp.SUTVersion = "1.0";
  sp.SUTVariant = "Mobile";
  sp.ExecutionDate = base::Time::Date(2024, 2, 2, 2, 2, 2);
  sp.Result = Result::Pass;
  ASSERT_TRUE(protocols_->AddSequenceProtocol(sp, {}).Ok());
  auto sequenceList = protocols_->GetSequenceExecutionProtocols((*seq)->ID());
  ASSERT_TRUE(sequenceList.Ok());
  ASSERT_EQ(sequenceList->size(), 1u);
  auto found = protocols_->FindSequenceExecutionProtocol((*seq)->ID(), 1);
  ASSERT_TRUE(found.Ok() && found->has_value());
  EXPECT_EQ(**found, sequenceList->front());
  // The sequence has protocol 1 only, so number 2 is a miss and again no error.
  auto none = protocols_->FindSequenceExecutionProtocol((*seq)->ID(), 2);
  ASSERT_TRUE(none.Ok());
  EXPECT_FALSE(none->has_value());
}

// The protocol map of the dashboard holds, for each cell, the protocol it
// shows, with what a cell reads of it.
template <class Map>
const typename Map::mapped_type::value_type* shownIn(const Map& map, const id::TestID& test, const char* version,
                                                     const char* variant) {
  // The result points into the map and is valid only as long as the map is. A null pointer means
  // either that the test has no entry or that none of its protocols has this version and variant.
  auto found = map.find(test);
  if (found == map.end()) return nullptr;
  for (const auto& p : found->second) {
    if (p.SUTVersion == version && p.SUTVariant == variant) return &p;
  }
  return nullptr;
}

// Counts the protocols over the whole map. Its size() would give the number of tests instead,
// which is smaller once a test has two cells.
template <class Map>
std::size_t protocolsIn(const Map& map) {
  std::size_t n = 0;
  for (const auto& [test, protocols] : map) n += protocols.size();
  return n;
}

// Puts a flat list into the shape NewDashboard takes. Within a test the protocols keep the order
// of the list, which matters because the first stored wins among equal dates.
template <class Protocol>
std::map<id::TestID, std::vector<Protocol>> byTest(std::vector<Protocol> list) {
  std::map<id::TestID, std::vector<Protocol>> map;
  // The key is worked out before push_back moves the contents of p away.
  for (auto& p : list) map[p.TestVersion.GetTestID()].push_back(std::move(p));
  return map;
}

// What a cell shows of its protocol.
template <class Protocol>
std::vector<std::tuple<std::string, std::string, base::Time, Result>> cellsOf(const std::vector<Protocol>& protocols) {
  // The number, user and comment are left out, so two protocols count as equal here when the cell
  // would look the same.
  std::vector<std::tuple<std::string, std::string, base::Time, Result>> out;
  for (const auto& p : protocols) out.emplace_back(p.SUTVersion, p.SUTVariant, p.ExecutionDate, p.Result);
  return out;
}

// Builds the dashboard twice from the same project and cases, once from the full list of protocols
// and once from the reduced map, and expects the same cells. This shows that the reduction drops
// nothing the dashboard needs.
TEST_F(SummaryTest, TheProtocolMapGivesTheDashboardOfAllProtocols) {
  const base::Time t0 = base::Time::Date(2024, 1, 1, 0, 0, 0);
  auto at = [&](int s) { return base::Time::Date(2024, 1, 1, 0, 0, s); };
  int nr = 0;
  // Equal dates: the first stored counts; the zero time never counts;
  // a later protocol wins; a cell whose newest protocol is older stays.
  CaseProtocol(a_, ++nr, "1.0", "Mobile", at(5), Result::Pass);
  CaseProtocol(a_, ++nr, "1.0", "Mobile", at(5), Result::Fail);
  CaseProtocol(a_, ++nr, "1.0", "Mobile", at(3), Result::PartiallySuccessful);
  CaseProtocol(a_, ++nr, "2.0", "Desktop", base::Time(), Result::Fail);
  // This cell gets the seconds 1, 9 and 7 in turn. The protocol of second 9 must win although
  // another was stored after it, so picking the last stored row would give Fail instead of Pass.
  CaseProtocol(a_, ++nr, "1.0", "Desktop", at(1), Result::Fail);
  CaseProtocol(a_, ++nr, "1.0", "Desktop", at(9), Result::Pass);
  CaseProtocol(a_, ++nr, "1.0", "Desktop", at(7), Result::Fail);
  CaseProtocol(b_, 1, "1.0", "Mobile", t0, Result::Fail);
  CaseProtocol(b_, 2, "1.0", "Mobile", at(2), Result::Pass);
  // Gamma lists neither this version nor this variant, yet the protocol still makes a cell of its
  // own in the map.
  CaseProtocol(c_, 1, "9.9", "Nowhere", at(2), Result::Pass);

  auto all = protocols_->GetCaseProtocolSummariesForProject(demo_);
  auto latest = protocols_->GetCaseProtocolMapForProject(demo_);
  ASSERT_TRUE(all.Ok() && latest.Ok());
  // Ten protocols are stored, but they reach just four cells with a date after the zero time.
  // Without this check, a map that held everything would pass the comparison below.
  EXPECT_LT(protocolsIn(*latest), all->size());
  auto project = projectsSQL(engine_).Get(demo_);
  ASSERT_TRUE(project.Ok() && project->has_value());
  auto cases = cases_->List(demo_);
  ASSERT_TRUE(cases.Ok());
  const auto fromAll = domain::dashboard::NewDashboard(**project, *cases, byTest(*all));
  const auto fromLatest = domain::dashboard::NewDashboard(**project, *cases, *latest);
  ASSERT_EQ(fromAll.DashboardElements.size(), fromLatest.DashboardElements.size());
  for (std::size_t e = 0; e < fromAll.DashboardElements.size(); ++e) {
    const auto& x = fromAll.DashboardElements[e];
    const auto& y = fromLatest.DashboardElements[e];
    ASSERT_EQ(x.Results.size(), y.Results.size());
    for (std::size_t row = 0; row < x.Results.size(); ++row) {
      EXPECT_EQ(x.Results[row].Results, y.Results[row].Results) << x.Variant.Name << " row " << row;
      EXPECT_EQ(cellsOf(x.Results[row].Protocols), cellsOf(y.Results[row].Protocols))
          << x.Variant.Name << " row " << row;
    }
  }
  // The cell of equal dates shows the first stored.
  const CaseExecutionProtocol* equal = shownIn(*latest, a_.ID(), "1.0", "Mobile");
  ASSERT_NE(equal, nullptr);
  EXPECT_EQ(equal->Result, Result::Pass);
  // Alpha's 2.0/Desktop has a protocol of the zero time alone, so that cell must be missing from
  // the map and not show Fail.
  for (const auto& [test, protocols] : *latest) {
    for (const auto& p : protocols) EXPECT_TRUE(p.ExecutionDate.After(base::Time()));
  }

  // The sequences' alike.
  auto seq = sequences_->Get(id::NewTestID(demo_, "Short", id::TestKind::Sequence));
  ASSERT_TRUE(seq.Ok() && seq->has_value());
  int snr = 0;
  for (auto [version, variant, second, result] :
       {std::tuple{"1.0", "Mobile", 4, Result::Fail}, std::tuple{"1.0", "Mobile", 4, Result::Pass},
        std::tuple{"1.0", "Mobile", 8, Result::PartiallySuccessful}, std::tuple{"2.0", "Desktop", 1, Result::Pass}}) {
    SequenceProtocol((*seq)->ID(), ++snr, version, variant, at(second), result);
  }
  auto allSequences = protocols_->GetSequenceProtocolSummariesForProject(demo_);
  auto latestSequences = protocols_->GetSequenceProtocolMapForProject(demo_);
  ASSERT_TRUE(allSequences.Ok() && latestSequences.Ok());
  // The four protocols fall into two cells: 1.0/Mobile, where second 8 beats the two of second 4,
  // and 2.0/Desktop.
  ASSERT_EQ(protocolsIn(*latestSequences), 2u);
  std::map<std::string, Result> cells;
  for (const auto& [test, protocols] : *latestSequences) {
    EXPECT_EQ(test, (*seq)->ID());
    for (const auto& p : protocols) cells[p.SUTVersion + "/" + p.SUTVariant] = p.Result;
  }
  EXPECT_EQ(cells["1.0/Mobile"], Result::PartiallySuccessful);
  EXPECT_EQ(cells["2.0/Desktop"], Result::Pass);
}

// Repeats the comparison for dashboards built with Cells::kResultsOnly, for cases and for
// sequences, and then checks when a stored result that cannot be read makes the map fail.
TEST_F(SummaryTest, TheProtocolMapHoldsTheCellsOfTheLatestProtocols) {
  auto at = [&](int s) { return base::Time::Date(2024, 1, 1, 0, 0, s); };
  int nr = 0;
  CaseProtocol(a_, ++nr, "1.0", "Mobile", at(5), Result::Pass);
  CaseProtocol(a_, ++nr, "1.0", "Mobile", at(5), Result::Fail);
  CaseProtocol(a_, ++nr, "1.0", "Mobile", at(3), Result::PartiallySuccessful);
  CaseProtocol(a_, ++nr, "2.0", "Desktop", base::Time(), Result::Fail);
  CaseProtocol(a_, ++nr, "1.0", "Desktop", at(9), Result::Pass);
  CaseProtocol(a_, ++nr, "1.0", "Desktop", at(7), Result::Fail);
  CaseProtocol(b_, 1, "1.0", "Mobile", at(2), Result::Pass);
  CaseProtocol(c_, 1, "9.9", "Nowhere", at(2), Result::Pass);
  auto seq = sequences_->Get(id::NewTestID(demo_, "Short", id::TestKind::Sequence));
  ASSERT_TRUE(seq.Ok() && seq->has_value());
  int snr = 0;
  for (auto [version, variant, second, result] :
       {std::tuple{"1.0", "Mobile", 4, Result::Fail}, std::tuple{"1.0", "Mobile", 8, Result::PartiallySuccessful},
        std::tuple{"2.0", "Desktop", 1, Result::Pass}}) {
    SequenceProtocol((*seq)->ID(), ++snr, version, variant, at(second), result);
  }
  auto project = projectsSQL(engine_).Get(demo_);
  ASSERT_TRUE(project.Ok() && project->has_value());
  auto cases = cases_->List(demo_);
  auto sequences = sequences_->List(demo_);
  ASSERT_TRUE(cases.Ok() && sequences.Ok());
  // Compares two dashboards of either kind cell by cell. The second argument has to be the one
  // built from the map, since it alone is checked for carrying no protocols. A failed ASSERT
  // leaves the lambda, not the test.
  auto sameRows = [](const auto& x, const auto& y) {
    ASSERT_EQ(x.DashboardElements.size(), y.DashboardElements.size());
    for (std::size_t e = 0; e < x.DashboardElements.size(); ++e) {
      const auto& ex = x.DashboardElements[e];
      const auto& ey = y.DashboardElements[e];
      EXPECT_EQ(ex.Variant.Name, ey.Variant.Name);
      ASSERT_EQ(ex.Results.size(), ey.Results.size());
      for (std::size_t row = 0; row < ex.Results.size(); ++row) {
        EXPECT_EQ(ex.Results[row].Results, ey.Results[row].Results) << ex.Variant.Name << " row " << row;
        EXPECT_TRUE(ey.Results[row].Protocols.empty());
      }
    }
  };

  using domain::dashboard::Cells;
  auto allCases = protocols_->GetCaseProtocolSummariesForProject(demo_);
  auto caseMap = protocols_->GetCaseProtocolMapForProject(demo_);
  ASSERT_TRUE(allCases.Ok() && caseMap.Ok());
  // One protocol for each cell that a protocol after the zero time reached.
  EXPECT_EQ(protocolsIn(*caseMap), 4u);
  sameRows(domain::dashboard::NewDashboard(**project, *cases, byTest(*allCases), Cells::kResultsOnly),
           domain::dashboard::NewDashboard(**project, *cases, *caseMap, Cells::kResultsOnly));
  const CaseExecutionProtocol* equal = shownIn(*caseMap, a_.ID(), "1.0", "Mobile");
  ASSERT_NE(equal, nullptr);
  EXPECT_EQ(equal->Result, Result::Pass);                            // the first stored of equal dates
  EXPECT_EQ(shownIn(*caseMap, a_.ID(), "2.0", "Desktop"), nullptr);  // the zero time never counts
  auto allSequences = protocols_->GetSequenceProtocolSummariesForProject(demo_);
  auto sequenceMap = protocols_->GetSequenceProtocolMapForProject(demo_);
  ASSERT_TRUE(allSequences.Ok() && sequenceMap.Ok());
  EXPECT_EQ(protocolsIn(*sequenceMap), 2u);
  sameRows(domain::dashboard::NewDashboard_Sequences(**project, *sequences, byTest(*allSequences), Cells::kResultsOnly),
           domain::dashboard::NewDashboard_Sequences(**project, *sequences, *sequenceMap, Cells::kResultsOnly));

  // A stored result that is none fails the read when its protocol is the
  // latest of its cell, and only then.
  const std::string older =
      "UPDATE test_case_protocols SET result = {} WHERE protocol_nr = 3 AND sut_variant = 'Mobile'";
  // Number 1 with variant Mobile exists for both Alpha and beta, so the case has to be named. The
  // statement above needs no such condition, as Alpha alone has a number 3.
  const std::string latest =
      "UPDATE test_case_protocols SET result = {} WHERE protocol_nr = 1 AND sut_variant = 'Mobile' AND "
      "test_case = (SELECT id FROM test_cases WHERE name = 'Alpha')";
  // A text in the wrong case, an integer and a blob. They are SQL literals, so the text brings its
  // own quotes.
  for (const char* stored : {"'pass'", "7", "X'00'"}) {
    SCOPED_TRACE(stored);
    Exec(fmt::format(fmt::runtime(older), stored));
    // Number 3 is from second 3 and loses to number 1 from second 5, so its broken result must not
    // disturb the map.
    EXPECT_TRUE(protocols_->GetCaseProtocolMapForProject(demo_).Ok());
    Exec(fmt::format(fmt::runtime(latest), stored));
    auto bad = protocols_->GetCaseProtocolMapForProject(demo_);
    ASSERT_FALSE(bad.Ok());
    EXPECT_EQ(bad.Err().Message(), protocols_->GetCaseProtocolSummariesForProject(demo_).Err().Message());
    // Number 1 has to be readable again, or the next round would already fail at the check that
    // expects success. Number 3 can stay broken, because the map does not show it.
    Exec(fmt::format(fmt::runtime(latest), "'Pass'"));
  }
}

TEST_F(SummaryTest, TheDashboardsTestsReadTogetherAreItsListsReadOneByOne) {
  // A case changed after the sequences listing it were saved: their infos
  // follow what it is now.
  Case changed = LoadCase(demo_, "beta");
  domain::test::CaseVersion next = changed.TestCaseVersions.front();
  next.VersionNr = 2;
  // beta moves from 1.0/Mobile to 2.0/Desktop. Run all and Short both list it and are not saved
  // again, so an info kept from their last save would be out of date.
  next.Versions = {{"2.0", Version("2.0", {"Desktop"})}};
  next.Duration = domain::duration::NewDuration(0, 7, 0);
  changed.TestCaseVersions.insert(changed.TestCaseVersions.begin(), next);
  ASSERT_TRUE(cases_->Add(changed).Ok());

  auto together = sequences_->ListTestsForDashboard(demo_);
  auto cases = cases_->ListForDashboard(demo_);
  auto sequences = sequences_->ListForDashboard(demo_);
  ASSERT_TRUE(together.Ok() && cases.Ok() && sequences.Ok());
  // The value is an optional inside the result, so a successful read alone does not allow the
  // access below.
  ASSERT_TRUE(together->has_value());
  EXPECT_EQ((*together)->cases, *cases);
  EXPECT_EQ((*together)->sequences, *sequences);
  // Two empty lists would also be equal, so the counts are fixed as well.
  EXPECT_EQ((*together)->cases.size(), 3u);
  EXPECT_EQ((*together)->sequences.size(), 3u);
}

// The pick compares the dates stored in the form the store writes without
// building their times: whatever forms two protocols of one cell are
// stored in, the cell shows what the rule gives of their times as the
// whole read reads them, and a date that cannot be read fails both reads.
TEST_F(SummaryTest, TheLatestResultOfACellFollowsTheTimesOfItsStoredDates) {
  // Both protocols belong to one cell and differ in result, so Pass means that number 1 was picked
  // and Fail number 2. Their dates are overwritten below.
  CaseProtocol(a_, 1, "1.0", "Mobile", base::Time::Date(2024, 1, 1, 0, 0, 1), Result::Pass);
  CaseProtocol(a_, 2, "1.0", "Mobile", base::Time::Date(2024, 1, 1, 0, 0, 2), Result::Fail);
  // The first date goes to protocol 1 and the second to protocol 2.
  struct datePair {
    const char* first;
    const char* second;
  };
  // Comparing the texts would not do for mixed forms. 2024-01-01T01:00:05+01:00 is 00:00:05 in UTC
  // and so earlier than 00:00:06, but as text it sorts later because T comes after the space.
  const datePair pairs[] = {
      {"2024-01-01 00:00:05", "2024-01-01 00:00:07"},        // both in the form: the later
      {"2024-01-01 00:00:07", "2024-01-01 00:00:05"},        // the first is later
      {"2024-01-01 00:00:05", "2024-01-01 00:00:05"},        // equal: the first stored
      {"2024-03-01 00:00:00", "2024-02-29 23:59:59"},        // a leap day, across months
      {"2023-12-31 23:59:59", "2024-01-01 00:00:00"},        // across years
      {"0001-01-01 00:00:00", "2024-01-01 00:00:00"},        // the zero time never counts
      {"2024-01-01 00:00:05", "0001-01-01 00:00:00"},        // nor as the second
      {"2024-01-01 00:00:05", "2024-01-01 00:00:05.5"},      // a fraction: read as a time
      {"2024-01-01 00:00:05.5", "2024-01-01 00:00:05"},      //
      {"2024-01-01 00:00:06", "2024-01-01T01:00:05+01:00"},  // another form, earlier
      {"2024-01-01 00:00:05", "2024-01-01T01:00:07+01:00"},  // another form, later
      {"2024-01-01 00:00:05", "2024-01-01T01:00:05+01:00"},  // the same time in another zone
      {"2023-02-29 00:00:00", "2024-01-01 00:00:00"},        // no such day: neither read reads it
      {"2024-01-01 24:00:00", "2024-01-01 00:00:00"},        // no such hour
  };
  // The number is enough to pick the row, as this test stores protocols for Alpha alone.
  const std::string update = "UPDATE test_case_protocols SET execution_date = '{}' WHERE protocol_nr = {}";
  for (const datePair& p : pairs) {
    SCOPED_TRACE(std::string(p.first) + " / " + p.second);
    // Written by SQL, past the store, because AddCaseProtocol takes a time and could not produce
    // these forms or the dates that do not exist.
    Exec(fmt::format(fmt::runtime(update), p.first, 1));
    Exec(fmt::format(fmt::runtime(update), p.second, 2));
    auto all = protocols_->GetCaseProtocolSummariesForProject(demo_);
    auto results = protocols_->GetCaseProtocolMapForProject(demo_);
    // For the dates that cannot be read it is the agreement that counts: both reads must fail, and
    // the round ends there.
    ASSERT_EQ(results.Ok(), all.Ok());
    if (!all.Ok()) continue;
    // The order of the list is kept, because the rule for equal dates depends on which protocol
    // was stored first.
    std::vector<CaseExecutionProtocol> alpha;
    for (const auto& protocol : *all) {
      if (protocol.TestVersion.GetTestID() == a_.ID()) alpha.push_back(protocol);
    }
    // The expected result comes from the dashboard's own rule applied to the fully read times, so
    // the pairs need no expected value of their own.
    const Result want =
        domain::dashboard::getLatestResult(alpha, Version("1.0", {"Mobile"}), domain::project::Variant{"Mobile"});
    const CaseExecutionProtocol* got = shownIn(*results, a_.ID(), "1.0", "Mobile");
    // A cell missing from the map is compared as not assessed.
    EXPECT_EQ(got == nullptr ? Result::NotAssessed : got->Result, want);
  }
}

}  // namespace
}  // namespace vnx::store
