#include <cassert>
#include <algorithm>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "domain/id/id.h"
#include "platform/base/strconv.h"
#include "store/batch_sql.h"
#include "store/case_rows.h"
#include "store/conflict_error.h"
#include "store/protocol_kind_sql.h"
#include "store/protocol_rows.h"
#include "store/protocol_sql.h"
#include "store/sequence_rows.h"
#include "store/sequence_version_sql.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::test::SequenceExecutionProtocol;
namespace id = domain::id;
using domain::id::TestKind;

const orm::Table<sequenceProtocolRow>& sequenceProtocolTable() {
  static const orm::Table<sequenceProtocolRow> table("test_sequence_protocols", base::kFieldsOf<sequenceProtocolRow>);
  return table;
}

namespace {

// The case row ids that the sequence's version of that number lists; none
// when the version is not stored.
Result<std::vector<int64_t>> caseRowIDsOfSequenceVersion(orm::Handle& h, int64_t sequenceRowID, int32_t versionNr) {
  auto version = orm::First(h, sequenceVersionTable(),
                            orm::Where().Eq("test_sequence_id", sequenceRowID).Eq("version_nr", int64_t{versionNr}));
  if (!version) return std::move(version).Err();
  if (!version->has_value()) return std::vector<int64_t>();
  return orm::SelectDistinctIntegers(h, sequenceVersionCaseTable(), "test_case",
                                     orm::Where().Eq("test_sequence_version", (*version)->ID));
}

// The cases of a run, one per listed case protocol, in the list's order:
// the case rows of the run's sequence version, for a run that is taken
// whole; none for a save that finds each case by the name its listed
// protocol carries.
using runCaseRows = std::optional<std::vector<int64_t>>;

// Attaches the listed case protocols to the sequence protocol row just
// written. A case protocol is attached only when it belongs to the run: a
// protocol of the sequence's own project, of a case that the run's sequence
// version lists, that no sequence protocol holds yet. Others are left as
// they are, and so are listed protocols that are not stored; when the run
// is taken whole (its cases given by row), any of them is a conflict
// instead, which rolls the save back.
Result<void> tagCaseProtocolsAsSequence(orm::Handle& h, const SequenceExecutionProtocol& protocol,
                                        const sequenceRow& sequence, int64_t sequenceProtocolRowID,
                                        const runCaseRows& runRows) {
  assert(h.InWriteTransaction() && "the protocols are tagged in the write that stores the sequence protocol");
  // A tag of 0 marks a case protocol as run alone, free for any run to take.
  assert(sequenceProtocolRowID > 0 && "case protocols are tagged with a stored sequence protocol");
  if (protocol.CaseExecutionProtocols.empty()) return {};
  const bool whole = runRows.has_value();
  auto runCases = caseRowIDsOfSequenceVersion(h, sequence.Id, protocol.TestVersion.TestVersion());
  if (!runCases) return std::move(runCases).Err();
  auto refuse = [&](const id::ProtocolID& caseProtocol, std::string_view why) -> Result<bool> {
    if (!whole) return false;
    return conflictError(
        fmt::format("the case protocol {} of {} {}", caseProtocol.Protocol, base::Quote(caseProtocol.Test()), why));
  };
  auto attach = [&](std::size_t position, const id::ProtocolID& caseProtocol) -> Result<bool> {
    if (caseProtocol.GetProjectID() != protocol.TestVersion.GetProjectID() || !caseProtocol.IsCase()) {
      return refuse(caseProtocol, "belongs to another project");
    }
    int64_t caseRowID = 0;
    if (whole) {
      // The run's case at that place, by its row: the name the listed
      // protocol carries may be one the case had before a rename.
      if (position >= runRows->size()) return refuse(caseProtocol, "is not one of the run's cases");
      caseRowID = (*runRows)[position];
    } else {
      auto c = getCaseRow(h, sequence.ProjectID, caseProtocol.Test());
      if (!c) return std::move(c).Err();
      if (!c->has_value()) return refuse(caseProtocol, "is not stored");
      caseRowID = (*c)->Id;
    }
    if (std::find(runCases->begin(), runCases->end(), caseRowID) == runCases->end()) {
      return refuse(caseProtocol, "is of a case the sequence version does not list");
    }
    auto n = h.Exec(
        "UPDATE test_case_protocols SET test_sequence = ? WHERE project_row_id = ? AND test_case = ? "
        "AND test_version = ? AND protocol_nr = ? AND test_sequence = 0",
        {sequenceProtocolRowID, sequence.ProjectID, caseRowID, int64_t{caseProtocol.TestVersion()},
         int64_t{caseProtocol.Protocol}});
    if (!n) return std::move(n).Err();
    if (*n == 0) return refuse(caseProtocol, "is not stored or is part of a sequence protocol already");
    return true;
  };
  for (std::size_t i = 0; i < protocol.CaseExecutionProtocols.size(); ++i) {
    if (auto r = attach(i, protocol.CaseExecutionProtocols[i]); !r) return std::move(r).Err();
  }
  return {};
}

// The case protocol rows attached to the sequence protocol rows: those of
// each row's project that carry its row id.
Result<std::vector<caseProtocolRow>> attachedCaseProtocolRows(orm::Handle& h,
                                                              std::span<const sequenceProtocolRow> rows) {
  std::vector<caseProtocolRow> attached;
  std::vector<int64_t> projects;
  for (const auto& row : rows) projects.push_back(row.ProjectRowID);
  for (int64_t project : distinctIDs(projects)) {
    std::vector<int64_t> ids;
    for (const auto& row : rows) {
      if (row.ProjectRowID == project) ids.push_back(row.ID);
    }
    // The index on (project_row_id, test_sequence) finds each id's rows.
    auto found = orm::Select(h, caseProtocolTable(), idIn("test_sequence", ids).Eq("project_row_id", project));
    if (!found) return std::move(found).Err();
    std::move(found->begin(), found->end(), std::back_inserter(attached));
  }
  return attached;
}

}  // namespace

