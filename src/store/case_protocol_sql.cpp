#include <fmt/format.h>

#include "domain/id/id.h"
#include "store/case_sql.h"
#include "store/precondition_sql.h"
#include "store/project_sql.h"
#include "store/protocol_kind_sql.h"
#include "store/protocol_sql.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Error;
using base::Result;
using domain::duration::Duration;
using domain::test::CaseExecutionProtocol;
using domain::test::PreconditionResult;
using domain::test::StepExecutionProtocol;
namespace id = domain::id;

const orm::Table<caseProtocolRow>& caseProtocolTable() {
  static const orm::Table<caseProtocolRow> table("test_case_protocols",
                                                 {{"ID", &caseProtocolRow::ID},
                                                  {"ProtocolNr", &caseProtocolRow::ProtocolNr},
                                                  {"TestCase", &caseProtocolRow::TestCase},
                                                  {"TestVersion", &caseProtocolRow::TestVersion},
                                                  {"TestSequence", &caseProtocolRow::TestSequence},
                                                  {"ProjectRowID", &caseProtocolRow::ProjectRowID},
                                                  {"Tester", &caseProtocolRow::Tester},
                                                  {"IsAnonymous", &caseProtocolRow::IsAnonymous},
                                                  {"SUTVersion", &caseProtocolRow::SUTVersion},
                                                  {"SUTVariant", &caseProtocolRow::SUTVariant},
                                                  {"ExecutionDate", &caseProtocolRow::ExecutionDate},
                                                  {"Result", &caseProtocolRow::Result},
                                                  {"Comment", &caseProtocolRow::Comment},
                                                  {"OtherNeededTime", &caseProtocolRow::OtherNeededTime}});
  return table;
}

const orm::Table<stepProtocolRow>& stepProtocolTable() {
  static const orm::Table<stepProtocolRow> table("test_case_step_protocols",
                                                 {{"ID", &stepProtocolRow::ID},
                                                  {"TestCase", &stepProtocolRow::TestCase},
                                                  {"CaseProtocol", &stepProtocolRow::CaseProtocol},
                                                  {"NeededTime", &stepProtocolRow::NeededTime},
                                                  {"ObservedBehavior", &stepProtocolRow::ObservedBehavior},
                                                  {"Result", &stepProtocolRow::Result},
                                                  {"Comment", &stepProtocolRow::Comment},
                                                  {"Visited", &stepProtocolRow::Visited}});
  return table;
}

namespace {

orm::Table<preconditionResultRow> preconditionResultTable(std::string name) {
  return orm::Table<preconditionResultRow>(std::move(name),
                                           {{"ID", &preconditionResultRow::ID},
                                            {"ProtocolID", &preconditionResultRow::ProtocolID},
                                            {"PreconditionID", &preconditionResultRow::PreconditionID},
                                            {"PreconditionResult", &preconditionResultRow::PreconditionResult}});
}

Result<std::vector<StepExecutionProtocol>> listStepProtocols(orm::Handle& h, int64_t protocolRowID) {
  auto rows = orm::Select(h, stepProtocolTable(), orm::Where().Eq("test_case", protocolRowID), orm::OrderBy("id"));
  if (!rows) return std::move(rows).Err();
  std::vector<StepExecutionProtocol> steps;
  steps.reserve(rows->size());
  for (const auto& row : *rows) {
    auto result = domain::test::ParseResult(row.Result);
    if (!result) return std::move(result).Err();
    StepExecutionProtocol s;
    s.NeededTime = Duration(row.NeededTime);
    s.ObservedBehavior = row.ObservedBehavior;
    s.Result = *result;
    s.Comment = row.Comment;
    s.Visited = row.Visited;
    steps.push_back(std::move(s));
  }
  return steps;
}

Result<void> checkResults(const CaseExecutionProtocol& p) {
  if (auto r = resultText(p.Result); !r) return std::move(r).Err();
  for (const auto& s : p.StepProtocols) {
    if (auto r = resultText(s.Result); !r) return std::move(r).Err();
  }
  return {};
}

}  // namespace

