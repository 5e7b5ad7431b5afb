#include <algorithm>
#include <deque>
#include <type_traits>
#include <unordered_map>

#include <fmt/format.h>

#include "platform/orm/cursor.h"
#include "store/case_sql.h"
#include "store/database.h"
#include "store/project_sql.h"
#include "store/protocol_kind_sql.h"
#include "store/protocol_sql.h"
#include "store/sequence_sql.h"
#include "store/sql_util.h"

namespace vnx::store {

using base::Result;
using domain::test::CaseExecutionProtocol;
using domain::test::SequenceExecutionProtocol;
namespace id = domain::id;

std::shared_ptr<Protocols> GetProtocolStore() { return std::make_shared<protocolsSQL>(engine()); }

namespace {

// The protocol numbers of the rows of one test, in the order stored.
template <class Row>
Result<std::vector<int32_t>> protocolNumbers(orm::Handle& h, const orm::Table<Row>& table, const char* testColumn,
                                             int64_t projectRowID, int64_t testRowID) {
  auto rows = orm::Select(h, table, orm::Where().Eq("project_row_id", projectRowID).Eq(testColumn, testRowID),
                          orm::OrderBy("id"));
  if (!rows) return std::move(rows).Err();
  std::vector<int32_t> numbers;
  numbers.reserve(rows->size());
  for (const auto& row : *rows) numbers.push_back(row.ProtocolNr);
  return numbers;
}

}  // namespace

Result<std::vector<id::ProtocolID>> protocolsSQL::GetTestVersionProtocols(const id::TestVersionID& testVersion) const {
  auto tx = e_->Begin(orm::TxKind::kRead);
  if (!tx) return std::move(tx).Err();
  // The lookup's error is returned as it is; a failed read together with the
  // rollback's.
  Result<std::vector<int32_t>> numbers = std::vector<int32_t>();
  if (testVersion.IsCase()) {
    auto c = getCaseRowByTestID(*tx, testVersion.GetTestID());
    if (!c) return std::move(c).Err();
    if (c->has_value()) numbers = protocolNumbers(*tx, caseProtocolTable(), "test_case", (*c)->ProjectID, (*c)->Id);
  } else {
    auto s = getSequenceRowByTestID(*tx, testVersion.GetTestID());
    if (!s) return std::move(s).Err();
    if (s->has_value()) {
      numbers = protocolNumbers(*tx, sequenceProtocolTable(), "test_sequence", (*s)->ProjectID, (*s)->Id);
    }
  }
  if (!numbers) {
    auto rb = tx->Rollback();
    return orm::CombinedError(numbers.Err(), rb ? std::nullopt : std::optional<base::Error>(rb.Err()));
  }
  if (auto c = tx->Commit(); !c) return std::move(c).Err();
  std::vector<id::ProtocolID> ids;
  ids.reserve(numbers->size());
  for (int32_t nr : *numbers) ids.emplace_back(testVersion, nr);
  return ids;
}

Result<std::vector<CaseExecutionProtocol>> protocolsSQL::GetCaseExecutionProtocolsForProject(
    const id::ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead,
                            [&](orm::Transaction& tx) { return listProjectProtocols<caseProtocolKind>(tx, project); });
}

Result<std::vector<SequenceExecutionProtocol>> protocolsSQL::GetSequenceExecutionProtocolsForProject(
    const id::ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) {
    return listProjectProtocols<sequenceProtocolKind>(tx, project);
  });
}

