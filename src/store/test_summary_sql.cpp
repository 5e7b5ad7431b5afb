// The lists of a project's cases and sequences as the list pages and the
// dashboard show them: the newest version of each, read by the unique
// (record, version number) index, with counts in place of step and case
// lists. A project's history (old versions, their steps and preconditions)
// is never read for them.

#include <algorithm>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "domain/duration/duration.h"
#include "domain/test/sequence.h"
#include "platform/orm/query.h"
#include "store/batch_sql.h"
#include "store/case_link_sql.h"
#include "store/case_rows.h"
#include "store/case_sql.h"
#include "store/case_version_sql.h"
#include "store/project_rows.h"
#include "store/sequence_link_sql.h"
#include "store/sequence_rows.h"
#include "store/sequence_sql.h"
#include "store/sequence_version_sql.h"

namespace vnx::store {

using base::Result;
using domain::id::ProjectID;
using domain::id::TestID;
using domain::test::Case;
using domain::test::CaseVersion;
using domain::test::Sequence;
using domain::test::SequenceVersion;

namespace {

// The ids each once, in ascending order: the reads they are handed to take
// them in any order.
std::vector<int64_t> sortedDistinct(std::vector<int64_t> ids) {
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

// The newest version row of each of the records: `table` is the version
// table, `recordColumn` its column of the record's row id, `recordIDs`
// distinct; `columns` those of the table's columns that are read (the
// others keep their defaults).
// Each record is looked up in the (record, version number) index, which
// gives the row of its newest number at its end (of two rows of one
// number, a file from before numbers were unique, the later, as the whole
// reads take it), and then that row alone, with no list of the ids built.
template <class Row>
Result<std::vector<Row>> newestVersionRows(orm::Handle& h, const orm::Table<Row>& table, std::string_view recordColumn,
                                           const std::vector<int64_t>& recordIDs,
                                           const std::vector<std::string>& columns) {
  std::vector<Row> rows;
  if (recordIDs.empty()) return rows;
  std::vector<std::string> selected;
  selected.reserve(columns.size());
  for (const auto& c : columns) selected.push_back("t." + orm::QuoteIdentifier(c));
  // CROSS JOIN keeps the list the outer loop, as SQLite promises for it.
  const std::string sql = fmt::format(
      "SELECT {cols} FROM json_each(?) AS ids CROSS JOIN {t} AS t ON t.rowid = "
      "(SELECT w.rowid FROM {t} AS w WHERE w.{c} = ids.value ORDER BY w.version_nr DESC, w.rowid DESC LIMIT 1)",
      fmt::arg("cols", fmt::join(selected, ", ")), fmt::arg("t", table.Name()), fmt::arg("c", recordColumn));
  if (auto r = orm::detail::ReadRows(h, table, sql, {orm::Value(idList(recordIDs))}, rows); !r) {
    return std::move(r).Err();
  }
  std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) { return a.ID < b.ID; });
  return rows;
}

// The count of rows of `table` under each of the distinct ids in `column`
// (which leads an index of it, so that each count is read from the index
// alone).
Result<std::unordered_map<int64_t, std::size_t>> countsByID(orm::Handle& h, std::string_view table,
                                                            std::string_view column, const std::vector<int64_t>& ids) {
  std::unordered_map<int64_t, std::size_t> counts;
  if (ids.empty()) return counts;
  counts.reserve(ids.size());
  const std::string sql =
      fmt::format("SELECT ids.value, (SELECT count(*) FROM {t} AS t WHERE t.{c} = ids.value) FROM json_each(?) AS ids",
                  fmt::arg("c", column), fmt::arg("t", table));
  auto r = h.Scan(sql, {orm::Value(idList(ids))}, [&](const orm::Cursor& c) -> Result<void> {
    if (const int64_t n = c.Integer(1); n > 0) counts[c.Integer(0)] = static_cast<std::size_t>(n);
    return {};
  });
  if (!r) return std::move(r).Err();
  return counts;
}

}  // namespace