const orm::Table<preconditionResultRow>& casePreconditionResultTable() {
  static const auto table = preconditionResultTable("test_case_protocols_precondition_results");
  return table;
}

const orm::Table<preconditionResultRow>& sequencePreconditionResultTable() {
  static const auto table = preconditionResultTable("test_sequence_protocols_precondition_results");
  return table;
}

Result<std::string> resultText(domain::test::Result r) {
  if (!domain::test::IsValid(r)) {
    return Error(fmt::format("invalid result {}: a result is one of 0 to 4", domain::test::Integer(r)));
  }
  return domain::test::String(r);
}

namespace {

Result<std::string> keptPreconditionText(orm::Handle& h, int64_t resultRowID) {
  std::string text;
  auto r = h.Scan("SELECT precondition_content FROM test_case_protocols_precondition_results WHERE id = ?",
                  {orm::Value(resultRowID)}, [&](const orm::Cursor& c) -> Result<void> {
                    text = std::string(c.Text(0));
                    return {};
                  });
  if (!r) return std::move(r).Err();
  return text;
}

}  // namespace

Result<std::vector<PreconditionResult>> getPreconditionsForProtocol(orm::Handle& h, int64_t protocolRowID,
                                                                    bool isCase) {
  const auto& table = isCase ? casePreconditionResultTable() : sequencePreconditionResultTable();
  auto rows = orm::Select(h, table, orm::Where().Eq("protocol_id", protocolRowID), orm::OrderBy("id"));
  if (!rows) return std::move(rows).Err();
  std::vector<PreconditionResult> results;
  results.reserve(rows->size());
  for (const auto& row : *rows) {
    auto pre =
        isCase ? getPreconditionCaseById(h, row.PreconditionID) : getPreconditionSequenceById(h, row.PreconditionID);
    if (!pre) return std::move(pre).Err();
    if (isCase && pre->Id == 0 && row.PreconditionID != 0) {
      // The precondition went with the versions of its deleted case; the
      // deletion kept its text beside the result.
      auto kept = keptPreconditionText(h, row.ID);
      if (!kept) return std::move(kept).Err();
      pre->Id = row.PreconditionID;
      pre->Content = std::move(*kept);
    }
    results.push_back({std::move(*pre), row.PreconditionResult});
  }
  return results;
}

namespace {

template <class Row>
Result<void> protocolNrFree(orm::Handle& h, const orm::Table<Row>& table, const char* testColumn, int64_t testRowID,
                            int32_t protocolNr, const std::string& testName) {
  auto taken = orm::First(h, table, orm::Where().Eq(testColumn, testRowID).Eq("protocol_nr", int64_t{protocolNr}));
  if (!taken) return std::move(taken).Err();
  if (taken->has_value()) return Error(fmt::format(kProtocolNrTakenFormat, protocolNr, quoteText(testName)));
  return {};
}

}  // namespace

Result<void> checkProtocolNrFree(orm::Handle& h, bool isCase, int64_t testRowID, int32_t protocolNr,
                                 const std::string& testName) {
  return isCase ? protocolNrFree(h, caseProtocolTable(), "test_case", testRowID, protocolNr, testName)
                : protocolNrFree(h, sequenceProtocolTable(), "test_sequence", testRowID, protocolNr, testName);
}

Result<void> savePreconditionsForProtocol(orm::Handle& h, int64_t protocolRowID, bool isCase,
                                          const std::vector<PreconditionResult>& results) {
  std::vector<preconditionResultRow> rows;
  rows.reserve(results.size());
  for (const auto& pr : results) rows.push_back({0, protocolRowID, pr.Precondition.Id, pr.Result});
  return orm::InsertMany(h, isCase ? casePreconditionResultTable() : sequencePreconditionResultTable(), rows);
}