namespace {

// The names of the project's tests by row id.
template <class Row>
Result<std::unordered_map<int64_t, std::string>> testNames(orm::Handle& h, const orm::Table<Row>& table,
                                                           int64_t projectRowID) {
  auto rows = orm::Select(h, table, orm::Where().Eq("project_id", projectRowID));
  if (!rows) return std::move(rows).Err();
  std::unordered_map<int64_t, std::string> names;
  names.reserve(rows->size());
  for (auto& row : *rows) names.emplace(row.Id, std::move(row.Name));
  return names;
}

// A column of the answer row read as the store's rows read it: stored values
// of the column's own type directly, anything else through the conversion
// that refuses what does not fit.
Result<int64_t> integerAt(const orm::Cursor& row, int column) {
  if (row.Type(column) == orm::StoredType::kInteger) return row.Integer(column);
  return orm::LoadInteger(row.Get(column));
}

Result<std::string> textAt(const orm::Cursor& row, int column) {
  if (row.Type(column) == orm::StoredType::kText) return std::string(row.Text(column));
  return orm::LoadText(row.Get(column));
}

// The first error among the results, or nullptr.
template <class... R>
const base::Error* firstError(const R&... results) {
  const base::Error* err = nullptr;
  ((err == nullptr && !results.Ok() ? (err = &results.Err()) : nullptr), ...);
  return err;
}

template <class Protocol>
void fill(Protocol& p, const id::TestID& test, int64_t nr, int64_t version, domain::test::Result result,
          std::string& sutVersion, std::string& sutVariant, base::Time date, std::string& tester, int64_t anonymous,
          int64_t other) {
  p.TestVersion = id::NewTestVersionID(test, static_cast<int32_t>(version));
  p.ProtocolNr = static_cast<int32_t>(nr);
  p.Result = result;
  p.SUTVersion = std::move(sutVersion);
  p.SUTVariant = std::move(sutVariant);
  p.ExecutionDate = date;
  p.UserName = std::move(tester);
  p.IsAnonymous = anonymous != 0;
  p.OtherNeededTime = domain::duration::Duration(other);
}

// The protocols of the project read straight from the answer rows, without
// row records in between; rows whose test is gone are left out, as the whole
// reads leave them out. `table` is the protocol table, `testColumn` its
// column of the test's row id.
template <class TestRow, class Protocol>
Result<std::vector<Protocol>> summaries(orm::Engine& e, const id::ProjectID& project, const orm::Table<TestRow>& tests,
                                        const char* table, const char* testColumn, bool cases,
                                        bool latestOnly = false) {
  return orm::InTransaction(e, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<Protocol>> {
    auto projectRowID = getProjectRowID(tx, project);
    if (!projectRowID) return std::move(projectRowID).Err();
    if (!projectRowID->has_value()) return std::vector<Protocol>();
    auto names = testNames(tx, tests, **projectRowID);
    if (!names) return std::move(names).Err();

    const std::string sql = fmt::format(
        "SELECT {}, protocol_nr, test_version, tester, is_anonymous, sut_version, sut_variant, execution_date, "
        "result, other_needed_time{} FROM {} WHERE project_row_id = ? ORDER BY id",
        testColumn, cases ? ", comment" : "", table);
    std::vector<Protocol> out;
    // With latestOnly: the place in out of the latest protocol of each
    // test, SUT version and variant name.
    std::unordered_map<std::string, std::size_t> latestAt;
    std::string cell;
    // Their number is known only at the end, and growing a list of large
    // protocols would move them again and again: a deque keeps them where
    // they are made.
    std::deque<Protocol> latest;
    // Sized up front: the protocols are large, and growing the list step by
    // step would move them again and again.
    auto count = latestOnly ? Result<void>()
                            : tx.Scan(fmt::format("SELECT count(*) FROM {} WHERE project_row_id = ?", table),
                                      {**projectRowID}, [&](const orm::Cursor& row) -> Result<void> {
                                        out.reserve(static_cast<std::size_t>(std::max<int64_t>(0, row.Integer(0))));
                                        return {};
                                      });
    if (!count) return std::move(count).Err();
    // One identifier per test, copied into each of its protocols.
    std::unordered_map<int64_t, id::TestID> ids;
    auto read = [&](const orm::Cursor& row) -> Result<void> {
      auto test = integerAt(row, 0);
      if (!test) return std::move(test).Err();
      auto name = names->find(*test);
      if (name == names->end()) return {};
      auto testID = ids.find(*test);
      if (testID == ids.end()) testID = ids.emplace(*test, id::NewTestID(project, name->second, cases)).first;
      auto nr = integerAt(row, 1);
      auto version = integerAt(row, 2);
      auto tester = textAt(row, 3);
      auto anonymous = integerAt(row, 4);
      auto sutVersion = textAt(row, 5);
      auto sutVariant = textAt(row, 6);
      auto date = orm::LoadTime(row, 7);
      auto resultName = textAt(row, 8);
      auto other = integerAt(row, 9);
      if (const base::Error* err =
              firstError(nr, version, tester, anonymous, sutVersion, sutVariant, date, resultName, other)) {
        return base::Errorf("reading the protocols of {}: {}", table, err->Message());
      }
      auto result = domain::test::ParseResult(*resultName);
      if (!result) return std::move(result).Err();
      if (latestOnly) {
        if (!date->After(base::Time())) return {};
        cell.clear();
        fmt::format_to(std::back_inserter(cell), "{}:{}:{}\n{}", *test, sutVersion->size(), *sutVersion, *sutVariant);
        auto [at, fresh] = latestAt.try_emplace(cell, latest.size());
        if (!fresh) {
          if (!date->After(latest[at->second].ExecutionDate)) return {};
          latest[at->second] = Protocol();
        } else {
          latest.emplace_back();
        }
        fill(latest[at->second], testID->second, *nr, *version, *result, *sutVersion, *sutVariant, *date, *tester,
             *anonymous, *other);
        if constexpr (std::is_same_v<Protocol, CaseExecutionProtocol>) {
          auto comment = textAt(row, 10);
          if (!comment) return std::move(comment).Err();
          latest[at->second].Comment = std::move(*comment);
        }
        return {};
      }
      Protocol& p = out.emplace_back();
      p.TestVersion = id::NewTestVersionID(testID->second, static_cast<int32_t>(*version));
      p.ProtocolNr = static_cast<int32_t>(*nr);
      p.Result = *result;
      p.SUTVersion = std::move(*sutVersion);
      p.SUTVariant = std::move(*sutVariant);
      p.ExecutionDate = *date;
      p.UserName = std::move(*tester);
      p.IsAnonymous = *anonymous != 0;
      p.OtherNeededTime = domain::duration::Duration(*other);
      if constexpr (std::is_same_v<Protocol, CaseExecutionProtocol>) {
        auto comment = textAt(row, 10);
        if (!comment) return std::move(comment).Err();
        p.Comment = std::move(*comment);
      }
      return {};
    };
    if (auto r = tx.Scan(sql, {**projectRowID}, read); !r) return std::move(r).Err();
    if (latestOnly) {
      out.reserve(latest.size());
      for (Protocol& p : latest) out.push_back(std::move(p));
    }
    return out;
  });
}

}  // namespace

