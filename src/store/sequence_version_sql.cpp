#include "store/sequence_version_sql.h"

#include <algorithm>
#include <map>

#include <fmt/format.h>

#include "store/conflict_error.h"
#include "store/precondition_sql.h"
#include "store/sequence_link_sql.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Result;
using domain::test::Case;
using domain::test::Precondition;
using domain::test::SequenceVersion;

const orm::Table<sequenceVersionRow>& sequenceVersionTable() {
  static const orm::Table<sequenceVersionRow> table("test_sequence_versions",
                                                    {{"ID", &sequenceVersionRow::ID},
                                                     {"TestSequenceID", &sequenceVersionRow::TestSequenceID},
                                                     {"VersionNr", &sequenceVersionRow::VersionNr},
                                                     {"Description", &sequenceVersionRow::Description},
                                                     {"Message", &sequenceVersionRow::Message},
                                                     {"IsMinor", &sequenceVersionRow::IsMinor},
                                                     {"CreationDate", &sequenceVersionRow::CreationDate}});
  return table;
}

const orm::Table<sequenceVersionCaseRow>& sequenceVersionCaseTable() {
  static const orm::Table<sequenceVersionCaseRow> table(
      "test_sequence_version_test_cases", {{"Id", &sequenceVersionCaseRow::Id},
                                           {"TestSequenceVersion", &sequenceVersionCaseRow::TestSequenceVersion},
                                           {"TestCase", &sequenceVersionCaseRow::TestCase},
                                           {"CaseIndex", &sequenceVersionCaseRow::CaseIndex}});
  return table;
}

namespace {

base::Error staleSequenceError(const sequenceRow& sequence, const std::string& what) {
  return conflictError(fmt::format("the test sequence {} was changed by another save ({}); load it again",
                                   quoteText(sequence.Name), what));
}

// Whether the record's version is the stored one of its row: what a save
// writes once and never changes (texts, flag, creation time,
// preconditions). The case list is left out: it follows case rows that may
// change, or go, after the record was loaded.
Result<bool> sameAsStored(orm::Handle& h, const sequenceVersionRow& row, const SequenceVersion& v) {
  if (v.VersionNr != row.VersionNr || v.Message != row.Message || v.Description != row.Description ||
      v.IsMinor != row.IsMinor || v.CreationDate.Truncate() != row.CreationDate) {
    return false;
  }
  auto preconditions = getPreconditionsSequence(h, row.ID);
  if (!preconditions) return std::move(preconditions).Err();
  return std::equal(preconditions->begin(), preconditions->end(), v.Preconditions.begin(), v.Preconditions.end(),
                    [](const Precondition& a, const Precondition& b) { return a.Content == b.Content; });
}

}  // namespace

Result<void> saveSequenceVersions(orm::Handle& h, const sequenceRow& sequence, const domain::id::ProjectID& project,
                                  const std::vector<SequenceVersion>& versions) {
  auto stored = listSequenceVersionRows(h, sequence.Id);
  if (!stored) return std::move(stored).Err();
  const std::size_t k = stored->size();
  const std::size_t n = versions.size();
  if (n < k) {
    return staleSequenceError(sequence, fmt::format("{} versions are stored, the record holds {}", k, n));
  }
  const int64_t newest = k == 0 ? 0 : stored->front().VersionNr;
  const std::size_t fresh = n - k;
  for (std::size_t i = 0; i < fresh; ++i) {
    const int64_t expected = newest + static_cast<int64_t>(fresh - i);
    if (versions[i].VersionNr != expected) {
      return staleSequenceError(sequence, fmt::format("version {} would follow the stored version {}",
                                                      versions[i].VersionNr, expected - 1));
    }
  }
  if (k > 0) {
    auto same = sameAsStored(h, stored->front(), versions[fresh]);
    if (!same) return std::move(same).Err();
    if (!*same) {
      return staleSequenceError(sequence, fmt::format("version {} is stored with another content", newest));
    }
  }
  for (std::size_t i = 0; i < fresh; ++i) {
    if (auto r = saveSequenceVersion(h, sequence, project, versions[i]); !r) return r;
  }
  return {};
}

Result<void> saveSequenceVersion(orm::Handle& h, const sequenceRow& sequence, const domain::id::ProjectID& project,
                                 const SequenceVersion& version) {
  sequenceVersionRow row{0,           sequence.Id,     version.VersionNr,   version.Description,
                         version.Message, version.IsMinor, version.CreationDate};
  if (auto r = orm::Insert(h, sequenceVersionTable(), row); !r) return r;
  if (auto r = savePreconditionsSequence(h, row.ID, version.Preconditions); !r) return r;
  if (auto r = saveSequenceVersionTestCases(h, row.ID, sequence, project, version.Cases); !r) return r;
  return saveTestersForSequenceVersion(h, row.ID, version.Tester);
}

