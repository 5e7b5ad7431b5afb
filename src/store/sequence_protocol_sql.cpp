#include <algorithm>

#include <fmt/format.h>

#include "domain/id/id.h"
#include "store/case_sql.h"
#include "store/conflict_error.h"
#include "store/protocol_kind_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/sequence_version_sql.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::test::SequenceExecutionProtocol;
namespace id = domain::id;

const orm::Table<sequenceProtocolRow>& sequenceProtocolTable() {
  static const orm::Table<sequenceProtocolRow> table("test_sequence_protocols",
                                                     {{"ID", &sequenceProtocolRow::ID},
                                                      {"ProtocolNr", &sequenceProtocolRow::ProtocolNr},
                                                      {"TestSequence", &sequenceProtocolRow::TestSequence},
                                                      {"TestVersion", &sequenceProtocolRow::TestVersion},
                                                      {"ProjectRowID", &sequenceProtocolRow::ProjectRowID},
                                                      {"Result", &sequenceProtocolRow::Result},
                                                      {"Tester", &sequenceProtocolRow::Tester},
                                                      {"IsAnonymous", &sequenceProtocolRow::IsAnonymous},
                                                      {"SUTVersion", &sequenceProtocolRow::SUTVersion},
                                                      {"SUTVariant", &sequenceProtocolRow::SUTVariant},
                                                      {"ExecutionDate", &sequenceProtocolRow::ExecutionDate},
                                                      {"OtherNeededTime", &sequenceProtocolRow::OtherNeededTime}});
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

// Attaches the listed case protocols to the sequence protocol row just
// written. A case protocol is attached only when it belongs to the run: a
// protocol of the sequence's own project, of a case that the run's sequence
// version lists, that no sequence protocol holds yet. Others are left as
// they are, and so are listed protocols that are not stored; when the run
// must be taken whole, any of them is a conflict instead, which rolls the
// save back.
Result<void> tagCaseProtocolsAsSequence(orm::Handle& h, const SequenceExecutionProtocol& protocol,
                                        const sequenceRow& sequence, int64_t sequenceProtocolRowID, bool whole) {
  if (protocol.CaseExecutionProtocols.empty()) return {};
  auto runCases = caseRowIDsOfSequenceVersion(h, sequence.Id, protocol.TestVersion.TestVersion());
  if (!runCases) return std::move(runCases).Err();
  auto refuse = [&](const id::ProtocolID& caseProtocol, std::string_view why) -> Result<bool> {
    if (!whole) return false;
    return conflictError(
        fmt::format("the case protocol {} of {} {}", caseProtocol.Protocol, quoteText(caseProtocol.Test()), why));
  };
  auto attach = [&](const id::ProtocolID& caseProtocol) -> Result<bool> {
    if (caseProtocol.GetProjectID() != protocol.TestVersion.GetProjectID() || !caseProtocol.IsCase()) {
      return refuse(caseProtocol, "belongs to another project");
    }
    auto c = getCaseRow(h, sequence.ProjectID, caseProtocol.Test());
    if (!c) return std::move(c).Err();
    if (!c->has_value()) return refuse(caseProtocol, "is not stored");
    if (std::find(runCases->begin(), runCases->end(), (*c)->Id) == runCases->end()) {
      return refuse(caseProtocol, "is of a case the sequence version does not list");
    }
    auto n = h.Exec(
        "UPDATE test_case_protocols SET test_sequence = ? WHERE project_row_id = ? AND test_case = ? "
        "AND test_version = ? AND protocol_nr = ? AND test_sequence = 0",
        {sequenceProtocolRowID, sequence.ProjectID, (*c)->Id, int64_t{caseProtocol.TestVersion()},
         int64_t{caseProtocol.Protocol}});
    if (!n) return std::move(n).Err();
    if (*n == 0) return refuse(caseProtocol, "is not stored or is part of a sequence protocol already");
    return true;
  };
  for (const auto& caseProtocol : protocol.CaseExecutionProtocols) {
    if (auto r = attach(caseProtocol); !r) return std::move(r).Err();
  }
  return {};
}

// The identifiers of the case protocols attached to the sequence protocol row.
Result<std::vector<id::ProtocolID>> addCaseProtocolsToSequence(orm::Handle& h, const id::TestID& test,
                                                               int64_t sequenceProtocolRowID) {
  auto protocols = listCaseProtocols(h, test, sequenceProtocolRowID);
  if (!protocols) return std::move(protocols).Err();
  std::vector<id::ProtocolID> ids;
  ids.reserve(protocols->size());
  for (const auto& p : *protocols) ids.push_back(p.ID());
  return ids;
}

}  // namespace