namespace {

// What a sequence summary shows of a case it lists: its name; and what
// its info is made of: the newest version's duration and SUT versions.
struct listedCase {
  const caseRow* row = nullptr;
  domain::duration::Duration duration;
  std::size_t versions = 0;  // its SUT versions in the sets, kNoVersions for none
};
constexpr std::size_t kNoVersions = static_cast<std::size_t>(-1);
struct listedCases {
  std::vector<caseRow> rows;
  std::unordered_map<int64_t, listedCase> cases;  // case row id →; cases without versions are absent
  caseVersionSUTSets sut;
};

// What a case summary holds of its newest version beyond its number,
// description, duration and creation time.
enum class caseSummary {
  kWhole,      // step count, labels, message, minor flag and SUT versions: ListSummaries
  kListPage,   // step count and labels: all the case list page shows
  kDashboard,  // message, minor flag and SUT versions: the dashboard and a sequence's info
};

// The case summaries of the rows, holding what `kind` names. With `listed`,
// also the same cases as listedCasesOf gives them, of the same rows and
// versions (the rows are then those that `listed` holds).
Result<std::vector<Case>> caseSummaries(orm::Handle& h, const ProjectID& project, const std::vector<caseRow>& rows,
                                        caseSummary kind, listedCases* listed = nullptr) {
  const bool full = kind != caseSummary::kDashboard;
  const bool withSUT = kind != caseSummary::kListPage;
  std::vector<int64_t> caseIDs;
  caseIDs.reserve(rows.size());
  for (const auto& row : rows) caseIDs.push_back(row.Id);
  caseIDs = sortedDistinct(std::move(caseIDs));

  // The list page shows neither the message nor the minor flag.
  static const std::vector<std::string> listPageColumns = {"id",          "test_case_id", "version_nr",
                                                           "description", "duration",     "creation_date"};
  auto versionRows = newestVersionRows(h, caseVersionTable(), "test_case_id", caseIDs,
                                       withSUT ? caseVersionTable().ColumnNames() : listPageColumns);
  if (!versionRows) return std::move(versionRows).Err();
  std::unordered_map<int64_t, caseVersionRow*> newest;  // case row id → its newest version
  newest.reserve(versionRows->size());
  std::vector<int64_t> versionIDs;
  versionIDs.reserve(versionRows->size());
  for (auto& v : *versionRows) {
    newest[v.TestCaseID] = &v;  // rows by id: the later wins
  }
  for (const auto& [caseID, v] : newest) versionIDs.push_back(v->ID);

  Result<std::unordered_map<int64_t, std::size_t>> steps = std::unordered_map<int64_t, std::size_t>();
  if (full) steps = countsByID(h, "test_steps", "test_case_version_id", versionIDs);
  if (!steps) return std::move(steps).Err();
  // The SUT versions are most of what a summary costs: read, then copied
  // into every case. The list page shows none.
  Result<caseVersionSUTSets> sut = caseVersionSUTSets();
  if (withSUT) sut = listSUTVersionSetsForCaseVersions(h, versionIDs);
  if (!sut) return std::move(sut).Err();
  Result<std::unordered_map<int64_t, std::vector<domain::project::Label>>> labels =
      std::unordered_map<int64_t, std::vector<domain::project::Label>>();
  if (full) labels = listCaseLabels(h, caseIDs);
  if (!labels) return std::move(labels).Err();

  std::vector<Case> cases;
  cases.reserve(newest.size());
  std::unordered_map<int64_t, bool> placed;
  placed.reserve(newest.size());
  for (const auto& row : rows) {
    auto v = newest.find(row.Id);
    if (v == newest.end()) continue;  // no versions: a deleted case
    if (!placed.emplace(row.Id, true).second) continue;
    caseVersionRow& vr = *v->second;
    Case& c = cases.emplace_back();
    base::CopyFields(row, c);
    c.Project = project;
    CaseVersion& version = c.TestCaseVersions.emplace_back();
    fillCaseVersion(version, std::move(vr));
    version.Case = c.ID();
    if (auto n = steps->find(vr.ID); n != steps->end()) version.Steps.resize(n->second);
    if (const domain::test::SUTVersions* linked = sut->Of(vr.ID)) version.Versions = *linked;
    if (auto l = labels->find(row.Id); l != labels->end()) c.Labels = std::move(l->second);
    if (listed != nullptr) {
      auto set = sut->setOf.find(vr.ID);
      listed->cases.emplace(row.Id,
                            listedCase{&row, version.Duration, set == sut->setOf.end() ? kNoVersions : set->second});
    }
  }
  if (listed != nullptr) listed->sut = std::move(*sut);
  return cases;
}

// The listed cases of the rows (each case once): of each newest version
// the few columns the info needs, and each distinct set of SUT versions
// built once.
Result<listedCases> listedCasesOf(orm::Handle& h, std::vector<caseRow> rows) {
  listedCases out;
  out.rows = std::move(rows);
  std::vector<int64_t> caseIDs;
  caseIDs.reserve(out.rows.size());
  for (const auto& row : out.rows) caseIDs.push_back(row.Id);
  auto versionRows = newestVersionRows(h, caseVersionTable(), "test_case_id", caseIDs,
                                       {"id", "test_case_id", "version_nr", "duration"});
  if (!versionRows) return std::move(versionRows).Err();
  std::unordered_map<int64_t, const caseVersionRow*> newest;  // case row id → its newest version
  newest.reserve(versionRows->size());
  for (const auto& v : *versionRows) newest[v.TestCaseID] = &v;  // rows by id: the later wins
  std::vector<int64_t> versionIDs;
  versionIDs.reserve(newest.size());
  for (const auto& [caseID, v] : newest) versionIDs.push_back(v->ID);
  auto sut = listSUTVersionSetsForCaseVersions(h, versionIDs);
  if (!sut) return std::move(sut).Err();
  out.sut = std::move(*sut);
  out.cases.reserve(newest.size());
  for (const auto& row : out.rows) {
    auto v = newest.find(row.Id);
    if (v == newest.end()) continue;  // no versions: a deleted case
    auto set = out.sut.setOf.find(v->second->ID);
    out.cases.emplace(row.Id, listedCase{&row, domain::duration::Duration(v->second->Duration),
                                         set == out.sut.setOf.end() ? kNoVersions : set->second});
  }
  return out;
}

// The info of versions listing such cases, as UpdateInfo computes it from
// the cases whole (their total duration, and CalculateSUTVariants of them),
// without a copy of each case: the SUT versions in common follow from the
// first case's and from which others there are, not from how often or
// where those stand, so each distinct set is given once, in first-seen
// order.
class sequenceInfos {
 public:
  explicit sequenceInfos(const caseVersionSUTSets& sut) : sut_(sut), seenIn_(sut.sets.size(), 0) {}

