#include "store/case_sql.h"
#include "store/database.h"
#include "store/project_sql.h"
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
  return orm::InTransaction(*e_, orm::TxKind::kRead, [&](orm::Transaction& tx) -> Result<std::vector<CaseExecutionProtocol>> {
    auto projectRowID = getProjectRowID(tx, project);
    if (!projectRowID) return std::move(projectRowID).Err();
    if (!projectRowID->has_value()) return std::vector<CaseExecutionProtocol>();
    auto rows = orm::Select(tx, caseProtocolTable(), orm::Where().Eq("project_row_id", **projectRowID),
                            orm::OrderBy("id"));
    if (!rows) return std::move(rows).Err();
    return buildCaseProtocols(tx, *rows);
  });
}

Result<std::vector<SequenceExecutionProtocol>> protocolsSQL::GetSequenceExecutionProtocolsForProject(
    const id::ProjectID& project) const {
  return orm::InTransaction(*e_, orm::TxKind::kRead,
                            [&](orm::Transaction& tx) -> Result<std::vector<SequenceExecutionProtocol>> {
                              auto projectRowID = getProjectRowID(tx, project);
                              if (!projectRowID) return std::move(projectRowID).Err();
                              if (!projectRowID->has_value()) return std::vector<SequenceExecutionProtocol>();
                              auto rows = orm::Select(tx, sequenceProtocolTable(),
                                                      orm::Where().Eq("project_row_id", **projectRowID),
                                                      orm::OrderBy("id"));
                              if (!rows) return std::move(rows).Err();
                              return buildSequenceProtocols(tx, *rows);
                            });
}

}  // namespace vnx::store