Result<std::vector<CaseExecutionProtocol>> protocolsSQL::GetCaseProtocolSummariesForProject(
    const id::ProjectID& project) const {
  return summaries<caseRow, CaseExecutionProtocol>(*e_, project, caseTable(), "test_case_protocols", "test_case", true);
}

Result<std::vector<SequenceExecutionProtocol>> protocolsSQL::GetSequenceProtocolSummariesForProject(
    const id::ProjectID& project) const {
  return summaries<sequenceRow, SequenceExecutionProtocol>(*e_, project, sequenceTable(), "test_sequence_protocols",
                                                           "test_sequence", false);
}

Result<std::vector<CaseExecutionProtocol>> protocolsSQL::GetLatestCaseProtocolsForProject(
    const id::ProjectID& project) const {
  return summaries<caseRow, CaseExecutionProtocol>(*e_, project, caseTable(), "test_case_protocols", "test_case", true,
                                                   true);
}

Result<std::vector<SequenceExecutionProtocol>> protocolsSQL::GetLatestSequenceProtocolsForProject(
    const id::ProjectID& project) const {
  return summaries<sequenceRow, SequenceExecutionProtocol>(*e_, project, sequenceTable(), "test_sequence_protocols",
                                                           "test_sequence", false, true);
}

}  // namespace vnx::store