  domain::test::SequenceInfo Of(const std::vector<const listedCase*>& cases) {
    ++list_;
    domain::duration::Duration total;
    bool without = false;  // a case without SUT versions: none in common
    distinct_.clear();
    for (const listedCase* c : cases) {
      total = total.Add(c->duration);
      if (c->versions == kNoVersions) {
        without = true;
        continue;
      }
      if (without || seenIn_[c->versions] == list_) continue;
      seenIn_[c->versions] = list_;
      distinct_.emplace_back().TestCaseVersions.emplace_back().Versions = sut_.sets[c->versions];
    }
    const domain::duration::HHMMSS d = total.ConvertToHHMMSS();
    domain::test::SequenceInfo info;
    if (!without) info.Versions = domain::test::CalculateSUTVariants(distinct_);
    info.DurationHours = d.Hours;
    info.DurationMin = d.Minutes;
    return info;
  }

 private:
  const caseVersionSUTSets& sut_;
  std::vector<std::size_t> seenIn_;  // of each set, the last list it was seen in
  std::size_t list_ = 0;
  std::vector<Case> distinct_;
};

// The case lists of the sequence versions as readLinkedCaseRows gives
// them, without the rows of the cases.
Result<linkedCaseRows> linksAlone(orm::Handle& h, const std::vector<int64_t>& versionRowIDs) {
  auto links = selectRowsByIDs(h, sequenceVersionCaseTable(), "test_sequence_version", versionRowIDs);
  if (!links) return std::move(links).Err();
  std::sort(links->begin(), links->end(), [](const sequenceVersionCaseRow& a, const sequenceVersionCaseRow& b) {
    return std::tie(a.CaseIndex, a.Id) < std::tie(b.CaseIndex, b.Id);
  });
  return linkedCaseRows{.links = std::move(*links), .cases = {}};
}

// The sequence summaries of the project; `full` with their labels,
// otherwise with their names and their newest versions' numbers and info
// alone, as the dashboard shows them. The cases of a version keep their
// names alone either way.
// With `known`, the listed cases are taken from it (it holds every case of
// the project) instead of being read.
Result<std::vector<Sequence>> sequenceSummaries(orm::Handle& tx, const ProjectID& project, bool full,
                                                const listedCases* known = nullptr);

}  // namespace

Result<std::vector<Case>> buildCaseSummaries(orm::Handle& h, const ProjectID& project,
                                             const std::vector<caseRow>& rows) {
  return caseSummaries(h, project, rows, caseSummary::kWhole);
}

Result<std::vector<Case>> casesSQL::ListSummaries(const ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<Case>> {
    auto rows = listCaseRows(tx, project);
    if (!rows) return std::move(rows).Err();
    return buildCaseSummaries(tx, project, *rows);
  });
}