Result<void> buildSequenceProtocols(orm::Handle& h, std::span<const sequenceProtocolRow> rows,
                                    std::vector<SequenceExecutionProtocol>& out) {
  auto tests = protocolTests<sequenceProtocolKind>::Read(h, rows);
  if (!tests) return std::move(tests).Err();
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) ids.push_back(row.ID);
  auto preconditions = preconditionResultsOfBatch::Read(h, ids, TestKind::Sequence);
  if (!preconditions) return std::move(preconditions).Err();
  auto attached = attachedCaseProtocolRows(h, rows);
  if (!attached) return std::move(attached).Err();
  const rowsByProtocol<caseProtocolRow> runs(std::move(*attached), &caseProtocolRow::TestSequence);
  // The case protocols of the runs are built whole, as their own loads build
  // them: one that cannot be read fails the list, one whose case is gone is
  // left out.
  auto cases = caseProtocolBatch::Read(h, runs.All());
  if (!cases) return std::move(cases).Err();

  for (const auto& row : rows) {
    auto result = domain::test::ParseResult(row.Result);
    if (!result) return std::move(result).Err();
    auto test = tests->Of(h, row);
    if (!test) return std::move(test).Err();
    if (!test->has_value()) continue;

    SequenceExecutionProtocol p;
    p.PreconditionResults = preconditions->Of(row.ID);
    for (const auto& caseRow : runs.Of(row.ID)) {
      auto c = cases->Build(h, caseRow);
      if (!c) return std::move(c).Err();
      if (c->has_value()) p.CaseExecutionProtocols.push_back((*c)->ID());
    }
    loadProtocolColumns(p, row, std::move(**test));
    p.Result = *result;
    out.push_back(std::move(p));
  }
  return {};
}

Result<std::optional<SequenceExecutionProtocol>> buildSequenceProtocol(orm::Handle& h, const sequenceProtocolRow& row) {
  std::vector<SequenceExecutionProtocol> built;
  if (auto r = buildSequenceProtocols(h, std::span<const sequenceProtocolRow>(&row, 1), built); !r) {
    return std::move(r).Err();
  }
  if (built.empty()) return std::optional<SequenceExecutionProtocol>();
  return std::optional<SequenceExecutionProtocol>(std::move(built.front()));
}

