/*
 * Stores execution protocols of test cases with their steps and precondition results, and builds
 * them again from their rows; number checks and precondition results serve sequences too. Saving
 * checks the results, then in one write transaction finds the case row, makes sure that the case
 * lives and the number is free, and inserts the protocol before the rows that need its id. Loading
 * reads the related rows for a whole batch, then puts each protocol together from them. Rows are
 * first read straight from the cursor, and an odd value sends them through the general reader.
 */
#include <cassert>
#include <cstdint>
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
#include "store/precondition_sql.h"
#include "store/project_rows.h"
#include "store/protocol_kind_sql.h"
#include "store/protocol_rows.h"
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
using domain::id::TestKind;

const orm::Table<caseProtocolRow>& caseProtocolTable() {
  static const orm::Table<caseProtocolRow> table("test_case_protocols", base::kFieldsOf<caseProtocolRow>);
  return table;
}

const orm::Table<stepProtocolRow>& stepProtocolTable() {
  static const orm::Table<stepProtocolRow> table("test_case_step_protocols", base::kFieldsOf<stepProtocolRow>);
  return table;
}

namespace {

// Case and sequence results share one row type and differ in the table's name. The case table's
// precondition_content is not mapped, so rows read through this table lack it and
// preconditionResultsOfBatch::Read asks for it separately.
orm::Table<preconditionResultRow> preconditionResultTable(std::string name) {
  return orm::Table<preconditionResultRow>(std::move(name),
                                           {{"ID", &preconditionResultRow::ID},
                                            {"ProtocolID", &preconditionResultRow::ProtocolID},
                                            {"PreconditionID", &preconditionResultRow::PreconditionID},
                                            {"PreconditionResult", &preconditionResultRow::PreconditionResult}});
}

// The step protocols of a case protocol from its rows, in their order.
Result<std::vector<StepExecutionProtocol>> stepProtocolsOf(std::span<const stepProtocolRow> rows) {
  std::vector<StepExecutionProtocol> steps;
  steps.reserve(rows.size());
  for (const auto& row : rows) {
    auto result = domain::test::ParseResult(row.Result);
    if (!result) return std::move(result).Err();
    StepExecutionProtocol s;
    // NeededTime and Result have other types in the row, a number of nanoseconds and a name, so
    // they are converted by hand after the copy.
    base::CopyFields(row, s);
    s.NeededTime = Duration(row.NeededTime);
    s.Result = *result;
    steps.push_back(std::move(s));
  }
  return steps;
}

// The step protocols of the case protocols (their row ids), read by runs
// of consecutive ids (a batch's protocols were mostly stored one after
// another) and built straight from the statement's rows; none when a row
// holds a value of another stored type than the column's, or a result that
// is none of the five: such a batch is read again as rows
// (stepProtocolsOf), which tell that value's fault as every read of the
// table does. The texts come straight from SQLite's buffers, without a row
// in between.
Result<std::optional<std::vector<stepOfProtocol>>> readSteps(orm::Handle& h,
                                                             const std::vector<int64_t>& protocolRowIDs) {
  using Steps = std::optional<std::vector<stepOfProtocol>>;
  std::vector<stepOfProtocol> steps;
  // The lambda reads by position, so this list and the indexes 0 to 7 must change together.
  // test_case holds the row id of the case protocol, not of a test case, and case_protocol holds
  // the protocol's number.
  const idStatement st = selectByIDRanges(
      stepProtocolTable().Name(),
      {"id", "test_case", "needed_time", "observed_behavior", "result", "comment", "visited", "case_protocol"},
      "test_case", protocolRowIDs);
  if (st.none) return Steps(std::move(steps));
  // Tells a row that this reader will not take from a failure of the statement itself; both end
  // the Scan with an error.
  bool plain = true;
  auto read = h.Scan(st.sql, st.args, [&](const orm::Cursor& c) -> Result<void> {
    if (!st.Named(c)) return {};
    const auto id = c.StoredInteger(0);
    const auto protocol = c.StoredInteger(1);
    const auto neededTime = c.StoredInteger(2);
    const auto observed = c.StoredText(3);
    const auto resultName = c.StoredText(4);
    const auto comment = c.StoredText(5);
    const auto visited = c.StoredInteger(6);
    // Not needed for the step, but a row whose number the rows could not
    // hold is one that they tell as faulty.
    const auto protocolNr = c.StoredInteger(7);
    // One odd value gives up the batch, not just its row. A protocol number of 2147483648 is a
    // valid integer in SQLite but one above what int32_t holds, so it counts as odd too.
    if (!id || !protocol || !neededTime || !observed || !resultName || !comment || !visited || !protocolNr ||
        !std::in_range<int32_t>(*protocolNr)) {
      plain = false;
      return Error("");  // ends the statement
    }
    auto result = domain::test::ParseResult(*resultName);
    if (!result) {
      plain = false;
      return Error("");
    }
    stepOfProtocol& s = steps.emplace_back();
    s.ID = *id;
    s.Protocol = *protocol;
    s.Step.NeededTime = Duration(*neededTime);
    // assign copies the text: SQLite may reuse the buffer as soon as the cursor moves on.
    s.Step.ObservedBehavior.assign(*observed);
    s.Step.Result = *result;
    s.Step.Comment.assign(*comment);
    s.Step.Visited = *visited != 0;
    return {};
  });
  // Asked before read: the empty Error from the lambda makes read fail as well, and in the other
  // order the caller would get that blank error and never try the general reader.
  if (!plain) return Steps();
  if (!read) return std::move(read).Err();
  return Steps(std::move(steps));
}

// The case protocol rows of the ids, read by runs of consecutive ids and
// straight from the statement's rows; none when a row holds a value of
// another stored type than the column's (or a number or time the row could
// not hold): such rows are read again the general way, which tells the
// value's fault as every read of the table does.
Result<std::optional<std::vector<caseProtocolRow>>> readPlainCaseProtocolRows(orm::Handle& h,
                                                                              const std::vector<int64_t>& ids) {
  using Rows = std::optional<std::vector<caseProtocolRow>>;
  const auto& table = caseProtocolTable();
  std::vector<caseProtocolRow> rows;
  const idStatement st = selectByIDRanges(table.Name(), table.ColumnNames(), "id", ids);
  if (st.none) return Rows(std::move(rows));
  bool plain = true;
  auto read = h.Scan(st.sql, st.args, [&](const orm::Cursor& c) -> Result<void> {
    if (!st.Named(c)) return {};
    if (!orm::ReadPlainRow(c, rows.emplace_back())) {
      plain = false;
      return Error("");  // ends the statement
    }
    return {};
  });
  if (!plain) return Rows();
  if (!read) return std::move(read).Err();
  return Rows(std::move(rows));
}

// Calls resultText only for its error and drops the text. Both Add methods run it before their
// transaction starts, so an invalid result in the protocol or a step is refused without taking the
// write lock.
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

Result<std::vector<caseProtocolRow>> readCaseProtocolRows(orm::Handle& h, const std::vector<int64_t>& ids) {
  auto plain = readPlainCaseProtocolRows(h, ids);
  if (!plain) return std::move(plain).Err();
  // Three outcomes: an error of the statement is returned as it is, a filled optional is the
  // answer, and an empty one sends all the ids through the general reader.
  if (plain->has_value()) return std::move(**plain);
  return selectRowsByIDs(h, caseProtocolTable(), "id", ids);
}

Result<std::string> resultText(domain::test::Result r) {
  if (!domain::test::IsValid(r)) {
    return Error(fmt::format("invalid result {}: a result is one of 0 to 4", domain::test::Integer(r)));
  }
  return domain::test::String(r);
}

Result<preconditionResultsOfBatch> preconditionResultsOfBatch::Read(orm::Handle& h,
                                                                    const std::vector<int64_t>& protocolRowIDs,
                                                                    TestKind kind) {
  preconditionResultsOfBatch batch;
  const auto& table = kind == TestKind::Case ? casePreconditionResultTable() : sequencePreconditionResultTable();
  auto rows = selectRowsByIDRanges(h, table, "protocol_id", protocolRowIDs);
  if (!rows) return std::move(rows).Err();
  std::vector<int64_t> preconditionIDs;
  preconditionIDs.reserve(rows->size());
  for (const auto& row : *rows) preconditionIDs.push_back(row.PreconditionID);
  auto preconditions = selectRowsByIDs(
      h, kind == TestKind::Case ? casePreconditionTable() : sequencePreconditionTable(), "id", preconditionIDs);
  if (!preconditions) return std::move(preconditions).Err();
  batch.preconditions_.reserve(preconditions->size());
  for (auto& pre : *preconditions) batch.preconditions_.emplace(pre.Id, std::move(pre));
  if (kind == TestKind::Case) {
    // A precondition that went with the versions of its deleted case: the
    // deletion kept its text beside the result.
    std::vector<int64_t> kept;
    for (const auto& row : *rows) {
      // A PreconditionID of 0 names no precondition, and one that was found needs no kept text. If
      // results 7 and 8 point to preconditions 3 and 4 and only 3 still exists, kept is {8}, and
      // keptTexts_ is keyed by 8, the result's row id, not by 4.
      if (row.PreconditionID != 0 && !batch.preconditions_.contains(row.PreconditionID)) kept.push_back(row.ID);
    }
    const idStatement st = selectByIDs(table.Name(), {"id", "precondition_content"}, "id", kept);
    if (!st.none) {
      auto read = h.Scan(st.sql, st.args, [&](const orm::Cursor& c) -> Result<void> {
        batch.keptTexts_.insert_or_assign(c.Integer(0), std::string(c.Text(1)));
        return {};
      });
      if (!read) return std::move(read).Err();
    }
  }
  // Moves the rows out, so it has to come last: both loops above still read them.
  batch.results_ = rowsByProtocol<preconditionResultRow>(std::move(*rows), &preconditionResultRow::ProtocolID);
  return batch;
}

std::vector<PreconditionResult> preconditionResultsOfBatch::Of(int64_t protocolRowID) const {
  const auto rows = results_.Of(protocolRowID);
  std::vector<PreconditionResult> results;
  results.reserve(rows.size());
  for (const auto& row : rows) {
    PreconditionResult& r = results.emplace_back();
    // The stored precondition wins over the kept text. When neither is there, as for a sequence
    // whose precondition is gone, the result is still returned, with a default Precondition.
    if (auto pre = preconditions_.find(row.PreconditionID); pre != preconditions_.end()) {
      r.Precondition = pre->second;
    } else if (auto kept = keptTexts_.find(row.ID); kept != keptTexts_.end()) {
      r.Precondition.Id = row.PreconditionID;
      r.Precondition.Content = kept->second;
    }
    r.Result = row.PreconditionResult;
  }
  return results;
}

namespace {

template <class Row>
Result<void> protocolNrFree(orm::Handle& h, const orm::Table<Row>& table, const char* testColumn, int64_t testRowID,
                            int32_t protocolNr, const std::string& testName) {
  // Looks for a row with this test and number. A hit is returned as an error that carries
  // ProtocolNrTakenError, so a caller can tell it from a database failure without reading the
  // message.
  auto taken = orm::First(h, table, orm::Where().Eq(testColumn, testRowID).Eq("protocol_nr", int64_t{protocolNr}));
  if (!taken) return std::move(taken).Err();
  if (taken->has_value()) {
    return Error(fmt::format(kProtocolNrTakenFormat, protocolNr, base::Quote(testName)),
                 std::make_shared<const ProtocolNrTakenError>());
  }
  return {};
}

// Stores the case protocol under the case row, in the caller's write
// transaction: the row must still be that of a live case.
Result<void> addCaseProtocol(orm::Transaction& tx, const CaseExecutionProtocol& protocol, const caseRow& caseRow) {
  // A protocol saved after its case was deleted would be a new record of
  // a deleted case.
  auto live = caseHasVersions(tx, caseRow.Id);
  if (!live) return std::move(live).Err();
  if (!*live) return deletedCaseError(caseRow.Name);

  // The write lock is held from the start; the unique index backs it up.
  if (auto r = checkProtocolNrFree(tx, TestKind::Case, caseRow.Id, protocol.ProtocolNr, caseRow.Name); !r) return r;

  caseProtocolRow row;
  storeProtocolColumns(row, protocol);
  row.TestCase = caseRow.Id;
  row.TestSequence = 0;
  row.ProjectRowID = caseRow.ProjectID;
  // String is called without a check here, and again for the steps, because both Add methods ran
  // checkResults first; a new caller must do so too.
  row.Result = domain::test::String(protocol.Result);
  // The insert fills in row.ID, which the steps and the precondition results need, so it has to
  // come before both.
  if (auto r = orm::Insert(tx, caseProtocolTable(), row); !r) return r;

  std::vector<stepProtocolRow> steps;
  steps.reserve(protocol.StepProtocols.size());
  for (const auto& s : protocol.StepProtocols) {
    // The values follow the order of stepProtocolRow's fields: protocol number 4 stored as row 91
    // gives each step 91 in test_case and 4 in case_protocol. The 0 is the step's ID, not yet
    // given.
    steps.push_back({0, row.ID, protocol.ProtocolNr, s.NeededTime.Nanoseconds(), s.ObservedBehavior,
                     domain::test::String(s.Result), s.Comment, s.Visited});
  }
  // A step's position is the order of the row ids, which follow the list.
  if (auto r = orm::InsertMany(tx, stepProtocolTable(), steps); !r) return r;

  return savePreconditionsForProtocol(tx, row.ID, TestKind::Case, protocol.PreconditionResults);
}

}  // namespace

Result<void> checkProtocolNrFree(orm::Handle& h, TestKind kind, int64_t testRowID, int32_t protocolNr,
                                 const std::string& testName) {
  assert(h.InWriteTransaction() && "a free number stays free only under the write lock that the insert holds");
  assert(testRowID > 0 && "the numbers of a stored test");
  // Case and sequence numbers are kept apart: the kind picks the table and the column, so case row
  // 3 and sequence row 3 may both have a protocol number 1.
  return kind == TestKind::Case
             ? protocolNrFree(h, caseProtocolTable(), "test_case", testRowID, protocolNr, testName)
             : protocolNrFree(h, sequenceProtocolTable(), "test_sequence", testRowID, protocolNr, testName);
}

Result<void> savePreconditionsForProtocol(orm::Handle& h, int64_t protocolRowID, TestKind kind,
                                          const std::vector<PreconditionResult>& results) {
  assert(h.InWriteTransaction() && "the results are stored with their protocol");
  assert(protocolRowID > 0 && "the results of a stored protocol");
  std::vector<preconditionResultRow> rows;
  rows.reserve(results.size());
  // Only the precondition's id and the result are stored, not its text, so a later change to the
  // precondition's row shows in old protocols.
  for (const auto& pr : results) rows.push_back({0, protocolRowID, pr.Precondition.Id, pr.Result});
  return orm::InsertMany(h, kind == TestKind::Case ? casePreconditionResultTable() : sequencePreconditionResultTable(),
                         rows);
}

Result<caseProtocolBatch> caseProtocolBatch::Read(orm::Handle& h, std::span<const caseProtocolRow> rows) {
  caseProtocolBatch batch;
  auto tests = protocolTests<caseProtocolKind>::Read(h, rows);
  if (!tests) return std::move(tests).Err();
  batch.tests_ = std::move(*tests);
  std::vector<int64_t> ids;
  ids.reserve(rows.size());
  for (const auto& row : rows) ids.push_back(row.ID);
  auto preconditions = preconditionResultsOfBatch::Read(h, ids, TestKind::Case);
  if (!preconditions) return std::move(preconditions).Err();
  batch.preconditions_ = std::move(*preconditions);
  auto steps = readSteps(h, ids);
  if (!steps) return std::move(steps).Err();
  if (steps->has_value()) {
    batch.steps_ = rowsByProtocol<stepOfProtocol>(std::move(**steps), &stepOfProtocol::Protocol);
    return batch;
  }
  // Reached when readSteps turned the batch down. The rows are kept in stepRows_ with their
  // results unparsed, so an unknown result name comes up in Build, for the protocol that owns the
  // step.
  auto stepRows = selectRowsByIDs(h, stepProtocolTable(), "test_case", ids);
  if (!stepRows) return std::move(stepRows).Err();
  batch.stepRows_.emplace(std::move(*stepRows), &stepProtocolRow::TestCase);
  return batch;
}

Result<std::optional<CaseExecutionProtocol>> caseProtocolBatch::Build(orm::Handle& h, const caseProtocolRow& row) {
  // Parsed before the test is looked up, so an unknown result is an error even for a row that
  // would otherwise give no protocol.
  auto result = domain::test::ParseResult(row.Result);
  if (!result) return std::move(result).Err();
  auto test = tests_.Of(h, row);
  if (!test) return std::move(test).Err();
  if (!test->has_value()) return std::optional<CaseExecutionProtocol>();
  std::vector<StepExecutionProtocol> steps;
  // stepRows_ is set only when Read fell back to the general reader; otherwise the steps are ready
  // made and are copied, so the batch still holds them afterwards.
  if (stepRows_) {
    auto built = stepProtocolsOf(stepRows_->Of(row.ID));
    if (!built) return std::move(built).Err();
    steps = std::move(*built);
  } else {
    const auto of = steps_.Of(row.ID);
    steps.reserve(of.size());
    for (const stepOfProtocol& s : of) steps.push_back(s.Step);
  }

  CaseExecutionProtocol p;
  loadProtocolColumns(p, row, std::move(**test));
  p.PreconditionResults = preconditions_.Of(row.ID);
  p.StepProtocols = std::move(steps);
  p.Result = *result;
  return std::optional<CaseExecutionProtocol>(std::move(p));
}

Result<void> buildCaseProtocols(orm::Handle& h, std::span<const caseProtocolRow> rows,
                                std::vector<CaseExecutionProtocol>& out) {
  auto batch = caseProtocolBatch::Read(h, rows);
  if (!batch) return std::move(batch).Err();
  for (const auto& row : rows) {
    auto p = batch->Build(h, row);
    if (!p) return std::move(p).Err();
    // out can gain fewer protocols than there are rows, so positions in the two need not match. An
    // error midway leaves the protocols built so far in out.
    if (p->has_value()) out.push_back(std::move(**p));
  }
  return {};
}

Result<std::optional<CaseExecutionProtocol>> buildCaseProtocol(orm::Handle& h, const caseProtocolRow& row) {
  std::vector<CaseExecutionProtocol> built;
  if (auto r = buildCaseProtocols(h, std::span<const caseProtocolRow>(&row, 1), built); !r) return std::move(r).Err();
  if (built.empty()) return std::optional<CaseExecutionProtocol>();
  return std::optional<CaseExecutionProtocol>(std::move(built.front()));
}

Result<void> protocolsSQL::AddCaseProtocol(const CaseExecutionProtocol& protocol,
                                           const domain::test::CaseVersion& /*version*/) const {
  if (auto r = checkResults(protocol); !r) return r;
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    const auto test = protocol.TestVersion.GetTestID();
    // The case is looked up inside the write transaction, so no other writer can change or delete
    // the row before the protocol is stored under it.
    auto c = getCaseRowByTestID(tx, test);
    if (!c) return std::move(c).Err();
    if (!c->has_value()) return Error(fmt::format("no test case with name {}", base::Quote(test.Test())));
    return addCaseProtocol(tx, protocol, **c);
  });
}