Result<std::vector<Case>> casesSQL::ListForDashboard(const ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<Case>> {
    auto rows = listCaseRows(tx, project);
    if (!rows) return std::move(rows).Err();
    return caseSummaries(tx, project, *rows, caseSummary::kDashboard);
  });
}

Result<std::vector<Case>> casesSQL::ListForListPage(const ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<Case>> {
    auto rows = listCaseRows(tx, project);
    if (!rows) return std::move(rows).Err();
    return caseSummaries(tx, project, *rows, caseSummary::kListPage);
  });
}

Result<std::vector<Case>> casesSQL::ListNames(const ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<Case>> {
    auto rows = listCaseRows(tx, project);
    if (!rows) return std::move(rows).Err();
    std::vector<int64_t> caseIDs;
    caseIDs.reserve(rows->size());
    for (const auto& row : *rows) caseIDs.push_back(row.Id);
    caseIDs = distinctIDs(caseIDs);
    // A case without versions is a deleted one: left out, as the summaries
    // leave it out.
    std::unordered_map<int64_t, bool> placed;  // case row id → listed yet
    placed.reserve(caseIDs.size());
    if (!caseIDs.empty()) {
      auto r = tx.Scan(
          "SELECT DISTINCT test_case_id FROM test_case_versions WHERE test_case_id IN (SELECT value FROM json_each(?))",
          {orm::Value(idList(caseIDs))}, [&](const orm::Cursor& c) -> Result<void> {
            placed.emplace(c.Integer(0), false);
            return {};
          });
      if (!r) return std::move(r).Err();
    }
    std::vector<Case> cases;
    cases.reserve(placed.size());
    for (auto& row : *rows) {
      auto live = placed.find(row.Id);
      if (live == placed.end() || live->second) continue;
      live->second = true;
      Case& c = cases.emplace_back();
      base::MoveFields(std::move(row), c);
      c.Project = project;
    }
    return cases;
  });
}

Result<std::optional<DashboardTests>> sequencesSQL::ListTestsForDashboard(const ProjectID& project) const {
  using Tests = std::optional<DashboardTests>;
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<Tests> {
    auto rows = listCaseRows(tx, project);
    if (!rows) return std::move(rows).Err();
    listedCases listed;
    listed.rows = std::move(*rows);
    DashboardTests tests;
    auto cases = caseSummaries(tx, project, listed.rows, caseSummary::kDashboard, &listed);
    if (!cases) return std::move(cases).Err();
    tests.cases = std::move(*cases);
    auto sequences = sequenceSummaries(tx, project, false, &listed);
    if (!sequences) return std::move(sequences).Err();
    tests.sequences = std::move(*sequences);
    return Tests(std::move(tests));
  });
}

Result<std::vector<Sequence>> sequencesSQL::ListNames(const ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<Sequence>> {
    auto projectRowID = lookupProjectRowID(tx, project);
    if (!projectRowID) return std::move(projectRowID).Err();
    auto rows = orm::Select(tx, sequenceTable(), orm::Where().Eq("project_id", *projectRowID), orm::OrderBy("name"));
    if (!rows) return std::move(rows).Err();
    std::vector<Sequence> sequences;
    sequences.reserve(rows->size());
    std::unordered_map<int64_t, bool> placed;
    placed.reserve(rows->size());
    for (auto& row : *rows) {
      if (!placed.emplace(row.Id, true).second) continue;
      Sequence& s = sequences.emplace_back();
      fillSequence(s, row);
      s.Project = project;
    }
    std::sort(sequences.begin(), sequences.end(), [](const Sequence& a, const Sequence& b) { return a.Name < b.Name; });
    return sequences;
  });
}

Result<std::vector<Sequence>> sequencesSQL::ListSummaries(const ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<Sequence>> {
    return sequenceSummaries(tx, project, true);
  });
}

Result<std::vector<Sequence>> sequencesSQL::ListForDashboard(const ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<Sequence>> {
    return sequenceSummaries(tx, project, false);
  });
}