Result<std::vector<sequenceVersionRow>> listSequenceVersionRows(orm::Handle& h, int64_t sequenceRowID) {
  return orm::Select(h, sequenceVersionTable(), orm::Where().Eq("test_sequence_id", sequenceRowID),
                     orm::OrderBy("version_nr", true));
}

Result<std::vector<SequenceVersion>> listSequenceVersions(orm::Handle& h, const domain::id::ProjectID& project,
                                                          const sequenceRow& sequence) {
  auto rows = listSequenceVersionRows(h, sequence.Id);
  if (!rows) return std::move(rows).Err();
  std::vector<SequenceVersion> versions;
  versions.reserve(rows->size());
  for (const auto& row : *rows) {
    auto v = buildSequenceVersion(h, project, sequence, row);
    if (!v) return std::move(v).Err();
    versions.push_back(std::move(*v));
  }
  return versions;
}

Result<SequenceVersion> buildSequenceVersion(orm::Handle& h, const domain::id::ProjectID& project,
                                             const sequenceRow& sequence, const sequenceVersionRow& row) {
  SequenceVersion v;
  v.VersionNr = row.VersionNr;
  v.Description = row.Description;
  v.Message = row.Message;
  v.IsMinor = row.IsMinor;
  v.CreationDate = row.CreationDate;

  auto preconditions = getPreconditionsSequence(h, row.ID);
  if (!preconditions) return std::move(preconditions).Err();
  v.Preconditions = std::move(*preconditions);
  auto cases = listSequenceVersionCases(h, project, sequence, row.ID);
  if (!cases) return std::move(cases).Err();
  v.Cases = std::move(*cases);
  auto testers = listTestersForSequenceVersion(h, row.ID);
  if (!testers) return std::move(testers).Err();
  v.Tester = std::move(*testers);
  domain::test::UpdateInfo(v);
  return v;
}

Result<void> saveSequenceVersionTestCases(orm::Handle& h, int64_t versionRowID, const sequenceRow& sequence,
                                          const domain::id::ProjectID& project, const std::vector<Case>& cases) {
  std::vector<sequenceVersionCaseRow> rows;
  rows.reserve(cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A sequence runs cases of its own project only.
    if (c.Project != project) return noCaseError(c.Name);
    auto row = getCaseRow(h, sequence.ProjectID, c.Name);
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return noCaseError(c.Name);
    rows.push_back({0, versionRowID, (*row)->Id, static_cast<int32_t>(i)});
  }
  return orm::InsertMany(h, sequenceVersionCaseTable(), rows);
}

Result<std::vector<caseRow>> listCaseRowsForSequenceVersion(orm::Handle& h, int64_t versionRowID) {
  auto links = orm::Select(h, sequenceVersionCaseTable(), orm::Where().Eq("test_sequence_version", versionRowID),
                           orm::OrderBy("case_index"));
  if (!links) return std::move(links).Err();
  std::vector<caseRow> rows;
  rows.reserve(links->size());
  for (const auto& link : *links) {
    auto row = getCaseRowByID(h, link.TestCase);
    if (!row) return std::move(row).Err();
    if (row->has_value()) rows.push_back(std::move(**row));
  }
  return rows;
}

Result<std::vector<Case>> listSequenceVersionCases(orm::Handle& h, const domain::id::ProjectID& project,
                                                   const sequenceRow& sequence, int64_t versionRowID) {
  auto rows = listCaseRowsForSequenceVersion(h, versionRowID);
  if (!rows) return std::move(rows).Err();
  // A case listed several times is built once.
  std::map<int64_t, std::optional<Case>> built;
  std::vector<Case> cases;
  cases.reserve(rows->size());
  for (const auto& row : *rows) {
    if (row.ProjectID != sequence.ProjectID) continue;
    auto it = built.find(row.Id);
    if (it == built.end()) {
      auto c = buildCase(h, project, row);
      if (!c) return std::move(c).Err();
      it = built.emplace(row.Id, std::move(*c)).first;
    }
    if (it->second) cases.push_back(*it->second);
  }
  return cases;
}

Result<std::optional<caseRow>> getCaseRowByID(orm::Handle& h, int64_t id) { return orm::FindByID(h, caseTable(), id); }

}  // namespace vnx::store