Result<std::optional<SequenceExecutionProtocol>> buildSequenceProtocol(orm::Handle& h, const sequenceProtocolRow& row) {
  auto result = domain::test::ParseResult(row.Result);
  if (!result) return std::move(result).Err();
  auto test = protocolTestID<sequenceProtocolKind>(h, row);
  if (!test) return std::move(test).Err();
  if (!test->has_value()) return std::optional<SequenceExecutionProtocol>();

  auto preconditions = getPreconditionsForProtocol(h, row.ID, false);
  if (!preconditions) return std::move(preconditions).Err();
  auto cases = addCaseProtocolsToSequence(h, **test, row.ID);
  if (!cases) return std::move(cases).Err();

  SequenceExecutionProtocol p;
  loadProtocolColumns(p, row, std::move(**test));
  p.Result = *result;
  p.PreconditionResults = std::move(*preconditions);
  p.CaseExecutionProtocols = std::move(*cases);
  return std::optional<SequenceExecutionProtocol>(std::move(p));
}

namespace {

Result<void> addSequenceProtocol(orm::Engine& e, const SequenceExecutionProtocol& protocol, bool whole) {
  auto resultName = resultText(protocol.Result);
  if (!resultName) return std::move(resultName).Err();
  return orm::InTransaction(e, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    const auto test = protocol.TestVersion.GetTestID();
    auto sequence = getSequenceRowByTestID(tx, test);
    if (!sequence) return std::move(sequence).Err();
    // Gone: deleted while the run was under way.
    if (!sequence->has_value()) return deletedSequenceError(test.Test());
    const sequenceRow& seq = **sequence;

    // The write lock is held from the start; the unique index backs it up.
    if (auto r = checkProtocolNrFree(tx, false, seq.Id, protocol.ProtocolNr, test.Test()); !r) return r;

    sequenceProtocolRow row;
    storeProtocolColumns(row, protocol);
    row.TestSequence = seq.Id;
    row.ProjectRowID = seq.ProjectID;
    row.Result = *resultName;
    if (auto r = orm::Insert(tx, sequenceProtocolTable(), row); !r) return r;

    if (auto r = savePreconditionsForProtocol(tx, row.ID, false, protocol.PreconditionResults); !r) return r;
    return tagCaseProtocolsAsSequence(tx, protocol, seq, row.ID, whole);
  });
}

}  // namespace

Result<void> protocolsSQL::AddSequenceProtocol(const SequenceExecutionProtocol& protocol,
                                               const domain::test::SequenceVersion& /*version*/) const {
  return addSequenceProtocol(*e_, protocol, false);
}

Result<void> protocolsSQL::AddSequenceRunProtocol(const SequenceExecutionProtocol& protocol,
                                                  const domain::test::SequenceVersion& /*version*/) const {
  return addSequenceProtocol(*e_, protocol, true);
}

Result<CaseProtocolRun> protocolsSQL::GetCaseProtocolRun(const id::ProtocolID& protocolID) const {
  return readInTransaction(*e_, [&](orm::Transaction& tx) -> Result<CaseProtocolRun> {
    if (!protocolID.IsCase()) return CaseProtocolRun::NotStored;
    auto row =
        findProtocolRow<caseProtocolKind>(tx, protocolID.GetTestID(), protocolID.Protocol, protocolID.TestVersion());
    if (!row) return std::move(row).Err();
    if (!row->has_value()) return CaseProtocolRun::NotStored;
    return (*row)->TestSequence == 0 ? CaseProtocolRun::Free : CaseProtocolRun::Attached;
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