namespace {

Result<std::vector<Sequence>> sequenceSummaries(orm::Handle& tx, const ProjectID& project, bool full,
                                                const listedCases* known) {
  auto projectRowID = lookupProjectRowID(tx, project);
  if (!projectRowID) return std::move(projectRowID).Err();
  auto rows = orm::Select(tx, sequenceTable(), orm::Where().Eq("project_id", *projectRowID), orm::OrderBy("name"));
  if (!rows) return std::move(rows).Err();

  std::vector<int64_t> sequenceIDs;
  sequenceIDs.reserve(rows->size());
  for (const auto& row : *rows) sequenceIDs.push_back(row.Id);
  sequenceIDs = sortedDistinct(std::move(sequenceIDs));
  auto versionRows = newestVersionRows(tx, sequenceVersionTable(), "test_sequence_id", sequenceIDs,
                                       sequenceVersionTable().ColumnNames());
  if (!versionRows) return std::move(versionRows).Err();
  std::unordered_map<int64_t, sequenceVersionRow*> newest;  // sequence row id → its newest version
  newest.reserve(versionRows->size());
  for (auto& v : *versionRows) newest[v.TestSequenceID] = &v;
  std::unordered_map<int64_t, int64_t> sequenceOfVersion;  // version row id → sequence row id
  std::vector<int64_t> versionIDs;
  versionIDs.reserve(newest.size());
  for (const auto& [sequenceID, v] : newest) {
    versionIDs.push_back(v->ID);
    sequenceOfVersion.emplace(v->ID, sequenceID);
  }

  // The case lists of the newest versions in list order, and the listed
  // cases of the sequences' project, each read once. Cases that are known
  // already (every case of the project) need only the links: a link to a
  // case of another project finds none of them.
  Result<linkedCaseRows> linked =
      known == nullptr ? readLinkedCaseRows(tx, versionIDs, [&](int64_t owner) { return owner == *projectRowID; })
                       : linksAlone(tx, versionIDs);
  if (!linked) return std::move(linked).Err();
  const std::vector<sequenceVersionCaseRow>& links = linked->links;
  Result<listedCases> read = listedCases();
  if (known == nullptr) read = listedCasesOf(tx, std::move(linked->cases));
  if (!read) return std::move(read).Err();
  const listedCases* listed = known != nullptr ? known : &*read;

  Result<std::unordered_map<int64_t, std::vector<domain::project::Label>>> labels =
      std::unordered_map<int64_t, std::vector<domain::project::Label>>();
  if (full) labels = listSequenceLabels(tx, sequenceIDs);
  if (!labels) return std::move(labels).Err();

  std::vector<Sequence> sequences;
  sequences.reserve(sequenceIDs.size());
  std::unordered_map<int64_t, std::size_t> sequenceAt;  // sequence row id → position in sequences
  sequenceAt.reserve(sequenceIDs.size());
  for (const auto& row : *rows) {
    if (!sequenceAt.emplace(row.Id, sequences.size()).second) continue;
    Sequence& s = sequences.emplace_back();
    fillSequence(s, row);
    s.Project = project;
    if (auto l = labels->find(row.Id); l != labels->end()) s.Labels = std::move(l->second);
    auto v = newest.find(row.Id);
    if (v == newest.end()) continue;
    SequenceVersion& version = s.SequenceVersions.emplace_back();
    fillSequenceVersion(version, std::move(*v->second));
    version.Testsequence = s.ID();
  }
  // Each version's cases by name, and its info from what they are now.
  std::unordered_map<int64_t, std::vector<const listedCase*>> casesOf;  // sequence row id → its listed cases
  casesOf.reserve(sequences.size());
  for (const auto& l : links) {
    auto seq = sequenceOfVersion.find(l.TestSequenceVersion);
    auto c = listed->cases.find(l.TestCase);
    if (seq == sequenceOfVersion.end() || c == listed->cases.end()) continue;
    auto at = sequenceAt.find(seq->second);
    if (at == sequenceAt.end()) continue;
    Case& shown = sequences[at->second].SequenceVersions.front().Cases.emplace_back();
    shown.Id = c->second.row->Id;
    shown.ProjectID = c->second.row->ProjectID;
    shown.Name = c->second.row->Name;
    shown.Project = project;
    casesOf[seq->second].push_back(&c->second);
  }
  sequenceInfos infos(listed->sut);
  const std::vector<const listedCase*> none;
  for (auto& s : sequences) {
    if (s.SequenceVersions.empty()) continue;
    auto of = casesOf.find(s.Id);
    s.SequenceVersions.front().SequenceInfo = infos.Of(of == casesOf.end() ? none : of->second);
  }
  std::sort(sequences.begin(), sequences.end(), [](const Sequence& a, const Sequence& b) { return a.Name < b.Name; });
  return sequences;
}

}  // namespace

}  // namespace vnx::store