Result<void> protocolsSQL::AddCaseRunProtocol(const CaseExecutionProtocol& protocol,
                                              const domain::test::Case& testCase) const {
  if (auto r = checkResults(protocol); !r) return r;
  return orm::InTransaction(*e_, orm::TxKind::kWrite, [&](orm::Transaction& tx) -> Result<void> {
    // Starts from a case that the caller has loaded rather than from a test id. addCaseProtocol
    // still checks that it has versions, as it may have been deleted since it was loaded.
    auto c = loadedCaseRow(tx, testCase);
    if (!c) return std::move(c).Err();
    return addCaseProtocol(tx, protocol, *c);
  });
}

std::string protocolsSQL::NumberingScope() const { return e_->Path(); }

Result<int32_t> protocolsSQL::GetHighestProtocolNr(const domain::test::NumberedTest& test) const {
  const char* sql = test.Kind == TestKind::Case
                        ? "SELECT max(protocol_nr) FROM test_case_protocols WHERE test_case = ?"
                        : "SELECT max(protocol_nr) FROM test_sequence_protocols WHERE test_sequence = ?";
  return readInTransaction(*e_, [&](orm::Transaction& tx) -> Result<int32_t> {
    int64_t highest = 0;
    auto read = tx.Scan(sql, {orm::Value(test.RowID)}, [&](const orm::Cursor& c) -> Result<void> {
      // max over no rows gives a single NULL, which is no stored integer, so a test without
      // protocols answers 0. With the numbers 1, 2 and 5 the answer is 5; gaps do not count.
      if (auto n = c.StoredInteger(0)) highest = *n;
      return {};
    });
    if (!read) return std::move(read).Err();
    // Checked before the cast, which would otherwise turn 4294967297 into 1 without a word.
    if (!std::in_range<int32_t>(highest)) return base::Errorf("the stored protocol number {} is out of range", highest);
    return static_cast<int32_t>(highest);
  });
}

Result<CaseExecutionProtocol> protocolsSQL::GetCaseExecutionProtocol(const id::ProtocolID& protocolID) const {
  return getProtocol<caseProtocolKind>(*e_, protocolID);
}

Result<std::vector<CaseExecutionProtocol>> protocolsSQL::GetCaseExecutionProtocols(const id::TestID& test) const {
  // All that listProtocols reads runs in one read transaction, so its statements see the same
  // state even while another connection adds a protocol.
  return orm::InTransaction(*e_, orm::TxKind::kRead,
                            [&](orm::Transaction& tx) { return listProtocols<caseProtocolKind>(tx, test); });
}

}  // namespace vnx::store