namespace {

// Stores the sequence protocol under the sequence: the loaded record's row
// (a run's save), or the row of the protocol's sequence name.
Result<void> addSequenceProtocol(orm::Engine& e, const SequenceExecutionProtocol& protocol,
                                 const domain::test::Sequence* loaded, const runCaseRows& runRows) {
  auto resultName = resultText(protocol.Result);
  if (!resultName) return std::move(resultName).Err();
  return orm::InTransaction(e, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    const auto test = protocol.TestVersion.GetTestID();
    std::optional<sequenceRow> sequence;
    if (loaded != nullptr) {
      auto row = loadedSequenceRow(tx, *loaded);
      if (!row) return std::move(row).Err();
      sequence = std::move(*row);
    } else {
      auto row = getSequenceRowByTestID(tx, test);
      if (!row) return std::move(row).Err();
      // Gone: deleted while the run was under way.
      if (!row->has_value()) return deletedSequenceError(test.Test());
      sequence = std::move(**row);
    }
    const sequenceRow& seq = *sequence;

    // The write lock is held from the start; the unique index backs it up.
    if (auto r = checkProtocolNrFree(tx, TestKind::Sequence, seq.Id, protocol.ProtocolNr, seq.Name); !r) return r;

    sequenceProtocolRow row;
    storeProtocolColumns(row, protocol);
    row.TestSequence = seq.Id;
    row.ProjectRowID = seq.ProjectID;
    row.Result = *resultName;
    if (auto r = orm::Insert(tx, sequenceProtocolTable(), row); !r) return r;

    if (auto r = savePreconditionsForProtocol(tx, row.ID, TestKind::Sequence, protocol.PreconditionResults); !r)
      return r;
    return tagCaseProtocolsAsSequence(tx, protocol, seq, row.ID, runRows);
  });
}

}  // namespace

Result<void> protocolsSQL::AddSequenceProtocol(const SequenceExecutionProtocol& protocol,
                                               const domain::test::SequenceVersion& /*version*/) const {
  return addSequenceProtocol(*e_, protocol, nullptr, std::nullopt);
}

Result<void> protocolsSQL::AddSequenceRunProtocol(const SequenceExecutionProtocol& protocol,
                                                  const domain::test::Sequence& sequence,
                                                  const domain::test::SequenceVersion& version) const {
  std::vector<int64_t> cases;
  cases.reserve(version.Cases.size());
  for (const domain::test::Case& c : version.Cases) cases.push_back(c.Id);
  return addSequenceProtocol(*e_, protocol, &sequence, std::move(cases));
}

namespace {

// The row of the protocol of the id's version and number of the case the
// record was loaded from, by the case's row (the id's names play no part);
// none when the case or the protocol is not stored.
Result<std::optional<caseProtocolRow>> caseRunProtocolRow(orm::Handle& h, const domain::test::Case& testCase,
                                                          const id::ProtocolID& protocolID) {
  if (!protocolID.IsCase()) return std::optional<caseProtocolRow>();
  auto c = testCase.Id != 0 ? getCaseRowByID(h, testCase.Id) : getCaseRowByTestID(h, testCase.ID());
  if (!c) return std::move(c).Err();
  if (!c->has_value() || (testCase.ProjectID != 0 && (*c)->ProjectID != testCase.ProjectID)) {
    return std::optional<caseProtocolRow>();
  }
  return orm::First(h, caseProtocolTable(),
                    orm::Where()
                        .Eq("project_row_id", (*c)->ProjectID)
                        .Eq("test_case", (*c)->Id)
                        .Eq("test_version", int64_t{protocolID.TestVersion()})
                        .Eq("protocol_nr", int64_t{protocolID.Protocol}),
                    orm::OrderBy("id"));
}

}  // namespace

Result<CaseProtocolRun> protocolsSQL::GetCaseProtocolRun(const domain::test::Case& testCase,
                                                         const id::ProtocolID& protocolID) const {
  return readInTransaction(*e_, [&](orm::Transaction& tx) -> Result<CaseProtocolRun> {
    auto row = caseRunProtocolRow(tx, testCase, protocolID);
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return CaseProtocolRun::NotStored;
    return (*row)->TestSequence == 0 ? CaseProtocolRun::Free : CaseProtocolRun::Attached;
  });
}

Result<domain::test::CaseExecutionProtocol> protocolsSQL::GetCaseRunProtocol(const domain::test::Case& testCase,
                                                                             const id::ProtocolID& protocolID) const {
  return readInTransaction(*e_, [&](orm::Transaction& tx) -> Result<domain::test::CaseExecutionProtocol> {
    auto row = caseRunProtocolRow(tx, testCase, protocolID);
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return Error(kInvalidResultText);
    auto p = buildCaseProtocol(tx, **row);
    if (!p) return std::move(p).Err();
    if (!p->has_value()) return Error(kInvalidResultText);
    return std::move(**p);
  });
}

Result<SequenceExecutionProtocol> protocolsSQL::GetSequenceExecutionProtocol(const id::ProtocolID& protocolID) const {
  return getProtocol<sequenceProtocolKind>(*e_, protocolID);
}

Result<std::vector<SequenceExecutionProtocol>> protocolsSQL::GetSequenceExecutionProtocols(
    const id::TestID& test) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead,
                            [&](orm::Transaction& tx) { return listProtocols<sequenceProtocolKind>(tx, test); });
}

}  // namespace vnx::store