Result<std::optional<CaseExecutionProtocol>> buildCaseProtocol(orm::Handle& h, const caseProtocolRow& row) {
  auto result = domain::test::ParseResult(row.Result);
  if (!result) return std::move(result).Err();
  auto test = protocolTestID<caseProtocolKind>(h, row);
  if (!test) return std::move(test).Err();
  if (!test->has_value()) return std::optional<CaseExecutionProtocol>();
  auto preconditions = getPreconditionsForProtocol(h, row.ID, true);
  if (!preconditions) return std::move(preconditions).Err();
  auto steps = listStepProtocols(h, row.ID);
  if (!steps) return std::move(steps).Err();

  CaseExecutionProtocol p;
  loadProtocolColumns(p, row, std::move(**test));
  p.PreconditionResults = std::move(*preconditions);
  p.StepProtocols = std::move(*steps);
  p.Result = *result;
  p.Comment = row.Comment;
  return std::optional<CaseExecutionProtocol>(std::move(p));
}

Result<std::vector<CaseExecutionProtocol>> listCaseProtocols(orm::Handle& h, const id::TestID& test,
                                                             int64_t sequenceProtocolRowID) {
  if (sequenceProtocolRowID < 0) return listProtocols<caseProtocolKind>(h, test);
  auto project = getProjectRowID(h, test.GetProjectID());
  if (!project) return std::move(project).Err();
  if (!project->has_value()) return std::vector<CaseExecutionProtocol>();
  auto rows = orm::Select(h, caseProtocolTable(),
                          orm::Where().Eq("project_row_id", **project).Eq("test_sequence", sequenceProtocolRowID),
                          orm::OrderBy("id"));
  if (!rows) return std::move(rows).Err();
  return buildProtocols<caseProtocolKind>(h, *rows);
}

Result<void> protocolsSQL::AddCaseProtocol(const CaseExecutionProtocol& protocol,
                                           const domain::test::CaseVersion& /*version*/) const {
  if (auto r = checkResults(protocol); !r) return r;
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    const auto test = protocol.TestVersion.GetTestID();
    auto c = getCaseRowByTestID(tx, test);
    if (!c) return std::move(c).Err();
    if (!c->has_value()) return Error(fmt::format("no test case with name {}", quoteText(test.Test())));
    const caseRow& caseRow = **c;
    // A protocol saved after its case was deleted would be a new record of
    // a deleted case.
    auto live = caseHasVersions(tx, caseRow.Id);
    if (!live) return std::move(live).Err();
    if (!*live) return deletedCaseError(test.Test());

    // The write lock is held from the start; the unique index backs it up.
    if (auto r = checkProtocolNrFree(tx, true, caseRow.Id, protocol.ProtocolNr, test.Test()); !r) return r;

    caseProtocolRow row;
    storeProtocolColumns(row, protocol);
    row.TestCase = caseRow.Id;
    row.TestSequence = 0;
    row.ProjectRowID = caseRow.ProjectID;
    row.Result = domain::test::String(protocol.Result);
    row.Comment = protocol.Comment;
    if (auto r = orm::Insert(tx, caseProtocolTable(), row); !r) return r;

    std::vector<stepProtocolRow> steps;
    steps.reserve(protocol.StepProtocols.size());
    for (const auto& s : protocol.StepProtocols) {
      steps.push_back({0, row.ID, protocol.ProtocolNr, s.NeededTime.Nanoseconds(), s.ObservedBehavior,
                       domain::test::String(s.Result), s.Comment, s.Visited});
    }
    // A step's position is the order of the row ids, which follow the list.
    if (auto r = orm::InsertMany(tx, stepProtocolTable(), steps); !r) return r;

    return savePreconditionsForProtocol(tx, row.ID, true, protocol.PreconditionResults);
  });
}

Result<CaseExecutionProtocol> protocolsSQL::GetCaseExecutionProtocol(const id::ProtocolID& protocolID) const {
  return getProtocol<caseProtocolKind>(*e_, protocolID);
}

Result<std::vector<CaseExecutionProtocol>> protocolsSQL::GetCaseExecutionProtocols(const id::TestID& test) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead,
                            [&](orm::Transaction& tx) { return listCaseProtocols(tx, test, -1); });
}

}  // namespace vnx::store
