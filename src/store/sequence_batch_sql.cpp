// Building many test sequences at once: every version of the sequences,
// their preconditions, testers and case lists and the sequences' labels are
// read with one statement each (over lists of row ids); the listed cases are
// built together, once each, and go to the versions that list them (the
// last place takes the built case, the others a copy of it).
// A project's sequences are also read a batch at a time, each batch in a
// read transaction of its own, for answers that write them as they come.

#include <algorithm>
#include <iterator>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "platform/orm/query.h"
#include "store/case_rows.h"
#include "store/batch_sql.h"
#include "store/precondition_sql.h"
#include "store/sequence_link_sql.h"
#include "store/sequence_rows.h"
#include "store/sequence_sql.h"
#include "store/sequence_version_sql.h"

namespace vnx::store {

using base::Result;
using domain::id::ProjectID;
using domain::id::TestID;
using domain::test::Case;
using domain::test::Sequence;
using domain::test::SequenceVersion;

namespace {

// The sequences of the rows, each once, in the order of the rows, into
// `sequences`, whose earlier records lend their cases' step lists to the
// cases built now.
Result<void> buildDistinctSequencesInto(orm::Handle& h, const ProjectID& project, const std::vector<sequenceRow>& rows,
                                        std::vector<Sequence>& sequences) {
  std::vector<Case> cases;  // the cases listed, each once
  for (Sequence& s : sequences) {
    for (SequenceVersion& v : s.SequenceVersions) std::move(v.Cases.begin(), v.Cases.end(), std::back_inserter(cases));
  }
  sequences.clear();

  std::vector<int64_t> sequenceIDs;
  sequenceIDs.reserve(rows.size());
  std::vector<int64_t> projects;  // the sequences' projects' row ids
  for (const auto& row : rows) {
    sequenceIDs.push_back(row.Id);
    projects.push_back(row.ProjectID);
  }
  sequenceIDs = distinctIDs(sequenceIDs);
  projects = distinctIDs(projects);

  auto versionRows = selectVersionRows(h, sequenceVersionTable(), "test_sequence_id", sequenceIDs);
  if (!versionRows) return std::move(versionRows).Err();
  // Each sequence's versions in a run, newest first.
  const auto versionsOf = versionRuns(*versionRows, &sequenceVersionRow::TestSequenceID);

  // Every sequence once, in the order of the rows; the versions are made in
  // place and found by their row ids, with their sequence's project.
  struct placed {
    SequenceVersion* version;
    int64_t projectRowID;
    std::size_t cases = 0;  // the cases it lists
  };
  sequences.reserve(sequenceIDs.size());
  std::unordered_map<int64_t, std::size_t> sequenceAt;  // sequence row id → position in sequences
  sequenceAt.reserve(sequenceIDs.size());
  std::unordered_map<int64_t, placed> versionOf;  // version row id → its version
  versionOf.reserve(versionRows->size());
  std::vector<int64_t> versionIDs;
  versionIDs.reserve(versionRows->size());
  for (const auto& row : rows) {
    if (!sequenceAt.emplace(row.Id, sequences.size()).second) continue;
    Sequence& s = sequences.emplace_back();
    fillSequence(s, row);
    s.Project = project;
    auto range = versionsOf.find(row.Id);
    if (range == versionsOf.end()) continue;
    const TestID id = s.ID();
    const auto [first, last] = range->second;
    s.SequenceVersions.resize(last - first);
    for (std::size_t i = first; i < last; ++i) {
      SequenceVersion& v = s.SequenceVersions[i - first];
      fillSequenceVersion(v, std::move((*versionRows)[i]));
      v.Testsequence = id;
      versionOf.emplace((*versionRows)[i].ID, placed{&v, row.ProjectID, 0});
      versionIDs.push_back((*versionRows)[i].ID);
    }
  }
  auto version = [&](int64_t versionRowID) -> placed* {
    auto v = versionOf.find(versionRowID);
    return v == versionOf.end() ? nullptr : &v->second;
  };

  auto preconditions = getPreconditionsSequenceForVersions(h, versionIDs);
  if (!preconditions) return std::move(preconditions).Err();
  for (auto& p : *preconditions) {
    if (placed* v = version(p.TestVersion)) v->version->Preconditions.push_back(std::move(p));
  }
  auto testers = listTestersForSequenceVersions(h, versionIDs);
  if (!testers) return std::move(testers).Err();
  for (auto& [versionRowID, users] : *testers) {
    if (placed* v = version(versionRowID)) v->version->Tester = std::move(users);
  }

  // The case lists: the links in list order, the linked case rows, and the
  // cases of the sequences' own projects, built once each.
  auto linked = readLinkedCaseRows(h, versionIDs, [&](int64_t owner) {
    return std::find(projects.begin(), projects.end(), owner) != projects.end();
  });
  if (!linked) return std::move(linked).Err();
  const std::vector<sequenceVersionCaseRow>& links = linked->links;
  if (auto r = buildDistinctCasesInto(h, project, linked->cases, cases); !r) return r;
  // Each case goes to every place that lists it: copied to all but the
  // last, which takes the built one.
  struct listed {
    Case* testCase;
    std::size_t places = 0;
  };
  std::unordered_map<int64_t, listed> caseOf;  // case row id → its case
  caseOf.reserve(cases.size());
  for (auto& c : cases) caseOf.emplace(c.Id, listed{&c});
  std::vector<std::pair<placed*, listed*>> places;  // in list order
  places.reserve(links.size());
  for (const auto& l : links) {
    placed* v = version(l.TestSequenceVersion);
    auto c = caseOf.find(l.TestCase);
    // A sequence runs cases of its own project only.
    if (!v || c == caseOf.end() || c->second.testCase->ProjectID != v->projectRowID) continue;
    ++v->cases;
    ++c->second.places;
    places.emplace_back(v, &c->second);
  }
  for (auto& [v, c] : places) {
    std::vector<Case>& listedCases = v->version->Cases;
    if (listedCases.empty()) listedCases.reserve(v->cases);
    if (--c->places == 0) {
      listedCases.push_back(std::move(*c->testCase));
    } else {
      listedCases.push_back(*c->testCase);
    }
  }
  for (auto& s : sequences) {
    for (auto& v : s.SequenceVersions) domain::test::UpdateInfo(v);
  }

  auto labels = listSequenceLabels(h, sequenceIDs);
  if (!labels) return std::move(labels).Err();
  for (auto& [sequenceRowID, linked] : *labels) {
    if (auto at = sequenceAt.find(sequenceRowID); at != sequenceAt.end()) {
      sequences[at->second].Labels = std::move(linked);
    }
  }
  return {};
}

}  // namespace

Result<std::vector<Sequence>> buildSequences(orm::Handle& h, const ProjectID& project,
                                             const std::vector<sequenceRow>& rows) {
  std::vector<Sequence> sequences;
  if (auto r = buildDistinctSequencesInto(h, project, rows, sequences); !r) return std::move(r).Err();
  return atEachRow(rows, std::move(sequences));
}

Result<std::unique_ptr<TestSequenceReader>> sequencesSQL::Read(const ProjectID& project) const {
  return rowBatchReader<TestSequenceReader, sequenceRow, Sequence>::Open(
      e_, sequenceTable(), [&](orm::Handle& h) { return listSequenceRows(h, project); },
      [project](orm::Handle& h, const std::vector<sequenceRow>& rows, std::vector<Sequence>& sequences) {
        auto built = buildDistinctSequencesInto(h, project, rows, sequences);
        if (!built) sequences.clear();
        return built;
      });
}

}  // namespace vnx::store
